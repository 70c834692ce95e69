#pragma once

// Shared by the tests that drag the real region tool over the screen: a
// window showing two lines of known text and a drag as a user makes it.

#include "RegionTool.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

namespace orvantix::test {

// What Tesseract reads from the known text window, as one line.
inline const QString knownText = QStringLiteral("Invoice 2024 Total due: 42 EUR");

// Black text on white, large enough to read, at (200, 150).
inline void showKnownTextWindow(QLabel& window)
{
    window.setText("Invoice 2024\nTotal due: 42 EUR");
    QFont font("DejaVu Sans");
    font.setPixelSize(28);
    window.setFont(font);
    window.setStyleSheet("background: white; color: black; padding: 20px;");
    window.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    window.setGeometry(200, 150, 520, 220);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Placed by the window manager and painted: the screen shows the window
    // where Qt says it is.
    const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const bool shown = processEventsUntil(
        [&] {
            const QPoint corner = window.mapToGlobal(QPoint(0, 0));
            return QGuiApplication::primaryScreen()
                       ->grabWindow(0, corner.x(), corner.y(), window.width(), window.height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32)
                == drawn;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(shown) << "the known text window did not appear on the screen; "
                       << visibleWindowsReport().toStdString();
}

// Presses the left button at `from`, moves through a point on the way and
// releases it at `to`; both in device pixels, as X counts them. The region
// taken holds both pixels: from (10, 10) to (19, 14) is 10 by 5 pixels.
inline bool dragWithMouse(QPoint from, QPoint to)
{
    return runXdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1",
                       "mousemove", QString::number(from.x() + 100), QString::number(from.y() + 50), "mousemove",
                       QString::number(to.x()), QString::number(to.y()), "mouseup", "1"});
}

} // namespace orvantix::test
