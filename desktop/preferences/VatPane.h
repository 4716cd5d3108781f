// The VAT adjustment page: the mode (automatic, inactive, manual), the full
// and reduced rates of regular times and of the lowered period, the rates in
// force, and the period's start and end.
#pragma once

#include "desktop/preferences/PrefVatClass.h"

#include <QWidget>
#include <array>

class QCalendarWidget;
class QLabel;
class QRadioButton;

namespace kestovan {

class Button;
class MediumEdit;

class VatPane final : public QWidget, public VatPage
{
    Q_OBJECT
public:
    explicit VatPane(QWidget* parent);

    void setModel(PrefVatClass* model) { m_model = model; }

    VatRecord::Form read() const override;
    void fill(const VatRecord::Form& form) override;
    void enableButtons(bool on) override;

signals:
    // "Anwenden": the window logs the save in the server's log, then saves.
    void saveRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void modeChanged(VatRecord::Mode mode);
    void dayClicked(QCalendarWidget* calendar, const QDate& fixed);
    VatRecord::Mode mode() const;
    void modify();

    PrefVatClass* m_model = nullptr;
    QLabel* Label17;
    QCalendarWidget* CalendarControl1;
    QCalendarWidget* CalendarControl2;
    Button* VatSaveButton;
    MediumEdit* VatVollRegulaer;
    MediumEdit* VatVollAbgesenkt;
    MediumEdit* VatRedRegulaer;
    MediumEdit* VatRedAbgesenkt;
    MediumEdit* VatVollAktuell;
    MediumEdit* VatRedAktuell;
    std::array<QRadioButton*, 3> RadioButtonMode{};
    // The time of day the calendars' dates carry; a date read from the record
    // stands for midnight.
    std::array<QTime, 2> m_times{};
};

} // namespace kestovan
