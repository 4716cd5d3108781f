#include "desktop/preferences/VatPane.h"

#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/preferences/PaneLayout.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumEdit.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "platform/Clock.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolButton>
#include <algorithm>

namespace kestovan {

using namespace panes;
using VatRecord::Mode;

namespace {

// The blog article on the temporary VAT reduction.
const QUrl BlogArticle(QStringLiteral("https://blog.kestovan.example/mehrwertsteuer-senkung/"));
const QColor LinkColour(75, 105, 151);
const QColor CurrentRowColour(108, 108, 108);

// The calendars stand in a 135 x 143 slot: a small font, short day names and
// no week numbers keep the month legible there.
constexpr int CalendarText = 9;
constexpr int CalendarIcon = 10;
constexpr int ArrowToYear = 2;
constexpr int ArrowMargins = 4;
constexpr int YearMargins = 6;

QCalendarWidget* calendar(QWidget* page, const char* name)
{
    auto* made = new QCalendarWidget(page);
    made->setObjectName(QString::fromLatin1(name));
    made->setFont(BuilderModule::SystemFont(CalendarText, false));
    made->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    made->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    made->setGridVisible(false);
    made->setFirstDayOfWeek(Qt::Monday);
    const auto buttons = made->findChildren<QToolButton*>();
    for (QToolButton* button : buttons) {
        button->setFont(BuilderModule::SystemFont(CalendarText, true));
        button->setIconSize(QSize(CalendarIcon, CalendarIcon));
    }
    // The month button draws its menu arrow over the end of its text: it is
    // made wide enough for the longest month and the arrow beside it.
    if (auto* month = made->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"))) {
        const QFontMetrics metrics(month->font());
        int longest = 0;
        for (int m = 1; m <= 12; ++m)
            longest =
                std::max(longest, metrics.horizontalAdvance(
                                      made->locale().standaloneMonthName(m, QLocale::LongFormat)));
        const int margins = month->sizeHint().width() - metrics.horizontalAdvance(month->text());
        month->setMinimumWidth(
            margins + longest +
            month->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, month));
        // The arrow ends at the button's right edge, where the year's digits
        // begin: a small gap keeps the two apart. The bar has room for it once
        // the two arrows are as wide as their icons and the year as its digits.
        if (auto* bar = qobject_cast<QBoxLayout*>(month->parentWidget()->layout()))
            bar->insertSpacing(bar->indexOf(month) + 1, ArrowToYear);
        for (const char* arrow : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
            if (auto* turn = made->findChild<QToolButton*>(QLatin1String(arrow)))
                turn->setFixedWidth(CalendarIcon + ArrowMargins);
        }
        if (auto* year = made->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"))) {
            const int yearWidth =
                QFontMetrics(year->font()).horizontalAdvance(QStringLiteral("0000")) + YearMargins;
            year->setMaximumWidth(yearWidth);
            // A click on the year lays a field for typing it over the button,
            // as wide as the field asks to be: with its step arrows and in
            // another type it would cover the arrow to the next month. The
            // year still steps with the arrow keys and the wheel.
            if (auto* edit = made->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"))) {
                edit->setFont(year->font());
                edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
                edit->setMaximumWidth(yearWidth);
            }
        }
    }
    // Seven columns in 135 points: the cells share the width, however narrow.
    if (auto* days = made->findChild<QTableView*>()) {
        for (QHeaderView* header : {days->horizontalHeader(), days->verticalHeader()}) {
            header->setMinimumSectionSize(0);
            header->setSectionResizeMode(QHeaderView::Stretch);
        }
    }
    return made;
}

MediumEdit* rate(QWidget* page, const char* name)
{
    // No cue text: a rate that the server's record leaves out stays empty,
    // and a grey "0" in its place would read as a rate of nought.
    MediumEdit* made = edit(page, name, QStringLiteral("0"));
    made->setEnabled(false);
    return made;
}

} // namespace

