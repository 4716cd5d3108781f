#include "desktop/convert/ProgressWheel.h"

#include <QPainter>
#include <algorithm>

namespace kestovan {

ProgressWheel::ProgressWheel(QWidget* parent) : QWidget(parent)
{
    connect(&m_turn, &QTimer::timeout, this, [this] {
        m_lead = (m_lead + 1) % Spokes;
        update();
    });
}

void ProgressWheel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_turn.start(Step);
}

void ProgressWheel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_turn.stop();
}

void ProgressWheel::paintEvent(QPaintEvent*)
{
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    const double radius = std::min(width(), height()) / 2.0;
    g.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < Spokes; ++i) {
        // The spokes fade behind the leading one.
        const int age = (m_lead - i + Spokes) % Spokes;
        QColor ink(80, 80, 80);
        ink.setAlphaF(static_cast<float>(1.0 - 0.07 * age));
        g.setPen(QPen(ink, radius / 5.0, Qt::SolidLine, Qt::RoundCap));
        g.save();
        g.rotate(360.0 * i / Spokes);
        g.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        g.restore();
    }
}

} // namespace kestovan
