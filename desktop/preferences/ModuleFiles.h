// The module files of a server's Modules folder, as the modules page lists,
// adds and deactivates them. A module file is a regular ".json" file; a
// deactivated one is moved into the folder's "Deactivated Modules".
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace kestovan::ModuleFiles {

inline const QString DeactivatedFolder = QStringLiteral("Deactivated Modules");

struct Module
{
    QString name;        // the file name up to its first "."
    QString fileName;    // the whole file name
    bool broken = false; // it does not read as a module: no JSON object

    bool operator==(const Module&) const = default;
};

// The module files of a folder, sorted by name; none for a missing folder.
// Each is read, so that one that is no module is named as broken rather than
// passed off as one.
QList<Module> list(const QString& folder);

// Why a move failed: the system's error code, and the reason in words.
struct Failure
{
    int code = 0;
    QString reason;
};

// Moves a file into a folder under its own name, also onto another file
// system; a file of that name already there is not replaced. Nothing on
// success.
std::optional<Failure> moveInto(const QString& file, const QString& folder);

// Moves a module file into the folder's "Deactivated Modules", made when it is
// missing. Nothing on success.
std::optional<Failure> deactivate(const QString& folder, const QString& fileName);

} // namespace kestovan::ModuleFiles
