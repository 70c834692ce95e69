/*
 * Tests NotificationCenter, which maps a notification name to observers that post() calls
 * synchronously, in the order they were added. Each observer may be tied to a context QObject. An
 * observer ends when its context is destroyed, when removeObserver gets the id that addObserver
 * returned, or when removeObservers gets its context.
 */
#include "core/NotificationCenter.h"

#include <gtest/gtest.h>

#include <memory>

using namespace orvantix;

TEST(NotificationCenter, DeliversSynchronouslyToObserversOfTheNameInOrder)
{
    NotificationCenter center;
    QStringList calls;
    center.addObserver("A", nullptr, [&](const Notification& n) { calls << "first " + n.name; });
    center.addObserver("B", nullptr, [&](const Notification&) { calls << "other"; });
    center.addObserver("A", nullptr, [&](const Notification& n) {
        // userInfo is optional: a post without a map leaves it empty, so this observer writes
        // "none".
        calls << QStringLiteral("second %1").arg(n.userInfo ? n.userInfo->value("k").toString() : "none");
    });

    center.post("A");
    EXPECT_EQ(calls, (QStringList{"first A", "second none"}));
    calls.clear();
    center.post("A", QVariantMap{{"k", "v"}});
    EXPECT_EQ(calls, (QStringList{"first A", "second v"}));
    calls.clear();
    // Names match with their exact case: a post of "a" reaches no observer of "A".
    center.post("a");
    EXPECT_TRUE(calls.isEmpty());
}

TEST(NotificationCenter, ObserversEndWithTheirContextOrWhenRemoved)
{
    NotificationCenter center;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    center.addObserver("A", context.get(), [&](const Notification&) { ++calls; });
    const auto id = center.addObserver("A", nullptr, [&](const Notification&) { calls += 10; });

    center.post("A");
    EXPECT_EQ(calls, 11);
    // Destroying the context drops its observer, so the next post adds only the 10 from the other
    // one, taking calls from 11 to 21.
    context.reset();
    center.post("A");
    EXPECT_EQ(calls, 21);
    center.removeObserver(id);
    center.post("A");
    EXPECT_EQ(calls, 21);
    EXPECT_EQ(center.observerCount("A"), 0);
}

TEST(NotificationCenter, AnObserverMayRemoveObserversWhileHandlingAPost)
{
    NotificationCenter center;
    QObject context;
    int later = 0;
    // The first observer removes both observers of its context while the post runs; the second
    // then never runs, so later stays 0.
    center.addObserver("A", &context, [&](const Notification&) { center.removeObservers(&context); });
    center.addObserver("A", &context, [&](const Notification&) { ++later; });
    center.post("A");
    EXPECT_EQ(later, 0);
    EXPECT_EQ(center.observerCount("A"), 0);
}
