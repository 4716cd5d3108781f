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

    // Country lookups for the rates of other countries. Init takes the
    // language, the country and the separators from the current locale.
    void Init();
    // "en" and "de" stay; any other language is taken as "de".
    static QString ProofLanguage(const QString& language);
    // The field in `column` of the country's row of the country table.
    static QString GetCountryPref(const QString& column, const QString& country);
    // The home country for "country", else the key of the record received.
    QString GetConstVal(const QString& id) const;
    // The value of the application definition's constant `id`: per country,
    // localized, or plain, as the constant says.
    QString GetConstVal(const QString& id, const QString& country);

    QString Language;
    QString Country;
    QString HomeCountry;
    QString DecimalSeparator;
    QString ThousandSeparator;

private:
    QDateTime readDate(const QString& key, const QDate& fallback, const QString& complaint);

    Log m_log;
    std::unique_ptr<Stack> m_steuerStack; // the record as received last
    std::shared_ptr<Stack> m_appStack;    // the application definition, read once
};

} // namespace kestovan
