/*
 * Shows the migration assistant's window and turns its controls into calls on the step machine it
 * owns. The radio buttons settle the destination, Start hands control to the machine, and the
 * machine's signals come back to move the bars and lead to the closing dialog or to the failure
 * look. The caption of the bottom button is state as well: it decides whether a click finishes the
 * application or cancels the run. A close event halts the machine and ends the server processes,
 * so what is left behind is read only after close().
 */
#include "desktop/convert/Converterwindow.h"

#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/convert/MyCustomBevelButton.h"
#include "desktop/convert/ProgressWheel.h"
#include "desktop/core/App.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/BundleResources.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/core/Sound.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/controls/Anchoring.h"
#include "desktop/ui/controls/MediumStatic.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QProgressBar>
#include <QRadioButton>

namespace kestovan {
namespace {

// Turns null by itself when the window is deleted, so reach() builds a new one after a close and
// existing() answers nullptr instead of a stale pointer.
QPointer<Converterwindow> theWindow;

constexpr QLatin1String Abbrechen{"abbrechen"};
// Compared with the button's caption in BevelButton5Fertigstellen_Action, so a caption set from a
// different text would turn finishing into cancelling.
constexpr QLatin1String FertigStellen{"fertig stellen"};

// QPalette::setColor without a colour group sets the ink for active, inactive and disabled alike.
// A disabled label therefore does not turn grey by itself; callers pass the ink that fits the
// state.
void setLook(QWidget* label, int size, bool bold, const QColor& ink)
{
    label->setFont(BuilderModule::SystemFont(size, bold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ink);
    label->setPalette(palette);
}

} // namespace

Converterwindow::Converterwindow(KMonitor::Registry& registry, StepLog stepLog, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowTitleHint),
      m_registry(registry), m_steps(registry, std::move(stepLog))
{
    // Without an App object the Qt event loop is left directly, with the same exit code 0.
    quitApplication = [] {
        if (App* app = App::instance())
            app->Quit(0);
        else
            QCoreApplication::exit(0);
    };
    setObjectName(QStringLiteral("Converterwindow"));
    setWindowTitle(QString::fromUtf8(Title));
    // Blocks input to the application's other windows while the assistant is open. Timers and
    // signals still run, which the step machine depends on.
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(ContentSize);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    buildControls();

    // Connected only after buildControls(), because the slots write to the controls without
    // checking that they exist.
    connect(&m_steps, &ConverterSteps::changed, this, &Converterwindow::showSteps);
    connect(&m_steps, &ConverterSteps::statusLogWanted, this, &Converterwindow::statusLogWanted);
    connect(&m_steps, &ConverterSteps::readyToFinish, this, &Converterwindow::finish);
    // The signal carries the reason, but the slot takes no argument: the machine has already told
    // it.
    connect(&m_steps, &ConverterSteps::failed, this, &Converterwindow::showFailure);
    // The label also stores the last text: after closing, BevelButton5Fertigstellen_Action reads
    // it back for its message.
    connect(&m_registry, &KMonitor::Registry::killAllWaiting, this,
            [this](const QString& text) { m_killAll->setText(text); });
    Event_Open();
}

Converterwindow::~Converterwindow() = default;

Converterwindow& Converterwindow::reach(KMonitor::Registry& registry)
{
    if (!theWindow) {
        theWindow = new Converterwindow(registry);
        // Qt deletes such a window later, from the event loop, not inside close(). Handlers may
        // therefore still use members right after close(), but a caller must not keep the returned
        // reference beyond the window's closing.
        theWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    theWindow->show();
    theWindow->raise();
    theWindow->activateWindow();
    return *theWindow;
}

Converterwindow* Converterwindow::existing()
{
    return theWindow.data();
}

// Siblings created later lie above earlier ones. The path labels start at x 185, inside the radio
// buttons' span of 20 to 218, so they are created after them to stay on top.
void Converterwindow::buildControls()
{
    auto label = [this](const char* name, const QString& text) {
        auto* l = new MediumStatic(text, this);
        l->setObjectName(QLatin1String(name));
        // Paths and process names are shown literally; with automatic detection, characters such
        // as < could be taken for markup.
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    auto bevel = [this](const char* name, const QString& caption) {
        auto* b = new MyCustomBevelButton(caption, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    auto bar = [this](const char* name) {
        auto* b = new QProgressBar(this);
        b->setObjectName(QLatin1String(name));
        // The bars share the machine's scale, so progress() values go in unconverted: with a
        // maximum of 1000, a value of 250 fills a quarter.
        b->setRange(0, ConverterSteps::BarMaximum);
        b->setValue(0);
        b->setTextVisible(false);
        return b;
    };
    auto radio = [this](const char* name, const QString& text) {
        auto* r = new QRadioButton(text, this);
        r->setObjectName(QLatin1String(name));
        r->setFont(BuilderModule::SystemFont(MediumStatic::TextSize, false));
        return r;
    };

    m_kopieren = bevel("BevelButton2Kopieren", QStringLiteral("kopieren"));
    m_kopieren->setToolTip(QStringLiteral("Die aktuelle Datenbank wird nach kopiert"));
    m_kopieren->setBackgroundColour(KopierenBackground);
    m_start = bevel("BevelButton1Start", QStringLiteral("Start"));
    m_start->setToolTip(QStringLiteral("Start"));
    m_konvertieren = bevel("BevelButton3Konvertieren", QStringLiteral("konvertieren"));
    m_wiederherstellen = bevel("BevelButton4Wiederherstellen", QStringLiteral("wiederherstellen"));
    m_fertigstellen = bevel("BevelButton5Fertigstellen", FertigStellen);
    m_bar2 = bar("ProgressBar2");
    m_bar3 = bar("ProgressBar3");
    m_radio1 = radio("RadioButton1", QStringLiteral("Standard-Ordner:"));
    m_radio2 = radio("RadioButton2", QStringLiteral("Individueller-Ordner:"));
    m_defaultPath = label("Label1DefaultPath", {});
    m_customPath = label("Label1CustomPath", {});
    m_line = new QFrame(this);
    m_line->setObjectName(QStringLiteral("Line1"));
    m_line->setFrameShape(QFrame::HLine);
    m_line->setFrameShadow(QFrame::Plain);
    m_line->setStyleSheet(QStringLiteral("color: black"));
    m_bar1 = bar("ProgressBar1");
    m_label3 = label("Label3Copy", QStringLiteral("3. Kopieren..."));
    m_label4 = label("Label4Convert", QStringLiteral("4. Konvertieren..."));
    m_label5 = label("Label5Restore", QStringLiteral("5. Wiederherstellen..."));
    m_label5->setToolTip(QStringLiteral(
        "Die Konvertierte Datenbank wird in eine leere 64-Bit Datenbank wiederhergestellt"));
    m_label1 =
        label("Label1", QStringLiteral("1. Wählen Sie bitte den neuen Datenbankordner aus!"));
    m_label1->setToolTip(QStringLiteral("Der neue Ort sollte idealerweise doppelt so viel "
                                        "Speicherplatz beinhalten wie die Datenbank groß ist."));
    m_label1->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_label2Start = label("Label2Start", QStringLiteral("2. Starten Sie nun die Konvertierung!"));
    m_label2Start->setEnabled(false);
    m_wheel = new ProgressWheel(this);
    m_wheel->setObjectName(QStringLiteral("ProgressWheel1"));
    m_help = label("Label2", QStringLiteral("Bitte lesen! "));
    m_help->setToolTip(QStringLiteral("Bitte lesen Sie vorher diese Anleitung!"));
    m_help->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_help->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label has no click signal, so its hover and mouse presses are caught in eventFilter().
    m_help->installEventFilter(this);
    m_killAll = label("LabelKillAll", {});
    // Many processes may be named: the text takes up to three lines.
    m_killAll->setWordWrap(true);
    m_killAll->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The window has a fixed size: every control keeps its place.
    const Anchors fixed = Anchor::Left | Anchor::Top;
    // clang-format off
    place(m_help,             {393,   0, 169, 20}, fixed);
    place(m_label1,           { 20,  34, 522, 20}, fixed);
    place(m_radio1,           { 20,  75, 198, 20}, fixed);
    place(m_defaultPath,      {185,  75, 357, 20}, fixed);
    place(m_radio2,           { 20, 100, 198, 20}, fixed);
    place(m_customPath,       {185, 100, 358, 20}, fixed);
    place(m_line,             {  0, 125, 562,  1}, fixed);
    place(m_label2Start,      {173, 157, 350, 20}, fixed);
    place(m_start,            {173, 200, 200, 22}, fixed);
    place(m_wheel,            {451, 193,  35, 33}, fixed);
    place(m_label3,           {173, 250, 350, 20}, fixed);
    place(m_bar1,             {173, 275, 200, 20}, fixed);
    place(m_kopieren,         {173, 300, 200, 22}, fixed);
    place(m_label4,           {173, 350, 350, 20}, fixed);
    place(m_bar2,             {173, 375, 200, 20}, fixed);
    place(m_konvertieren,     {173, 400, 200, 22}, fixed);
    place(m_label5,           {173, 450, 350, 20}, fixed);
    place(m_bar3,             {173, 475, 200, 20}, fixed);
    place(m_wiederherstellen, {173, 500, 200, 22}, fixed);
    // The 60 pixels hold three lines of 20 and end at y 592, which leaves 8 pixels above the
    // button at 600.
    place(m_killAll,          { 20, 532, 522, 60}, fixed);
    place(m_fertigstellen,    {173, 600, 200, 22}, fixed);
    // clang-format on

    m_radio1->setChecked(true);
    for (MyCustomBevelButton* hidden :
         {m_kopieren, m_konvertieren, m_wiederherstellen, m_fertigstellen}) {
        hidden->Enable(false);
        hidden->hide();
    }

    // The labels take their look at the opening, after their own styling.
    connect(m_label1, &MediumStatic::Open, this,
            [this] { setLook(m_label1, StepTitleSize, true, Qt::black); });
    // The pointer is captured by value, since the loop variable is gone by the time the signal
    // arrives.
    for (MediumStatic* step : {m_label2Start, m_label3, m_label4, m_label5})
        connect(step, &MediumStatic::Open, this,
                [step] { setLook(step, MediumStatic::TextSize, false, Grey); });
    connect(m_help, &MediumStatic::Open, this,
            [this] { setLook(m_help, MediumStatic::TextSize, false, LinkGrey); });

    // Only a user's click emits clicked; the setChecked(true) above does not, so the preselected
    // default folder sets no destination yet. A click on a button that is already checked does
    // emit it, which lets the administrator open the folder chooser again.
    connect(m_radio1, &QRadioButton::clicked, this, &Converterwindow::RadioButton1_Action);
    connect(m_radio2, &QRadioButton::clicked, this, &Converterwindow::RadioButton2_Action);
    connect(m_start, &Button::Action, this, &Converterwindow::BevelButton1Start_Action);
    connect(m_fertigstellen, &Button::Action, this,
            &Converterwindow::BevelButton5Fertigstellen_Action);
    connect(m_kopieren, &Button::Action, this, [this] { m_steps.ConvertStep11(); });
    connect(m_konvertieren, &Button::Action, this, [this] {
        m_steps.ConvertStep21StartCopy8();
        m_steps.ConvertStep22ExtractAndDump();
    });
    connect(m_wiederherstellen, &Button::Action, this,
            [this] { m_steps.ConvertStep3DumpRestoreToPG11(); });
}

void Converterwindow::Event_Open()
{
    m_defaultPath->setText(defaultFolder());
    m_customPath->clear();
    m_wheel->hide();
}

// The text is more than display: the label showing it is read back as the parent folder for the
// destination.
QString Converterwindow::defaultFolder() const
{
    return QDir::toNativeSeparators(paths::root());
}

void Converterwindow::startOffer()
{
    m_start->show();
    m_start->Enable(true);
    m_label2Start->setEnabled(true);
    setLook(m_label2Start, StepTitleSize, true, Qt::black);
    // Set before the button is shown. It was built with the finishing caption, and a click under
    // that caption would quit the application.
    m_fertigstellen->setCaption(Abbrechen);
    m_fertigstellen->Enable(true);
    m_fertigstellen->show();
}

void Converterwindow::RadioButton1_Action()
{
    guarded("Converterwindow.RadioButton1.Action", [&] {
        // With the parent /data and the selected server 7, this gives /data/7-32.
        m_steps.destination = m_steps.destinationIn(m_defaultPath->text());
        startOffer();
    });
}

void Converterwindow::RadioButton2_Action()
{
    guarded("Converterwindow.RadioButton2.Action", [&] {
        const QString chosen =
            dialogs().ChooseSaveFile(QStringLiteral("Datenbankkopie erstellen"),
                                     QDir(paths::root()).filePath(m_steps.selectedId()));
        // Timers ran behind the chooser; a run may have started meanwhile.
        if (m_steps.running())
            return;
        // A cancelled chooser also drops an earlier choice, because an empty destination stands
        // for none chosen.
        if (chosen.isEmpty()) {
            m_steps.destination.clear();
            return;
        }
        activateWindow();
        m_customPath->setText(toShellForm(QDir::toNativeSeparators(chosen)));
        // The suffix goes onto the chosen name itself, not onto a folder inside it. Accepting the
        // suggested name, the server's identifier below the root, gives the same form as
        // destinationIn(). The label shows the path without the suffix.
        m_steps.destination = chosen + QLatin1String(MigratedServer::TempSuffix);
        startOffer();
    });
}

void Converterwindow::BevelButton1Start_Action()
{
    guarded("Converterwindow.BevelButton1Start.Action", [&] {
        // Worked out again at each start, as the default may never have been clicked and another
        // server may have been selected since. An individual folder stays as the chooser left it.
        if (m_radio1->isChecked())
            m_steps.destination = m_steps.destinationIn(m_defaultPath->text());
        // On a refusal nothing in the window has changed yet, so the administrator can choose
        // again or retry.
        if (!m_steps.Start())
            return;
        m_wheel->show();
        m_label2Start->setEnabled(false);
        setLook(m_label2Start, RunningTitleSize, false, Grey);
        // Only startOffer() enables it again, and the radio buttons that lead there are disabled
        // below. Another run after this one needs a newly opened window.
        m_start->Enable(false);
        m_start->setCaption(QStringLiteral("läuft..."));
        m_fertigstellen->setCaption(Abbrechen);
        m_fertigstellen->Enable(true);
        m_fertigstellen->show();
        // The destination stays as chosen for the whole run.
        m_radio1->setEnabled(false);
        m_radio2->setEnabled(false);
    });
}

void Converterwindow::showSteps()
{
    m_bar1->setValue(m_steps.progress(ConverterSteps::CopyBar));
    m_bar2->setValue(m_steps.progress(ConverterSteps::ConvertBar));
    m_bar3->setValue(m_steps.progress(ConverterSteps::RestoreBar));
    const qint64 running = m_steps.RunningConverterStep;
    // The steps are named one by one because their numbers do not follow the running order: 3
    // comes after 22, so a test for 21 or more would miss it. The flag lets the colour be set
    // once, although this slot runs at every change.
    if (!m_copyShownGreen &&
        (running == ConverterSteps::StartCopy || running == ConverterSteps::SwitchOverStep)) {
        m_copyShownGreen = true;
        m_kopieren->SetGreen();
    }
}

void Converterwindow::finish()
{
    guarded("Converterwindow.myConvertTimer.Action", [&] {
        QApplication::beep();
        if (const Sound* sound = SoundBidip()) {
            sound->Play();
            sound->Play();
        }
        // The button is made ready before the dialog opens, so that someone who dismisses the
        // dialog can still finish with it later.
        m_fertigstellen->setCaption(FertigStellen);
        m_fertigstellen->Enable(true);
        m_fertigstellen->show();
        m_wheel->hide();
        // Found by identifier: other servers may be listed before it.
        const KMonitor::ServerClass* converted = m_steps.convertedServer();
        // The converted server may be null here; the brackets in the text then stay empty.
        Question question;
        question.message = QStringLiteral("Die Konvertierung ist fast fertig");
        question.explanation =
            QStringLiteral(
                "Klicken Sie auf den Button \"fertig stellen\", Starten den KestovanServer "
                "erneut UND führen eine \"Datenbankwiederherstellung aus dem Ordner "
                "OldBackup\" (") +
            (converted ? converted->RestorePath : QString()) +
            QStringLiteral(") der sich in dem aktuellen Datenbankpfad befindet, durch.");
        question.action = FertigStellen;
        // It tells what is left to do; there is nothing to decide.
        question.note = true;
        if (dialogs().Ask(question) != Answer::Action)
            return;
        // Closing comes first, so that the timer and the server processes are ended before the
        // application quits.
        close();
        quitApplication();
    });
}

void Converterwindow::showFailure()
{
    // Nothing turns any more; the administrator leaves with "abbrechen".
    m_wheel->hide();
    m_start->setCaption(QStringLiteral("Fehler!!!"));
    m_fertigstellen->setCaption(Abbrechen);
    m_fertigstellen->Enable(true);
    m_fertigstellen->show();
}

void Converterwindow::BevelButton5Fertigstellen_Action()
{
    try {
        // Caption and failure state are read before close(), so nothing that closing does to the
        // machine can change which branch is taken.
        const bool finished = m_fertigstellen->Caption() == FertigStellen;
        const bool failed = m_steps.hasFailed();
        close();
        if (finished) {
            quitApplication();
            return;
        }
        // Closing ended the copy and its processes: only now is it known
        // what of it is left.
        QString tail;
        // Each part that is not empty adds its own line; with nothing left, the tail stays empty
        // and the message ends with its own sentence.
        for (const QString& left : {m_steps.leftBehind(), m_killAll->text()}) {
            if (!left.isEmpty())
                tail += QLatin1Char('\n') + left;
        }
        // A run that ended on its error road left the old server as it was.
        if (failed) {
            dialogs().Message(QStringLiteral("Die Konvertierung wurde abgebrochen. Der alte "
                                             "Server ist unverändert und kann wieder gestartet "
                                             "werden.") +
                              tail);
            return;
        }
        dialogs().Message(QStringLiteral("Starten Sie bitte diesen Rechner neu und entfernen "
                                         "eventuell den neu angelegten Server!") +
                          tail);
    } catch (...) {
        // What was done up to here stands.
    }
}

void Converterwindow::Label2_MouseDown()
{
    dialogs().OpenAddress(QUrl(Loc::KestovanURLManual()));
}

// Enter underlines the text and Leave removes the line again, through the same comparison. The
// event is passed on to the base class rather than consumed, so the label's text can still be
// selected by mouse.
bool Converterwindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_help) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            QFont font = m_help->font();
            font.setUnderline(event->type() == QEvent::Enter);
            m_help->setFont(font);
        } else if (event->type() == QEvent::MouseButtonPress) {
            Label2_MouseDown();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Runs for every close, also when no migration was started. The order matters: the halted machine
// can start no further step while the processes are being ended, and the servers are settled last,
// once their processes can be gone.
void Converterwindow::closeEvent(QCloseEvent* event)
{
    // An exception must not travel from an event handler into Qt's event loop, so it stops here.
    try {
        m_steps.Halt();
        // The kill-all reaches every server process of this installation,
        // whichever entry it is called through.
        if (KMonitor::ServerClass* first = m_registry.server(1))
            first->KillAllServerprocesses();
        m_steps.settleAfterKillAll();
    } catch (...) {
        // Closing goes on whatever the ending of the processes met.
    }
    // The window never refuses to close; the code after close() in the button handlers relies on
    // that.
    event->accept();
}

} // namespace kestovan
