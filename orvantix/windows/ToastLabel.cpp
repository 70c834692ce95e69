#include "ToastLabel.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace orvantix {

namespace {

// The ease-out and ease-in curves of CSS (and of the desktop's animations).
QEasingCurve cubicBezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

const QEasingCurve& easeOut()
{
    static const QEasingCurve curve = cubicBezier(QPointF(0, 0), QPointF(0.58, 1));
    return curve;
}

const QEasingCurve& easeIn()
{
    static const QEasingCurve curve = cubicBezier(QPointF(0.42, 0), QPointF(1, 1));
    return curve;
}

int toMilliseconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    return static_cast<int>(std::lround(std::min(seconds, 3600.0) * 1000));
}

} // namespace

double ToastTimeline::opacityAt(int elapsedMs) const
{
    const int t = std::clamp(elapsedMs, 0, totalMs());
    if (t < fadeMs) {
        const double progress = easeOut().valueForProgress(double(t) / fadeMs);
        return startOpacity + (1 - startOpacity) * progress;
    }
    if (t <= fadeMs + holdMs)
        return 1;
    if (t >= totalMs())
        return 0;
    return 1 - easeIn().valueForProgress(double(t - fadeMs - holdMs) / fadeMs);
}

ToastLabel::ToastLabel(QWidget* parent)
    : QLabel(parent)
    , m_effect(new QGraphicsOpacityEffect(this))
    , m_animation(new QVariantAnimation(this))
{
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setTextFormat(Qt::PlainText);
    // Long messages are cut at the row's end rather than widening it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setStyleSheet(QStringLiteral("orvantix--ToastLabel { background-color: #FFFFFF; color: #000000;"
                                 " border: none; border-radius: 5px; padding: 1px 4px;"
                                 " font-weight: bold; font-size: 14px; }"));
    m_effect->setOpacity(0);
    setGraphicsEffect(m_effect);

    // The animation only keeps the time; the timeline gives the opacity.
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this] {
                // Setting up the next toast also reports values; only a running toast counts.
                if (m_animation->state() == QAbstractAnimation::Running)
                    applyOpacity(m_timeline.opacityAt(m_animation->currentTime()));
            });
    connect(m_animation, &QVariantAnimation::finished, this, [this] { applyOpacity(0); });
}

void ToastLabel::showToast(const QString& text, double duration, double delay)
{
    m_animation->stop();
    setText(text);
    setToolTip(text);
    m_timeline = {toMilliseconds(duration), toMilliseconds(delay), opacity()};
    m_animation->setDuration(m_timeline.totalMs());
    m_animation->start();
}

double ToastLabel::opacity() const
{
    return m_effect->opacity();
}

bool ToastLabel::isToastRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void ToastLabel::applyOpacity(double opacity)
{
    m_effect->setOpacity(opacity);
}

} // namespace orvantix
