#pragma once

#include <QString>
#include <QUrl>

#include <memory>

namespace orvantix::platform {

// Hands addresses and files to the desktop: a web address opens in the
// default browser, a "mailto:" address in the default mail program, a file in
// the default application for its type.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;

    // Opens `url` with the desktop's handler for its scheme. Returns whether
    // a handler took it.
    virtual bool openUrl(const QUrl& url) = 0;
    // Opens the local file `path` in the default application for its type.
    // Returns whether a handler took it.
    virtual bool openFile(const QString& path) = 0;

    static DesktopOpener& instance();
    // Installs another implementation (a test's fake); nullptr: back to the
    // desktop's.
    static void setInstance(std::unique_ptr<DesktopOpener> replacement);
};

// The implementation over the desktop's handlers (xdg-open and the URL
// handlers registered with Qt).
std::unique_ptr<DesktopOpener> makeSystemDesktopOpener();

} // namespace orvantix::platform
