// The beta converter's window: a modal progress window in which one server's
// database is moved into the shared cluster, with no input from the
// administrator. The conversion itself runs on its worker thread
// (BetaConversion); the window starts it at its first timer tick, shows each
// step as it begins, and copies the UUID counters into two bars at every tick.
//
// It ends in one of two ways. On success it closes itself; on failure it shows
// the error, asks for the server to be stopped and waits for OK, which asks
// once more and closes. Before that there is no way to close it, since closing
// would leave the administrator guessing what became of the data.
#pragma once

#include "desktop/convert/BetaConversion.h"

#include <QDialog>
#include <QTimer>
#include <chrono>
#include <memory>

class QProgressBar;
class QKeyEvent;

namespace kestovan {

class Button;
class MediumStatic;

class betaconverter : public QDialog
{
    Q_OBJECT

public:
    static constexpr int Width = 600;
    static constexpr int Height = 250;
    static constexpr int MinimumHeight = 138;
    static constexpr int MaximumHeight = 700;
    static constexpr int StepMaximum = 130; // the last step's value
    static constexpr std::chrono::milliseconds TimerPeriod{1000};

    enum class Outcome
    {
        Waiting, // shown, first tick not come yet
        Running,
        Succeeded, // closes at the next tick
        Failed,    // shows the error until OK
    };

    explicit betaconverter(BetaConversion::Settings settings, QWidget* parent = nullptr);
    ~betaconverter() override;

    QProgressBar* progress() const { return m_progress; }
    MediumStatic* dialog() const { return m_dialog; }
    MediumStatic* explain() const { return m_explain; }
    Button* ok() const { return m_ok; }
    QTimer* converterTimer() const { return m_timer; }
    QProgressBar* progressTable() const { return m_progressTable; }
    QProgressBar* progressitems() const { return m_progressitems; }

    Outcome outcome() const { return m_outcome; }
    bool succeeded() const { return m_outcome == Outcome::Succeeded; }
    const BetaConversion& conversion() const { return *m_conversion; }

    // Tests run the ticks faster.
    void setTimerPeriod(std::chrono::milliseconds period) { m_timer->setInterval(period); }

Q_SIGNALS:
    // The server being converted must not run on a half-converted database:
    // emitted when the conversion fails and again when OK is pressed.
    void serverStopRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Escape and the window system's close requests end nothing while the
    // conversion runs; after a failure they act as OK.
    void reject() override;

private:
    void Event_Open();
    void converterTimer_Action();
    void ok_Action();
    void nextstep(const QString& label, int value);
    void conversionFinished(bool succeeded);
    void showUuidCounters();
    // After a success that left users without a hash: how many, and where
    // the log names them.
    void tellUsersNotConverted();

    std::unique_ptr<BetaConversion> m_conversion;
    Outcome m_outcome = Outcome::Waiting;
    bool m_opened = false;

    QProgressBar* m_progress = nullptr;
    MediumStatic* m_dialog = nullptr;
    MediumStatic* m_explain = nullptr;
    Button* m_ok = nullptr;
    QTimer* m_timer = nullptr;
    QProgressBar* m_progressTable = nullptr;
    QProgressBar* m_progressitems = nullptr;
};

} // namespace kestovan
