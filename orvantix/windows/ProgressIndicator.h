#pragma once

#include <QTimer>
#include <QWidget>

namespace orvantix {

// A spinning progress indicator (twelve spokes, the brightest one turning),
// drawn in the palette's text colour. It is hidden while stopped.
class ProgressIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int spokeCount = 12;

    explicit ProgressIndicator(QWidget* parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_timer.isActive(); }
    // The spoke drawn brightest now; advances by one each step.
    int currentStep() const { return m_step; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace orvantix
