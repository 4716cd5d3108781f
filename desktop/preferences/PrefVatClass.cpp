/*
 * Keeps the server's VAT record in step with the page and answers lookups of countries and
 * constants. Set parses a reply into m_steuerStack and fills the page from it; Speichern puts the
 * edits back into that same stack, works out the current rates, sends the whole stack and then the
 * command that applies it. Saving therefore needs an earlier readable reply. The lookups by
 * country use a second stack, m_appStack, built from the application definition on first use, and
 * the language that Init sets.
 */
#include "desktop/preferences/PrefVatClass.h"

#include "common/Errors.h"
#include "desktop/core/BundleResources.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/store/DataModule.h"
#include "desktop/store/JSON.h"
#include "desktop/store/Stack.h"
#include "platform/Clock.h"

#include <QLocale>

namespace kestovan {
namespace {

using namespace VatRecord;

const QString SetPlace = QStringLiteral("PrefVatClass.Set");
constexpr qint64 DateErrorCode = 1;
const QString UnreadableReply =
    QStringLiteral("Die Mehrwertsteuer-Einstellungen des Servers sind nicht lesbar; es wurde "
                   "nichts übernommen.");

} // namespace

PrefVatClass::PrefVatClass(const QString& serverId, PrefRecord::Sender send, VatPage& page, Log log)
    : RecordModel(serverId, PrefRecord::Invoice, std::move(send), page), m_log(std::move(log))
{
    guarded("PrefVatClass.Constructor", [&] { Request(); });
}

// Defined here because the header only declares Stack, and unique_ptr needs the complete type to
// delete it.
PrefVatClass::~PrefVatClass() = default;

QDateTime PrefVatClass::readDate(const QString& key, const QDate& fallback,
                                 const QString& complaint)
{
    // Reads from m_steuerStack, so Set must have stored the new record before it calls this. A
    // missing or malformed date does not stop the filling: it is logged, if there is a log, and
    // the fallback day is used.
    const QDate date = parseDate(m_steuerStack->Get(key));
    if (date.isValid())
        return date.startOfDay();
    if (m_log) {
        m_log(SetPlace, DateErrorCode, complaint);
        m_log(SetPlace, DateErrorCode, QStringLiteral("nehme Standard"));
    }
    return fallback.startOfDay();
}

void PrefVatClass::Set(const QString& value)
{
    guarded("PrefVatClass.Set", [&] {
        // A reply that is not the text form leaves the record and the page as
        // they were: half a record saved back would lose the server's settings.
        auto received = std::make_unique<Stack>();
        // Parsing goes into a separate stack, and the early return comes before OnOpen is set, so
        // a refused reply does not leave the page ignoring edits.
        if (!received->ParseH(value)) {
            dialogs().Message(UnreadableReply);
            return;
        }
        OnOpen = true;
        m_steuerStack = std::move(received);
        Form form = page().read();
        form.reducedRegular = m_steuerStack->Get(QStringLiteral("vat1r"));
        form.fullRegular = m_steuerStack->Get(QStringLiteral("vat2r"));
        form.reducedLowered = m_steuerStack->Get(QStringLiteral("vat1a"));
        form.fullLowered = m_steuerStack->Get(QStringLiteral("vat2a"));
        // The rates in force are shown as the server holds them; Speichern does not read them back
        // from the form but works them out anew.
        form.reducedCurrent = m_steuerStack->Get(QStringLiteral("vat1"));
        form.fullCurrent = m_steuerStack->Get(QStringLiteral("vat2"));
        modeOf(m_steuerStack->Get(QStringLiteral("mode")), form.mode);
        form.start = readDate(QStringLiteral("date1"), FallbackStart,
                              QStringLiteral("Fehler bei Startdatum auslesen!"));
        form.end = readDate(QStringLiteral("date2"), FallbackEnd,
                            QStringLiteral("Fehler bei EndDatum auslesen!!"));
        page().fill(form);
        OnOpen = false;
        Modified = false;
        Loaded = true;
        EnableButtons();
    });
}

bool PrefVatClass::Speichern()
{
    return guarded("PrefVatClass.Speichern", [&] {
        // The edits are merged into the record received, so without one there is nothing to send;
        // the error leaves before the page is read.
        if (!m_steuerStack)
            throw Error(ErrorKind::NilObject, QStringLiteral("SteuerStack"));
        const Form form = page().read();
        // All four rates are checked before the first Set on the stack, so a refused rate leaves
        // the received record as it was.
        for (const QString* rate :
             {&form.fullLowered, &form.reducedLowered, &form.fullRegular, &form.reducedRegular}) {
            if (PrefRecord::hasControlCharacters(*rate)) {
                dialogs().Message(PrefRecord::controlCharacterMessage(*rate));
                return false;
            }
        }
        Stack& stack = *m_steuerStack;
        stack.Set(QStringLiteral("vat2a"), form.fullLowered);
        stack.Set(QStringLiteral("vat1a"), form.reducedLowered);
        stack.Set(QStringLiteral("vat2r"), form.fullRegular);
        stack.Set(QStringLiteral("vat1r"), form.reducedRegular);
        stack.Set(QStringLiteral("date1"), formatDate(form.start.date()));
        stack.Set(QStringLiteral("date2"), formatDate(form.end.date()));
        // Picks the current rates by the present moment. With a lowered full rate of "16" and a
        // regular one of "19", "vat2" becomes "16" within the period and "19" outside it; "vat1"
        // follows the same choice with the reduced rates.
        const bool inLoweredPeriod = lowered(platform::clock().now(), form.start, form.end);
        stack.Set(QStringLiteral("vat2"), inLoweredPeriod ? form.fullLowered : form.fullRegular);
        stack.Set(QStringLiteral("vat1"),
                  inLoweredPeriod ? form.reducedLowered : form.reducedRegular);
        stack.Set(QStringLiteral("mode"), modeWord(form.mode));
        // The order matters: the command makes the server apply the record, so it is sent only
        // once the record has gone out. A successful write also proves that the sender is not
        // empty, which the direct call relies on.
        if (!write(stack.GetHDef()) || !sender()(ApplyCommand, QString())) {
            dialogs().Message(PrefRecord::notSentMessage());
            return false;
        }
        return true;
    });
}

void PrefVatClass::Init()
{
    guarded("PrefVatClass.Init", [&] {
        const QLocale locale;
        // A locale name such as "de_AT" splits into the language "de" and the country "AT". The
        // name "C" has no second part: HomeCountry then stays empty, Country becomes "us", and
        // ProofLanguage turns the language into "de".
        Language = ProofLanguage(locale.name().section(QLatin1Char('_'), 0, 0));
        const QString code = locale.name().section(QLatin1Char('_'), 1, 1);
        HomeCountry = code;
        Country = code.isEmpty() ? QStringLiteral("us") : code;
        DecimalSeparator = locale.decimalPoint();
        ThousandSeparator = locale.groupSeparator();
    });
}

QString PrefVatClass::ProofLanguage(const QString& language)
{
    return guarded("PrefVatClass.ProofLanguage", [&] {
        for (const char* known : {"en", "de"}) {
            // The match ignores case but the text is returned as given, so "EN" stays "EN", while
            // "fr" ends up as "de".
            if (language.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
                return language;
        }
        return QStringLiteral("de");
    });
}

QString PrefVatClass::GetCountryPref(const QString& column, const QString& country)
{
    return guarded("PrefVatClass.GetCountryPref",
                   [&] { return resources::CountryFileValue(CountryFile(), column, country); });
}

QString PrefVatClass::GetConstVal(const QString& id) const
{
    return guarded("PrefVatClass.GetConstVal", [&] {
        if (id.compare(QStringLiteral("country"), Qt::CaseInsensitive) == 0)
            return HomeCountry;
        // Before the first readable reply there is no record, and the answer is empty.
        return m_steuerStack ? m_steuerStack->Get(id) : QString();
    });
}

QString PrefVatClass::GetConstVal(const QString& id, const QString& country)
{
    return guarded("PrefVatClass.GetConstVal", [&] {
        // The definition is parsed on the first call and kept for later ones. Parsing with
        // exceptions off means that malformed text does not throw here.
        if (!m_appStack) {
            const JSON::Node definition =
                JSON::Node::parse(AppDef().toStdString(), nullptr, /*allow_exceptions=*/false);
            m_appStack = DataModule::convertJSONtoStack(definition);
        }
        const std::shared_ptr<Stack> constants =
            m_appStack ? m_appStack->GetStack(QStringLiteral("const"), 0) : nullptr;
        if (!constants)
            return QString();
        // Stack positions count from 1, so both loops run up to and including Count. For a group
        // "tax" the items are looked up under "const.tax.item".
        for (qsizetype group = 1; group <= constants->Count(); ++group) {
            const QString items =
                QStringLiteral("const.") + constants->Key(group) + QStringLiteral(".item");
            const std::shared_ptr<Stack> list = m_appStack->GetStack(items, 0);
            // The test of list skips a group that has no items.
            for (qsizetype i = 1; list && i <= list->Count(); ++i) {
                const QString item = items + QLatin1Char('.') + list->Key(i);
                if (m_appStack->Get(item + QStringLiteral(".id")) != id)
                    continue;
                // The first item with this id decides, and later ones are not looked at. With
                // "country" as its base and "de" as the country, the value comes from the key
                // ending in ".val.de"; with "language" it depends on Language, so Init should have
                // run before. Any other base gives the plain ".val".
                const QString base = m_appStack->Get(item + QStringLiteral(".valbase"));
                if (base == QStringLiteral("country"))
                    return m_appStack->Get(item + QStringLiteral(".val.") + country);
                if (base == QStringLiteral("language"))
                    return m_appStack->GetL(item + QStringLiteral(".val"), Language);
                return m_appStack->Get(item + QStringLiteral(".val"));
            }
        }
        return QString();
    });
}

} // namespace kestovan
