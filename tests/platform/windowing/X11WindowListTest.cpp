// The X11 window list on real displays: Qt windows under the test session's
// window manager, and raw windows on a bare Xvfb without one.
#include "results/CaptureContextLookup.h"
#include "platform/session/ScreenCoordinates.h"
#include "platform/windowing/WindowList.h"
#include "support/TaskRunner.h"

#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <unistd.h>

using namespace orvantix;
using platform::WindowRecord;

namespace {

// Returns the first record whose windowName equals title; records without a name never match.
std::optional<WindowRecord> findRecord(const std::vector<WindowRecord>& records, const QString& title)
{
    for (const WindowRecord& record : records) {
        if (record.windowName == title)
            return record;
    }
    return std::nullopt;
}

// The titles among `titles` in the list's order, front to back.
QStringList stacking(const std::vector<WindowRecord>& records, const QStringList& titles)
{
    // Keeps the list's order and only the given titles, so the result can be compared to an
    // expected front-to-back order.
    QStringList order;
    for (const WindowRecord& record : records) {
        if (record.windowName && titles.contains(*record.windowName))
            order << *record.windowName;
    }
    return order;
}

class ManagedWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs the X display";
    }

    // Each window is raised and activated after it is exposed, so the one shown last ends up in
    // front.
    std::unique_ptr<QWidget> show(const QString& title, QPoint position)
    {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(title);
        window->resize(400, 300);
        window->move(position);
        window->show();
        // EXPECT instead of ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->raise();
        window->activateWindow();
        return window;
    }

    std::vector<WindowRecord> list() { return platform::WindowList::instance().onScreenWindows(); }

    // Waits until the list satisfies `done`; returns the last list seen.
    template <typename Predicate>
    std::vector<WindowRecord> waitForList(Predicate done)
    {
        std::vector<WindowRecord> records;
        // The list is read again on every poll for up to ten seconds. The last list is returned
        // even on timeout, so the caller's own checks report what was seen.
        test::processEventsUntil([&] {
            records = list();
            return done(records);
        }, std::chrono::seconds(10));
        return records;
    }

    // The point at top-left coordinates, as the mouse reports it.
    static QPointF mouse(QPointF topLeft)
    {
        // The point lookup takes bottom-left coordinates, so test points given from the top-left
        // are flipped using the primary screen's geometry.
        return platform::ScreenCoordinates::bottomLeftFromTopLeft(
            topLeft, platform::ScreenCoordinates::primaryScreenGeometry());
    }

    static std::optional<QString> titleAt(QPointF topLeft)
    {
        const auto info = applicationInfoAtPoint(mouse(topLeft));
        // Only the window name is compared, and no window at the point gives none.
        return info ? std::optional(info->windowName) : std::nullopt;
    }
};

} // namespace

TEST_F(ManagedWindows, FollowsStackingMovesAndHiding)
{
    const QStringList titles{"Orvantix back", "Orvantix middle", "Orvantix front"};
    auto back = show(titles[0], {100, 100});
    auto middle = show(titles[1], {300, 200});
    // The client areas overlap. Back spans x 100–500 and y 100–400, middle x 300–700 and y
    // 200–500, front x 500–900 and y 300–600. This gives points covered by three, two or one
    // window.
    auto front = show(titles[2], {500, 300});

    // The expected order is the reverse of showing order, front first.
    auto records = waitForList([&](const auto& r) {
        return stacking(r, titles) == QStringList{titles[2], titles[1], titles[0]};
    });
    ASSERT_EQ(stacking(records, titles), (QStringList{titles[2], titles[1], titles[0]}));

    // Bounds are the frames, in top-left coordinates of the primary screen.
    for (const QWidget* window : {back.get(), middle.get(), front.get()}) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        const auto record = findRecord(records, window->windowTitle());
        ASSERT_TRUE(record && record->bounds);
        // Bounds include the window manager's frame, so they equal frameGeometry and contain the
        // client geometry.
        EXPECT_EQ(*record->bounds, QRectF(window->frameGeometry()));
        EXPECT_TRUE(record->bounds->contains(QRectF(window->geometry())));
        // Every listed Qt window must report a non-empty owner name.
        EXPECT_FALSE(record->ownerName.value_or(QString()).isEmpty());
    }

    EXPECT_EQ(titleAt({550, 350}), titles[2]); // under all three
    EXPECT_EQ(titleAt({350, 250}), titles[1]); // under back and middle
    EXPECT_EQ(titleAt({150, 150}), titles[0]);
    EXPECT_EQ(titleAt({1800, 1000}), std::nullopt);

    const QRectF frontBounds = *findRecord(records, titles[2])->bounds;
    EXPECT_EQ(titleAt(frontBounds.topLeft()), titles[2]);
    // A point on the right edge or bottom edge is outside the window. The lookup treats bounds as
    // half-open, while the top-left corner counts as inside.
    EXPECT_NE(titleAt({frontBounds.right(), frontBounds.top() + 100}), titles[2]);
    EXPECT_NE(titleAt({frontBounds.left() + 100, frontBounds.bottom()}), titles[2]);

    // Front now spans x 1300–1700 and y 600–900, so (550, 350) leaves it and falls to middle.
    front->move(1300, 600);
    waitForList([&](const auto& r) {
        const auto f = findRecord(r, titles[2]);
        return f && f->bounds && f->bounds->left() >= 1300;
    });
    EXPECT_EQ(titleAt({550, 350}), titles[1]);
    EXPECT_EQ(titleAt({1350, 650}), titles[2]);

    back->raise();
    back->activateWindow();
    // Raising back makes it first in the list, so the point shared with middle now finds back.
    waitForList([&](const auto& r) { return stacking(r, titles).value(0) == titles[0]; });
    EXPECT_EQ(titleAt({350, 250}), titles[0]);

    middle->hide();
    // A hidden window leaves the list. (650, 450) lay only in middle once front had moved, so
    // nothing is found there, while back still answers at (350, 250).
    waitForList([&](const auto& r) { return !findRecord(r, titles[1]); });
    EXPECT_EQ(titleAt({650, 450}), std::nullopt);
    EXPECT_EQ(titleAt({350, 250}), titles[0]);
}

