/*
 * Pairs each row of a combo box with a value and chooses or reads rows by that value. Callers add
 * rows themselves or call SetMode with "country", which copies an application-wide country list
 * into the box. That list is loaded at a box's first polish, so a country fill needs an earlier
 * opening or a direct LoadCountry. Rows are appended through appendRow, which leaves the current
 * choice alone.
 */
#include "desktop/ui/controls/SystemPop.h"

#include "common/LeadingNumber.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/BundleResources.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/store/Stack.h"
#include "desktop/ui/controls/OpenNotice.h"

#include <QSignalBlocker>

namespace kestovan {

namespace {

// addItem stores its user data under this same role, so the two must stay equal.
constexpr int ValueRole = Qt::UserRole;
constexpr QLatin1String SeparatorTag("-----");
// The key that stands for the separator between the two groups of countries.
constexpr QLatin1String SeparatorKey("00");

// One list for the whole application, like the countries themselves.
std::unique_ptr<Stack>& countries()
{
    // Empty until the first LoadCountry, so readers have to expect null.
    static std::unique_ptr<Stack> stack;
    return stack;
}

} // namespace

SystemPop::SystemPop(QWidget* parent) : QComboBox(parent) {}

bool SystemPop::event(QEvent* event)
{
    const bool handled = QComboBox::event(event);
    if (opensNow(event, m_opened)) {
        guarded("SystemPop.Open", [&] {
            setFont(BuilderModule::SystemFont(TextSize, false));
            // Each box that opens loads the list anew and replaces the shared one; a handler of
            // Open can rely on it being there.
            LoadCountry();
            emit Open();
        });
    }
    return handled;
}

template <typename Adding> void SystemPop::appendRow(Adding&& adding)
{
    // Qt selects the first row added to an empty box. Here `before` is -1, the added row makes the
    // index 0, and it is set back to -1 with signals blocked, so nobody hears of a choice.
    // `adding` must append at the end, or the saved index would point to another row.
    const int before = currentIndex();
    {
        const QSignalBlocker quiet(this);
        adding();
        setCurrentIndex(before);
    }
}

bool SystemPop::isSeparator(int row) const
{
    // Qt marks its own separator rows with this word under this role.
    return itemData(row, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
}

void SystemPop::Add(const QString& text, const QString& value)
{
    guarded("SystemPop.Add", [&] { appendRow([&] { addItem(text, value); }); });
}

void SystemPop::AddN(const QString& text, qint64 n)
{
    guarded("SystemPop.AddN", [&] { appendRow([&] { addItem(text, n); }); });
}

void SystemPop::AddSep()
{
    guarded("SystemPop.AddSep", [&] {
        appendRow([&] {
            insertSeparator(count());
            // insertSeparator takes no value, so the tag is put on the new last row afterwards.
            setItemData(count() - 1, SeparatorTag, ValueRole);
        });
    });
}

// Takes the first match in any letter case; without one the current choice stays. Signals are not
// blocked here, so a changed choice is announced.
void SystemPop::Set(const QString& value)
{
    guarded("SystemPop.Set", [&] {
        // A separator is no choice, whatever its tag.
        for (int row = 0; row < count(); ++row) {
            if (!isSeparator(row) &&
                itemData(row, ValueRole).toString().compare(value, Qt::CaseInsensitive) == 0) {
                setCurrentIndex(row);
                return;
            }
        }
    });
}

void SystemPop::SetN(qint64 n)
{
    guarded("SystemPop.SetN", [&] {
        for (int row = 0; row < count(); ++row) {
            // Uses the same reading of the value as GetN, so after a match GetN returns `n`.
            if (!isSeparator(row) && leadingInteger(itemData(row, ValueRole).toString()) == n) {
                setCurrentIndex(row);
                return;
            }
        }
    });
}

QString SystemPop::Get() const
{
    return guarded("SystemPop.Get", [&] {
        return currentIndex() < 0 ? QString() : itemData(currentIndex(), ValueRole).toString();
    });
}

qint64 SystemPop::GetN() const
{
    return guarded("SystemPop.GetN", [&] {
        // No choice gives 0, which a caller cannot tell from a row whose value is 0.
        return currentIndex() < 0 ? qint64(0)
                                  : leadingInteger(itemData(currentIndex(), ValueRole).toString());
    });
}

void SystemPop::SetMode(const QString& mode)
{
    SetMode(mode, QString(), QString(), QString());
}

void SystemPop::SetMode(const QString& mode, const QString& id, const QString&,
                        const QString& restrict)
{
    guarded("SystemPop.SetMode", [&] {
        // Any other mode leaves the box as it is.
        if (mode.compare(QLatin1String("country"), Qt::CaseInsensitive) != 0)
            return;
        try {
            // A failure is shown in a dialog with the arguments and goes no further; `id` and
            // `restrict` serve only that message.
            fillCountries();
        } catch (...) {
            dialogs().Message(
                QStringLiteral("Folgender Fehler ist aufgetreten: SystemPop.SetMode pmode = ") +
                mode + QStringLiteral("pID = ") + id + QStringLiteral("pRestrict = ") + restrict +
                QLatin1Char('\n'));
        }
    });
}

void SystemPop::fillCountries()
{
    // Clearing comes before the list is checked, so a missing list leaves the box empty.
    clear();
    const Stack* list = countries().get();
    if (!list)
        throw Error(ErrorKind::NilObject, QStringLiteral("no country list"));
    // Every entry is offered, the last country included.
    for (qsizetype i = 1; i <= list->Count(); ++i) {
        const QString code = list->Key(i);
        if (code == SeparatorKey)
            appendRow([&] { insertSeparator(count()); });
        else
            Add(list->Value(i).text, code);
    }
    // The rows were added without choosing one, so the box stays without a choice if the home
    // country is not in the list.
    Set(HandleModule::HomeCountry);
}

void SystemPop::LoadCountry()
{
    auto fresh = std::make_unique<Stack>();
    // Set keeps a code's first place and its last name, and ignores empty codes.
    for (const auto& [code, name] : resources::CountryEntries(CountryList()))
        fresh->Set(code, name);
    // The swap comes after the new list is complete, so a failure while reading keeps the old one.
    // It destroys the previous list, and pointers from CountryStack end with it.
    countries() = std::move(fresh);
}

// The caller does not own the result and must not keep it across a LoadCountry, which any box's
// opening can cause.
const Stack* SystemPop::CountryStack()
{
    return countries().get();
}

} // namespace kestovan
