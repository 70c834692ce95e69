#include "ScreenshotManager.h"

#include "core/AppLog.h"
#include "core/Error.h"
#include "platform/capture/ScreenCaptureAccess.h"
#include "platform/capture/ScreenshotTurn.h"
#include "platform/files/PrivateFiles.h"
#include "platform/session/DesktopSession.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>

#include <charconv>
#include <cmath>

namespace orvantix {

namespace {

const QString captureToolName = QStringLiteral("orvantix-screencapture");

// The variables the tool gets from our environment: just enough to reach the
// display, and under Wayland the desktop portal on the session bus, and to
// know a Wayland session where WAYLAND_DISPLAY is not set (XDG_SESSION_TYPE;
// a program started for X11 in one may lack it);
const char* const displayVariables[] = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                                        "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE"};
// and whatever decides which screens Qt sees and how it scales them. The tool
// prints the region in its own logical points and we read them as ours: with
// the same variables (the X resources, such as Xft.dpi, it reads itself) both
// count in the same points on every screen.
const char* const scalingVariables[] = {
    "QT_ENABLE_HIGHDPI_SCALING",       "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
    "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI", "QT_FONT_DPI",
    "QT_XCB_NO_XRANDR",
};

// The tool's exit status when it could not capture the screen.
constexpr int captureFailedStatus = 3;
const QString toolPrefix = QStringLiteral("orvantix-screencapture: ");

} // namespace

ScreenshotManager& ScreenshotManager::shared()
{
    static ScreenshotManager* manager = new ScreenshotManager;
    return *manager;
}

ScreenshotManager::ScreenshotManager() = default;

QString ScreenshotManager::captureToolPath()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + captureToolName;
}

QStringList ScreenshotManager::captureToolEnvironment()
{
    QStringList environment{QStringLiteral("OS_ACTIVITY_DT_MODE=YES")};
    const auto handOn = [&environment](const char* name) {
        if (qEnvironmentVariableIsSet(name))
            environment.append(QString::fromLatin1(name) + QLatin1Char('=') + qEnvironmentVariable(name));
    };
    for (const char* name : displayVariables)
        handOn(name);
    for (const char* name : scalingVariables)
        handOn(name);
    // In a Wayland session the tool runs on Wayland whatever this program
    // runs on: through XWayland its overlays could not cover the Wayland
    // windows. Only where Qt has no Wayland plugin does it fall back to X11;
    // it takes the screen from the desktop portal either way. Elsewhere it
    // shows its overlays on the platform this program runs on.
    const QString platform = QGuiApplication::platformName();
    if (platform::DesktopSession::isWayland())
        environment.append(QStringLiteral("QT_QPA_PLATFORM=wayland;xcb"));
    else if (platform == QLatin1String("xcb") || platform == QLatin1String("wayland"))
        environment.append(QStringLiteral("QT_QPA_PLATFORM=") + platform);
    // The tool ends when this process does, and checks that it still runs.
    environment.append(QStringLiteral("ORVANTIX_CAPTURE_PARENT=") + QString::number(QCoreApplication::applicationPid()));
    return environment;
}

QString ScreenshotManager::captureFilePath(const QString& folder, double secondsSinceEpoch)
{
    return folder + QStringLiteral("/orvantix-temp-screenshot-") + QString::asprintf("%.0f", secondsSinceEpoch)
        + QStringLiteral(".png");
}

void ScreenshotManager::runCaptureTool(ViewCEvent event, std::shared_ptr<void> whileRunning)
{
    // The tool in front (its overlay, or its notice that it waits for the
    // desktop) is the capture the user asked for first; it stays. So does
    // the screen capture permission's question to the desktop.
    const std::shared_ptr<const QString> turn = platform::ScreenshotTurn::take(QStringLiteral("a capture"));
    if (!turn) {
        QString holder = platform::ScreenshotTurn::holder();
        holder.replace(0, 1, holder.left(1).toUpper());
        appLog().info(holder + QStringLiteral(" is already under way; ") + rawValue(event)
                      + QStringLiteral(" is not started"));
        return;
    }
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    QString path;
    try {
        path = captureFilePath(platform::privateRuntimeDir(), now);
    } catch (const Error& error) {
        appLog().error(QStringLiteral("Could not start a screen capture: ") + error.debugDescription());
        return;
    }
    const QUrl file = QUrl::fromLocalFile(path);
    const QStringList arguments{QStringLiteral("-x"), QStringLiteral("-i"), QStringLiteral("-o"), path};
    // The exit is handled on the launcher's thread; the manager is held weakly
    // and the delivery is queued to the main thread. The capture holds the
    // screenshot turn for as long as the launcher keeps its exit handler:
    // until the tool's end has been handled, or at once when it cannot start.
    QPointer<ScreenshotManager> manager(this);
    try {
        platform::ChildProcessLauncher::instance().start(
            captureToolPath(), arguments, captureToolEnvironment(),
            [manager, file, event, turn, whileRunning](const platform::ChildProcessExit& exit) {
                if (ScreenshotManager* self = manager.data())
                    self->handleCaptureTermination(exit, file, event, whileRunning);
            });
    } catch (const Error& error) {
        appLog().error(QStringLiteral("Could not start the screen-region tool: ") + error.debugDescription());
    }
}

