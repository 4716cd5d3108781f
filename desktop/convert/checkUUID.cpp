/*
 * Drives one server's UUID repair from a modal window as a small state machine held in m_outcome.
 * Three sources move it: timer ticks, the worker's queued end report, and the user's close or OK.
 * The handlers look at the state first and drop what no longer fits, so a close request and the
 * end of the repair may cross in either order. Ends that leave a text to read go through showEnd,
 * which stops the timer and brings up the OK button.
 */
#include "desktop/convert/checkUUID.h"

#include "desktop/convert/CounterBar.h"
#include "desktop/core/HandleModule.h"
#include "desktop/ui/controls/Anchoring.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumStatic.h"

#include <QKeyEvent>
#include <QProgressBar>
#include <QScreen>
#include <algorithm>

namespace kestovan {

namespace {

constexpr auto Title = "Find empty UUID";
constexpr int BarMaximum = 100;
constexpr auto RefusedText = "Für diesen Server läuft bereits eine UUID-Reparatur.";
constexpr auto FailedText = "Die UUID-Reparatur ist nicht fertig geworden: ";
constexpr auto StoppingText = "Die UUID-Reparatur wird abgebrochen ...";

} // namespace

// m_id takes its copy before std::move hands the string on to the repair. This holds because m_id
// is declared ahead of m_repair, and members are initialised in declaration order.
checkUUID::checkUUID(QString id, ConnectionSettings database, QString DataPath, QString appDef,
                     QWidget* parent)
    : QDialog(parent), m_id(id),
      m_repair(std::make_unique<UuidRepair>(std::move(id), std::move(database), std::move(DataPath),
                                            std::move(appDef)))
{
    setObjectName(QStringLiteral("checkUUID"));
    setWindowTitle(QString::fromLatin1(Title));
    // A document window: close and zoom boxes, no minimise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setModal(true);
    resize(Width, Height);

    const Anchors topLeft = Anchor::Left | Anchor::Top;
    m_modulProgress = makeCounterBar(this, "modulProgress", BarMaximum, 0);
    m_tableProgress = makeCounterBar(this, "tableProgress", BarMaximum, 0);
    m_rowsProgress = makeCounterBar(this, "rowsProgress", BarMaximum, 0);
    m_label = new MediumStatic(this);
    m_label->setObjectName(QStringLiteral("Label1"));
    // A failure's reason may be longer than a line.
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pushButton = new Button(QStringLiteral("OK"), this);
    m_pushButton->setObjectName(QStringLiteral("PushButton1"));
    m_pushButton->hide();
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(TimerPeriod);

    // clang-format off
    place(m_modulProgress, { 20,  83, 560,  20}, topLeft);
    place(m_tableProgress, { 20, 115, 560,  20}, topLeft);
    place(m_rowsProgress,  { 20, 147, 560,  20}, topLeft);
    place(m_label,         { 20,  20, 444,  51}, topLeft);
    place(m_pushButton,    {500,  40,  80,  20}, topLeft);
    // clang-format on

    connect(m_pushButton, &Button::Action, this, &checkUUID::PushButton1_Action);
    connect(m_timer, &QTimer::timeout, this, &checkUUID::Timer1_Action);
    // The repair reports from its worker thread; this arrives queued.
    connect(m_repair.get(), &UuidRepair::finished, this, &checkUUID::repairFinished);
}

checkUUID::~checkUUID()
{
    // A repair that still runs (the application quits) is stopped and waited
    // for: its list in work is rolled back.
    m_repair.reset();
}

void checkUUID::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can be shown more than once; without the flag a later show would start the timer
    // again after the repair has ended.
    if (!m_opened) {
        m_opened = true;
        Event_Open();
    }
}

void checkUUID::Event_Open()
{
    m_timer->start();
}

void checkUUID::Timer1_Action()
{
    guarded("checkUUID.Timer1.Action", [&] {
        switch (m_outcome) {
        case Outcome::Waiting:
            if (!m_repair->start()) {
                m_outcome = Outcome::Refused;
                showEnd(QString::fromUtf8(RefusedText));
                return;
            }
            // The end report is queued, so it cannot be handled before this line has run. Handled
            // while still Waiting, it would be dropped and the window would stay Running for good.
            m_outcome = Outcome::Running;
            display();
            return;
        case Outcome::Running:
        case Outcome::Stopping:
            display();
            return;
        // Closing one tick late leaves the final counters on view, for up to a second at the
        // default period.
        case Outcome::Succeeded:
            m_timer->stop();
            m_pushButton->show();
            hide();
            accept();
            return;
        case Outcome::Failed:
        case Outcome::Refused:
        case Outcome::Stopped:
            return;
        }
    });
}

