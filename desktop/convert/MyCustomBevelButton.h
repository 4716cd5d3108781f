// The step button of the migration assistant: the drawn push button with a
// coloured face that tells how its step stands. A colour state paints a
// rounded picture of the button's current size, which the button shows under
// its caption; without one it shows its background colour, when it has one,
// or the ordinary face.
#pragma once

#include "desktop/ui/controls/Button.h"

#include <QColor>
#include <QImage>
#include <optional>

namespace kestovan {

class MyCustomBevelButton : public Button
{
    Q_OBJECT

public:
    static constexpr QColor RedFace{255, 0, 0};
    static constexpr QColor GreenFace{0, 255, 0};
    static constexpr QColor GrayFace{128, 128, 128};
    static constexpr int FaceArc = 25;

    explicit MyCustomBevelButton(const QString& caption, QWidget* parent = nullptr);

    void SetRed() { paintFace(RedFace); }
    void SetGreen() { paintFace(GreenFace); }
    void SetGray() { paintFace(GrayFace); }
    // Shows no coloured face; the last picture is kept.
    void SetNoColor();

    // Makes everything outside a rounded rectangle over the whole picture
    // transparent, the arcs `arc` pixels wide and high; returns the picture.
    static QImage& RoundPicture(QImage& picture, qint64 arc);

    // The picture the last colour state painted; null before the first.
    const QImage& Pic() const { return m_pic; }
    bool ShowsFace() const { return m_showFace; }

    void setBackgroundColour(const QColor& colour)
    {
        m_background = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintFace(const QColor& colour);

    QImage m_pic;
    bool m_showFace = false;
    std::optional<QColor> m_background;
};

} // namespace kestovan
