/*
 * Drives a store over the in-process backend through a list of its remote operations and compares
 * what was sent with the dispatcher's own list of calls. The recording backend keeps names, bodies
 * and failures as the operations run, and the tests then read them. One test sends the recorded
 * bodies again with a row id swapped for one that doesn't exist, and the last sends an offline
 * copy and a batch of queued actions across. The operations share one library, so the effects of
 * earlier ones are there for later ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "APIFixture.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/tests/Support/Pictures.hpp"

using namespace vevuvez;
using vevuvez::testing::APILibrary;

namespace {

// Hands calls to the dispatcher and keeps every name sent and every failure body it answered.
class Recording : public InProcessBackend {
public:
    using InProcessBackend::InProcessBackend;
    std::set<std::string> names;
    std::vector<std::string> mismatches;
    std::vector<std::pair<std::string, std::string>> sent;  // every call's name and body

    std::string call(std::string_view name, const std::string& body) override {
        // Recorded before the call, so a call that throws is still counted as sent.
        names.insert(std::string(name));
        sent.emplace_back(name, body);
        std::string reply = InProcessBackend::call(name, body);
        // With exceptions off, a reply that isn't JSON gives a discarded value instead of throwing
        // out of the call.
        Json parsed = Json::parse(reply, nullptr, false);
        // An error with its library member set is a rule's answer and means the row ran. Any other
        // error is kept as a mismatch.
        if (auto error = ErrorBody::fromReply(parsed); error && !error->library)
            mismatches.push_back(std::string(name) + ": " + error->message);
        return reply;
    }
};

// Every operation of the store's remote road, once, with arguments the call runs on: the copies
// and the pupil of the library, its loan of Fox Wood, and ids of rows that don't exist.
std::vector<std::function<void()>> everyRemoteOperation(LibraryStore& s, APILibrary& library, int64_t loan) {
    int64_t book = library.owlHill, student = library.ada;
    return {
        [&] { s.undoList(); },
        [&] { s.undo(1); },
        [&] { s.searchBooks("owl", 5); },
        [&] { s.book(book); },
        [&] { s.bookScanned("B1", LibraryStore::ScanPreference::available); },
        [&] { s.bookByBarcode("B1"); },
        [&] { s.bookByISBN("9780141036144"); },
        [&] { s.listings("", true, true, 10); },
        [&] { s.copies(book); },
        [&] { s.bookCover(book); },
        [&] { s.availability(book); },
        [&] { s.customFields(CustomFieldEntity::book); },
        [&] { s.saveCustomField(CustomField{.entity = CustomFieldEntity::book, .name = "Shelf"}); },
        [&] { s.deleteCustomField(999); },
        [&] { s.activeLoan(book); },
        [&] { s.currentLoans(student); },
        [&] { s.loanHistory(student, book, 10); },
        [&] { s.recentReturns(10); },
        [&] { s.history(book); },
        [&] {
            s.checkOut(
                book, student,
                {.overrideLimit = true, .overrideReservation = true, .overrideFines = true, .overrideLevel = true},
                Date::now());
        },
        [&] { s.checkIn(book, false, Date::now()); },
        [&] { s.renew(loan, Date::now()); },
        [&] { s.reservations(book, student); },
        [&] { s.readyReservation(book); },
        [&] { s.reserve(book, student, Date::now()); },
        [&] { s.cancelReservation(999); },
        [&] { s.expireReservations(Date::now()); },
        [&] { s.outstandingFines(student); },
        [&] { s.fineBalance(student); },
        [&] { s.fineForLoan(loan); },
        [&] { s.searchStudents("ada", 5, true); },
        [&] { s.student(student); },
        [&] { s.nextStudentID({"S9"}); },
        [&] { s.studentScanned("S1"); },
        [&] { s.staffMembers(); },
        [&] { s.addStaff("desk2", "Second Desk", "long enough pass", StaffRole::librarian); },
        [&] { s.setStaffPassword(library.librarian.id, "another long pass"); },
        [&] { s.setStaffRole(library.librarian.id, StaffRole::librarian); },
        [&] { s.setStaffDisabled(library.librarian.id, false); },
        [&] { s.recentActivity(5); },
        [&] { s.logActivity("Looked around", "", library.admin); },
        [&] { s.saveSettings(s.settings()); },
        [&] { s.asset("familyLinkQueue"); },
        [&] {
            s.setAsset("familyLinkQueue", Bytes{'[', ']'});
        },
        [&] { s.setSchoolLogo(std::nullopt); },
        [&] { s.saveBook(Book{.barcode = "B77", .title = "Moth Lane"}); },
        [&] { s.deleteBook(999); },
        [&] { s.copyCounts(); },
        [&] { s.addCopies(book, 1); },
        [&] { s.setBookCover(std::nullopt, book); },
        [&] { s.recordHistory(HistoryKind::book, book, 5); },
        [&] { s.makeCopies({book}, "9780141036144"); },
        [&] { s.saveStudent(Student{.admissionNumber = "S77", .firstName = "Kit"}); },
        [&] { s.deleteStudent(999); },
        [&] { s.settledFines(5); },
        [&] { s.settleFine(999, FineState::paid); },
        [&] { s.settleAllFines(student, FineState::waived); },
        [&] {
            // One barcode the library has and one that nothing here adds, so the batch runs with
            // both kinds.
            s.checkOutMany({"B1", "nope"}, student, true, Date::now());
        },
        [&] { s.checkInMany({"B1"}, Date::now()); },
        [&] { s.offlineCopy(); },
        [&] {
            s.replayOffline({{.kind = OfflineAction::Kind::giveBack, .book = "B1", .at = Date::now()}}, std::nullopt);
        },
        [&] { s.requestBook(student, "Wanted", "", "", ""); },
        [&] { s.bookRequests(RequestState::open); },
        [&] { s.studentBookRequests(student); },
        [&] { s.setRequestState(999, RequestState::ordered); },
        [&] { s.deleteBookRequest(999); },
        [&] { s.findDuplicates(BulkTarget::students); },
        [&] { s.possibleStudentDuplicates(Student{.firstName = "Ada", .lastName = "Lovelace"}); },
        [&] { s.possibleBookDuplicates(Book{.title = "Owl Hill"}); },
        [&] { s.bulkFields(BulkTarget::books); },
        [&] {
            s.bulkPreview(BulkTarget::books, BulkField{.kind = BulkField::Kind::notes, .title = "Notes"}, "", {book});
        },
        [&] {
            s.bulkApply(BulkTarget::books, BulkField{.kind = BulkField::Kind::notes, .title = "Notes"}, "x", {book},
                        Date::now());
        },
        [&] {
            // The calls share the id of the stocktake just started, so each has a real row to work
            // on; deletion comes last because it takes that row away.
            int64_t id = s.startStocktake("Autumn", "", Date::now()).id;
            s.stocktakes();
            s.stocktake(id);
            s.scanForStocktake(id, "B1", Date::now());
            s.stocktakeResult(id);
            s.returnShelvedBooks(id, Date::now());
            s.finishStocktake(id, Date::now());
            s.deleteStocktake(id);
        },
        [&] { s.mergeStudents(999, student, Date::now()); },
        [&] { s.rateBook(student, book, BookRating::okay); },
        [&] { s.ratingTallies(); },
        [&] { s.ratingTally(book); },
        [&] { s.studentRatings(student); },
        [&] { s.readingJourney(student); },
        [&] { s.readingGoals(true); },
        [&] { s.deleteReadingGoal(s.saveReadingGoal({.name = "Spring", .target = 3}).id); },
        [&] { s.familyShelf(student); },
        [&] { s.familySummary(student); },
        [&] { s.suggestions(student, 3); },
        [&] { s.suggestionInsight(student, 3); },
        [&] { s.suggestionsFor({student}, 3); },
        [&] { s.booksFiltered("Level 4", 8, "owl"); },
        [&] { s.readingLevels(); },
        [&] {
            // The pupil is opted out before the summaries are asked for, so these calls run with
            // an opt-out in place.
            s.setSummaryOptOut(student, true);
            s.summaryOptedOut(student);
            s.readingSummaries(ReportOptions{.period = ReportPeriod::custom, .from = Date::now()});
            s.readingSummary(student, ReportOptions{.period = ReportPeriod::all});
            s.readingSummaryCounts(ReportOptions{.period = ReportPeriod::all});
        },
        [&] { s.studentPhoto(student); },
        [&] { s.setStudentPhoto(student, vevuvez::testing::pictureHeader("jpeg")); },
        [&] {
            s.importStudentPhotos({PhotoFile{"S1.jpg", vevuvez::testing::pictureHeader("jpeg")}});
        },
        [&] { s.labelBooks(30, "owl"); },
        [&] { s.cardGroupOptions(); },
        [&] { s.cardStudents("7B"); },
        [&] { s.familyToken(student, 30); },
        [&] { s.queueFamilyLinkEmails(std::vector<int64_t>{student}, "https://library.example"); },
        [&] { s.resetFamilyLinks(); },
        [&] {
            s.setClassContact({"7B", "Ms Reed", "reed@school.example"});
            s.classContacts();
            s.deleteClassContact("7B");
        },
        [&] { s.pendingReminders(); },
        [&] { s.reminderHistory(40); },
        [&] {
            s.recordReminder({.kind = ReminderKind::overdue, .studentID = student, .items = {{loan, "Fox Wood"}}},
                             std::nullopt);
        },
        // A pupil who leaves and is brought back: a missing one is now a not-found answer.
        [&] { s.markLeft(student, true); },
        [&] { s.restoreStudent(student); },
        [&] { s.previewRollover(s.suggestRollover()); },
        [&] { s.applyRollover(RolloverPlan{}); },
        [&] { s.returnAllBooks(false, false); },
        [&] { s.backups(); },
        [&] { s.backUp(Date::now()); },
        [&] { s.goOnDespiteDamage(std::nullopt, Date::now()); },
        [&] {
            // Chosen first, so that both readings have a book to answer with, and cleared at the
            // end by sending no book.
            s.chooseBookOfTheWeek(book);
            s.chosenBookOfTheWeek();
            s.bookOfTheWeek();
            s.chooseBookOfTheWeek(std::nullopt);
        },
        [&] {
            int64_t id = s.saveReadingList(ReadingList{.name = "Autumn reads"}).id;
            s.addToReadingList(id, book);
            s.readingLists();
            s.deleteReadingList(id);
        },
        [&] {
            int64_t id = s.saveNews(NewsItem{.title = "Book fair", .postedAt = Date::now()}).id;
            s.news(true);
            s.deleteNews(id);
        },
        [&] { s.leaderboard(LeaderboardPeriod::week, std::nullopt, "7B", std::nullopt, 5); },
        [&] { s.leaderboardSections(); },
        [&] { s.leaderboardForms(); },
        [&] { s.listingsForTitles({"isbn:9780141036144"}); },
        [&] { s.autoListOptions(); },
        [&] { s.homeFeed(student); },
        [&] { s.report(ReportKind::fines, ReportOptions{.period = ReportPeriod::custom, .from = Date::now()}); },
        [&] {
            // The loan is named twice, so the call is sent with a duplicate id in its list.
            s.receipt(student, {loan, loan});
        },
        [&] { s.customReports(); },
        [&] { s.customReport(CustomReportDefinition::make()); },
        [&] { s.customReportPage(CustomReportDefinition::make(), 25, 25); },
        [&] {
            // The report is deleted by the id the draft was made with, not by one handed back from
            // the save.
            auto draft = CustomReportDefinition::make();
            draft.name = "Overdue";
            s.saveCustomReport(draft);
            s.deleteCustomReport(draft.id);
        },
        [&] {
            s.saveChallengeAccount(ChallengeAccount{.schoolID = "SCH-1", .secret = "s3cret"});
            s.challengeAccount();
            s.saveChallengeAccount(std::nullopt);
        },
        [&] {
            s.setChallengeJoined(7, true);
            s.joinedChallenges();
        },
        [&] { s.challengeTotals(Date::fromDatabase(0), Date::now()); },
    };
}

// Every operation run once through the recording road; a library rule's answer counts as run.
template <class Backend>
std::shared_ptr<Backend> runEveryOperation(APILibrary& library) {
    // The loan is made on the library itself, not through the recording backend, so it leaves no
    // name in the record and its id is real before any operation needs it.
    int64_t loan = library.lend(library.foxWood, library.ada, APILibrary::now, APILibrary::now + 14 * APILibrary::day);
    // The aliasing constructor with an empty owner gives a shared_ptr that points at the library's
    // store but doesn't own it, so dropping the backend never deletes the store. In return the
    // library must outlive the backend, which holds in the tests because they declare the library
    // first.
    auto backend =
        std::make_shared<Backend>(std::shared_ptr<LibraryStore>(std::shared_ptr<LibraryStore>(), library.store.get()));
    LibraryStore desk(backend);
    desk.signIn("head", "correct horse");
    // Order matters, since the operations change one shared library and a refused one is passed
    // over. An exception of any other type isn't caught and fails the test.
    for (const auto& operation : everyRemoteOperation(desk, library, loan)) {
        try {
            operation();
        } catch (const LibraryError&) {
            // A library rule's answer: the row ran.
        }
    }
    return backend;
}

}  // namespace

// Every operation's remote road sends a row's name with the arguments that row reads, so the
// server runs it rather than refusing it as unknown, incomplete or malformed.
TEST(RemoteRoadRows, EveryRemoteOperationIsARowThatRunsItsArguments) {
    APILibrary library;
    auto backend = runEveryOperation<Recording>(library);
    // Compared with an empty vector rather than by size, so a failure prints the mismatches.
    EXPECT_EQ(backend->mismatches, std::vector<std::string>{});
    // Sets are compared in both directions: a row that no operation sends fails the test, and so
    // does a name that is no row. A new row therefore needs an operation in the list above.
    std::set<std::string> rows;
    for (const auto& name : LibraryAPI::callNames()) rows.insert(name);
    EXPECT_EQ(backend->names, rows);
}

namespace {

// Whether a member of a call's arguments names a row by its id.
bool namesARow(const std::string& key) {
    // The match is case-sensitive: studentID, bookIDs and id count, while isbn or paid do not.
    return key == "id" || key == "ids" || key == "keep" || key == "remove" || key.ends_with("ID") ||
           key.ends_with("IDs") || key.ends_with("Id");
}

// Each body with one row id in it (at any depth, alone or in a list) replaced by one that no
// table holds.
std::vector<Json> withAMissingRow(const Json& body) {
    constexpr int64_t missing = 987'654'321;
    std::vector<Json> variants;
    // A std::function because the walk calls itself. node is always a part of whole, so a change
    // made in node shows in whole, and copying whole gives the full body with that one change.
    std::function<void(Json&, const Json&)> walk = [&](Json& node, const Json& whole) {
        // Anything that isn't an object ends the walk here: numbers and strings inside lists, and
        // also the discarded value of a body that didn't parse.
        if (!node.is_object()) return;
        for (auto& [key, value] : node.items()) {
            // Single ids held as strings, nulls and empty lists are left alone, as there is no
            // integer id to replace.
            if (namesARow(key) && (value.is_number_integer() || (value.is_array() && !value.empty()))) {
                // {"bookID": 1, "studentIDs": [2, 3]} gives two variants, one with bookID
                // 987654321 and the list untouched, one with bookID 1 and the list [987654321].
                // Putting the saved value back before moving on is what keeps it to one missing
                // row a variant.
                Json saved = value;
                value = value.is_array() ? Json::array({missing}) : Json(missing);
                variants.push_back(whole);
                value = std::move(saved);
            } else if (value.is_object()) {
                walk(value, whole);
            } else if (value.is_array()) {
                for (Json& item : value) walk(item, whole);
            }
        }
    };
    Json copy = body;
    // The walk works on its own copy and starts with node and whole as the same object.
    walk(copy, copy);
    return variants;
}

}  // namespace

// Each call sent with a row it names missing (a list, a news item, a goal, a custom field, a
// report, a stocktake, a member of staff, a book, a pupil, a loan) is answered as the caller's
// mistake or the library's rule, never as the server's fault.
TEST(RemoteRoadRows, ARowThatDoesntExistIsNeverTheServersFault) {
    APILibrary library;
    auto backend = runEveryOperation<Recording>(library);
    size_t sent = 0;
    std::vector<std::string> faults;
    // The variants go out through the fixture's send, not through the recording backend, so the
    // list being looped over doesn't grow.
    for (const auto& [name, body] : backend->sent) {
        Json arguments = Json::parse(body, nullptr, false);
        for (const Json& variant : withAMissingRow(arguments)) {
            ++sent;
            library.send(name, variant.dump(), library.admin);
            // Success and 4xx answers both pass; only 500 and above count as the server's fault.
            if (library.reply.status >= 500)
                faults.push_back(name + " " + variant.dump().substr(0, 120) + ": " +
                                 std::to_string(library.reply.status) + " " + library.message());
        }
    }
    // Without this floor the test would pass with nothing sent, for example if namesARow stopped
    // matching the keys.
    EXPECT_GT(sent, 80u);  // the rows of every call that names one
    EXPECT_EQ(faults, std::vector<std::string>{});
}

// The offline copy crosses as rows of values; what arrives is the library's own copy, and the
// batch of queued actions is applied there and logged for the caller signed in.
TEST(RemoteRoadRows, TheOfflineCopyAndABatchOfActionsCrossWhole) {
    APILibrary library;
    library.lend(library.foxWood, library.ada, APILibrary::now, APILibrary::now + 14 * APILibrary::day);
    auto backend = std::make_shared<InProcessBackend>(
        std::shared_ptr<LibraryStore>(std::shared_ptr<LibraryStore>(), library.store.get()));
    LibraryStore desk(backend);
    desk.signIn("desk", "battery staple");
    // One time for everything below: both copies are made for it, and the two lends carry it,
    // which is what makes the second a repeat.
    const Date made = Date::now();
    OfflineDesk::Snapshot sent = desk.offlineCopy(made), here = library.store->offlineCopy(made);
    // The time of making is evened out, so the comparison rests on the rest of the snapshot.
    sent.made = here.made;
    EXPECT_EQ(sent, here);
    ASSERT_EQ(here.books.size(), 2u);
    // Only Fox Wood was lent, so exactly one of the two books is held by S1.
    EXPECT_EQ(std::count_if(here.books.begin(), here.books.end(), [](const auto& b) { return b.heldBy == "S1"; }), 1);

    // B2 is Fox Wood, out on the loan made above, and B1 is Owl Hill, still on the shelf. The
    // batch gives one back, lends the other and then repeats that lend, and the answers come back
    // in the same order.
    auto answers = desk.replayOffline({{.kind = OfflineAction::Kind::giveBack, .book = "B2", .at = made},
                                       {.kind = OfflineAction::Kind::lend, .student = "S1", .book = "B1", .at = made},
                                       {.kind = OfflineAction::Kind::lend, .student = "S1", .book = "B1", .at = made}},
                                      std::nullopt, made);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], (OfflineActionAnswer{.title = "Fox Wood", .studentName = "Ada Lovelace"}));
    EXPECT_EQ(answers[1], (OfflineActionAnswer{.title = "Owl Hill", .studentName = "Ada Lovelace"}));
    EXPECT_TRUE(answers[2].alreadyApplied) << "the same lend in the same second is the one already made";
    auto logged = library.store->recentActivity(5);
    // Three actions leave two entries, as the repeated lend logs nothing, and the newest comes
    // first, so the lend is at 0 and the return at 1.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].who, "Desk Librarian");
    EXPECT_EQ(logged[0].detail, "Owl Hill · to Ada Lovelace");
}
