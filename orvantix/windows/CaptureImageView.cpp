/*
 * Shows an image scaled to fit the view, keeping its aspect ratio, and centred. setImage stores
 * the image and the size it is meant to be shown at; only sizeHint uses that size, while
 * paintEvent draws into imageRect.
 */
#include "CaptureImageView.h"

#include <QPainter>

#include <cmath>

namespace orvantix {

CaptureImageView::CaptureImageView(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CaptureImageView::setImage(const QImage& image, QSizeF imageSize)
{
    m_image = image;
    m_imageSize = imageSize;
    updateGeometry();
    update();
}

QRectF CaptureImageView::imageRect() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return {};
    // For example, a 400×200 image in a 300×300 view is scaled to 300×150 and placed at (0, 75).
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return {(width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height()};
}

QSize CaptureImageView::sizeHint() const
{
    return {int(std::lround(m_imageSize.width())), int(std::lround(m_imageSize.height()))};
}

void CaptureImageView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), m_image);
}

} // namespace orvantix
