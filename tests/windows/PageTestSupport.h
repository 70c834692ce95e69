#pragma once

// Shared by the answer page tests: running a script in a page, reading its
// content, and rendering an answer.

#include "support/TaskRunner.h"
#include "windows/ResultView.h"

#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace orvantix::test {

// Runs `script` in `page` and returns its result. The callback holds only
// shared state, so it stays safe if the page goes first.
inline QVariant evaluate(QWebEnginePage& page, const QString& script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    page.runJavaScript(script, [result](const QVariant& value) { *result = value; });
    EXPECT_TRUE(processEventsUntil([&] { return result->has_value(); })) << script.toStdString();
    return result->value_or(QVariant());
}

inline QVariant evaluate(ResultView& view, const QString& script)
{
    return evaluate(*view.webView()->page(), script);
}

inline QString contentText(ResultView& view)
{
    return evaluate(view, QStringLiteral("document.getElementById('content').textContent")).toString();
}

inline QString contentHtml(ResultView& view)
{
    return evaluate(view, QStringLiteral("document.getElementById('content').innerHTML")).toString();
}

inline void waitUntilLoaded(ResultView& view)
{
    ASSERT_TRUE(processEventsUntil([&] { return view.isPageLoaded(); }, std::chrono::seconds(60)));
}

inline void render(ResultView& view, const QString& markdown)
{
    view.setAccumulatedMarkdown(markdown);
    view.renderAccumulatedMarkdown();
}

// Waits until the page's content reads `text`, leaving out white space at
// its ends (the page may be loading its template again meanwhile).
inline bool waitForContentText(ResultView& view, const QString& text,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    return processEventsUntil(
        [&] {
            if (!view.isPageLoaded())
                return false;
            return contentText(view).trimmed() == text;
        },
        timeout);
}

} // namespace orvantix::test
