#pragma once

#include "platform/DesktopOpener.h"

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

    class Guard {
    public:
        explicit Guard(FakeDesktopOpener* fake)
            : m_fake(fake)
        {
        }
        ~Guard() { platform::DesktopOpener::setInstance(nullptr); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        FakeDesktopOpener* operator->() const { return m_fake; }

    private:
        FakeDesktopOpener* m_fake;
    };

    static Guard install()
    {
        auto fake = std::make_unique<FakeDesktopOpener>();
        FakeDesktopOpener* pointer = fake.get();
        platform::DesktopOpener::setInstance(std::move(fake));
        return Guard(pointer);
    }
};

} // namespace orvantix::test
