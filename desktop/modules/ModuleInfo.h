// A module's information group "minfo" (name, ID, version, beta state,
// developer, protection) as the export edits it, and the export itself: the
// group written back into the edited module, and the exported copy stamped
// with its protection, the password hash and the release date.
#pragma once

#include "desktop/store/Stack.h"

#include <QDate>
#include <QString>
#include <memory>

namespace kestovan {

struct ModuleInfo
{
    QString name;
    QString id;
    // The three parts of the version, each as the user typed it.
    QString version1 = QStringLiteral("1");
    QString version2 = QStringLiteral("0");
    QString version3 = QStringLiteral("0");
    bool beta = false;
    QString betaVersion = QStringLiteral("0");
    QString developer;
    QString email;
    QString website;
    bool isProtected = false;
    QString password;

    // The information a module carries; the defaults above for a module
    // without it. The name is the one in `language`, else the English one.
    static ModuleInfo FromModule(const Stack& module, const QString& language);

    // The name, ID, developer and e-mail address must be given.
    bool Complete() const;

    // The group as the edited module keeps it, keys in their file order; the
    // name under `language` only, and no empty values.
    std::shared_ptr<Stack> Group(const QString& language) const;

    // Replaces the module's group with Group(language) (in its place, or as
    // the last group) and returns the copy to export: the same module, with
    // "protected", "pw" (when protected) and "releasedate" added to the group
    // and without empty values.
    std::shared_ptr<Stack> Export(Stack& module, const QString& language, const QDate& today) const;

    // The stored form of a protection password: Base64 of its MD5 digest.
    static QString PasswordHash(const QString& password);
    // A version part as stored: the number the text begins with, 0 for none.
    static QString VersionPart(const QString& text);
};

} // namespace kestovan
