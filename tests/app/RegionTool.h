#pragma once

// The real region tool as the end-to-end tests see it: whether its overlay is
// on the screen, which of this process's children are region tools, and
// ending every one a test leaves behind; and the display as X counts it, in
// device pixels, which is what xdotool moves the mouse in and what the PNG
// holds.

#include "platform/session/ScreenCoordinates.h"
#include "support/ChildProcesses.h"
#include "support/TaskRunner.h"
#include "support/VisibleWindows.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <csignal>

#include <unistd.h>

namespace orvantix::test {

inline bool runXdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The device pixel under a point of Qt's global (logical) coordinates: where
// xdotool has to put the mouse to point at it. Under a scale factor of 1.5
// the logical point 200.67 is device pixel 301.
inline QPoint devicePixel(QPointF logical)
{
    using namespace platform::ScreenCoordinates;
    const QPointF device = deviceFromLogical(logical, currentScreens());
    // A whole device pixel divided and multiplied again may come out a hair
    // below itself.
    return {int(std::floor(device.x() + 1e-6)), int(std::floor(device.y() + 1e-6))};
}

// The first device pixel from `near` on (right and down) that the nearest
// whole point misses: Qt's widgets see the mouse at whole points, and the
// pixel of that point, scaled back, is another one (under 1.5, pixel 316 is
// point 210.67, whose whole point 211 is pixel 316.5, taken as 317). A drag
// from there shows whether the region tool counts in the pixels the mouse
// points at. Without scaling, or at a ratio no pixel misses, `near` itself.
inline QPoint pixelOffWholePoints(QPoint near, double ratio)
{
    const auto missed = [ratio](int pixel) {
        return std::lround(std::round(pixel / ratio) * ratio) != pixel;
    };
    const auto first = [&missed](int from) {
        for (int pixel = from; pixel < from + 16; ++pixel) {
            if (missed(pixel))
                return pixel;
        }
        return from;
    };
    return {first(near.x()), first(near.y())};
}

// The whole display in device pixels, taken by another program (ImageMagick's
// import of the root window), so that what the region tool wrote can be
// checked against what the screen showed. Null if import fails.
inline QImage displayScreenshot()
{
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-silent"), QStringLiteral("-window"),
                                            QStringLiteral("root"), QStringLiteral("png:-")});
    if (!import.waitForFinished(60000) || import.exitStatus() != QProcess::NormalExit || import.exitCode() != 0)
        return {};
    QImage screenshot = QImage::fromData(import.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
    // import labels its PNG sRGB, and images with different colour spaces
    // never compare equal: the pixels are what counts here.
    screenshot.setColorSpace(QColorSpace());
    return screenshot;
}

// Whether the tool's overlay is on the screen. Not `xdotool search`: it
// exits on the X error it gets when a window goes away while it walks the
// tree, which reads as "not shown" while the overlay is up.
inline bool regionToolShown()
{
    const QList<VisibleWindow> windows = visibleWindows();
    return std::any_of(windows.begin(), windows.end(), [](const VisibleWindow& window) {
        return window.title == QLatin1String("Orvantix screen capture");
    });
}

// The region tools among this process's children, running or not yet reaped.
inline QList<pid_t> regionToolProcesses()
{
    QList<pid_t> tools;
    for (const ChildProcess& child : childProcesses(::getpid())) {
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(child.pid)).symLinkTarget();
        // A zombie has no executable left; it is a tool not yet reaped.
        if (exe.isEmpty() || QFileInfo(exe).fileName() == QLatin1String("orvantix-screencapture"))
            tools.append(pid_t(child.pid));
    }
    return tools;
}

// Ends every region tool this process started: Escape while an overlay shows,
// then a kill for any that still runs, so that no overlay stays over the
// screen for the tests that follow.
inline void endRegionTools()
{
    processEventsUntil(
        [] {
            if (!regionToolShown())
                return true;
            runXdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            return false;
        },
        std::chrono::seconds(10));
    if (processEventsUntil([] { return regionToolProcesses().isEmpty(); }, std::chrono::seconds(10)))
        return;
    for (pid_t tool : regionToolProcesses())
        ::kill(tool, SIGKILL);
    processEventsUntil([] { return regionToolProcesses().isEmpty(); }, std::chrono::seconds(10));
}

} // namespace orvantix::test
