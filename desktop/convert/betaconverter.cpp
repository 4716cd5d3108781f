/*
 * Shows the run of a BetaConversion and closes by itself when it succeeds. The timer drives the
 * window: its first tick starts the conversion, later ticks copy the UUID counters into the two
 * lower bars, and the first tick after a success closes the dialog. The step texts come from the
 * conversion's signals instead. m_outcome goes from Waiting to Running and then to Succeeded or
 * Failed, and it decides what a tick, the OK button or an attempt to close does. After a failure
 * the window stays until the user confirms it.
 */
#include "desktop/convert/betaconverter.h"

#include "desktop/convert/CounterBar.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/ui/controls/Anchoring.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumStatic.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProgressBar>

namespace kestovan {

namespace {

constexpr auto Title = "Beta Converter";
constexpr auto Notice = "Die Datenbank wird für die Betafunktionen vorbereitet,\n"
                        "bitte haben Sie einen Augenblick geduld.";
constexpr auto FirstStep = "Anlegen der neuen Datenbank...";
constexpr int FirstStepValue = 10;
constexpr int BarMaximum = 100;

bool countsUuids(BetaConversion::Step step)
{
    return step == BetaConversion::Step::UuidAppDef || step == BetaConversion::Step::UuidModules;
}

} // namespace

betaconverter::betaconverter(BetaConversion::Settings settings, QWidget* parent)
    : QDialog(parent), m_conversion(std::make_unique<BetaConversion>(std::move(settings)))
{
    setObjectName(QStringLiteral("betaconverter"));
    setWindowTitle(QString::fromLatin1(Title));
    // A title bar without close, minimise or zoom buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    resize(Width, Height);
    // The same width as minimum and maximum fixes it; only the height can change between its two
    // limits.
    setMinimumSize(Width, MinimumHeight);
    setMaximumSize(Width, MaximumHeight);

    const Anchors topLeft = Anchor::Left | Anchor::Top;
    m_progress = makeCounterBar(this, "progress", StepMaximum, FirstStepValue);
    // Decoded as UTF-8 because the text holds an umlaut, which Latin-1, enough for the plain ASCII
    // title, would garble.
    m_dialog = new MediumStatic(QString::fromUtf8(Notice), this);
    m_dialog->setObjectName(QStringLiteral("dialog"));
    m_explain = new MediumStatic(QString::fromUtf8(FirstStep), this);
    m_explain->setObjectName(QStringLiteral("explain"));
    m_explain->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_explain->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_ok = new Button(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_ok->hide();
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("converterTimer"));
    m_timer->setInterval(TimerPeriod);
    m_progressTable = makeCounterBar(this, "progressTable", BarMaximum, 0);
    m_progressTable->hide();
    m_progressitems = makeCounterBar(this, "progressitems", BarMaximum, 0);
    m_progressitems->hide();

    // clang-format off
    place(m_progress,      { 20, 146, 560,  20}, topLeft);
    place(m_dialog,        {131,  20, 338,  34}, topLeft);
    place(m_explain,       { 20,  94, 560,  40}, topLeft);
    place(m_ok,            {480, 104,  80,  20}, topLeft);
    place(m_progressTable, { 20, 178, 560,  20}, topLeft);
    place(m_progressitems, { 20, 210, 560,  20}, topLeft);
    // clang-format on

    connect(m_ok, &Button::Action, this, &betaconverter::ok_Action);
    connect(m_timer, &QTimer::timeout, this, &betaconverter::converterTimer_Action);
    // The conversion reports from its worker thread; these arrive queued, in order.
    connect(m_conversion.get(), &BetaConversion::stepChanged, this, &betaconverter::nextstep);
    connect(m_conversion.get(), &BetaConversion::finished, this,
            &betaconverter::conversionFinished);
}

betaconverter::~betaconverter()
{
    // Stops a conversion that still runs and waits for its error step, which
    // takes back what the run made, before the controls go.
    m_conversion.reset();
}

void betaconverter::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown; the flag keeps a later one from starting
    // the timer again.
    if (!m_opened) {
        m_opened = true;
        Event_Open();
    }
}

void betaconverter::Event_Open()
{
    // The first tick comes one period after the window is shown, once the
    // opener has it on screen.
    m_timer->start();
}

void betaconverter::converterTimer_Action()
{
    guarded("betaconverter.converterTimer.Action", [&] {
        switch (m_outcome) {
        case Outcome::Waiting:
            // Set before the message opens: a tick that arrives behind it would otherwise still
            // find Waiting and start the conversion a second time. conversionFinished also ignores
            // a result unless the state is Running.
            m_outcome = Outcome::Running;
            // The ticks go on behind the message; while running they only
            // show the counters.
            if (const QString problem = m_conversion->settings().keyProblem; !problem.isEmpty())
                dialogs().Message(problem);
            // A refused start is handled like a failed run, so the user gets the same text and OK
            // button.
            if (!m_conversion->start())
                conversionFinished(false);
            return;
        case Outcome::Running:
            showUuidCounters();
            return;
        case Outcome::Succeeded:
            // Stopped before the message below, or the next tick would find Succeeded again and
            // tell and close a second time.
            m_timer->stop();
            tellUsersNotConverted();
            hide();
            accept();
            return;
        // The ticks go on without effect until ok_Action stops the timer.
        case Outcome::Failed:
            return;
        }
    });
}

