/*
 * Checks the table of calls behind LibraryAPI: which names exist, who may use them, which count as
 * changes, and how their arguments, defaults and clocks behave. The first tests compare the whole
 * table with a list written out by hand, so adding, removing or reclassifying a call means editing
 * that list too. The others send JSON straight to the dispatcher through the APILibrary fixture,
 * as its librarian unless told otherwise, and then look at the reply or directly at the store and
 * its database. The fixture keeps the latest reply, so its status and changed flag must be checked
 * before the next call is sent.
 */
#include <gtest/gtest.h>

#include <set>

#include "APIFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"

using namespace vevuvez;
using vevuvez::testing::APILibrary;

namespace {

constexpr int64_t hour = 3600;

struct Row {
    const char* name;
    bool administrator;  // needs an administrator while logins are on
    // Independent of the permission: challengeAccount needs an administrator yet changes nothing,
    // while checkOut changes the library and needs none.
    bool changes;
};

// Every row whose operation the store has.
const Row rows[] = {
    {"undoList", false, false},
    {"undo", false, true},
    {"books", false, false},
    {"book", false, false},
    {"bookScanned", false, false},
    {"bookByBarcode", false, false},
    {"bookByISBN", false, false},
    {"listings", false, false},
    {"copies", false, false},
    {"bookCover", false, false},
    {"availability", false, false},
    {"customFields", false, false},
    {"saveCustomField", true, true},
    {"deleteCustomField", true, true},
    {"activeLoan", false, false},
    {"activeLoans", false, false},
    {"loanHistory", false, false},
    {"recentReturns", false, false},
    {"history", false, false},
    {"checkOut", false, true},
    {"checkIn", false, true},
    {"renew", false, true},
    {"reservations", false, false},
    {"readyReservation", false, false},
    {"reserve", false, true},
    {"cancelReservation", false, true},
    {"expireReservations", false, true},
    {"outstandingFines", false, false},
    {"fineBalance", false, false},
    {"fineForLoan", false, false},
    {"students", false, false},
    {"student", false, false},
    {"nextStudentID", false, false},
    {"studentScanned", false, false},
    {"staffMembers", false, false},
    {"addStaff", true, true},
    {"setStaffPassword", true, true},
    {"setStaffRole", true, true},
    {"setStaffDisabled", true, true},
    {"recentActivity", false, false},
    {"logActivity", false, false},
    {"settings", false, false},
    {"setSettings", true, true},
    {"asset", false, false},
    {"setAsset", true, true},
    {"saveBook", false, true},
    {"deleteBook", true, true},
    {"copyCounts", false, false},
    {"addCopies", false, true},
    {"setBookCover", false, true},
    {"recordHistory", false, false},
    {"makeCopies", false, true},
    {"saveStudent", false, true},
    {"deleteStudent", true, true},
    {"settledFines", false, false},
    {"settleFine", false, true},
    {"settleAllFines", false, true},
    {"checkOutMany", false, true},
    {"checkInMany", false, true},
    {"replayOffline", false, true},
    {"offlineCopy", false, false},
    {"requestBook", false, true},
    {"bookRequests", false, false},
    {"studentBookRequests", false, false},
    {"setRequestState", false, true},
    {"deleteBookRequest", false, true},
    {"findDuplicates", false, false},
    {"possibleStudentDuplicates", false, false},
    {"possibleBookDuplicates", false, false},
    {"mergeStudents", true, true},
    {"bulkFields", false, false},
    {"bulkPreview", false, false},
    {"bulkApply", false, true},
    {"stocktakes", false, false},
    {"stocktake", false, false},
    {"startStocktake", false, true},
    {"scanForStocktake", false, true},
    {"finishStocktake", false, true},
    {"deleteStocktake", true, true},
    {"stocktakeResult", false, false},
    {"studentPhoto", false, false},
    {"setStudentPhoto", false, true},
    {"importStudentPhotos", true, true},
    {"labelBooks", false, false},
    {"cardGroupOptions", false, false},
    {"cardStudents", false, false},
    {"report", false, false},
    {"receipt", false, false},
    {"customReports", false, false},
    {"customReport", false, false},
    {"customReportPage", false, false},
    {"saveCustomReport", false, true},
    {"deleteCustomReport", false, true},
    {"returnShelvedBooks", false, true},
    {"rateBook", false, true},
    {"ratingTallies", false, false},
    {"studentRatings", false, false},
    {"readingJourney", false, false},
    {"readingGoals", false, false},
    {"saveReadingGoal", true, true},
    {"deleteReadingGoal", true, true},
    {"familyShelf", false, false},
    {"suggestions", false, false},
    {"suggestionInsight", false, false},
    {"booksFiltered", false, false},
    {"readingLevels", false, false},
    {"readingSummaries", false, false},
    {"summaryOptedOut", false, false},
    {"setSummaryOptOut", false, true},
    {"readingSummary", false, false},
    {"readingSummaryCounts", false, false},

    {"queueFamilyLinkEmails", true, true},  // without studentIDs: every family (one pupil needs no administrator)
    {"familyToken", false, true},
    {"resetFamilyLinks", true, true},
    {"classContacts", false, false},
    {"setClassContact", true, true},
    {"deleteClassContact", true, true},
    {"pendingReminders", false, false},
    {"reminderHistory", false, false},
    {"recordReminder", false, true},
    {"markLeft", false, true},
    {"restoreStudent", false, true},
    {"returnAllBooks", true, true},
    {"suggestRollover", false, false},
    {"previewRollover", false, false},
    {"applyRollover", true, true},
    {"backups", false, false},
    {"backUp", true, true},
    {"goOnWithoutRestoring", true, true},
    {"bookOfTheWeek", false, false},
    {"chosenBookOfTheWeek", false, false},
    {"chooseBookOfTheWeek", false, true},
    {"readingLists", false, false},
    {"saveReadingList", false, true},
    {"addToReadingList", false, true},
    {"deleteReadingList", false, true},
    {"news", false, false},
    {"saveNews", false, true},
    {"deleteNews", false, true},
    {"leaderboard", false, false},
    {"leaderboardSections", false, false},
    {"leaderboardForms", false, false},
    {"listingsForTitles", false, false},
    {"autoListOptions", false, false},
    {"homeFeed", false, false},
    {"challengeAccount", true, false},
    {"saveChallengeAccount", true, true},
    {"joinedChallenges", false, false},
    {"setChallengeJoined", true, true},
    {"challengeTotals", false, false},
};

}  // namespace

