/*
 * Tests whether a folder can be written and, if not, makes one attempt to take it over with chown
 * under administrator rights. ensureWritable() goes through test, repair, pause and second test;
 * after a repair attempt the second test alone decides the answer, and tell() reports a folder
 * that still fails.
 */
#include "desktop/servers/FolderRepair.h"

#include "desktop/core/Dialogs.h"
#include "desktop/core/StatusLog.h"
#include "platform/AdminRights.h"
#include "platform/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <unistd.h>

namespace kestovan {

FolderRepair::FolderRepair(Pause pause) : m_pause(std::move(pause))
{
    // Calling an empty std::function throws, so the default goes in here and ensureWritable() can
    // call m_pause unchecked.
    if (!m_pause)
        m_pause = [](std::chrono::milliseconds period) {
            QThread::msleep(static_cast<unsigned long>(period.count()));
        };
}

bool FolderRepair::writable(const QString& folder)
{
    const QFileInfo info(folder);
    // Creating a file in a folder takes search permission as well as write permission, hence both
    // flags.
    return info.isDir() &&
           ::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK | X_OK) == 0;
}

bool FolderRepair::ensureWritable(const QString& folder, Report report) const
{
    if (writable(folder))
        return true;
    const QFileInfo info(folder);
    // A link to a writable folder has already answered true above. Only the repair stops at links,
    // and it does so without a report.
    if (!info.isDir() || info.isSymLink())
        return false;

    const QString target = QDir::toNativeSeparators(info.absoluteFilePath());
    platform::AdminRights& rights = platform::adminRights();
    const platform::AdminRights::Result owner =
        rights.run(QStringLiteral("/bin/chown"), {platform::userName(), target});
    // The owner's bits are added to those already set: mode 0555 becomes 0755, and group and
    // others keep theirs.
    if (owner.granted && owner.exitCode == 0)
        // The folder is ours now, so the rights need no administrator.
        QFile::setPermissions(target, QFile::permissions(target) | QFile::ReadOwner |
                                          QFile::WriteOwner | QFile::ExeOwner);
    // The pause follows a refusal too: the authorisation may still settle.
    m_pause(Settle);
    if (writable(folder))
        return true;
    tell(target, report);
    return false;
}

void FolderRepair::tell(const QString& folder, Report report) const
{
    QStringList texts{QStringLiteral("Schreibrechteprobleme in dem Ordner ") + folder +
                      QStringLiteral(" !")};
    const QString owner = platform::ownerName(folder);
    // When the folder already belongs to the user, the advice to change its owner would not help,
    // so the first text stands alone.
    if (owner != platform::userName())
        texts.append(QStringLiteral("Bitte Ordner-Besitzer: ") + owner + QLatin1Char('\n') +
                     QStringLiteral(" ändern in ") + QLatin1Char('\n') + platform::userName() +
                     QStringLiteral(" oder neu anlegen."));
    for (const QString& text : texts) {
        if (report == Report::MessageBoxes)
            dialogs().Message(text);
        else
            StatusLog::instance().Log(text);
    }
    if (report == Report::MessageBoxes)
        dialogs().OpenFolder(folder);
}

} // namespace kestovan
