/*
 * Checks how student IDs are written out and how the next one is proposed. The first test works on
 * a bare LibrarySettings. The second gives each case its own Library, puts settings in through the
 * store and students in through the second connection, then asks the store for a proposal. The
 * last asks again with a student who has left, and then over a canned backend, where the request
 * body is what matters.
 */
#include <gtest/gtest.h>

#include "../Support/CannedBackend.hpp"
#include "StaffFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

TEST(StudentIDs, FormatWithTheSettingsItIsCalledOn) {
    struct Case {
        std::string prefix;
        int64_t digits;
        int64_t number;
        std::string expected;
    };
    // The prefix loses its outer white space, -3 is written as 0, more than 12 digits pad to 12,
    // and fewer than 1 add no zeros. The digit count is a minimum width: 12345 with 4 digits stays
    // whole as S12345.
    const Case cases[] = {
        {"S", 4, 1, "S0001"},
        {"S", 4, 12345, "S12345"},
        {"S", 4, -3, "S0000"},
        {" Y7 \n", 3, 5, "Y7005"},
        {"", 2, 7, "07"},
        {"S", 0, 1, "S1"},
        {"S", -2, 1, "S1"},
        {"S", 20, 1, "S000000000001"},
        {"S", 12, 1234567890123, "S1234567890123"},
    };
    for (const auto& c : cases) {
        LibrarySettings s;
        s.studentIDPrefix = c.prefix;
        s.studentIDDigits = c.digits;
        EXPECT_EQ(s.formatStudentID(c.number), c.expected) << c.prefix << "/" << c.digits << "/" << c.number;
    }
}

TEST(StudentIDs, NextProposals) {
    struct Case {
        const char* name;
        std::vector<std::string> students;
        std::set<std::string> avoiding;
        std::string prefix = "S";
        int64_t digits = 4;
        int64_t start = 1;
        std::string expected;
    };
    // The proposal is the highest matching number plus one, or the start if that is larger, moved
    // on past the IDs to avoid. S0005 with a start of 100 weighs 6 against 100 and gives S0100;
    // S0012 with S0013 avoided gives S0014.
    const Case cases[] = {
        {"no students", {}, {}, "S", 4, 1, "S0001"},
        {"the highest, ignoring case", {"S0007", "s0012"}, {}, "S", 4, 1, "S0013"},
        {"a short number is padded", {"S12"}, {}, "S", 4, 1, "S0013"},
        {"gaps are not filled", {"S0001", "S0005"}, {}, "S", 4, 1, "S0006"},
        {"IDs that are not the pattern",
         {"S12a", "S-12", "S 12", "S1234567890123456", "T0099", "0042", "S"},
         {},
         "S",
         4,
         1,
         "S0001"},
        {"fifteen digits still count", {"S000000000000041"}, {}, "S", 4, 1, "S0042"},
        {"the start is a floor", {"S0005"}, {}, "S", 4, 100, "S0100"},
        {"a start of 0 counts as 1", {}, {}, "S", 4, 0, "S0001"},
        {"a negative start counts as 1", {}, {}, "S", 4, -5, "S0001"},
        {"twenty digits are twelve", {}, {}, "S", 20, 1, "S000000000001"},
        {"no digits, no zeros", {}, {}, "S", 0, 1, "S1"},
        {"an empty prefix counts every number", {"12", "S0040", "x9"}, {}, "", 4, 1, "0013"},
        {"IDs to avoid", {"S0012"}, {"S0013"}, "S", 4, 1, "S0014"},
        {"avoided IDs ignore case", {"S0012"}, {"s0013", "s0013 "}, "S", 4, 1, "S0014"},
        {"a prefix with spaces", {"Y0003"}, {}, "  Y\t", 4, 1, "Y0004"},
        {"a prefix of letters in another case", {"abc0009"}, {}, "ABC", 4, 1, "ABC0010"},
        {"fewer digits than the highest has", {"S5", "S0006"}, {}, "S", 1, 1, "S7"},
    };
    for (const auto& c : cases) {
        Library lib;
        lib.store->updateSettings([&](LibrarySettings& s) { s.studentIDPrefix = c.prefix; });
        // As the rows: numbers out of their ranges are what an older file may hold.
        lib.store->setSetting("studentIDDigits", std::to_string(c.digits));
        lib.store->setSetting("studentIDStart", std::to_string(c.start));
        for (const auto& id : c.students)
            lib.peek.query("INSERT INTO students(admission_number, first_name, added_at) VALUES(?, 'A', 0)", {id});
        EXPECT_EQ(lib.store->nextStudentID(c.avoiding), c.expected) << c.name;
    }
}

TEST(StudentIDs, StudentsWhoLeftCountAndTheRemoteRoadSendsTheSet) {
    Library lib;
    lib.peek.query("INSERT INTO students(admission_number, first_name, added_at, left_at) VALUES('S0030', 'A', 0, 5)");
    EXPECT_EQ(lib.store->nextStudentID(), "S0031");

    auto backend = std::make_shared<CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    backend->reply("asset", nullptr);
    LibraryStore remote(backend);
    backend->reply("nextStudentID", "S0100");
    // Drops the calls made while the remote store was set up, so the count below covers one
    // request.
    backend->calls.clear();
    EXPECT_EQ(remote.nextStudentID({"S0002", "S0001"}), "S0100");
    ASSERT_EQ(backend->calls.size(), 1u);
    // The IDs go out sorted, although S0002 was given first.
    EXPECT_EQ(backend->calls[0].body, Json::parse(R"({"avoiding":["S0001","S0002"]})"));
}
