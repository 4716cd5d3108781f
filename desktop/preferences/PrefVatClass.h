// The model of the VAT adjustment page: fills the page from the server's
// "%invoice" record, and on saving works out the rates in force today,
// writes the record back and tells the server to apply it ("DoAllVatSteps").
// Keys of the record that the page does not know are written back unchanged.
#pragma once

#include "desktop/preferences/RecordModel.h"
#include "desktop/preferences/VatRecord.h"

#include <functional>
#include <memory>

namespace kestovan {

class Stack;

using VatPage = RecordPage<VatRecord::Form>;

class PrefVatClass final : public RecordModel<VatRecord::Form>
{
public:
    inline static const QString ApplyCommand = QStringLiteral("DoAllVatSteps");

    // A line in the server's log: place, code, message.
    using Log = std::function<void(const QString&, qint64, const QString&)>;

    // Asks the server for its record.
    PrefVatClass(const QString& serverId, PrefRecord::Sender send, VatPage& page, Log log = {});
    ~PrefVatClass() override;

    void Set(const QString& value) override;

    // False when no reply has arrived yet, after a message when a rate cannot
    // be written, and when the record or the command could not be sent.
    bool Speichern();

private:
    QDateTime readDate(const QString& key, const QDate& fallback, const QString& complaint);

    Log m_log;
    std::unique_ptr<Stack> m_steuerStack; // the record as received last
};

} // namespace kestovan
