// The migration assistant's window: the choice of the folder that receives
// the copy of the old server, the start, the progress of copying, converting
// and restoring, and the button that cancels or finishes. The work itself is
// the step machine's; the window shows it and leads the administrator.
//
// One window at most: Converterwindow::reach() shows it, creating it when none
// is open. It is application-modal, and closing it ends this installation's
// server processes, as a cancelled conversion must.
#pragma once

#include "desktop/convert/ConverterSteps.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QFrame;
class QProgressBar;
class QRadioButton;

namespace kestovan {

class MediumStatic;
class MyCustomBevelButton;
class ProgressWheel;

class Converterwindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize ContentSize{562, 692};
    static constexpr auto Title = "Konvertierungsassistent für 8.8.x auf 8.9";
    static constexpr QColor Grey{128, 128, 128};
    static constexpr QColor LinkGrey{127, 127, 127};
    static constexpr QColor KopierenBackground{108, 108, 108};
    static constexpr int StepTitleSize = 16;
    static constexpr int RunningTitleSize = 14;

    explicit Converterwindow(KMonitor::Registry& registry, StepLog stepLog = StepLog(),
                             QWidget* parent = nullptr);
    ~Converterwindow() override;

    // The open window, else a new one; shown and raised either way.
    static Converterwindow& reach(KMonitor::Registry& registry);
    // The open window; nullptr when none is open.
    static Converterwindow* existing();

    ConverterSteps& steps() { return m_steps; }

    // Ends the application; the desktop's quit unless replaced.
    std::function<void()> quitApplication;

    // --- controls -----------------------------------------------------------
    MyCustomBevelButton* BevelButton2Kopieren() const { return m_kopieren; }
    MyCustomBevelButton* BevelButton1Start() const { return m_start; }
    MyCustomBevelButton* BevelButton3Konvertieren() const { return m_konvertieren; }
    MyCustomBevelButton* BevelButton4Wiederherstellen() const { return m_wiederherstellen; }
    MyCustomBevelButton* BevelButton5Fertigstellen() const { return m_fertigstellen; }
    QProgressBar* ProgressBar1() const { return m_bar1; }
    QProgressBar* ProgressBar2() const { return m_bar2; }
    QProgressBar* ProgressBar3() const { return m_bar3; }
    QRadioButton* RadioButton1() const { return m_radio1; }
    QRadioButton* RadioButton2() const { return m_radio2; }
    MediumStatic* Label1DefaultPath() const { return m_defaultPath; }
    MediumStatic* Label1CustomPath() const { return m_customPath; }
    QFrame* Line1() const { return m_line; }
    MediumStatic* Label3Copy() const { return m_label3; }
    MediumStatic* Label4Convert() const { return m_label4; }
    MediumStatic* Label5Restore() const { return m_label5; }
    MediumStatic* Label1() const { return m_label1; }
    MediumStatic* Label2Start() const { return m_label2Start; }
    ProgressWheel* ProgressWheel1() const { return m_wheel; }
    MediumStatic* Label2() const { return m_help; }
    // What the kill-all waits for, then what it could not end.
    MediumStatic* LabelKillAll() const { return m_killAll; }

    // --- handlers -----------------------------------------------------------
    void RadioButton1_Action();
    void RadioButton2_Action();
    void BevelButton1Start_Action();
    void BevelButton5Fertigstellen_Action();
    void Label2_MouseDown();

Q_SIGNALS:
    // The main window should show its status log.
    void statusLogWanted();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Event_Open();
    void startOffer();
    void showSteps();
    void finish();
    void showFailure();
    QString defaultFolder() const;

    KMonitor::Registry& m_registry;
    ConverterSteps m_steps;
    bool m_copyShownGreen = false;

    MyCustomBevelButton* m_kopieren = nullptr;
    MyCustomBevelButton* m_start = nullptr;
    MyCustomBevelButton* m_konvertieren = nullptr;
    MyCustomBevelButton* m_wiederherstellen = nullptr;
    MyCustomBevelButton* m_fertigstellen = nullptr;
    QProgressBar* m_bar1 = nullptr;
    QProgressBar* m_bar2 = nullptr;
    QProgressBar* m_bar3 = nullptr;
    QRadioButton* m_radio1 = nullptr;
    QRadioButton* m_radio2 = nullptr;
    MediumStatic* m_defaultPath = nullptr;
    MediumStatic* m_customPath = nullptr;
    QFrame* m_line = nullptr;
    MediumStatic* m_label3 = nullptr;
    MediumStatic* m_label4 = nullptr;
    MediumStatic* m_label5 = nullptr;
    MediumStatic* m_label1 = nullptr;
    MediumStatic* m_label2Start = nullptr;
    ProgressWheel* m_wheel = nullptr;
    MediumStatic* m_help = nullptr;
    MediumStatic* m_killAll = nullptr;
};

} // namespace kestovan
