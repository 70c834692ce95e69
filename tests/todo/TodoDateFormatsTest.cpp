// Runs with TZ=Europe/Berlin.
#include "todo/TodoDateFormats.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace orvantix;

namespace {

QDateTime utc(const char* iso)
{
    QDateTime moment = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    EXPECT_TRUE(moment.isValid()) << iso;
    return moment.toUTC();
}

} // namespace

class TodoDateFormatsTest : public ::testing::Test {
protected:
    void SetUp() override { formats.reset(); }
    void TearDown() override { formats.reset(); }
    TodoDateFormats& formats = TodoDateFormats::shared();
};

TEST_F(TodoDateFormatsTest, EachFormatReadsTheWholeTextInItsZone)
{
    struct Case {
        const char* text;
        const char* expected; // UTC; nullptr: no format reads it
    };
    const Case cases[] = {
        // The Z of formats 1 and 2 is a letter: the time is local.
        {"2024-05-01T10:00:00.000Z", "2024-05-01T08:00:00.000Z"},
        {"2024-05-01T10:00:00.5Z", "2024-05-01T08:00:00.500Z"},
        {"2024-05-01T10:00:00Z", "2024-05-01T08:00:00Z"},
        // Format 3 reads its offset from the text.
        {"2024-05-01T10:00:00+08:00", "2024-05-01T02:00:00Z"},
        {"2024-05-01T10:00:00-05:30", "2024-05-01T15:30:00Z"},
        {"2024-05-01 10:00:00", "2024-05-01T08:00:00Z"},
        {"2024-05-01", "2024-04-30T22:00:00Z"},
        {"2024-05-01 10:00", "2024-05-01T08:00:00Z"},
        {"2024-01-15 10:00", "2024-01-15T09:00:00Z"},
        // 02:30 does not exist on the night clocks go forward: 03:30 summer time.
        {"2024-03-31 02:30", "2024-03-31T01:30:00Z"},
        {"2024-02-29", "2024-02-28T23:00:00Z"},
        // Neither fraction nor zone: no format.
        {"2024-05-01T10:00:00", nullptr},
        {"2024-05-01T10:00", nullptr},
        {"", nullptr},
        {" 2024-05-01", nullptr},
        {"2024-05-01 10:00 ", nullptr},
        {"2024-5-1", nullptr},
        {"2023-02-29", nullptr},
        {"2024-13-01", nullptr},
        {"2024-05-01 24:00", nullptr},
        {"2024-05-01 10:60", nullptr},
        {"2024-05-01T10:00:00+19:00", nullptr},
        {"0000-01-01", nullptr},
        {"99999-01-01", nullptr},
        {"tomorrow 10am", nullptr},
        // A line break is text too, at either end or inside.
        {"2024-05-01\n", nullptr},
        {"2024-05-01 10:00\n", nullptr},
        {"2024-05-01 10:00:00\n", nullptr},
        {"2024-05-01T10:00:00Z\n", nullptr},
        {"2024-05-01T10:00:00.000Z\n", nullptr},
        {"2024-05-01T10:00:00+08:00\n", nullptr},
        {"2024-05-01\r\n", nullptr},
        {"2024-05-01\n\n", nullptr},
        {"\n2024-05-01", nullptr},
        {"2024-05-01\n10:00", nullptr},
        {"\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-05-01", nullptr}, // full-width digits
    };
    for (const Case& c : cases) {
        const std::optional<QDateTime> read = formats.readDate(QString::fromUtf8(c.text));
        if (!c.expected) {
            EXPECT_FALSE(read.has_value()) << c.text << " read as " << read->toString(Qt::ISODateWithMs).toStdString();
            continue;
        }
        ASSERT_TRUE(read.has_value()) << c.text;
        EXPECT_EQ(*read, utc(c.expected)) << c.text << " read as " << read->toString(Qt::ISODateWithMs).toStdString();
    }
}

TEST_F(TodoDateFormatsTest, ARecurrenceEndIsReadInTheZoneEachFormatHolds)
{
    // Fresh formats read a bare date in UTC.
    EXPECT_EQ(formats.readInHeldZones("2024-12-31"), utc("2024-12-31T00:00:00Z"));

    // A start date read by format 2 moves only formats 1 and 2 to local time.
    ASSERT_TRUE(formats.readDate("2024-05-01T10:00:00Z"));
    EXPECT_EQ(formats.readInHeldZones("2024-12-31"), utc("2024-12-31T00:00:00Z"));
    EXPECT_EQ(formats.readInHeldZones("2024-12-31T10:00:00Z"), utc("2024-12-31T09:00:00Z"));
    EXPECT_EQ(formats.readInHeldZones("2024-12-31 10:00:00"), utc("2024-12-31T10:00:00Z"));

    // One that reaches format 6 has moved all six.
    ASSERT_TRUE(formats.readDate("2024-05-01 10:00"));
    EXPECT_EQ(formats.readInHeldZones("2024-12-31"), utc("2024-12-30T23:00:00Z"));
    EXPECT_EQ(formats.readInHeldZones("2024-12-31 10:00:00"), utc("2024-12-31T09:00:00Z"));

    // A text no format reads still moves every format it tried.
    formats.reset();
    EXPECT_FALSE(formats.readDate("not a date"));
    EXPECT_EQ(formats.readInHeldZones("2024-12-31"), utc("2024-12-30T23:00:00Z"));
}

TEST_F(TodoDateFormatsTest, SharedFormatsAreSafeFromSeveralThreads)
{
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (formats.readDate("2024-05-01 10:00") != utc("2024-05-01T08:00:00Z"))
                    ++wrong;
                formats.readInHeldZones("2024-12-31");
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}
