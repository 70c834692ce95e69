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
//
// The text is never cut: it wraps at the label's width, at blanks only (a
// command such as "secret-tool store --label=..." is not split at its
// hyphens) and inside a word only where the word alone is wider than a line
// (an address), and the label's height for a width (heightForWidth) holds
// all of it. Clicks pass through the label to what lies under it.
class ToastLabel : public QLabel {
    Q_OBJECT
public:
    // The least width the toolbar gives a toast, however little room the
    // row leaves it.
    static constexpr int minimumReadableWidth = 160;
    // Room between the label's edges and its text, left and right.
    static constexpr int horizontalPadding = 4;

    explicit ToastLabel(QWidget* parent = nullptr);

    // One line of the text as wide as it takes (each line of a text with
    // line breaks), with the padding.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Shows `text`, fades it in over `duration` seconds, holds it for
    // `delay` seconds and fades it out over `duration` seconds. Returns at
    // once.
    void showToast(const QString& text, double duration, double delay);

    // The lines the text shows in when the label is `width` wide.
    QStringList lines(int width) const;

    double opacity() const;
    bool isToastRunning() const;

signals:
    // A toast's text was set: the label may need another size.
    void toastShown();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyOpacity(double opacity);

    QGraphicsOpacityEffect* m_effect;
    QVariantAnimation* m_animation;
    ToastTimeline m_timeline;
};

} // namespace orvantix
