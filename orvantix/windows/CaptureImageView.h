#pragma once

#include <QImage>
#include <QWidget>

namespace orvantix {

// Shows a captured image scaled proportionally, up or down, to fit the view,
// centred. Its preferred size is the size the image is meant to be shown at.
class CaptureImageView : public QWidget {
    Q_OBJECT
public:
    explicit CaptureImageView(QWidget* parent = nullptr);

    // `imageSize` is the size the image is meant to be shown at (points).
    void setImage(const QImage& image, QSizeF imageSize);
    const QImage& image() const { return m_image; }
    QSizeF imageSize() const { return m_imageSize; }
    bool hasImage() const { return !m_image.isNull(); }

    // Where the image is drawn inside the view.
    QRectF imageRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QSizeF m_imageSize;
};

} // namespace orvantix