TEST(CallTable, EveryRowWithItsPermissionAndChangeFlag) {
    std::set<std::string> expected;
    for (const auto& row : rows) expected.insert(row.name);
    auto names = LibraryAPI::callNames();
    // Compared as whole sets, so the test fails for a call missing from the list above as well as
    // for a listed call that is gone.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);

    APILibrary library;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(LibraryAPI::hasCall(row.name));
        EXPECT_EQ(LibraryAPI::callMutates(row.name), row.changes);
        // The empty arguments are too few for many calls, which then fail in another way; just a
        // 403 matters here. This relies on the permission being checked before the arguments are
        // read: setStaffRole must answer 403 to a librarian, not complain about what is missing.
        library.send(row.name, "{}", library.librarian);
        EXPECT_EQ(library.reply.status == 403, row.administrator) << library.reply.body;
    }
    // Names are matched with their case: "checkOut" is a call and "CheckOut" is not. An unknown
    // name counts as changing nothing.
    EXPECT_FALSE(LibraryAPI::hasCall("CheckOut"));
    EXPECT_FALSE(LibraryAPI::callMutates("nothing"));
}

// Rows are made only from descriptors, and every descriptor makes a row; a library on this
// computer leaves out the calls only a server answers.
TEST(CallTable, EveryRowIsADescribedCallAndEveryDescribedCallARowButTheServersOwn) {
    const auto& table = LibraryAPI::standardTable();
    auto declared = table.declaredNames();
    auto served = LibraryAPI::callNames();
    EXPECT_EQ(table.names(), served);
    // Starts with every described name and loses the served ones, so what is left is described but
    // not served here.
    std::set<std::string> unserved(declared.begin(), declared.end());
    // Erasing returns 0 for a name that was never described, and also for one served twice, since
    // the first pass already removed it.
    for (const auto& name : served) EXPECT_EQ(unserved.erase(name), 1u) << name << " is served but never described";
    EXPECT_EQ(unserved, (std::set<std::string>{"emailReadingSummaries", "mailPasswordSet", "sendReminders",
                                               "sendTestEmail", "setMailPassword"}));

    APILibrary library;
    for (const auto& name : unserved) {
        // Sent as the administrator, so that the 404 can't be mistaken for a missing permission.
        library.send(name, "{}", library.admin);
        EXPECT_EQ(library.reply.status, 404) << name;
    }
}

