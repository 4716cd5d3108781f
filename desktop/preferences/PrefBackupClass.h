// The model of the backup page: fills the page from the server's "%backup"
// record and writes the plan back.
#pragma once

#include "desktop/preferences/BackupRecord.h"
#include "desktop/preferences/RecordModel.h"

namespace kestovan {

using BackupPage = RecordPage<BackupRecord::Form>;

class PrefBackupClass final : public RecordModel<BackupRecord::Form>
{
public:
    // Asks the server for its record.
    PrefBackupClass(const QString& serverId, PrefRecord::Sender send, BackupPage& page);

    void Set(const QString& value) override;

    // False, after a message, when the target cannot be written or the write
    // could not be sent; the page then stays modified.
    bool Save();
};

} // namespace kestovan
