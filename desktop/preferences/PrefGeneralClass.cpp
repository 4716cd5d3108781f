/*
 * Keeps a server's general settings behind an editable page: it fills the page, tells whether the
 * form differs from what is stored, and saves the edits. TakeDataFolder only notes a chosen folder
 * in m_newDataPath; Save carries it into the settings and Reset drops it. Save checks the form,
 * rewrites the configuration file if there is one, and only then replaces m_settings and reports
 * through m_applied, so a refused or failed save leaves the settings as they were. EnableButtons
 * judges by these same members, so they must be up to date before it is called.
 */
#include "desktop/preferences/PrefGeneralClass.h"

#include "common/KeptFile.h"
#include "common/LeadingNumber.h"
#include "common/ShellForm.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/core/StatusLog.h"
#include "desktop/preferences/PrefRecord.h"
#include "desktop/preferences/ServerConfigurationFile.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace kestovan {
namespace {

bool sameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A child of a folder, found without regard to case; empty when none exists.
QString child(const QString& folder, const QString& name)
{
    // Compared entry by entry, because on a case-sensitive file system asking for "Database" would
    // miss a folder named "database".
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (sameText(entry, name))
            return QDir(folder).filePath(entry);
    }
    return {};
}

} // namespace

PrefGeneralClass::PrefGeneralClass(const GeneralSettings& settings, const QString& dataFolder,
                                   const QString& configurationFile, GeneralPage& page,
                                   Applied applied, PortRefusal refusal)
    : ServerID(settings.id), m_settings(settings), m_oldDataPathString(dataFolder),
      m_configurationFile(configurationFile), m_page(page), m_applied(std::move(applied)),
      m_portRefusal(std::move(refusal))
{
    guarded("PrefGeneralClass.Constructor", [&] {
        m_page.fill(stored());
        // The page has just been filled from the stored values, so there is nothing to save or
        // reset yet.
        m_page.enableButtons(false);
    });
}

GeneralPage::Form PrefGeneralClass::stored() const
{
    return {ServerID,
            m_settings.name,
            QString::number(m_settings.basePort),
            m_settings.autostart,
            m_settings.dbrestart,
            m_oldDataPathString};
}

bool PrefGeneralClass::AnyChanges() const
{
    return guarded("PrefGeneralClass.AnyChanges", [&] {
        const GeneralPage::Form form = m_page.read();
        // The port is compared as a number, not as text. The data folder is judged by
        // m_newDataPath rather than by the path the page shows.
        return !sameText(form.id, ServerID) || !sameText(form.name, m_settings.name) ||
               leadingNumber(form.port) != static_cast<double>(m_settings.basePort) ||
               form.autostart != m_settings.autostart || form.dbrestart != m_settings.dbrestart ||
               !m_newDataPath.isEmpty();
    });
}

void PrefGeneralClass::EnableButtons()
{
    guarded("PrefGeneralClass.EnableButtons", [&] { m_page.enableButtons(AnyChanges()); });
}

void PrefGeneralClass::Reset()
{
    guarded("PrefGeneralClass.Reset", [&] {
        // Dropped before EnableButtons, which would otherwise still count the chosen folder as a
        // change.
        m_newDataPath.clear();
        m_page.fill(stored());
        EnableButtons();
    });
}

