// The model of the server access page: fills the page from the server's
// "%serversetup" record and writes it back. The record takes effect when the
// server starts again.
#pragma once

#include "desktop/preferences/RecordModel.h"
#include "desktop/preferences/ServerSetupRecord.h"

#include <functional>

namespace kestovan {

using ServerSetupPage = RecordPage<ServerSetupRecord::Form>;

class PrefServerClass final : public RecordModel<ServerSetupRecord::Form>
{
public:
    using AddressSource = std::function<QString()>;

    // Asks the server for its record.
    PrefServerClass(const QString& serverId, PrefRecord::Sender send, ServerSetupPage& page,
                    AddressSource machineAddress = &ServerSetupRecord::firstNetworkAddress);

    // An empty value stands for the default record, which is applied whole.
    void Set(const QString& value) override;

    // Checks the ports, makes equal ones differ, and writes the record. False,
    // after a message, when the page cannot be written or the write could not
    // be sent; the page then stays modified.
    bool Save();

private:
    AddressSource m_machineAddress;
};

} // namespace kestovan
