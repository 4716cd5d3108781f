// A plain drawing area of the windows: it paints through its owner's handler
// and passes the mouse, the wheel and the keys on. It takes the keyboard focus
// only where its owner gives it a focus policy. A press that the handler
// claims keeps the mouse, so its release arrives here wherever it happens; a
// press that it does not claim gets no release. A wheel turn or a key that
// the owner does not take goes on to the parent.
#pragma once

#include <QWidget>
#include <functional>

namespace kestovan {

class Canvas : public QWidget
{
    Q_OBJECT

public:
    explicit Canvas(QWidget* parent = nullptr);

    std::function<void(QPainter&)> Paint;
    std::function<void(int x, int y)> MouseMove;
    std::function<bool(int x, int y)> MouseDown;
    std::function<void(int x, int y)> MouseUp;
    std::function<void()> MouseExit;
    std::function<bool(QWheelEvent& event)> MouseWheel;
    std::function<bool(int key)> KeyDown;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_claimed = false;
};

// The three lamps of a traffic light, 21 pixels each, at x 0, 27 and 54: red
// for stopped, amber for starting or closing, green for running. Unlit lamps
// are drawn as outlines.
namespace TrafficLight {

inline constexpr int LampSize = 21;
inline constexpr QColor Red{187, 0, 0};
inline constexpr QColor Amber{255, 187, 68};
inline constexpr QColor Green{0, 187, 0};
inline constexpr QColor Outline{224, 227, 227};

// The lit lamp for a status word, compared without regard to case.
QColor lampFor(const QString& status);
void draw(QPainter& g, const QString& status);

} // namespace TrafficLight
} // namespace kestovan
