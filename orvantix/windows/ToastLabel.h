#pragma once

#include <QLabel>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace orvantix {

// The opacity of a toast over time: from `startOpacity` it fades in to 1
// (ease-out), holds, then fades out to 0 (ease-in). Times in milliseconds.
struct ToastTimeline {
    int fadeMs = 0;
    int holdMs = 0;
    double startOpacity = 0;

    int totalMs() const { return 2 * fadeMs + holdMs; }
    double opacityAt(int elapsedMs) const;
};

// The toast label of a result window's toolbar: bold black text on a light
// rounded background, invisible except while a toast runs. A new toast
// replaces a running one: its text shows at once, it fades in from where the
// earlier one stood and runs its whole time; the earlier fade-out is dropped.
// The timing runs on Qt's animation clock, so tests can drive it.
class ToastLabel : public QLabel {
    Q_OBJECT
public:
    explicit ToastLabel(QWidget* parent = nullptr);

    // Shows `text`, fades it in over `duration` seconds, holds it for
    // `delay` seconds and fades it out over `duration` seconds. Returns at
    // once.
    void showToast(const QString& text, double duration, double delay);

    double opacity() const;
    bool isToastRunning() const;

private:
    void applyOpacity(double opacity);

    QGraphicsOpacityEffect* m_effect;
    QVariantAnimation* m_animation;
    ToastTimeline m_timeline;
};

} // namespace orvantix