VatPane::VatPane(QWidget* parent) : QWidget(parent)
{
    designPage(this);
    setObjectName(QStringLiteral("VatPage"));
    auto* title = label(this, "Label12", QStringLiteral("Temporäre Absenkung der Mehrwertsteuer."),
                        Text::Medium, true);
    auto* startLabel = label(this, "Label14", QStringLiteral("Absenkstart:"), Text::Medium, true);
    CalendarControl1 = calendar(this, "CalendarControl1");
    CalendarControl2 = calendar(this, "CalendarControl2");
    Label17 = label(this, "Label17", QStringLiteral("Weitere Informationen im Blog."));
    Label17->setToolTip(QStringLiteral("Weitere Informationen im Blog."));
    Label17->setCursor(Qt::PointingHandCursor);
    Label17->installEventFilter(this);
    VatSaveButton = button(this, "VatSaveButton", QStringLiteral("Anwenden"));
    auto* endLabel = label(this, "Label16", QStringLiteral("Absenkende:"), Text::Medium, true);
    auto* regular = label(this, "Label13", QStringLiteral("Regulärer Satz"));
    auto* loweredRow = label(this, "Label15", QStringLiteral("Abgesenkter Satz "));
    auto* full = label(this, "Label19", QStringLiteral("voll"));
    auto* reduced = label(this, "Label18", QStringLiteral("reduziert"));
    VatVollRegulaer = rate(this, "VatVollRegulaer");
    VatVollAbgesenkt = rate(this, "VatVollAbgesenkt");
    VatRedRegulaer = rate(this, "VatRedRegulaer");
    VatRedAbgesenkt = rate(this, "VatRedAbgesenkt");
    const char* captions[] = {"manuell", "inaktiv", "automatisch"};
    auto* group = new QButtonGroup(this);
    for (int index = 0; index < 3; ++index) {
        auto* radio = new QRadioButton(QString::fromLatin1(captions[index]), this);
        radio->setObjectName(QStringLiteral("RadioButtonMode%1").arg(index));
        radio->setFont(BuilderModule::SystemFont(MediumStatic::TextSize, false));
        group->addButton(radio, index);
        RadioButtonMode[static_cast<size_t>(index)] = radio;
    }
    auto* current = label(this, "Label20", QStringLiteral("Aktueller Satz "));
    QPalette grey = current->palette();
    grey.setColor(QPalette::WindowText, CurrentRowColour);
    current->setPalette(grey);
    VatVollAktuell = rate(this, "VatVollAktuell");
    VatRedAktuell = rate(this, "VatRedAktuell");

    placeOnPage(title, {237, 36, 365, 18});
    placeOnPage(startLabel, {241, 249, 133, 20});
    placeOnPage(CalendarControl1, {241, 275, 135, 143});
    placeOnPage(CalendarControl2, {386, 275, 135, 143});
    placeOnPage(Label17, {237, 55, 365, 22});
    placeOnPage(VatSaveButton, {467, 423, 135, 20});
    placeOnPage(endLabel, {386, 248, 131, 20});
    placeOnPage(regular, {241, 135, 100, 20});
    placeOnPage(loweredRow, {241, 164, 118, 20});
    placeOnPage(full, {386, 113, 54, 20});
    placeOnPage(reduced, {492, 113, 67, 20});
    placeOnPage(VatVollRegulaer, {386, 135, 50, 22});
    placeOnPage(VatVollAbgesenkt, {386, 164, 50, 22});
    placeOnPage(VatRedRegulaer, {492, 134, 50, 22});
    placeOnPage(VatRedAbgesenkt, {492, 164, 50, 22});
    placeOnPage(RadioButtonMode[0], {417, 82, 100, 20});
    placeOnPage(RadioButtonMode[1], {345, 82, 68, 20});
    placeOnPage(RadioButtonMode[2], {237, 82, 95, 20});
    placeOnPage(current, {241, 192, 118, 20});
    placeOnPage(VatVollAktuell, {386, 192, 50, 22});
    placeOnPage(VatRedAktuell, {492, 192, 50, 22});

    for (QLabel* caption : {startLabel, regular, loweredRow, full, reduced, current})
        caption->setEnabled(false);
    RadioButtonMode[static_cast<size_t>(Mode::Automatic)]->setChecked(true);
    CalendarControl1->setSelectedDate(VatRecord::AutomaticStart);
    CalendarControl2->setSelectedDate(VatRecord::AutomaticEnd);
    m_times.fill(platform::clock().now().time());
    // Nothing may be applied before the server's record has been read.
    enableButtons(false);

    connect(group, &QButtonGroup::idClicked, this,
            [this](int index) { modeChanged(static_cast<Mode>(index)); });
    for (MediumEdit* field : {VatVollRegulaer, VatVollAbgesenkt, VatRedRegulaer, VatRedAbgesenkt})
        connect(field, &MediumEdit::textEdited, this, [this] { modify(); });
    connect(CalendarControl1, &QCalendarWidget::clicked, this,
            [this] { dayClicked(CalendarControl1, VatRecord::AutomaticStart); });
    connect(CalendarControl2, &QCalendarWidget::clicked, this,
            [this] { dayClicked(CalendarControl2, VatRecord::AutomaticEnd); });
    connect(VatSaveButton, &Button::Action, this, &VatPane::saveRequested);
}