TEST(CallTable, ListsWithTheirDefaults) {
    APILibrary library;
    // The last argument marks Ben as having left, which hides him from the plain list of students
    // and shows him with includeLeft.
    library.addStudent("S2", "Ben", "Left", APILibrary::now);
    EXPECT_EQ(library.result("books").size(), 2u);
    // A limit of 0 means no rows, not unlimited ones, while a null limit on the next line falls
    // back to the default.
    EXPECT_EQ(library.result("books", {{"limit", 0}}), Json::array());
    EXPECT_EQ(library.result("books", {{"search", "owl"}, {"limit", nullptr}}).size(), 1u);
    EXPECT_EQ(library.result("students").size(), 1u);
    EXPECT_EQ(library.result("students", {{"includeLeft", true}}).size(), 2u);
    EXPECT_EQ(library.result("bookScanned", {{"code", "B2"}})["id"], library.foxWood);
    EXPECT_EQ(library.result("listings", {{"onShelfOnly", true}}).size(), 2u);

    // The same number twice is avoided once.
    Json twice = library.result("nextStudentID", {{"avoiding", {"S5", "S5"}}});
    EXPECT_EQ(twice, library.result("nextStudentID", {{"avoiding", {"S5"}}}));
    // The next number follows the avoided S5 and is padded to four digits.
    EXPECT_EQ(twice, "S0006");
}

TEST(CallTable, ALoanIsNeverDatedAfterTheServersClock) {
    APILibrary library;
    // Taken before the call, so that the loan's time must lie between this moment and the one read
    // after it.
    Date before = Date::now();
    // A clock an hour ahead is settled to the server's: the lend is never lost.
    Json ahead = library.result(
        "checkOut",
        {{"bookID", library.owlHill}, {"studentID", library.ada}, {"at", json::fromDate(before.adding(hour))}});
    Date lent = Date::fromSince2001(ahead["loanedAt"].get<double>());
    // The earlier moment goes through the same conversion as a stored time. Without that, a
    // fraction of a second lost on the way into the database could make the loan look older than
    // the call.
    EXPECT_GE(lent, Date::fromDatabase(before.databaseValue()));
    EXPECT_LE(lent, Date::now());

    // Cut to whole seconds so that it comes back exactly equal. A time in the past is kept as
    // sent; only one ahead of the server is moved.
    Date past = Date::fromDatabase(int64_t(before.secondsSince1970) - hour);
    // Ada already has the first book out, so the limit is overridden to keep the loan rules out of
    // a test about dates.
    Json earlier = library.result("checkOut", {{"bookID", library.foxWood},
                                               {"studentID", library.ada},
                                               {"at", json::fromDate(past)},
                                               {"overrideLimit", true}});
    EXPECT_EQ(Date::fromSince2001(earlier["loanedAt"].get<double>()), past);
}

