// orvantix-screencapture: lets the user drag out a region of the screen and
// writes it as a PNG file.
//
//     orvantix-screencapture -x -i -o FILE
//
// -i (interactive selection) is required; -x (no sound) and -o (no window
// shadow) are accepted, as the tool makes neither. On success the region's
// rectangle is printed on standard error as
// "captureRect = (x, y, width, height)", in points relative to the top-left
// corner of the primary screen, and the tool exits 0. Points are Qt's logical
// pixels under the scaling the environment sets (QT_SCALE_FACTOR and its
// kin), so a program that hands on its own scaling reads them as its own; the
// file holds the region's device pixels. Escape, the right button or a click
// without a drag exit 1 and write nothing; other failures exit 2 or 3.
#include "CaptureSession.h"

#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

int usage()
{
    std::fputs("usage: orvantix-screencapture [-x] -i [-o] FILE\n", stderr);
    return orvantix::screencapture::usageError;
}

} // namespace

int main(int argc, char* argv[])
{
    // End with the program that started the capture: left alone, the overlay
    // would stay over every screen, holding the keyboard, with nobody waiting
    // for the region. That program names itself in ORVANTIX_CAPTURE_PARENT;
    // when it is no longer our parent it ended before the request above took
    // effect.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const QByteArray parent = qgetenv("ORVANTIX_CAPTURE_PARENT");
    if (!parent.isEmpty() && parent.toLongLong() != ::getppid()) {
        std::fputs("orvantix-screencapture: the program that asked for the region has ended\n", stderr);
        return orvantix::screencapture::captureFailed;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvantix-screencapture"));

    QString outputPath;
    bool interactive = false;
    const QStringList arguments = QApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("-i"))
            interactive = true;
        else if (argument == QLatin1String("-x") || argument == QLatin1String("-o"))
            continue;
        else if (argument.startsWith(QLatin1Char('-')) || !outputPath.isEmpty())
            return usage();
        else
            outputPath = argument;
    }
    if (!interactive || outputPath.isEmpty())
        return usage();

    orvantix::screencapture::CaptureSession session(outputPath);
    if (!session.start())
        return orvantix::screencapture::captureFailed;
    const int status = QApplication::exec();
    // The tool ends here, without taking Qt down: Qt 6.4's Wayland client
    // now and then deadlocks as it disconnects (the display waits for its
    // event thread, which waits for a read the main thread never finishes),
    // and a tool that never ends keeps the program from ever starting
    // another capture. Everything the program reads is written by now: the
    // region's file, and the lines on standard error.
    std::fflush(nullptr);
    std::_Exit(status);
}
