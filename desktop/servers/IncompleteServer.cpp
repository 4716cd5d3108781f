/*
 * Offers to finish a server whose creation stopped midway: it names the missing parts, asks the
 * user, has ServerCreation complete them and clears the entry's Incomplete flag. The registry
 * entry is looked up again by id after the question and after the completion, so no pointer is
 * carried across either step.
 */
#include "desktop/servers/IncompleteServer.h"

#include "common/ShellForm.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/Loc.h"
#include "desktop/monitor/Registry.h"
#include "desktop/monitor/ServerClass.h"
#include "desktop/servers/ServerCreation.h"

namespace kestovan {

namespace {

// Enough of what is missing to tell the kind of damage in a box.
constexpr qsizetype PartsShown = 5;

QString shownParts(const QStringList& parts)
{
    // Six parts give the first five followed by ", ..."; exactly five are listed without the dots.
    QString shown = parts.mid(0, PartsShown).join(QStringLiteral(", "));
    if (parts.size() > PartsShown)
        shown += QStringLiteral(", ...");
    return shown;
}

} // namespace

bool completeIncompleteServer(KMonitor::Registry& registry, const QString& id,
                              ServerCreation& creation)
{
    const KMonitor::ServerClass* entry = registry.server(registry.GetServerNumByID(id));
    if (!entry)
        return false;
    const QString shownName =
        BuilderModule::ShownName(BuilderModule::DecodeHTML(entry->Name.toUtf8()));
    // This list serves only the question; complete() returns its own list of what is still left.
    const QStringList missing = creation.missingParts(id);
    Question question;
    question.title = Loc::IncompleteServerComplete();
    question.message = Loc::IncompleteServerAsk().arg(shownName, QString::number(missing.size()),
                                                      shownParts(missing));
    question.action = Loc::IncompleteServerComplete();
    question.cancel = Loc::ACancel();
    question.caution = true;
    if (dialogs().Ask(question) != Answer::Action)
        return false;

    // The question let timers and sockets run; the list may have been read again.
    entry = registry.server(registry.GetServerNumByID(id));
    if (!entry)
        return false;
    // Both paths are copied out of the entry, so complete() does not depend on the entry staying
    // in place while it works.
    const QString dataFolder = fromShellForm(entry->DataPath);
    const QString confFile = entry->ConfFile;
    const QStringList left = creation.complete(id, dataFolder, confFile);
    if (!left.isEmpty()) {
        dialogs().Message(Loc::IncompleteServerFailed().arg(shownName, QString::number(left.size()),
                                                            shownParts(left)));
        return false;
    }
    // The earlier pointer is const and may be outdated by now, hence a third lookup. If the entry
    // is gone there is no flag to clear, and the answer is still true.
    if (KMonitor::ServerClass* whole = registry.server(registry.GetServerNumByID(id)))
        whole->Incomplete = false;
    return true;
}

} // namespace kestovan