void betaconverter::showUuidCounters()
{
    const BetaConversion::Step step = m_conversion->runningStep();
    if (!countsUuids(step)) {
        // Other steps leave the bars as they are, so bars already shown keep their last values
        // until the cleanup.
        if (step == BetaConversion::Step::Cleanup) {
            m_progressTable->hide();
            m_progressitems->hide();
        }
        return;
    }
    const UuidProgress& counters = m_conversion->progress();
    showCounter(*m_progressTable, counters.tables.value, counters.tables.max);
    showCounter(*m_progressitems, counters.items.value, counters.items.max);
    m_progressTable->show();
    m_progressitems->show();
}

void betaconverter::tellUsersNotConverted()
{
    const int left = m_conversion->usersNotConverted();
    const int notCopied = m_conversion->usersNotCopied();
    if (left == 0 && notCopied == 0)
        return;
    const QString count = QStringLiteral("%1 von %2").arg(left).arg(m_conversion->users());
    const QString log = QDir::toNativeSeparators(m_conversion->serverLogFile());
    // Both lists take their clauses in the same order: `end` holds the short form for the label,
    // `told` the longer one for the message.
    QStringList end;
    QStringList told;
    if (left > 0) {
        end.append(QStringLiteral("die Passwörter von ") + count +
                   QStringLiteral(" Benutzern sind nicht umgestellt"));
        told.append(QStringLiteral("die Passwörter von ") + count +
                    QStringLiteral(" Benutzern konnten nicht umgestellt werden: diese Benutzer "
                                   "brauchen ein neues Passwort"));
    }
    if (notCopied > 0) {
        const QString users = QString::number(notCopied) + QStringLiteral(" Benutzer");
        end.append(users + QStringLiteral(" sind nicht in register übernommen"));
        told.append(users + QStringLiteral(" wurden nicht in register übernommen und können "
                                           "sich an diesem Server nicht anmelden"));
    }
    // The label shows two lines of the window's width: with both clauses the
    // second one shares its line with the log's name.
    const QString where =
        QStringLiteral("Näheres steht in ") + QFileInfo(log).fileName() + QLatin1Char('.');
    // With 3 of 20 passwords left and all users copied, the label reads "Fertig, aber die
    // Passwörter von 3 von 20 Benutzern sind nicht umgestellt." and names the log on its second
    // line. It is set before the message, so it can be read behind it.
    nextstep(QStringLiteral("Fertig, aber ") +
                 (end.size() == 1
                      ? end[0] + QStringLiteral(".\n") + where
                      : end[0] + QStringLiteral(",\nund ") + end[1] + QStringLiteral(". ") + where),
             StepMaximum);
    dialogs().Message(
        QStringLiteral("Die Datenbank ist umgezogen, aber ") + told.join(QStringLiteral("; ")) +
        QStringLiteral(". Welche es sind und warum, steht in ") + log + QLatin1Char('.'));
}

void betaconverter::nextstep(const QString& label, int value)
{
    m_explain->setText(label);
    m_progress->setValue(value);
}

void betaconverter::conversionFinished(bool succeeded)
{
    // The first result stands: once the run counts as succeeded or failed, a later report changes
    // nothing.
    if (m_outcome != Outcome::Running)
        return;
    if (succeeded) {
        // Only noted here; the next tick tells about users left behind and closes the window.
        m_outcome = Outcome::Succeeded;
        return;
    }
    m_outcome = Outcome::Failed;
    nextstep(BetaConversion::label(BetaConversion::Step::Failed),
             BetaConversion::value(BetaConversion::Step::Failed));
    m_ok->show();
    // The button lies inside the explain label's area, at 480 to 560 across and 104 to 124 down
    // against 20 to 580 and 94 to 134, so it has to be on top to be seen and clicked.
    m_ok->raise();
    // ok_Action emits this again, so a receiver must expect it twice for one failure.
    Q_EMIT serverStopRequested();
}

void betaconverter::ok_Action()
{
    if (m_outcome != Outcome::Failed)
        return;
    Q_EMIT serverStopRequested();
    m_timer->stop();
    // Not reject(): the override below calls this method while the outcome is Failed, and the two
    // would call each other without end.
    done(QDialog::Rejected);
}

void betaconverter::keyPressEvent(QKeyEvent* event)
{
    // The drawn OK button takes no focus; Return reaches it through the window.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // While the button is hidden, Return goes to QDialog like other keys.
    if (enter && m_ok->isVisible()) {
        ok_Action();
        return;
    }
    QDialog::keyPressEvent(event);
}

void betaconverter::reject()
{
    // QDialog sends both Escape and a close request here. Before a failure nothing happens and the
    // window stays open, so the user can't dismiss a conversion that is running; after one,
    // closing counts as pressing OK.
    if (m_outcome == Outcome::Failed)
        ok_Action();
}

} // namespace kestovan
