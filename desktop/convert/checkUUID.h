// The UUID repair window of one server: the three repair passes run on the
// repair's worker thread (UuidRepair), started at the window's first timer
// tick; every tick copies the passes' counters into three bars and the name of
// the definition in work into the label. The window closes itself at the tick
// after the passes have ended well.
//
// A failed repair keeps the window open with its reason, whole, and an OK
// button, so that a repair that stopped halfway is never taken for one that
// is done. A
// second repair of a server whose repair runs is refused the same way. Closing
// the window while the passes run asks them to stop: the list in work is
// rolled back, and the window closes once the worker has ended.
#pragma once

#include "desktop/convert/UuidRepair.h"

#include <QDialog>
#include <QTimer>
#include <chrono>
#include <memory>

class QProgressBar;

namespace kestovan {

class Button;
class MediumStatic;

class checkUUID : public QDialog
{
    Q_OBJECT

public:
    static constexpr int Width = 600;
    static constexpr int Height = 186;
    static constexpr std::chrono::milliseconds TimerPeriod{1000};

    enum class Outcome
    {
        Waiting, // shown, first tick not come yet
        Running,
        Stopping,  // closed while running; waits for the rollback
        Succeeded, // closes at the next tick
        Failed,
        Refused, // another repair of the server runs
        Stopped,
    };

    // `id`: the server's identifier; `database`: its database in the shared
    // cluster; `DataPath`: its data folder, resolved.
    checkUUID(QString id, ConnectionSettings database, QString DataPath, QString appDef,
              QWidget* parent = nullptr);
    ~checkUUID() override;

    QProgressBar* modulProgress() const { return m_modulProgress; }
    QProgressBar* tableProgress() const { return m_tableProgress; }
    QProgressBar* rowsProgress() const { return m_rowsProgress; }
    MediumStatic* Label1() const { return m_label; }
    Button* PushButton1() const { return m_pushButton; }
    QTimer* Timer1() const { return m_timer; }

    const QString& id() const { return m_id; }
    Outcome outcome() const { return m_outcome; }
    const UuidRepair& repair() const { return *m_repair; }

    // Tests run the ticks faster.
    void setTimerPeriod(std::chrono::milliseconds period) { m_timer->setInterval(period); }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The close box and Escape: a running repair is stopped first.
    void reject() override;

private:
    void Event_Open();
    void Timer1_Action();
    void PushButton1_Action();
    void repairFinished(bool succeeded, const QString& failure);
    void display();
    void showEnd(const QString& text);
    void giveTheLabelRoom();

    QString m_id;
    std::unique_ptr<UuidRepair> m_repair;
    Outcome m_outcome = Outcome::Waiting;
    bool m_opened = false;

    QProgressBar* m_modulProgress = nullptr;
    QProgressBar* m_tableProgress = nullptr;
    QProgressBar* m_rowsProgress = nullptr;
    MediumStatic* m_label = nullptr;
    Button* m_pushButton = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace kestovan