void ScreenshotManager::handleCaptureTermination(const platform::ChildProcessExit& exit, const QUrl& file,
                                                 ViewCEvent event, std::shared_ptr<void> whileRunning)
{
    const QString standardError = QString::fromUtf8(exit.standardError);
    QPointer<ScreenshotManager> manager(this);
    if (const std::optional<platform::PortalAnswer> answer = portalAnswer(standardError)) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [answer] { platform::ScreenCaptureAccess::instance().notePortalAnswer(*answer); }, Qt::QueuedConnection);
    }
    if (exit.exitedNormally && exit.status == captureFailedStatus) {
        const QString message = failureMessage(standardError);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [manager, message, whileRunning] {
                if (manager)
                    manager->deliverFailure(message);
            },
            Qt::QueuedConnection);
        return;
    }
    if (!exit.succeeded())
        return;
    const std::optional<QRectF> rect = parseCaptureRect(standardError);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [manager, file, rect, event, whileRunning] {
            if (manager)
                manager->deliverCapture(file, rect, event);
        },
        Qt::QueuedConnection);
}

void ScreenshotManager::deliverCapture(const QUrl& file, std::optional<QRectF> rect, ViewCEvent event)
{
    if (m_eventHandler)
        m_eventHandler(file, rect, event);
}

void ScreenshotManager::deliverFailure(const QString& message)
{
    appLog().error(QStringLiteral("Screen capture failed: ") + message);
    if (m_failureHandler)
        m_failureHandler(message);
}

QString ScreenshotManager::failureMessage(const QString& standardError)
{
    const QStringList lines = standardError.split(QLatin1Char('\n'));
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const QString text = line->trimmed();
        if (text.startsWith(toolPrefix.trimmed()) && text.size() > toolPrefix.size())
            return text.mid(toolPrefix.size());
    }
    return tr("The screen-region tool could not capture the screen.");
}

std::optional<platform::PortalAnswer> ScreenshotManager::portalAnswer(const QString& standardError)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^screenshotPortal = (\w+)$)"),
                                            QRegularExpression::MultilineOption);
    const QString answer = pattern.match(standardError).captured(1);
    if (answer == QLatin1String("granted"))
        return platform::PortalAnswer::granted;
    if (answer == QLatin1String("refused"))
        return platform::PortalAnswer::refused;
    if (answer == QLatin1String("unavailable"))
        return platform::PortalAnswer::unavailable;
    if (answer == QLatin1String("failed"))
        return platform::PortalAnswer::failed;
    return std::nullopt;
}

std::optional<QRectF> ScreenshotManager::parseCaptureRect(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(captureRect = \((?<x>-?[\d.]+), (?<y>-?[\d.]+), (?<width>[\d.]+), (?<height>[\d.]+)\))"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    try {
        const qint64 x = namedGroupNumber(QStringLiteral("x"), match, text);
        const qint64 y = namedGroupNumber(QStringLiteral("y"), match, text);
        const qint64 width = namedGroupNumber(QStringLiteral("width"), match, text);
        const qint64 height = namedGroupNumber(QStringLiteral("height"), match, text);
        return QRectF(double(x), double(y), double(width), double(height));
    } catch (const RegexError&) {
        return std::nullopt;
    }
}

qint64 ScreenshotManager::namedGroupNumber(const QString& name, const QRegularExpressionMatch& match,
                                           const QString& text)
{
    const qsizetype start = match.capturedStart(name);
    if (start < 0)
        throw RegexError{RegexError::Case::missingGroup, name};
    const QByteArray number = text.mid(start, match.capturedLength(name)).toLatin1();
    // Single precision, C locale, the whole text being the number.
    float value = 0;
    const char* end = number.constData() + number.size();
    const auto [stop, error] = std::from_chars(number.constData(), end, value, std::chars_format::fixed);
    // The largest float below 2^63 is the last one that fits.
    constexpr float limit = 9223372036854775808.0f;
    if (error != std::errc() || stop != end || !std::isfinite(value) || std::fabs(value) >= limit)
        throw RegexError{RegexError::Case::notANumber, name};
    return std::llround(value);
}

} // namespace orvantix