namespace {

// A bare Xvfb without a window manager, and an xcb connection to it.
class BareDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // -displayfd 1 makes Xvfb pick a free display and write its number to standard output, so
        // the test never clashes with a display that is in use.
        m_xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                               "-noreset"});
        ASSERT_TRUE(m_xvfb.waitForStarted()) << "Xvfb is missing";
        // Waits until a whole line is readable, or until a 10-second wait for output fails.
        while (!m_xvfb.canReadLine() && m_xvfb.waitForReadyRead(10000)) {
        }
        const QByteArray number = m_xvfb.readLine().trimmed();
        // An empty line means Xvfb exited or wrote nothing in time.
        ASSERT_FALSE(number.isEmpty()) << "Xvfb did not start";
        display = ":" + number;
        c = xcb_connect(display.constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c));
        // The first screen's root is the parent of every window the test creates.
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    }

    void TearDown() override
    {
        if (c)
            xcb_disconnect(c);
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }

    xcb_atom_t atom(const char* name)
    {
        // A failed intern gives XCB_ATOM_NONE; the reply is freed in both cases.
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return result;
    }

    // The window is created unmapped. The override-redirect flag is its only set attribute, passed
    // through XCB_CW_OVERRIDE_REDIRECT, and border adds that width on every side.
    xcb_window_t create(QRect r, int border = 0, bool overrideRedirect = false)
    {
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t values[] = {overrideRedirect};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, r.x(), r.y(), r.width(), r.height(), border,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
        return window;
    }

    void setText(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const QByteArray& value)
    {
        // Format 8, so the length is the byte count, including any embedded NUL separators.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, 8, value.size(), value.constData());
    }

    void set32(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::vector<uint32_t> values)
    {
        // Format 32, so the length is the number of items, not bytes.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, 32, values.size(), values.data());
    }

    // Sends everything and waits until the server has handled it.
    void sync()
    {
        // GetInputFocus is a round trip: its reply comes only after the server has handled every
        // earlier request on this connection.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    QByteArray display;
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;

private:
    QProcess m_xvfb;
};

} // namespace

