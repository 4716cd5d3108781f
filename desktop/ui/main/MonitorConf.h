// The main window's settings file: its position, size and the identifier of
// the server selected last, kept from one run to the next in
// Configurations/Monitor.conf. Five "key:value" lines; the reader takes keys in
// any order and case, ignores what it does not know, and lets a repeated key
// win with its last occurrence.
#pragma once

#include <QString>
#include <optional>

namespace kestovan {

struct MonitorSettings
{
    qint64 left = 0;
    qint64 top = 0;
    std::optional<qint64> width; // applied only when the file names it
    std::optional<qint64> height;
    QString lastSelectedServer;
};

namespace MonitorConf {

inline constexpr auto FileName = "Monitor.conf";

// The file in a configurations folder.
QString path(const QString& configurationsFolder);

// The settings of the file; nothing when it is missing or cannot be read, which
// both count as a first run of the window.
std::optional<MonitorSettings> read(const QString& file);

// The file's text as the writer produces it.
QString text(const MonitorSettings& settings);

// Replaces the file atomically, so that a crash or a full disk never leaves
// half a file; false, with the reason in *error, when the folder is missing or
// the file could not be replaced.
bool write(const QString& file, const MonitorSettings& settings, QString* error = nullptr);

} // namespace MonitorConf
} // namespace kestovan
