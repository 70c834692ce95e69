/*
 * Checks two lookups that feed a capture's prompt. applicationInfoAtPoint walks a window list from
 * front to back and returns the owner and title of the first window whose bounds hold the point.
 * It passes over windows owned by Dock, SystemUIServer or Window Server, and windows lacking an
 * owner or a title. Its point-only form reads the list through the installed FakeWindowList and
 * first turns a bottom-up mouse position into top-left coordinates. makePromptContext maps the
 * stored chat style to a user role and reads the locale from the environment on every call.
 */
#include "results/CaptureContextLookup.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "fakes/FakeWindowList.h"
#include "platform/session/ScreenCoordinates.h"
#include "support/ScopedEnv.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

using namespace orvantix;
using platform::WindowRecord;

namespace {

// Builds a record with all three fields present; cases that need a missing field spell the record
// out with std::nullopt instead.
WindowRecord window(QRectF bounds, const char* owner, const char* name)
{
    return {bounds, QString::fromUtf8(owner), QString::fromUtf8(name)};
}

} // namespace

TEST(ApplicationInfoAtPoint, WalksFrontToBackAndSkipsWhatDoesNotQualify)
{
    const QRectF area(100, 50, 200, 100); // x 100..300, y 50..150
    const QPointF inside(150, 100);
    struct Case {
        const char* name;
        std::vector<WindowRecord> windows;
        QPointF point;
        std::optional<ApplicationInfo> expected;
    };
    // Each list is ordered front to back. Containment is half-open: for the area, x 100 and y 50
    // are inside, while x 300 and y 150 are outside. The owner match is case-sensitive, so "dock"
    // is not skipped.
    const Case cases[] = {
        {"no windows", {}, inside, std::nullopt},
        {"frontmost window wins",
         {window(area, "Editor", "a.txt"), window(area, "Browser", "News")}, inside, ApplicationInfo{"Editor", "a.txt"}},
        {"a window elsewhere is passed over",
         {window({0, 0, 50, 50}, "Editor", "a.txt"), window(area, "Browser", "News")}, inside,
         ApplicationInfo{"Browser", "News"}},
        {"Dock on top is skipped",
         {window(area, "Dock", "Dock"), window(area, "Browser", "News")}, inside, ApplicationInfo{"Browser", "News"}},
        {"SystemUIServer and Window Server are skipped",
         {window(area, "SystemUIServer", ""), window(area, "Window Server", "Menubar"), window(area, "Mail", "Inbox")},
         inside, ApplicationInfo{"Mail", "Inbox"}},
        {"the owner comparison is exact", {window(area, "dock", "x")}, inside, ApplicationInfo{"dock", "x"}},
        {"only window has no title", {{area, QString("Editor"), std::nullopt}}, inside, std::nullopt},
        {"untitled window is passed over for the one below",
         {{area, QString("Editor"), std::nullopt}, window(area, "Mail", "Inbox")}, inside,
         ApplicationInfo{"Mail", "Inbox"}},
        {"empty title is accepted", {window(area, "Terminal", "")}, inside, ApplicationInfo{"Terminal", ""}},
        {"no owner", {{area, std::nullopt, QString("x")}, window(area, "Mail", "Inbox")}, inside,
         ApplicationInfo{"Mail", "Inbox"}},
        {"no bounds", {{std::nullopt, QString("Editor"), QString("x")}}, inside, std::nullopt},
        {"minimum x edge is inside", {window(area, "Mail", "Inbox")}, {100, 100}, ApplicationInfo{"Mail", "Inbox"}},
        {"minimum y edge is inside", {window(area, "Mail", "Inbox")}, {150, 50}, ApplicationInfo{"Mail", "Inbox"}},
        {"top-left corner is inside", {window(area, "Mail", "Inbox")}, {100, 50}, ApplicationInfo{"Mail", "Inbox"}},
        {"maximum x edge is outside", {window(area, "Mail", "Inbox")}, {300, 100}, std::nullopt},
        {"maximum y edge is outside", {window(area, "Mail", "Inbox")}, {150, 150}, std::nullopt},
        {"just inside the maximum edges", {window(area, "Mail", "Inbox")}, {299.5, 149.5},
         ApplicationInfo{"Mail", "Inbox"}},
        {"an empty window contains nothing", {window({150, 100, 0, 0}, "Mail", "Inbox")}, {150, 100}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the failing case in the output, since every case shares one EXPECT_EQ.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applicationInfoAtPoint(c.windows, c.point), c.expected);
    }
}

