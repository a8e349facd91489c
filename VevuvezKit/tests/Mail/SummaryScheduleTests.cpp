// Families stopping and resuming the reading-summary e-mails.

#include <gtest/gtest.h>

#include "../Store/MailFixture.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

namespace {

std::vector<std::string> historyLines(LibraryStore& store, int64_t id) {
    std::vector<std::string> lines;
    for (const auto& entry : store.recordHistory(HistoryKind::student, id)) lines.push_back(entry.summary);
    return lines;
}

}  // namespace

TEST(SummaryOptOuts, StopAndResumeOnceEachWithAHistoryLine) {
    MailLibrary lib;
    int64_t ann = lib.addPupil({.first = "Ann", .last = "Young"});
    int64_t bob = lib.addPupil({.first = "Bob", .last = "Adams"});
    EXPECT_FALSE(lib.store->summaryOptedOut(ann));

    lib.store->setSummaryOptOut(ann, true, lib.at);
    lib.store->setSummaryOptOut(ann, true, lib.at.adding(60));
    EXPECT_TRUE(lib.store->summaryOptedOut(ann));
    EXPECT_FALSE(lib.store->summaryOptedOut(bob));
    EXPECT_EQ(lib.tableRows({"summary_optouts"}),
              "summary_optouts at=" + std::to_string(MailLibrary::now) + " student_id=" + std::to_string(ann) + "\n");
    EXPECT_EQ(historyLines(*lib.store, ann), std::vector<std::string>{"Reading summary emails stopped"});

    lib.store->setSummaryOptOut(bob, false, lib.at);  // never stopped: nothing to resume
    EXPECT_EQ(historyLines(*lib.store, bob), std::vector<std::string>{});

    lib.store->setSummaryOptOut(ann, false, lib.at.adding(120));
    EXPECT_FALSE(lib.store->summaryOptedOut(ann));
    EXPECT_EQ(lib.count("summary_optouts"), 0);
    EXPECT_EQ(historyLines(*lib.store, ann),
              (std::vector<std::string>{"Reading summary emails resumed", "Reading summary emails stopped"}));
}

TEST(SummaryOptOuts, AnUnknownPupilIsRefusedWithNothingWritten) {
    MailLibrary lib;
    EXPECT_EQ(refusedCase([&] { lib.store->setSummaryOptOut(999, true, lib.at); }), "studentNotFound");
    EXPECT_EQ(lib.count("summary_optouts"), 0);
    EXPECT_EQ(lib.count("record_history"), 0);
}

TEST(SummaryOptOuts, AFailedWriteLeavesNoHistoryLine) {
    MailLibrary lib;
    int64_t ann = lib.addPupil({.first = "Ann", .last = "Young"});
    lib.db->query(
        "CREATE TRIGGER full BEFORE INSERT ON summary_optouts BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    EXPECT_THROW(lib.store->setSummaryOptOut(ann, true, lib.at), SQLiteError);
    EXPECT_EQ(lib.count("record_history"), 0);
}