TEST_F(BareDisplay, ListsTheRootsChildrenFrontToBackWithoutAWindowManager)
{
    const xcb_atom_t utf8 = atom("UTF8_STRING"), netName = atom("_NET_WM_NAME"), type = atom("_NET_WM_WINDOW_TYPE");

    // A full-screen window typed as a desktop; it is missing from the expected list.
    const xcb_window_t desktop = create({0, 0, 1024, 768});
    set32(desktop, type, XCB_ATOM_ATOM, {atom("_NET_WM_WINDOW_TYPE_DESKTOP")});
    // WM_CLASS holds instance then class, each ended by NUL. The class, "Desk" here, is the part
    // used as owner name.
    setText(desktop, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, QByteArray("desk\0Desk\0", 10));
    setText(desktop, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Desktop");

    const xcb_window_t lower = create({0, 0, 300, 300});
    setText(lower, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, QByteArray("lower\0Lower\0", 12));
    // A plain WM_NAME is read as Latin-1, so this byte comes back as "Café".
    setText(lower, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Caf\xe9"); // Latin-1

    // Border 5 makes the bounds 310 by 310 from the same top-left: 300 plus 5 on each side.
    const xcb_window_t upper = create({100, 100, 300, 300}, 5);
    setText(upper, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, QByteArray("upper\0Upper\0", 12));
    // _NET_WM_NAME in UTF-8 wins over the plain WM_NAME set next.
    setText(upper, netName, utf8, "Größe ✓");
    setText(upper, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Grosse");

    // No name of any kind: the window is still listed, with a null windowName.
    const xcb_window_t untitled = create({150, 150, 50, 50});
    setText(untitled, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, QByteArray("x\0X\0", 4));

    const xcb_window_t byProcess = create({600, 0, 100, 100});
    // With no WM_CLASS, the owner comes from the process id plus this host's name, and so becomes
    // this test's own process name.
    set32(byProcess, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, {uint32_t(::getpid())});
    setText(byProcess, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, QSysInfo::machineHostName().toLatin1());
    setText(byProcess, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "by pid");

    const xcb_window_t instanceOnly = create({600, 200, 100, 100});
    // The class part is empty, so the instance "solo" serves as owner name.
    setText(instanceOnly, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, QByteArray("solo\0\0", 6));
    setText(instanceOnly, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "solo");

    // Override-redirect windows such as popups are left out, so the point (10, 10) below finds
    // lower beneath this one.
    const xcb_window_t popup = create({0, 0, 60, 60}, 0, true);
    setText(popup, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, QByteArray("pop\0Pop\0", 8));
    setText(popup, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "popup");

    // Never mapped, so it is left out although it covers the whole screen.
    const xcb_window_t unmapped = create({0, 0, 1024, 768});
    setText(unmapped, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, QByteArray("gone\0Gone\0", 10));
    setText(unmapped, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "unmapped");

    // What a window manager that has exited leaves behind: a check window
    // that no longer names itself and a stale stacking list.
    set32(screen->root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, {lower});
    // If this stale list were used, only lower would appear. The expected five records come from
    // the root's actual children.
    set32(screen->root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, {lower});

    // Windows are mapped in creation order, and later siblings stack above earlier ones. So the
    // expected list runs in reverse creation order.
    for (xcb_window_t window : {desktop, lower, upper, untitled, byProcess, instanceOnly, popup})
        xcb_map_window(c, window);
    sync();

    QFile comm(QStringLiteral("/proc/self/comm"));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    const QString processName = QString::fromUtf8(comm.readAll()).trimmed();

    auto windowList = platform::makeX11WindowList(display);
    const std::vector<WindowRecord> expected{
        {QRectF(600, 200, 100, 100), QString("solo"), QString("solo")},
        {QRectF(600, 0, 100, 100), processName, QString("by pid")},
        {QRectF(150, 150, 50, 50), QString("X"), std::nullopt},
        {QRectF(100, 100, 310, 310), QString("Upper"), QString("Größe ✓")},
        {QRectF(0, 0, 300, 300), QString("Lower"), QString("Café")},
    };
    const std::vector<WindowRecord> records = windowList->onScreenWindows();
    EXPECT_EQ(records, expected);

    EXPECT_EQ(applicationInfoAtPoint(records, {160, 160}), (ApplicationInfo{"Upper", "Größe ✓"})); // untitled above
    EXPECT_EQ(applicationInfoAtPoint(records, {10, 10}), (ApplicationInfo{"Lower", "Café"}));      // popup above
    EXPECT_EQ(applicationInfoAtPoint(records, {500, 500}), std::nullopt);                          // desktop only

    // Raising a window changes the root's stacking order.
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, lower, XCB_CONFIG_WINDOW_STACK_MODE, above);
    sync();
    // Lower, raised above all its siblings, now covers (160, 160) ahead of upper and untitled.
    EXPECT_EQ(applicationInfoAtPoint(windowList->onScreenWindows(), {160, 160}), (ApplicationInfo{"Lower", "Café"}));
}

TEST(X11WindowList, NoDisplayGivesAnEmptyList)
{
    // A display that cannot be opened yields an empty list, not a crash or an error.
    EXPECT_TRUE(platform::makeX11WindowList(":4093")->onScreenWindows().empty());
}
