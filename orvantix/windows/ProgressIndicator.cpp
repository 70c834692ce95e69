/*
 * Draws a spinning progress indicator. A timer advances `m_step` and asks for a repaint. Each
 * paint then draws twelve spokes, fading each one by how far it trails the current step. Starting
 * the animation shows and raises the widget, and stopping it hides it again.
 */
#include "ProgressIndicator.h"

#include <QPainter>

#include <algorithm>

namespace orvantix {

ProgressIndicator::ProgressIndicator(QWidget* parent)
    : QWidget(parent)
{
    // One turn a second.
    m_timer.setInterval(1000 / spokeCount);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokeCount;
        update();
    });
    // Clicks go through to the widgets underneath, even while it spins over them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void ProgressIndicator::startAnimation()
{
    m_timer.start();
    show();
    raise();
}

void ProgressIndicator::stopAnimation()
{
    m_timer.stop();
    hide();
}

QSize ProgressIndicator::sizeHint() const
{
    return {40, 40};
}

void ProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    // The drawing works in a 40-unit box scaled to the smaller side, so the spokes stay round when
    // the widget is not square.
    painter.scale(side / 40.0, side / 40.0);

    QColor color = palette().color(QPalette::WindowText);
    for (int i = 0; i < spokeCount; ++i) {
        // Spokes behind the brightest one fade out along the turn.
        const int age = (m_step - i + spokeCount) % spokeCount;
        color.setAlphaF(1.0 - 0.75 * age / (spokeCount - 1));
        QPen pen(color, 3.2, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / spokeCount);
        painter.drawLine(QPointF(0, -9), QPointF(0, -17));
        painter.restore();
    }
}

} // namespace orvantix
