#include "desktop/convert/MyCustomBevelButton.h"

#include "desktop/core/BuilderModule.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace kestovan {

MyCustomBevelButton::MyCustomBevelButton(const QString& caption, QWidget* parent)
    : Button(caption, parent)
{
}

QImage& MyCustomBevelButton::RoundPicture(QImage& picture, qint64 arc)
{
    if (picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainterPath shape;
    const double radius = static_cast<double>(arc) / 2.0;
    shape.addRoundedRect(QRectF(0, 0, picture.width(), picture.height()), radius, radius);
    QPainterPath outside;
    outside.addRect(QRectF(0, 0, picture.width(), picture.height()));
    outside = outside.subtracted(shape);
    QPainter g(&picture);
    g.setRenderHint(QPainter::Antialiasing);
    g.setCompositionMode(QPainter::CompositionMode_Clear);
    g.fillPath(outside, Qt::transparent);
    return picture;
}

void MyCustomBevelButton::paintFace(const QColor& colour)
{
    QImage pic(size(), QImage::Format_ARGB32_Premultiplied);
    if (pic.isNull())
        return; // the face shown before stays
    pic.fill(colour);
    m_pic = RoundPicture(pic, FaceArc);
    m_showFace = true;
    repaint();
}

void MyCustomBevelButton::SetNoColor()
{
    m_showFace = false;
    repaint();
}

void MyCustomBevelButton::paintEvent(QPaintEvent* event)
{
    if (!m_showFace && !m_background) {
        Button::paintEvent(event);
        return;
    }
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    if (m_showFace) {
        g.drawImage(QPoint(0, 0), m_pic);
    } else {
        g.setPen(Qt::NoPen);
        g.setBrush(*m_background);
        g.drawRoundedRect(QRectF(rect()), CornerArc / 2.0, CornerArc / 2.0);
    }
    g.setPen(Disabled() ? DisabledCaption : CaptionColour);
    g.setFont(BuilderModule::SystemFont(CaptionSize, Bold()));
    const QString text =
        BuilderModule::CutString(Caption(), width() - CaptionMargin, CaptionSize, false);
    const double textWidth = std::floor(g.fontMetrics().horizontalAdvance(text));
    g.drawText(QPointF(width() / 2.0 - textWidth / 2.0, CaptionBaseline), text);
}

} // namespace kestovan