TEST(CallTable, AReturnChargesUnlessToldNotToAndNeverPrecedesItsLoan) {
    struct Case {
        const char* what;
        Json args;  // besides "bookID"
        bool charged;
    };
    // Leaving chargeFines out and sending it as null must mean the same thing, so only an explicit
    // false spares the pupil the fine.
    const Case cases[] = {
        {"only the book", Json::object(), true},
        {"chargeFines null", {{"chargeFines", nullptr}}, true},
        {"chargeFines false", {{"chargeFines", false}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        APILibrary library;
        library.store->updateSettings([](LibrarySettings& s) {
            s.finesEnabled = true;
            s.finePerDay = 20;
        });
        // The return is stamped with the real clock, so the loan is placed relative to it, and not
        // to the fixture's fixed time: lent 20 days ago and due 5 days ago, which makes it overdue
        // whenever the test runs.
        int64_t now = int64_t(Date::now().secondsSince1970);
        int64_t loan =
            library.lend(library.owlHill, library.ada, now - 20 * APILibrary::day, now - 5 * APILibrary::day);
        Json args = c.args;
        // Added to a copy, since the cases are constant and the book's id is known only once this
        // library exists.
        args["bookID"] = library.owlHill;
        library.result("checkIn", args);
        EXPECT_EQ(library.store->fineForLoan(loan).has_value(), c.charged);
    }

    APILibrary library;
    const int64_t now = int64_t(Date::now().secondsSince1970);
    // Lent 600 seconds ago, while the return below claims to be an hour old, 3000 seconds before
    // the loan began. It is moved up to the moment of the loan, so the expected time is now - 600.
    library.lend(library.owlHill, library.ada, now - 600, now + 14 * APILibrary::day);
    Json returned = library.result(
        "checkIn", {{"bookID", library.owlHill}, {"at", json::fromDate(Date::fromDatabase(now - hour))}});
    EXPECT_EQ(Date::fromSince2001(returned["loan"]["returnedAt"].get<double>()), Date::fromDatabase(now - 600));
}

TEST(CallTable, LoggedActivityIsTheCallersAndChangesNothing) {
    APILibrary library;
    library.result("logActivity", {{"action", "Printed labels"}});
    // The call writes a log line but is not marked as a change, so it must not be reported as one
    // either.
    EXPECT_FALSE(library.reply.changed);
    auto entries = library.store->recentActivity(1);
    ASSERT_EQ(entries.size(), 1u);
    // The name comes from the staff member making the call; nothing in the arguments says who it
    // was.
    EXPECT_EQ(entries[0].who, "Desk Librarian");
    EXPECT_EQ(entries[0].action, "Printed labels");
    EXPECT_EQ(entries[0].detail, "");
    EXPECT_EQ(library.result("recentActivity")[0]["action"], "Printed labels");

    // Not what the server records of sign-ins, nor lines of its own.
    for (const char* forged : {"Signed in (app)", " Sign-in locked after wrong passwords",
                               "Reset the password with the recovery code", "Printed\nSigned in (app)"}) {
        library.send("logActivity", Json{{"action", forged}}.dump(), library.librarian);
        // The refusal has to hold for disguised lines as well: one starts with a space and another
        // hides a second line behind a line break.
        EXPECT_EQ(library.reply.status, 400) << forged;
    }
    // Still the single entry from the start of the test, so the refused lines left nothing behind.
    EXPECT_EQ(library.store->recentActivity(-1).size(), 1u);
}

TEST(CallTable, AssetsButNeverTheLibrarysSecrets) {
    APILibrary library;
    // An asset that was never set reads as null and is no error.
    EXPECT_EQ(library.result("asset", {{"key", "familyLinkQueue"}}), nullptr);
    library.result("setAsset", {{"key", "familyLinkQueue"}, {"data", "W10="}}, library.admin);
    EXPECT_EQ(library.result("asset", {{"key", "familyLinkQueue"}}), "W10=");
    // Leaving out the data removes the asset, which is why the two secrets below are tried in this
    // form too.
    library.result("setAsset", {{"key", "familyLinkQueue"}}, library.admin);
    EXPECT_EQ(library.store->asset("familyLinkQueue"), std::nullopt);

    // Both are written through the store itself, because the call under test refuses these keys.
    library.store->setAsset("familySecret", Bytes(32, 7));
    library.store->setAsset("challengeAccount", Bytes{'{', '}'});
    for (const char* secret : {"familySecret", "challengeAccount"}) {
        SCOPED_TRACE(secret);
        // Sent as the administrator: these keys are closed to every role, not just to librarians.
        library.send("asset", Json{{"key", secret}}.dump(), library.admin);
        EXPECT_EQ(library.reply.status, 403);
        EXPECT_EQ(library.reply.body.find("Bw"), std::string::npos);  // no byte of the key
        library.send("setAsset", Json{{"key", secret}, {"data", "AAAA"}}.dump(), library.admin);
        EXPECT_EQ(library.reply.status, 403);
        library.send("setAsset", Json{{"key", secret}}.dump(), library.admin);
        EXPECT_EQ(library.reply.status, 403);
        EXPECT_FALSE(library.reply.changed);
    }
    // The refused writes and removals must also have left the stored bytes as they were, which a
    // status alone would not show.
    EXPECT_EQ(library.store->asset("familySecret"), Bytes(32, 7));
    EXPECT_EQ(library.store->asset("challengeAccount"), (Bytes{'{', '}'}));
}

TEST(CallTable, SettingsTravelWhole) {
    APILibrary library;
    // The settings are read, changed in one place and sent back whole, as a client does, so every
    // field has to survive the trip through JSON.
    LibrarySettings settings = LibrarySettings::fromJson(library.result("settings"));
    EXPECT_EQ(settings, library.store->settings());
    settings.loanDays = 21;
    library.result("setSettings", {{"settings", settings.toJson()}}, library.admin);
    EXPECT_EQ(library.store->settings().loanDays, 21);

    // A partial object is refused and not merged into the stored settings: loanDays stays at 21
    // and does not become 7.
    library.send("setSettings", R"({"settings": {"loanDays": 7}})", library.admin);
    EXPECT_EQ(library.reply.status, 400);
    EXPECT_EQ(library.store->settings().loanDays, 21);
}

TEST(CallTable, ARatingIsOneToThreeAndStampedWithTheServersClock) {
    APILibrary library;
    // Just below the range, just above it, and a word in place of a number. The exact status is
    // left open, but none may succeed or report a change.
    for (const Json& rating : {Json(0), Json(4), Json("loved")}) {
        library.send("rateBook",
                     Json{{"studentID", library.ada}, {"bookID", library.owlHill}, {"rating", rating}}.dump(),
                     library.librarian);
        EXPECT_NE(library.reply.status, 200) << rating;
        EXPECT_FALSE(library.reply.changed);
    }
    EXPECT_EQ(library.count("book_ratings"), 0);

    // Whole seconds, like the stored column, so that a rating made within the same second does not
    // seem to come before the call.
    int64_t before = int64_t(Date::now().secondsSince1970);
    EXPECT_EQ(library.result("rateBook", {{"studentID", library.ada}, {"bookID", library.owlHill}, {"rating", 3}}),
              Json::object());
    EXPECT_TRUE(library.reply.changed);
    int64_t ratedAt = library.db->query("SELECT rated_at FROM book_ratings")[0].int_("rated_at");
    EXPECT_GE(ratedAt, before);
    EXPECT_LE(ratedAt, int64_t(Date::now().secondsSince1970));

    // Tallies and a pupil's ratings are keyed by the book's title key, not by its id. The 3 given
    // above is counted under "loved".
    std::string key = library.store->book(library.owlHill)->titleKey();
    EXPECT_EQ(library.result("ratingTallies"), (Json{{key, {{"loved", 1}, {"okay", 0}, {"notForMe", 0}}}}));
    EXPECT_EQ(library.result("studentRatings", {{"studentID", library.ada}}), (Json{{key, 3}}));
    library.send("studentRatings", "{}", library.librarian);
    EXPECT_EQ(library.reply.status, 400);
}

TEST(CallTable, ReadingCallsTakeTheServersClockAndTheirDefaults) {
    APILibrary library;
    Date today = Date::now();
    // This goal began 60 days ago and ended 20 days ago, so it appears only when ended goals are
    // asked for.
    library.result("saveReadingGoal",
                   {{"goal", ReadingGoal{.name = "Autumn",
                                         .target = 5,
                                         .startsAt = today.adding(-60 * APILibrary::day),
                                         .endsAt = today.adding(-20 * APILibrary::day)}
                                 .toJson()}},
                   library.admin);
    EXPECT_EQ(library.result("readingGoals"), Json::array());
    EXPECT_EQ(library.result("readingGoals", {{"includeEnded", true}}).size(), 1u);

    // Ada reads at 8, and every book but the two of the fixture suits her age.
    library.db->query("UPDATE students SET reading_age = 8 WHERE id = ?", {library.ada});
    // Eight books for ages 7 to 9 are more than the default number of suggestions, so the 6 picks
    // below show that default at work.
    for (int i = 0; i < 8; ++i)
        library.addBook(
            Book{.barcode = "C" + std::to_string(i), .title = "Aged " + std::to_string(i), .ageFrom = 7, .ageTo = 9});
    Json picks = library.result("suggestions", {{"studentID", library.ada}});
    ASSERT_EQ(picks.size(), 6u);
    // Plain suggestions leave their details empty; the reasons behind a pick come only with
    // suggestionInsight.
    EXPECT_EQ(picks[0]["details"], Json::array());
    Json insight = library.result("suggestionInsight", {{"studentID", library.ada}, {"limit", 2}});
    EXPECT_EQ(insight["picks"].size(), 2u);
    EXPECT_EQ(insight["picks"][0]["details"], Json::array({"+2.0  Suits their age"}));
    // Two books from the fixture and the eight added here make 10. At age 8 all of them pass,
    // since a book without an age range is not filtered out; at age 12 the eight drop out and the
    // fixture's two remain.
    EXPECT_EQ(library.result("booksFiltered").size(), 10u);
    EXPECT_EQ(library.result("booksFiltered", {{"age", 8}, {"readingLevel", nullptr}}).size(), 10u);
    EXPECT_EQ(library.result("booksFiltered", {{"age", 12}}).size(), 2u);
    // An unknown pupil gives null here, with success, and not a failure.
    EXPECT_EQ(library.result("familyShelf", {{"studentID", 9999}}), Json());
    EXPECT_EQ(library.result("readingJourney", {{"studentID", library.ada}})["booksRead"], 0);
}

TEST(CallTable, AFamilyTokenLastsOneTo400DaysAndA365ByDefault) {
    struct Case {
        Json days;  // absent when null
        int64_t lasts;
    };
    // Days are held between 1 and 400: 0 and -5 become 1, while 401 and INT64_MAX become 400. The
    // largest value also shows that the limit is applied before days are turned into seconds,
    // where it would overflow.
    const Case cases[] = {{nullptr, 365}, {30, 30}, {0, 1}, {-5, 1}, {401, 400}, {INT64_MAX, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days.dump());
        APILibrary library;
        // Family links are switched on before a token is asked for, and each case has a library of
        // its own, so no token carries over.
        library.store->updateSettings([](LibrarySettings& s) { s.familyLinks = true; });
        Json args{{"studentID", library.ada}};
        if (!c.days.is_null()) args["days"] = c.days;
        int64_t before = int64_t(Date::now().secondsSince1970);
        Json token = library.result("familyToken", args, library.admin);
        ASSERT_TRUE(token.is_string()) << library.reply.body;
        EXPECT_TRUE(library.reply.changed);
        // Counted from just before the call, while the token is made a moment later. The checks
        // two seconds to either side allow for that and still pin the length to the day: with 30
        // days sent, the token works just before day 30 ends and not just after.
        const double end = double(before + c.lasts * APILibrary::day);
        EXPECT_TRUE(library.store->studentForFamilyToken(token, Date(end - 2)));
        EXPECT_FALSE(library.store->studentForFamilyToken(token, Date(end + 2)));
    }
}

TEST(CallTable, SummaryCallsRunAtTheServersClock) {
    APILibrary library;
    int64_t before = int64_t(Date::now().secondsSince1970);
    EXPECT_EQ(library.result("setSummaryOptOut", {{"studentID", library.ada}, {"optedOut", true}}), Json::object());
    EXPECT_TRUE(library.reply.changed);
    // Read from the table itself, because the reply is an empty object and does not tell the time
    // used.
    EXPECT_GE(library.db->query("SELECT at FROM summary_optouts")[0].int_("at"), before);
    EXPECT_EQ(library.result("summaryOptedOut", {{"studentID", library.ada}}), true);
    EXPECT_FALSE(library.reply.changed);

    // Shared by the calls below, so that the full summaries and their counts cover the same kind
    // of period and can be compared.
    const Json week = ReportOptions{.period = ReportPeriod::week}.toJson();
    Json all = library.result("readingSummaries", {{"options", week}});
    ASSERT_TRUE(all.is_array()) << library.reply.body;
    ASSERT_FALSE(all.empty());
    const double from = all[0]["from"].get<double>(), to = all[0]["to"].get<double>();
    // A week in seconds, 7 × 86,400 = 604,800.
    EXPECT_EQ(to - from, 604'800);
    // The period may not end before the moment the test began, which ties it to the server's clock
    // and not to the fixture's fixed time.
    EXPECT_GE(Date::fromSince2001(to).secondsSince1970, double(before));
    Json counts = library.result("readingSummaryCounts", {{"options", week}});
    // The counts must list the same number of pupils as the summaries and start with the same one.
    ASSERT_EQ(counts.size(), all.size()) << library.reply.body;
    EXPECT_EQ(counts[0]["studentID"], all[0]["studentID"]);
    EXPECT_FALSE(library.reply.changed);
    Json one = library.result("readingSummary", {{"studentID", library.ada}, {"options", week}});
    EXPECT_EQ(one["studentID"], library.ada);
    // Opting out does not withhold the summary from staff; it is returned with the flag set.
    EXPECT_EQ(one["optedOut"], true);
    library.send("readingSummary", Json{{"studentID", 9999}, {"options", week}}.dump(), library.librarian);
    // An unknown pupil is a 409, since the request itself is well formed. Missing options, as in
    // the next call, are a 400.
    EXPECT_EQ(library.reply.status, 409);
    library.send("readingSummaries", "{}", library.librarian);
    EXPECT_EQ(library.reply.status, 400);
}

TEST(CallTable, ARemindersAttemptIsLoggedAtTheServersClockAndSentWithoutAnError) {
    APILibrary library;
    // Set to one day so that the loan below, due long before the real clock's time, calls for an
    // overdue reminder.
    library.store->updateSettings([](LibrarySettings& s) { s.remindOverdueAfterDays = 1; });
    library.db->query("UPDATE students SET email = 'ada@school.example' WHERE id = ?", {library.ada});
    library.lend(library.owlHill, library.ada, APILibrary::now, APILibrary::now + 14 * APILibrary::day);
    Json due = library.result("pendingReminders", {{"now", 0}});  // the server's own time, whatever is sent
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0]["kind"], "overdue");

    int64_t before = int64_t(Date::now().secondsSince1970);
    // The pending reminder is handed back just as it was received, so what one call returns must
    // be readable by the other.
    EXPECT_EQ(library.result("recordReminder", {{"reminder", due[0]}}), Json::object());
    EXPECT_TRUE(library.reply.changed);
    auto rows = library.db->query("SELECT sent_at, error FROM reminders");
    ASSERT_EQ(rows.size(), 1u);
    // No error was sent along, so the column holds NULL, which marks the attempt as having gone
    // through.
    EXPECT_TRUE(rows[0].value("error")->isNull());
    EXPECT_GE(rows[0].int_("sent_at"), before);
    // Once recorded, the same reminder is no longer pending, which is what keeps a family from
    // being written to again at once.
    EXPECT_EQ(library.result("pendingReminders"), Json::array());

    Json history = library.result("reminderHistory");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["studentName"], "Ada Lovelace");
    // A successful attempt leaves the member out altogether and does not send it as null, so a
    // reader can test for its presence.
    EXPECT_FALSE(history[0].contains("error"));
}
