// A spinning busy indicator: twelve spokes, one darker, turning while shown.
#pragma once

#include <QTimer>
#include <QWidget>

namespace kestovan {

class ProgressWheel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Spokes = 12;
    static constexpr std::chrono::milliseconds Step{80};

    explicit ProgressWheel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_turn;
    int m_lead = 0;
};

} // namespace kestovan
