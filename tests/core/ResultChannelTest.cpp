// The messages between the tray program and its result process: what one
// side writes the other reads back, anything else is refused, and lines are
// cut however the bytes arrive.
#include "core/ResultChannel.h"

#include <gtest/gtest.h>

using namespace orvantix;
using namespace orvantix::ResultChannel;

namespace {

// Checks that a writer produced exactly one line ending in a line feed, then parses that line
// without its terminator, as the reading side would.
std::optional<Message> parsed(const QByteArray& written)
{
    EXPECT_TRUE(written.endsWith('\n'));
    EXPECT_EQ(written.count('\n'), 1);
    return parse(written.chopped(1));
}

TEST(ResultChannel, WhatOneSideWritesTheOtherReadsBack)
{
    // The file name holds a space, a line feed and quotes, and the rectangle and mouse point have
    // negative and fractional values, so the round trip must escape the text and keep the numbers
    // exact; an unescaped line feed would fail parsed()'s count.
    const CaptureHandover withRegion{QUrl::fromLocalFile(QStringLiteral("/run/user/1000/orvantix/a b\n\"c\".png")),
                                     QRectF(-12, 3, 300.5, 200), ViewCEvent::captureTODO, QPointF(-100.25, 840)};
    CaptureHandover withoutRegion = withRegion;
    // The same capture with no rect must also come back equal, so the rect is optional on both
    // sides.
    withoutRegion.rect.reset();
    withoutRegion.event = ViewCEvent::capturePrompt;
    for (const CaptureHandover& capture : {withRegion, withoutRegion}) {
        const std::optional<Message> message = parsed(captureMessage(capture));
        ASSERT_TRUE(message);
        EXPECT_EQ(message->kind, Kind::capture);
        EXPECT_EQ(readCapture(message->body), capture);
    }

    const ResultActivity activity{7, 2, 1};
    const std::optional<Message> reported = parsed(activityMessage(activity));
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->kind, Kind::activity);
    EXPECT_EQ(readActivity(reported->body), activity);

    // A report body is arbitrary JSON and must come back unchanged.
    const QJsonObject report{{QStringLiteral("httpResponse"), QJsonObject{{QStringLiteral("status"), 503}}}};
    EXPECT_EQ(readReport(parsed(reportMessage(report))->body), report);
    EXPECT_EQ(parsed(prepareMessage())->kind, Kind::prepare);
    EXPECT_EQ(parsed(quitMessage())->kind, Kind::quit);
}

TEST(ResultChannel, LinesThatAreNoMessageOrLackAFieldAreRefused)
{
    // parse refuses empty text, text that is not JSON, a JSON array, an unknown kind and an object
    // without the "kind" key.
    for (const char* line : {"", "not json", "[1, 2]", R"({"kind": "dance"})", R"({"what": "prepare"})"})
        EXPECT_FALSE(parse(line)) << line;

    // Each of these lines parses as a capture message; it is readCapture that refuses them, for
    // one missing or malformed field each. The last has the mouse coordinates as strings.
    const char* const captures[] = {
        R"({"kind":"capture","event":"Capture Summary","mouse":[1,2]})",                          // no file
        R"({"kind":"capture","file":"/a.png","event":"reCaptureSummary","mouse":[1,2]})",          // a regeneration
        R"({"kind":"capture","file":"/a.png","event":"Capture Nothing","mouse":[1,2]})",           // no event
        R"({"kind":"capture","file":"/a.png","event":"Capture Summary"})",                         // no mouse
        R"({"kind":"capture","file":"/a.png","event":"Capture Summary","mouse":[1,2],"rect":[1]})", // half a rect
        R"({"kind":"capture","file":"/a.png","event":"Capture Summary","mouse":["1","2"]})",
    };
    for (const char* line : captures) {
        const std::optional<Message> message = parse(line);
        ASSERT_TRUE(message) << line;
        EXPECT_FALSE(readCapture(message->body)) << line;
    }
    // readActivity needs all three counts as numbers: a missing tasks, a negative windows and a
    // received given as text are each refused.
    for (const char* line : {R"({"kind":"activity","received":1,"windows":0})",
                             R"({"kind":"activity","received":1,"windows":-1,"tasks":0})",
                             R"({"kind":"activity","received":"1","windows":0,"tasks":0})"}) {
        EXPECT_FALSE(readActivity(parse(line)->body)) << line;
    }
}

TEST(ResultChannel, LinesAreCutWhereverTheBytesBreakAndAnOverlongOneIsDroppedWhole)
{
    // The reader keeps an unterminated tail between appends and returns only complete lines,
    // without their line feeds.
    LineReader reader;
    EXPECT_TRUE(reader.append("{\"kind\":").isEmpty());
    EXPECT_EQ(reader.append("\"quit\"}\n{\"kind\":\"prepare\"}\n{\"ki"),
              (QList<QByteArray>{R"({"kind":"quit"})", R"({"kind":"prepare"})"}));
    EXPECT_EQ(reader.append("nd\":\"quit\"}\n"), QList<QByteArray>{R"({"kind":"quit"})"});

    // A line longer than any message goes, with its rest up to the line feed;
    // the next line is read again.
    const QByteArray huge(LineReader::maxLine / 2 + 1, 'x');
    // Each piece is just over half of maxLine, so after the second append more than maxLine bytes
    // wait without a line feed; the reader then drops everything up to the next line feed, which
    // comes only in the third append.
    EXPECT_TRUE(reader.append(huge).isEmpty());
    EXPECT_TRUE(reader.append(huge).isEmpty());
    EXPECT_TRUE(reader.append(huge + "\n{\"kind\":\"quit\"}").isEmpty());
    // The line after the dropped one began in the previous append and is returned once its line
    // feed arrives.
    EXPECT_EQ(reader.append("\n"), QList<QByteArray>{R"({"kind":"quit"})"});
    // One append that holds a whole overlong line and its line feed drops that line and still
    // returns the line after it.
    EXPECT_EQ(reader.append(QByteArray(LineReader::maxLine + 1, 'y') + "\nnext\n"), QList<QByteArray>{"next"});
}

} // namespace
