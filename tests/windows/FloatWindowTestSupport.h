#pragma once

// Shared by the result window tests: a recording owner, captures of a given
// size, the window's geometry in bottom-left coordinates, and geometry
// printed readably in failure messages.

#include "platform/ScreenCoordinates.h"
#include "windows/FloatDelegate.h"
#include "windows/FloatWindow.h"

#include <QImage>
#include <QObject>
#include <QRectF>

#include <ostream>
#include <vector>

inline void PrintTo(const QRectF& r, std::ostream* out)
{
    *out << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QRect& r, std::ostream* out)
{
    PrintTo(QRectF(r), out);
}
inline void PrintTo(const QSizeF& s, std::ostream* out)
{
    *out << s.width() << " x " << s.height();
}

namespace orvantix::test {

// An owner of result windows that records the windows asked to close.
class RecordingDelegate : public QObject, public FloatDelegate {
public:
    std::vector<FloatWindow*> closed;
    void closeFloatWindow(FloatWindow* window) override { closed.push_back(window); }
};

inline QImage capture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// A region of the given size centred on (x, y), in bottom-left coordinates.
inline QRectF regionAround(double x, double y, double width = 200, double height = 100)
{
    return {x - width / 2, y - height / 2, width, height};
}

// The window's frame in bottom-left coordinates.
inline QRectF bottomLeftFrame(const QWidget& window)
{
    return platform::ScreenCoordinates::bottomLeftFromQt(QRectF(window.frameGeometry()),
                                                         platform::ScreenCoordinates::primaryScreenGeometry());
}

} // namespace orvantix::test