bool PrefGeneralClass::Save()
{
    return guarded("PrefGeneralClass.Save", [&] {
        const GeneralPage::Form form = m_page.read();
        if (form.name.isEmpty()) {
            dialogs().Message(Loc::PrefPanelGeneralNameError());
            return false;
        }
        for (const QString* text : {&form.name, &form.port}) {
            if (PrefRecord::hasControlCharacters(*text)) {
                dialogs().Message(PrefRecord::controlCharacterMessage(*text));
                return false;
            }
        }
        const double port = leadingNumber(form.port);
        // Servers are given base ports 1000 apart beyond 40000; one that got
        // 45000 keeps it as long as the administrator leaves the port alone.
        if (port != static_cast<double>(m_settings.basePort) &&
            (port < LowestPort || port > HighestPort)) {
            dialogs().Message(Loc::PrefPanelGeneralPortRange());
            return false;
        }
        // The callback is asked only about a port that really changes, and its text, when not
        // empty, is the reason to refuse. The fraction is cut first: with 4100 stored, a typed
        // 4100.5 is still 4100 and is not asked about.
        if (std::trunc(port) != static_cast<double>(m_settings.basePort) && m_portRefusal) {
            const QString refusal = m_portRefusal(static_cast<qint64>(std::trunc(port)));
            if (!refusal.isEmpty()) {
                dialogs().Message(refusal);
                return false;
            }
        }
        // Edits go into a copy, so that m_settings still holds the old values if the file cannot
        // be written.
        GeneralSettings next = m_settings;
        next.name = form.name;
        next.basePort = static_cast<qint64>(std::trunc(port));
        next.autostart = form.autostart;
        next.dbrestart = form.dbrestart;
        if (!m_newDataPath.isEmpty())
            next.dataPath = m_newDataPath;

        // Without a configuration file at hand this step is skipped, and the settings are still
        // taken over and reported.
        if (!m_configurationFile.isEmpty() && QFileInfo::exists(m_configurationFile)) {
            const QString failure = ServerConfigurationFile::rewrite(m_configurationFile, next);
            if (!failure.isEmpty()) {
                dialogs().Message(QStringLiteral("Die Konfigurationsdatei ") +
                                  QDir::toNativeSeparators(m_configurationFile) +
                                  QStringLiteral(" konnte nicht geschrieben werden: ") + failure +
                                  QStringLiteral(". Nichts wurde gespeichert, die Datei ist "
                                                 "unverändert."));
                return false;
            }
            StatusLog& log = StatusLog::instance();
            log.Log(QDir::toNativeSeparators(m_configurationFile) +
                    QStringLiteral(" written with:"));
            // Read back from disk, so that the log shows what the file now holds. If it cannot be
            // read, only the heading is logged and the save goes on.
            if (const std::optional<QByteArray> written = readKeptFile(m_configurationFile)) {
                for (const QByteArray& line : written->split('\n')) {
                    // Splitting at line feeds leaves an empty last piece when the file ends with
                    // one.
                    if (line.isEmpty())
                        continue;
                    QString text = QString::fromUtf8(line);
                    if (text.startsWith(QStringLiteral("logall:")))
                        text[0] = QLatin1Char('L');
                    log.Log(text);
                }
            }
        }
        // From here the save counts as done. Both members change before EnableButtons, which then
        // compares the page with the new values.
        m_settings = next;
        m_newDataPath.clear();
        if (m_applied)
            m_applied(m_settings);
        EnableButtons();
        return true;
    });
}

// Checks a chosen folder and holds it for the next Save; nothing on disk changes here. False,
// after a message, leaves the page and any earlier choice untouched.
bool PrefGeneralClass::TakeDataFolder(const QString& chosen)
{
    QString folder = chosen;
    const QFileInfo info(folder);
    // Picking the database folder itself means its parent: "/srv/shop/Database" becomes
    // "/srv/shop".
    if (sameText(info.fileName(), QStringLiteral("Database")) && info.dir().exists())
        folder = info.dir().absolutePath();
    // Hidden and system entries count as content; an empty folder needs no further look inside.
    const bool empty =
        QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!empty) {
        const QString database = child(folder, QStringLiteral("Database"));
        // A folder with content but no "Database" draws a message and is still taken; one whose
        // "Database" holds "Modules" is refused.
        if (database.isEmpty()) {
            dialogs().Message(Loc::PrefPanelGeneralNoDatabase());
        } else if (!child(database, QStringLiteral("Modules")).isEmpty()) {
            dialogs().Message(Loc::AddServerDialogModulesFolderError());
            return false;
        }
    }
    if (PrefRecord::hasControlCharacters(folder)) {
        dialogs().Message(PrefRecord::controlCharacterMessage(folder));
        return false;
    }
    // Two forms of one path: the shell form goes into the settings, the native form is shown on
    // the page.
    m_newDataPath = toShellForm(folder);
    // The form is read first so that filling it again keeps what has been typed in the other
    // fields.
    GeneralPage::Form form = m_page.read();
    form.dataFolder = QDir::toNativeSeparators(folder);
    m_page.fill(form);
    EnableButtons();
    return true;
}

} // namespace kestovan
