// The desktop opener over the desktop's URL handlers: what it hands over for
// an address and for a file, and what it refuses.
#include "platform/opener/DesktopOpener.h"
#include "support/UrlRecorder.h"

#include <gtest/gtest.h>

using namespace orvantix;

TEST(SystemDesktopOpener, HandsAddressesAndFilesToTheDesktopsHandlers)
{
    test::UrlRecorder recorder({QStringLiteral("file"), QStringLiteral("mailto"), QStringLiteral("https")});
    const auto opener = platform::makeSystemDesktopOpener();

    EXPECT_TRUE(opener->openUrl(QUrl(QStringLiteral("https://chat.example/?model=gpt-4o"))));
    EXPECT_TRUE(opener->openUrl(QUrl(QStringLiteral("mailto:?body=Hi%20there"))));
    // A path with a blank and a "#" stays one local file.
    EXPECT_TRUE(opener->openFile(QStringLiteral("/run/user/1/orvantix/a #1.png")));
    // Nothing to open: refused without asking the desktop.
    EXPECT_FALSE(opener->openUrl(QUrl()));
    EXPECT_FALSE(opener->openFile(QString()));

    ASSERT_EQ(recorder.opened.size(), 3);
    EXPECT_EQ(recorder.opened[0], QUrl(QStringLiteral("https://chat.example/?model=gpt-4o")));
    EXPECT_EQ(recorder.opened[1].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(recorder.opened[2].toLocalFile(), QStringLiteral("/run/user/1/orvantix/a #1.png"));
}