TEST(ApplicationInfoAtPoint, TurnsTheMouseLocationIntoTopLeftCoordinates)
{
    const qreal height = platform::ScreenCoordinates::primaryScreenGeometry().height();
    // The 100-point guard keeps height - 40 and 10 apart from the window's 40-point-high band at
    // the top.
    ASSERT_GT(height, 100);
    // A window in the top-left corner of the primary screen.
    auto list = test::FakeWindowList::install({window({0, 0, 100, 40}, "Mail", "Inbox")});
    // The mouse's y grows upwards from the bottom of the primary screen.
    EXPECT_EQ(applicationInfoAtPoint(QPointF(10, height)), (ApplicationInfo{"Mail", "Inbox"}));
    // The y value height - 39.5 becomes 39.5 from the top, still above the bottom edge at 40.
    EXPECT_EQ(applicationInfoAtPoint(QPointF(10, height - 39.5)), (ApplicationInfo{"Mail", "Inbox"}));
    EXPECT_EQ(applicationInfoAtPoint(QPointF(10, height - 40)), std::nullopt); // the window's bottom edge
    // Mouse y 10 is 10 points above the screen's bottom, so it is far below the window.
    EXPECT_EQ(applicationInfoAtPoint(QPointF(10, 10)), std::nullopt);
    // Four lookups mean four list reads, so the window list is fetched anew each time and never
    // cached.
    EXPECT_EQ(list->calls, 4);
}

TEST(MakePromptContext, UserRoleFollowsChatStyleExactly)
{
    test::TestSettings settings;
    // A null pointer means the key is absent. Only the exact lowercase "female" and "male" pass
    // through; any other spelling, and the empty string, gives "unspecified".
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, "unspecified"}, {"female", "female"}, {"male", "male"}, {"Female", "unspecified"},
        {"MALE", "unspecified"},  {"other", "unspecified"}, {"", "unspecified"},
    };
    for (const auto& [stored, role] : cases) {
        SCOPED_TRACE(stored ? stored : "(unset)");
        // Removing the key for the null case keeps the previous iteration's value from leaking in.
        if (stored)
            sharedDefaults().setValue(SettingsKey::chatStyle, QString::fromUtf8(stored));
        else
            sharedDefaults().remove(SettingsKey::chatStyle);
        EXPECT_EQ(makePromptContext(std::nullopt, std::nullopt).userRole, QString::fromUtf8(role));
    }
}

TEST(MakePromptContext, CarriesTheGivenFieldsAndReadsTheLocaleAtEveryCall)
{
    test::TestSettings settings;
    // Only LANG is left set, so it alone decides the locale here.
    test::ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", "de_AT.UTF-8");

    // "de_AT.UTF-8" splits into language "de" and region "AT", and the encoding suffix is dropped.
    const PromptContext capture = makePromptContext(ApplicationInfo{"Mail", "Inbox"}, std::nullopt);
    EXPECT_EQ(capture, (PromptContext{ApplicationInfo{"Mail", "Inbox"}, UserInfo{"de", "AT"}, "unspecified",
                                      std::nullopt}));

    // A regeneration made later sees the locale of its own moment; a bare
    // language has no region.
    qputenv("LANG", "en");
    // Passes an empty, non-null QString as the last field to show it is carried as given, distinct
    // from std::nullopt.
    const PromptContext regeneration = makePromptContext(std::nullopt, QString());
    EXPECT_EQ(regeneration, (PromptContext{std::nullopt, UserInfo{"en", ""}, "unspecified", QString()}));
    // Even with an empty region, the description still names both fields.
    EXPECT_EQ(regeneration.userInfo->description(), "(languageCode: en, regionCode: )");
}
