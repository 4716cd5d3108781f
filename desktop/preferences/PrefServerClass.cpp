/*
 * Moves the server access settings between the page and the server's record. The constructor only
 * sends the request; the reply reaches Set later, which lays the record over the form and unlocks
 * saving by setting Loaded. Save goes the other way: it reads the form, refuses control characters
 * and ports that are too high, separates equal ports, and hands the built record to the base
 * class's write.
 */
#include "desktop/preferences/PrefServerClass.h"

#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"

#include <tuple>

namespace kestovan {
namespace {

using namespace ServerSetupRecord;

// The first field that will be written and holds a control character, or empty.
QString fieldWithControlCharacters(const Form& form)
{
    // Each entry pairs the switch that decides whether a text matters with the text and its label
    // for the message. A text whose switch is off is not checked, so leftovers in an unused field
    // do not block saving.
    const std::tuple<bool, const QString*, const char*> fields[] = {
        {form.internalFixedAddress, &form.internalAddress, "IP"},
        {form.internalAccess, &form.internalPort, "Port"},
        {form.externalFixedAddress, &form.externalAddress, "IP"},
        {form.externalAccess, &form.externalPort, "Port"},
    };
    for (const auto& [written, text, name] : fields) {
        if (written && PrefRecord::hasControlCharacters(*text))
            return QString::fromLatin1(name);
    }
    return {};
}

bool portInRange(const QString& text, int defaultPort)
{
    return effectivePort(text, defaultPort) <= HighestPort;
}

} // namespace

PrefServerClass::PrefServerClass(const QString& serverId, PrefRecord::Sender send,
                                 ServerSetupPage& page, AddressSource machineAddress)
    : RecordModel(serverId, PrefRecord::ServerSetup, std::move(send), page),
      m_machineAddress(std::move(machineAddress))
{
    guarded("PrefServerClass.Constructor", [&] { Request(); });
}

void PrefServerClass::Set(const QString& value)
{
    guarded("PrefServerClass.Set", [&] {
        // Filling the page raises its change handlers; while OnOpen is true, Modify ignores them.
        OnOpen = true;
        Form form = page().read();
        const QString address = m_machineAddress ? m_machineAddress() : QString();
        form.internalAddress = address;
        form.externalAddress = address;
        // Preset keeps the value really applied, with the default already put in for an empty one,
        // so Reset brings back the same page.
        Preset = value.isEmpty() ? defaultValue() : value;
        apply(Preset, form);
        page().fill(form);
        OnOpen = false;
        Modified = false;
        Loaded = true;
        // Comes last because the buttons follow Modified and Loaded: after a fresh fill they go
        // off until the first edit.
        EnableButtons();
    });
}

bool PrefServerClass::Save()
{
    return guarded("PrefServerClass.Save", [&] {
        if (!Loaded)
            return false;
        Form form = page().read();
        if (const QString field = fieldWithControlCharacters(form); !field.isEmpty()) {
            dialogs().Message(PrefRecord::controlCharacterMessage(field));
            return false;
        }
        // Runs before the ports are compared, so the step to a neighbouring port below starts from
        // a number within the range.
        if ((form.internalAccess && !portInRange(form.internalPort, DefaultInternalPort)) ||
            (form.externalAccess && !portInRange(form.externalPort, DefaultExternalPort))) {
            dialogs().Message(QStringLiteral("Ein Port darf nicht größer als ") +
                              QString::number(HighestPort) + QStringLiteral(" sein."));
            return false;
        }
        if (form.internalAccess && form.externalAccess) {
            // Compared as the balancer will take them, so that two listeners
            // never ask for one port.
            const qint64 internal = effectivePort(form.internalPort, DefaultInternalPort);
            if (internal == effectivePort(form.externalPort, DefaultExternalPort)) {
                // If both ports work out as 8080, the external one becomes 8081. At HighestPort
                // there is no room above, so it goes one down instead.
                const qint64 external = internal < HighestPort ? internal + 1 : internal - 1;
                form.externalPort = QString::number(external);
                // Shows the changed port on the page too, so that the page and the record written
                // below agree.
                page().fill(form);
                dialogs().Message(QStringLiteral("Der interne und der externe Port dürfen nicht "
                                                 "identisch sein. Der externe Port wurde auf ") +
                                  form.externalPort + QStringLiteral(" gesetzt."));
            }
        }
        if (!write(build(form))) {
            dialogs().Message(PrefRecord::notSentMessage());
            return false;
        }
        return true;
    });
}

} // namespace kestovan