void VatPane::modify()
{
    if (m_model)
        m_model->Modify();
}

void VatPane::modeChanged(Mode chosen)
{
    const bool manual = chosen == Mode::Manual;
    for (MediumEdit* field : {VatVollRegulaer, VatVollAbgesenkt, VatRedRegulaer, VatRedAbgesenkt})
        field->setEnabled(manual);
    CalendarControl1->setEnabled(chosen != Mode::Off);
    CalendarControl2->setEnabled(chosen != Mode::Off);
    if (chosen == Mode::Automatic) {
        // The automatic dates carry the time of day at which they were set.
        CalendarControl1->setSelectedDate(VatRecord::AutomaticStart);
        CalendarControl2->setSelectedDate(VatRecord::AutomaticEnd);
        m_times.fill(platform::clock().now().time());
    }
    modify();
}

void VatPane::dayClicked(QCalendarWidget* clicked, const QDate& fixed)
{
    if (mode() == Mode::Automatic) {
        clicked->setSelectedDate(fixed);
        return;
    }
    m_times[clicked == CalendarControl1 ? 0 : 1] = QTime(0, 0);
    modify();
}

Mode VatPane::mode() const
{
    for (int index = 0; index < 3; ++index) {
        if (RadioButtonMode[static_cast<size_t>(index)]->isChecked())
            return static_cast<Mode>(index);
    }
    return Mode::Automatic;
}

bool VatPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label17) {
        QFont font = Label17->font();
        QPalette palette = Label17->palette();
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave: {
            const bool inside = event->type() == QEvent::Enter;
            font.setUnderline(inside);
            palette.setColor(QPalette::WindowText, inside ? LinkColour : QColor(Qt::black));
            Label17->setFont(font);
            Label17->setPalette(palette);
            break;
        }
        case QEvent::MouseButtonPress:
            dialogs().OpenAddress(BlogArticle);
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

VatRecord::Form VatPane::read() const
{
    VatRecord::Form form;
    form.fullRegular = VatVollRegulaer->text();
    form.reducedRegular = VatRedRegulaer->text();
    form.fullLowered = VatVollAbgesenkt->text();
    form.reducedLowered = VatRedAbgesenkt->text();
    form.fullCurrent = VatVollAktuell->text();
    form.reducedCurrent = VatRedAktuell->text();
    form.start = QDateTime(CalendarControl1->selectedDate(), m_times[0]);
    form.end = QDateTime(CalendarControl2->selectedDate(), m_times[1]);
    form.mode = mode();
    return form;
}

void VatPane::fill(const VatRecord::Form& form)
{
    VatVollRegulaer->setText(form.fullRegular);
    VatRedRegulaer->setText(form.reducedRegular);
    VatVollAbgesenkt->setText(form.fullLowered);
    VatRedAbgesenkt->setText(form.reducedLowered);
    VatVollAktuell->setText(form.fullCurrent);
    VatRedAktuell->setText(form.reducedCurrent);
    RadioButtonMode[static_cast<size_t>(form.mode)]->setChecked(true);
    modeChanged(form.mode);
    // After the mode: the record's dates show also in automatic mode.
    CalendarControl1->setSelectedDate(form.start.date());
    CalendarControl2->setSelectedDate(form.end.date());
    m_times = {form.start.time(), form.end.time()};
}

void VatPane::enableButtons(bool on)
{
    VatSaveButton->Enable(on);
}

} // namespace kestovan
