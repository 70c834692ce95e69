#include "todo/LenientJson.h"

#include <gtest/gtest.h>

using namespace orvantix;

namespace {

LenientJson parsed(const char* json)
{
    QString error;
    const std::optional<LenientJson> value = LenientJson::parse(QByteArray(json), &error);
    EXPECT_TRUE(value.has_value()) << error.toStdString();
    return value.value_or(LenientJson());
}

} // namespace

TEST(LenientJson, AccessorsGiveTheirFallbackForEveryOtherKind)
{
    const LenientJson root = parsed(R"({"s": "x", "n": 2, "f": 2.7, "neg": -2.7, "t": true, "fl": false,
        "null": null, "arr": [1], "obj": {"a": 1}, "big": 1e30, "dec": 0.1, "huge": 12345678901234567})");
    struct Case {
        const char* key;
        QString text;
        std::optional<QString> string;
        std::optional<bool> boolean;
        std::optional<qint64> integer;
    };
    const Case cases[] = {
        {"s", "x", QString("x"), {}, {}},
        {"n", "2", {}, {}, 2},
        {"f", "2.7", {}, {}, 2},
        {"neg", "-2.7", {}, {}, -2},
        {"t", "true", {}, true, 1},
        {"fl", "false", {}, false, 0},
        {"dec", "0.1", {}, {}, 0},
        {"big", "1e+30", {}, {}, {}},
        {"huge", "12345678901234567", {}, {}, 12345678901234567},
        {"null", "", {}, {}, {}},
        {"arr", "", {}, {}, {}},
        {"obj", "", {}, {}, {}},
        {"missing", "", {}, {}, {}},
    };
    for (const Case& c : cases) {
        const LenientJson value = root[c.key];
        EXPECT_EQ(value.stringValue(), c.text) << c.key;
        EXPECT_EQ(value.string(), c.string) << c.key;
        EXPECT_EQ(value.boolean(), c.boolean) << c.key;
        EXPECT_EQ(value.integer(), c.integer) << c.key;
    }
}

TEST(LenientJson, SubscriptingAnythingButAnObjectGivesAnEmptyValue)
{
    EXPECT_EQ(parsed(R"({"s": "x"})")["s"]["s"].stringValue(), "");
    EXPECT_EQ(parsed(R"({"o": {"k": "v"}})")["o"]["k"].stringValue(), "v");
    const LenientJson array = parsed(R"([{"title": "inside"}])");
    EXPECT_EQ(array["title"].stringValue(), "");
    EXPECT_FALSE(array["title"].string().has_value());
}

TEST(LenientJson, OnlyAnObjectOrAnArrayParses)
{
    for (const char* text : {"not json", "42", "\"text\"", "true", "", "{\"a\": }", "{} trailing"}) {
        QString error;
        EXPECT_FALSE(LenientJson::parse(QByteArray(text), &error).has_value()) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
    QString error;
    EXPECT_TRUE(LenientJson::parse("{}", &error).has_value());
    EXPECT_TRUE(LenientJson::parse(" [] ", &error).has_value());
}
