/*
 * Translates between the stored access record and the form that the page edits, and works out the
 * port and address that go with it. apply() and build() are counterparts and rely on the same
 * order of sub-fields, so a change to one needs the same change in the other. Parsing accepts
 * short or empty records by padding them.
 */
#include "desktop/preferences/ServerSetupRecord.h"

#include "common/LeadingNumber.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/preferences/PrefRecord.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QStringList>

namespace kestovan::ServerSetupRecord {
namespace {

using PrefRecord::FieldSeparator;
using PrefRecord::SubFieldSeparator;

// build() ends each sub-field with a separator, so splitting its result gives ten pieces; the last
// is empty and is not read.
constexpr qsizetype SubFieldCount = 9;

QString listenerWord(bool on)
{
    return on ? Listener : QString();
}

} // namespace

// Writes only the first sub-field. apply() pads the rest, which yields internal access on,
// external access off and the ports 7744 and 7755.
QString defaultValue()
{
    return QStringLiteral("1") + FieldSeparator + Listener + SubFieldSeparator;
}

// A value without a field separator has no second section: everything is then switched off and
// both ports take their defaults, while the form's addresses stay.
void apply(const QString& value, Form& form)
{
    const QString section = value.section(FieldSeparator, 1, 1);
    QStringList fields = section.split(SubFieldSeparator);
    while (fields.size() < SubFieldCount)
        fields.append(QString());

    form.internalAccess = fields[0].compare(Listener, Qt::CaseInsensitive) == 0;
    form.internalFixedAddress = !fields[1].isEmpty();
    if (form.internalFixedAddress)
        form.internalAddress = fields[1];
    // Only an empty port is replaced. A stored "0" is shown as it is, though effectivePort() turns
    // it into the default.
    form.internalPort = fields[2].isEmpty() ? QString::number(DefaultInternalPort) : fields[2];
    form.externalAccess = fields[3].compare(Listener, Qt::CaseInsensitive) == 0;
    form.externalFixedAddress = !fields[4].isEmpty();
    if (form.externalFixedAddress)
        form.externalAddress = fields[4];
    form.externalPort = fields[5].isEmpty() ? QString::number(DefaultExternalPort) : fields[5];
    form.filter = BuilderModule::ConvertString(fields[6]);
    form.tan = BuilderModule::ConvertString(fields[7]);
    form.passwordQuality = BuilderModule::ConvertString(fields[8]);
}

// A port is written only with its access on, an address whenever its fixed box is on. A fixed
// address left empty reads back as not fixed, since apply() judges by the text alone.
QString build(const Form& form)
{
    const QStringList fields{
        listenerWord(form.internalAccess),
        form.internalFixedAddress ? form.internalAddress : QString(),
        form.internalAccess ? form.internalPort : QString(),
        listenerWord(form.externalAccess),
        form.externalFixedAddress ? form.externalAddress : QString(),
        form.externalAccess ? form.externalPort : QString(),
        BuilderModule::ConvertBool(form.filter),
        BuilderModule::ConvertBool(form.tan),
        BuilderModule::ConvertBool(form.passwordQuality),
    };
    QString value = QStringLiteral("1") + FieldSeparator;
    for (const QString& field : fields)
        value += field + SubFieldSeparator;
    return value;
}

// There is no upper limit here: "70000" gives 70000, "0" gives the default.
qint64 effectivePort(const QString& text, int defaultPort)
{
    const qint64 port = leadingInteger(text);
    return port > 0 ? port : defaultPort;
}

// Goes through the interfaces in the order the system lists them, so with several networks the
// result depends on that order. IPv6 addresses are passed over.
QString firstNetworkAddress()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
                return address.toString();
        }
    }
    return {};
}

} // namespace kestovan::ServerSetupRecord
