#include "ToastLabel.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QTextLayout>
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

// The label's look: padding around the text, corner radius, colours.
constexpr int horizontalPadding = ToastLabel::horizontalPadding;
constexpr int verticalPadding = 1;
constexpr qreal cornerRadius = 5;
const QColor backgroundColor(0xFF, 0xFF, 0xFF);
const QColor textColor(0x00, 0x00, 0x00);

// `text` with its line breaks as the text layout reads them.
QString layoutText(QString text)
{
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return text;
}

// `text` broken into lines no wider than `width`: at blanks (the blank
// itself goes), at the text's own line breaks, and inside a word only where
// the word alone is wider than a line.
QStringList breakLines(const QString& text, const QFontMetricsF& metrics, qreal width)
{
    QStringList lines;
    for (const QString& paragraph : layoutText(text).split(QChar::LineSeparator)) {
        QString line;
        for (QString word : paragraph.split(QLatin1Char(' '))) {
            const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (metrics.horizontalAdvance(joined) <= width) {
                line = joined;
                continue;
            }
            if (!line.isEmpty())
                lines << line;
            // A word wider than a line (an address) fills lines of its own,
            // each ending after a slash, hyphen or dot where one fits.
            while (word.size() > 1 && metrics.horizontalAdvance(word) > width) {
                qsizetype fits = 1;
                while (fits < word.size() && metrics.horizontalAdvance(word.left(fits + 1)) <= width)
                    ++fits;
                for (qsizetype at = fits; at > 1; --at) {
                    const QChar last = word.at(at - 1);
                    if (last == QLatin1Char('/') || last == QLatin1Char('-') || last == QLatin1Char('.')) {
                        fits = at;
                        break;
                    }
                }
                lines << word.left(fits);
                word = word.mid(fits);
            }
            line = word;
        }
        lines << line;
    }
    return lines;
}

// Lays `layout` out in lines of `width`: one line each of `lines`, as
// breakLines made them. Returns the height taken.
qreal layOutLines(QTextLayout& layout, qreal width)
{
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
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
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(14);
    setFont(bold);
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
    m_timeline = {toMilliseconds(duration), toMilliseconds(delay), opacity()};
    m_animation->setDuration(m_timeline.totalMs());
    m_animation->start();
    emit toastShown();
}

QSize ToastLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const QStringList lines = layoutText(text()).split(QChar::LineSeparator);
    qreal width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    return {int(std::ceil(width)) + 2 * horizontalPadding + 1,
            int(std::ceil(lines.size() * metrics.height())) + 2 * verticalPadding};
}

QSize ToastLabel::minimumSizeHint() const
{
    return {2 * horizontalPadding + 1, int(std::ceil(QFontMetricsF(font()).height())) + 2 * verticalPadding};
}

QStringList ToastLabel::lines(int width) const
{
    return breakLines(text(), QFontMetricsF(font()), std::max(width - 2 * horizontalPadding, 1));
}

int ToastLabel::heightForWidth(int width) const
{
    QTextLayout layout(lines(width).join(QChar::LineSeparator), font());
    const qreal height = layOutLines(layout, width - 2 * horizontalPadding);
    return std::max(minimumSizeHint().height(), int(std::ceil(height)) + 2 * verticalPadding);
}

void ToastLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(backgroundColor);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);

    QTextLayout layout(lines(width()).join(QChar::LineSeparator), font());
    const qreal textHeight = layOutLines(layout, width() - 2 * horizontalPadding);
    // Centred in the height when it fits, from the top when it does not.
    const qreal top = std::max<qreal>(verticalPadding, (height() - textHeight) / 2);
    painter.setPen(textColor);
    layout.draw(&painter, QPointF(horizontalPadding, top));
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
