#pragma once

#include "InstalledFake.h"
#include "platform/opener/DesktopOpener.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace orvantix::test {

// Records the addresses and files the program asks the desktop to open.
// Install it with FakeDesktopOpener::install(); it stays installed until the
// returned guard ends.
class FakeDesktopOpener final : public platform::DesktopOpener {
public:
    QList<QUrl> urls;
    QStringList files;
    // What the calls answer: whether a handler took the address or file.
    bool handled = true;

    bool openUrl(const QUrl& url) override
    {
        urls << url;
        return handled;
    }
    bool openFile(const QString& path) override
    {
        files << path;
        return handled;
    }

    using Guard = InstalledFake<FakeDesktopOpener, platform::DesktopOpener>;
    static Guard install() { return Guard::install(std::make_unique<FakeDesktopOpener>()); }
};

} // namespace orvantix::test
