/*
 * Carries the backup plan between the server's record and the page. Construction sends the
 * request, Set fills the page when the value arrives, and Save refuses to write before that.
 */
#include "desktop/preferences/PrefBackupClass.h"

#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"

namespace kestovan {

PrefBackupClass::PrefBackupClass(const QString& serverId, PrefRecord::Sender send, BackupPage& page)
    : RecordModel(serverId, PrefRecord::Backup, std::move(send), page)
{
    guarded("PrefBackupClass.Constructor", [&] { Request(); });
}

void PrefBackupClass::Set(const QString& value)
{
    guarded("PrefBackupClass.Set", [&] {
        // OnOpen is up just while the page is being filled. Modified is cleared after the fill, so
        // that a mark left by the filling itself does not count as an edit.
        OnOpen = true;
        Preset = value;
        BackupRecord::Form form = page().read();
        BackupRecord::apply(value, ServerID, form);
        page().fill(form);
        OnOpen = false;
        Modified = false;
        Loaded = true;
        EnableButtons();
    });
}

bool PrefBackupClass::Save()
{
    return guarded("PrefBackupClass.Save", [&] {
        // Until a record has arrived the page shows nothing of the server's plan, and writing it
        // would replace that plan unseen.
        if (!Loaded)
            return false;
        const BackupRecord::Form form = page().read();
        if (PrefRecord::hasControlCharacters(form.target)) {
            dialogs().Message(PrefRecord::controlCharacterMessage(form.shownTarget));
            return false;
        }
        if (!write(BackupRecord::build(form))) {
            dialogs().Message(PrefRecord::notSentMessage());
            return false;
        }
        return true;
    });
}

} // namespace kestovan