void checkUUID::display()
{
    const UuidProgress& counters = m_repair->progress();
    showCounter(*m_modulProgress, counters.overall.value, counters.overall.max);
    showCounter(*m_tableProgress, counters.tables.value, counters.tables.max);
    showCounter(*m_rowsProgress, counters.items.value, counters.items.max);
    // While Stopping, the label keeps its own text, which a definition's name would otherwise
    // overwrite at the next tick.
    if (m_outcome == Outcome::Running)
        m_label->setText(counters.moduleName());
}

void checkUUID::repairFinished(bool succeeded, const QString& failure)
{
    // The close request came first, so even a repair that ended well before cancel() took hold
    // gives Rejected.
    if (m_outcome == Outcome::Stopping) {
        m_outcome = Outcome::Stopped;
        m_timer->stop();
        done(QDialog::Rejected);
        return;
    }
    if (m_outcome != Outcome::Running)
        return;
    // The last tick may be almost a period old, so the counters are copied once more. This has to
    // precede the change of m_outcome, since display() writes the label only while Running.
    display();
    if (succeeded) {
        m_outcome = Outcome::Succeeded;
        return;
    }
    m_outcome = Outcome::Failed;
    showEnd(QString::fromUtf8(FailedText) + failure);
}

void checkUUID::showEnd(const QString& text)
{
    m_timer->stop();
    m_label->setText(text);
    m_label->setToolTip(text);
    // Comes after setText, because the height needed depends on the new text.
    giveTheLabelRoom();
    m_pushButton->show();
    m_pushButton->raise();
}

void checkUUID::giveTheLabelRoom()
{
    // A reason often runs to four lines or more: the label grows to hold it
    // whole, the bars move down below it and the window grows by as much, as
    // far as the screen allows.
    const int needed = m_label->heightForWidth(m_label->width());
    // With the label 51 high, a reason that needs 120 gives grow = 69: the label then ends at y
    // 140, the first bar moves from 83 to 152 and the window grows from 186 to 255.
    int grow = needed - m_label->height();
    if (const QScreen* shown = screen())
        grow = std::min(grow, shown->availableGeometry().height() - frameGeometry().height());
    // A short text needs no extra room, and a window already as tall as the screen has none to
    // give; both keep the layout as it is.
    if (grow <= 0)
        return;
    const Anchors topLeft = Anchor::Left | Anchor::Top;
    place(m_label, m_label->geometry().adjusted(0, 0, 0, grow), topLeft);
    for (QProgressBar* bar : {m_modulProgress, m_tableProgress, m_rowsProgress})
        place(bar, bar->geometry().translated(0, grow), topLeft);
    resize(width(), height() + grow);
}

void checkUUID::PushButton1_Action()
{
    // Closing here would bypass the cancel and the wait for the worker that reject() arranges.
    if (m_outcome == Outcome::Running || m_outcome == Outcome::Stopping)
        return;
    m_timer->stop();
    done(m_outcome == Outcome::Succeeded ? QDialog::Accepted : QDialog::Rejected);
}

void checkUUID::keyPressEvent(QKeyEvent* event)
{
    // The drawn OK button takes no focus; Return reaches it through the window.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && m_pushButton->isVisible()) {
        PushButton1_Action();
        return;
    }
    QDialog::keyPressEvent(event);
}

void checkUUID::reject()
{
    // QDialog's close event comes through here too, and the window stays open when this returns
    // without hiding it.
    switch (m_outcome) {
    case Outcome::Running:
        // Set before cancel(), so that repairFinished takes the coming report as the end of a
        // stop.
        m_outcome = Outcome::Stopping;
        m_label->setText(QString::fromUtf8(StoppingText));
        m_repair->cancel();
        return;
    case Outcome::Stopping:
        return;
    case Outcome::Waiting:
        // No repair has been started yet; a tick already on its way finds Stopped and starts none.
        m_outcome = Outcome::Stopped;
        break;
    case Outcome::Succeeded:
    case Outcome::Failed:
    case Outcome::Refused:
    case Outcome::Stopped:
        break;
    }
    m_timer->stop();
    QDialog::reject();
}

} // namespace kestovan
