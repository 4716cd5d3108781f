// The pop-up menu of the dialogs: the platform's drop-down list in the system
// font at 12 pixels, whose rows carry a hidden value beside their text, with
// operations that select and read the selected row by that value. In country
// mode it lists the countries of the bundle's country list, the home country
// selected.
//
// Filling the pop-up selects nothing: a row is selected only by the user, by
// Set or SetN, or by the country mode's choice of the home country. Selections
// made by code reach the window's change handler like the user's.
#pragma once

#include <QComboBox>
#include <memory>

namespace kestovan {

class Stack;

class SystemPop : public QComboBox
{
    Q_OBJECT

public:
    static constexpr int TextSize = 12;

    explicit SystemPop(QWidget* parent = nullptr);

    // Adds a row at the end that shows `text` and carries `value`.
    void Add(const QString& text, const QString& value);
    void AddN(const QString& text, qint64 n);
    void AddSep();

    // Selects the first row whose value matches in any letter case (SetN: as a
    // whole number); without a match the selection stays as it was.
    void Set(const QString& value);
    void SetN(qint64 n);
    // The selected row's value; "" (GetN: 0) without a selection.
    QString Get() const;
    qint64 GetN() const;

    // Mode "country" (in any case) fills the pop-up with the country list and
    // selects the home country; other modes do nothing. `id` and `restrict`
    // only name the call in an error message.
    void SetMode(const QString& mode, const QString& id, const QString& extra,
                 const QString& restrict);
    void SetMode(const QString& mode);

    // Rebuilds the shared country list from the bundle's country table.
    static void LoadCountry();
    // The country list that the last opening of a pop-up built; none before.
    static const Stack* CountryStack();

signals:
    // After the pop-up styled itself and rebuilt the country list.
    void Open();

protected:
    bool event(QEvent* event) override;

private:
    // Runs an add without the selection of the first row that the platform
    // makes when an empty list gets its first row.
    template <typename Adding> void appendRow(Adding&& adding);
    void fillCountries();
    bool isSeparator(int row) const;

    bool m_opened = false;
};

} // namespace kestovan
