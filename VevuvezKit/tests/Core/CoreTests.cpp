#include <gtest/gtest.h>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"

using namespace vevuvez;

TEST(Date, ScalesDifferByTheReferenceOffset) {
    Date d = Date::fromSince2001(0);
    EXPECT_DOUBLE_EQ(d.secondsSince1970, 978307200.0);
    EXPECT_DOUBLE_EQ(Date(978307200.5).since2001(), 0.5);
}

TEST(Date, DatabaseValueTruncatesTowardZero) {
    struct Case {
        double in;
        int64_t out;
    };
    for (auto c : {Case{1.9, 1}, Case{-1.9, -1}, Case{0.0, 0}, Case{1700000000.999, 1700000000}}) {
        EXPECT_EQ(Date(c.in).databaseValue(), c.out) << c.in;
    }
}

TEST(Base64, RoundTripsAndRejectsMalformedText) {
    struct Case {
        std::string plain, encoded;
    };
    for (const auto& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                          Case{"foobar", "Zm9vYmFy"}, Case{std::string("\xff\x00\x10", 3), "/wAQ"}}) {
        EXPECT_EQ(base64Encode(std::string_view(c.plain)), c.encoded);
        auto back = base64Decode(c.encoded);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::string(back->begin(), back->end()), c.plain);
    }
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9*", "=Zm9"}) {
        EXPECT_FALSE(base64Decode(bad)) << bad;
    }
}

TEST(JsonReaders, AreStrictAndNameTheMember) {
    Json obj = parseJson(R"({"n": 3, "f": 2.5, "big": 1e30, "s": "x", "nul": null, "b": true, "whole": 4.0})");
    EXPECT_EQ(json::read<int64_t>(obj, "n"), 3);
    EXPECT_EQ(json::read<int64_t>(obj, "whole"), 4);
    EXPECT_THROW(json::read<int64_t>(obj, "f"), DecodingError);
    EXPECT_THROW(json::read<int64_t>(obj, "big"), DecodingError);
    EXPECT_THROW(json::read<int64_t>(obj, "s"), DecodingError);
    EXPECT_FALSE(json::readOptional<std::string>(obj, "nul"));
    EXPECT_FALSE(json::readOptional<std::string>(obj, "absent"));
    try {
        json::read<std::string>(obj, "nul");
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.path(), "nul");
    }
    EXPECT_THROW(parseJson("{"), DecodingError);
}

TEST(Plural, PicksTheFormByCount) {
    struct Case {
        int64_t n;
        const char* out;
    };
    for (auto c : {Case{1, "1 student"}, Case{0, "0 students"}, Case{2, "2 students"}, Case{-1, "-1 students"}}) {
        EXPECT_EQ(VevuvezLocalisation::plural(c.n, "%@ student", "%@ students"), c.out);
    }
}
