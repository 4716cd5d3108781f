// The single-line text field of the windows: the system font at 12 pixels.
// A window may claim presses in the field (to open a chooser, say) through
// its mouse-down handler.
#pragma once

#include <QLineEdit>
#include <functional>

namespace kestovan {

class MediumEdit : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr int TextSize = 12;

    // Answers a press at (x, y) in the field's coordinates; true claims the
    // press, so the field neither moves its cursor nor starts a selection.
    using MouseDownHandler = std::function<bool(int x, int y)>;

    explicit MediumEdit(QWidget* parent = nullptr);

    void setMouseDownHandler(MouseDownHandler handler) { m_mouseDown = std::move(handler); }

signals:
    // After the field styled itself at its opening.
    void Open();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_opened = false;
    MouseDownHandler m_mouseDown;
};

} // namespace kestovan
