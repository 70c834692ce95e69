/*
 * Feeds server-sent-event streams to the reader in blocks and checks the events it hands back. A
 * reader keeps what it has not yet finished between calls to feed. Each test therefore uses one
 * reader for a whole stream and compares the data of the events in order.
 */
#include "ai/ServerSentEventReader.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace orvantix;

namespace {

// The data of every event, read from the stream cut into the given blocks.
QList<QByteArray> readBlocks(const QList<QByteArray>& blocks)
{
    // One reader serves all the blocks, since a line or an event may span several of them.
    ServerSentEventReader reader;
    QList<QByteArray> data;
    for (const QByteArray& block : blocks) {
        // feed returns only the events that this block completes; the unchanged totals across
        // every split show that no event is returned twice.
        for (const ServerSentEvent& event : reader.feed(block))
            data << event.data;
    }
    return data;
}

// A stream with multi-byte characters (two, three and four bytes), a comment,
// "data:" inside a JSON text, CRLF and bare CR line ends.
const QByteArray stream = QByteArrayLiteral(": keep-alive\n\n"
                                            "data: {\"content\":\"Gr\xC3\xBC\xC3\x9F\xC3\xA9\"}\n\n"
                                            "data: {\"content\":\"\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x91\x8B\"}\r\n\r\n"
                                            "data: {\"content\":\"see data: here\"}\r\r"
                                            "data: [DONE]\n\n");
// The comment block yields no event, so four data values remain, the last being the plain text
// [DONE].
const QList<QByteArray> expected = {
    QByteArrayLiteral("{\"content\":\"Gr\xC3\xBC\xC3\x9F\xC3\xA9\"}"),
    QByteArrayLiteral("{\"content\":\"\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x91\x8B\"}"),
    QByteArrayLiteral("{\"content\":\"see data: here\"}"),
    QByteArrayLiteral("[DONE]"),
};

} // namespace

TEST(ServerSentEventReader, WholeStreamInOneBlock)
{
    EXPECT_EQ(readBlocks({stream}), expected);
}

TEST(ServerSentEventReader, SameEventsWhereverTheStreamIsCut)
{
    // Tries every cut point from 0 to the full size. This covers an empty first block, an empty
    // last block, cuts inside multi-byte characters and cuts between a CR and its LF.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut)
        EXPECT_EQ(readBlocks({stream.first(cut), stream.sliced(cut)}), expected) << "cut at " << cut;
    // Two cuts, sampled in steps of 7 and 5 to keep the loops short. second may equal first, which
    // gives an empty middle block.
    for (qsizetype first = 1; first < stream.size(); first += 7) {
        for (qsizetype second = first; second <= stream.size(); second += 5) {
            EXPECT_EQ(readBlocks({stream.first(first), stream.sliced(first, second - first), stream.sliced(second)}),
                      expected)
                << "cuts at " << first << " and " << second;
        }
    }
}

TEST(ServerSentEventReader, OneByteAtATime)
{
    QList<QByteArray> bytes;
    // Each byte goes in alone, so every line, field name and character arrives in pieces.
    for (char byte : stream)
        bytes << QByteArray(1, byte);
    EXPECT_EQ(readBlocks(bytes), expected);
}

TEST(ServerSentEventReader, FieldsOfTheFormat)
{
    ServerSentEventReader reader;
    // Three bytes come before the first field; the expected type "update" below shows they are not
    // read as part of the field name.
    const QList<ServerSentEvent> events = reader.feed("\xEF\xBB\xBF"
                                                      "event: update\n"
                                                      "id: 7\n"
                                                      "data: first line\n"
                                                      "data:second line\n"
                                                      "retry: 1000\n"
                                                      "unknown: ignored\n"
                                                      "\n"
                                                      "data\n"
                                                      "\n"
                                                      "event: lonely\n"
                                                      "\n"
                                                      "data:  two blanks\n"
                                                      "\n");
    // Three events: the retry and unknown fields are ignored, and the "event: lonely" block has no
    // data, so it is dropped.
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].type, "update");
    EXPECT_EQ(events[0].id, "7");
    // Data lines are joined with a line break, and a colon with no blank after it still gives its
    // value.
    EXPECT_EQ(events[0].data, "first line\nsecond line");
    // A "data" line without a colon carries an empty value; the event still counts.
    EXPECT_EQ(events[1].data, "");
    EXPECT_EQ(events[1].type, "");
    // The id set in the first event carries over to later events, unlike the type.
    EXPECT_EQ(events[1].id, "7");
    // An event without data is not delivered and its type does not carry over.
    EXPECT_EQ(events[2].type, "");
    // Only one leading blank after the colon is removed.
    EXPECT_EQ(events[2].data, " two blanks");
}

TEST(ServerSentEventReader, AnEventStillOpenIsNotDelivered)
{
    ServerSentEventReader reader;
    // Neither a partial line nor a finished data line ends an event; only the blank line that
    // follows does.
    EXPECT_TRUE(reader.feed("data: {\"cut\": tr").isEmpty());
    EXPECT_TRUE(reader.feed("ue}\n").isEmpty());
    EXPECT_EQ(reader.feed("\n").size(), 1);
}

TEST(ServerSentEventReader, KnowsWhetherTheStreamStopsInsideAnEvent)
{
    struct Case {
        const char* stream;
        bool inside;
    };
    // Inside means there are bytes after the last blank line other than complete comment lines.
    // That covers a partial line, even a partial comment, and a finished data line still waiting
    // for its blank line.
    const Case cases[] = {
        {"", false},
        {"data: a\n\n", false},
        {"data: a\r\n\r\n", false},
        {": keep-alive\n", false},
        {"data: a\n\ndata: {\"cho", true},
        {"data: a\n\ndata: b\n", true},
        {"data: a\ndata: b\r", true},
        {"data: a\n\n: keep-al", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        ServerSentEventReader reader;
        reader.feed(c.stream);
        EXPECT_EQ(reader.isInsideEvent(), c.inside);
    }
}
