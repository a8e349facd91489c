// The desktop's offline desk over a temporary data folder and a real library: what it queues, the
// files it leaves, and the replay against the library.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>

#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Circulation/ActionTime.hpp"
#include "VevuvezKit/Circulation/OfflineDesk.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/FileError.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/Calls/Circulation.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/Store/WebOfflineCopy.hpp"
#include "VevuvezKit/tests/Reading/ZoneScope.hpp"
#include "VevuvezKit/tests/Support/CannedBackend.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"

using namespace vevuvez;
using vevuvez::testing::TempFolder;
using Kind = OfflineDesk::Outcome::Kind;

namespace {

const Date monday = Date(1767571200);  // 2026-01-05 00:00 UTC

struct Library {
    std::shared_ptr<LibraryStore> store = LibraryStore::inMemory();
    int64_t ann = 0, bob = 0, lee = 0, cara = 0;
    int64_t shelf = 0, out = 0, isbnShelf = 0, isbnOut = 0, held = 0;

    int64_t student(const std::string& number, const std::string& first, const std::string& last,
                    const std::string& form, const std::string& year = "") {
        Student s;
        s.admissionNumber = number;
        s.firstName = first;
        s.lastName = last;
        s.form = form;
        s.yearGroup = year;
        return store->saveStudent(s).id;
    }
    int64_t book(const std::string& barcode, const std::string& title, const std::string& isbn = "") {
        Book b;
        b.barcode = barcode;
        b.title = title;
        b.isbn = isbn;
        return store->saveBook(b).id;
    }

    Library() {
        store->setOnboardingDone();
        store->updateSettings([](LibrarySettings& s) { s.maxLoansPerStudent = 2; });
        ann = student("A1", "Ann", "Lee", "7B", "Year 7");
        bob = student("B2", "Bob", "Ray", "", "Year 8");
        lee = student("L3", "Lee", "Gone", "9C");
        cara = student("C4", "Cara", "Keeper", "7B");
        LibraryStore::Internals(*store).db_.query("UPDATE students SET left_at = 1 WHERE id = " + std::to_string(lee));
        shelf = book("SHELF", "Shelf Book");
        out = book("OUT", "Out Book");
        isbnOut = book("ISBN-1", "Twin Book", "9780140449136");
        isbnShelf = book("ISBN-2", "Twin Book", "9780140449136");
        held = book("HELD", "Held Book");
        book("B2-1", "Bob's One");
        book("B2-2", "Bob's Two");
        store->checkOut(out, cara, {}, monday);
        store->checkOut(isbnOut, cara, {}, monday);
        store->checkOut(store->bookByBarcode("B2-1")->id, bob, {}, monday);
        store->checkOut(store->bookByBarcode("B2-2")->id, bob, {}, monday);
        // HELD waits on the shelf for Cara.
        store->checkOut(held, ann, {}, monday);
        store->reserve(held, cara, monday);
        store->checkIn(held, false, monday.adding(60));
    }
};

std::string fileText(const std::filesystem::path& path) { return vevuvez::testing::readFile(path); }

}  // namespace

TEST(OfflineDesk, LendAndGiveBackOutcomes) {
    Library library;
    TempFolder folder;
    OfflineDesk desk(folder.path);
    EXPECT_FALSE(desk.hasCopy());
    const OfflineDesk::Outcome noCopy{Kind::problem, "This device doesn't have a copy of the library yet."};
    EXPECT_EQ(desk.lend("A1", "SHELF", monday, false), noCopy);
    EXPECT_EQ(desk.giveBack("OUT", monday), noCopy);

    desk.takeCopy(*library.store, monday);
    ASSERT_TRUE(desk.hasCopy());

    struct Case {
        const char* what;
        std::function<OfflineDesk::Outcome()> run;
        OfflineDesk::Outcome expected;
    };
    const Date at = monday.adding(3600);
    const std::vector<Case> cases = {
        {"unknown pupil",
         [&] { return desk.lend("Z9", "SHELF", at, false); },
         {Kind::problem, "No student matches that ID."}},
        {"unknown copy",
         [&] { return desk.lend("A1", "NOPE", at, false); },
         {Kind::problem, "No book matches that barcode."}},
        {"a leaver",
         [&] { return desk.lend("l3", "SHELF", at, false); },
         {Kind::problem, "Lee Gone has left the school."}},
        {"a copy out",
         [&] { return desk.lend("A1", "out", at, false); },
         {Kind::problem, "Out Book is already on loan to Cara Keeper."}},
        {"at the limit",
         [&] { return desk.lend("B2", "SHELF", at, false); },
         {Kind::needsOverride, "Bob Ray already has 2 books out."}},
        {"at the limit, forced",
         [&] { return desk.lend("B2", "SHELF", at, true); },
         {Kind::done, "Shelf Book out to Bob Ray. It will be sent when the server is back."}},
        {"the same copy again",
         [&] { return desk.lend("A1", " shelf ", at, false); },
         {Kind::problem, "Shelf Book is already on loan to Bob Ray."}},
        {"an ISBN lends its shelf copy",
         [&] { return desk.lend("a1", "9780140449136", at, false); },
         {Kind::done, "Twin Book out to Ann Lee. It will be sent when the server is back."}},
        {"a copy on the shelf back",
         [&] { return desk.giveBack("HELD", at); },
         {Kind::problem, "Held Book is not currently on loan."}},
        {"an unknown copy back",
         [&] { return desk.giveBack("NOPE", at); },
         {Kind::problem, "No book matches that barcode."}},
        {"a copy out back",
         [&] { return desk.giveBack("OUT", at); },
         {Kind::done, "Out Book returned. It will be sent when the server is back."}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;

    auto queue = desk.queue();
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0].book, "SHELF");
    EXPECT_TRUE(queue[0].force);
    EXPECT_EQ(queue[1].book, "ISBN-2") << "the ISBN's copy on the shelf, by its barcode";
    EXPECT_EQ(queue[1].student, "A1");
    EXPECT_EQ(queue[2].kind, OfflineDesk::Op::Kind::giveBack);
    EXPECT_EQ(queue[2].student, "");
    EXPECT_NE(queue[0].id, queue[1].id);
    EXPECT_EQ(desk.waitingCount(), 3);

    // The copy shows what is queued: the pupils' counts and the copies' borrowers.
    auto copy = *desk.copy();
    auto studentOf = [&](const std::string& id) {
        return *std::find_if(copy.students.begin(), copy.students.end(), [&](const auto& s) { return s.id == id; });
    };
    EXPECT_EQ(studentOf("B2").out, 3);
    EXPECT_EQ(studentOf("A1").out, 1);
    EXPECT_EQ(studentOf("C4").out, 1);
    EXPECT_EQ(desk.findBook("OUT")->heldBy, "");
    EXPECT_EQ(desk.findBook("ISBN-2")->heldBy, "A1");
}

// The desk shows the copy with what waits applied, whether anything waits or not: before a
// lend, with a lend and a return waiting, once they are sent, and with one waiting again.
TEST(OfflineDesk, ThePupilsBooksOutFollowWhatWaits) {
    Library library;
    TempFolder folder;
    OfflineDesk desk(folder.path);
    EXPECT_TRUE(desk.booksHeldBy("C4").empty()) << "no copy yet";
    EXPECT_EQ(desk.loanLimit(), 0);
    desk.takeCopy(*library.store, monday);
    auto out = [&](const std::string& pupil) {
        std::vector<std::string> codes;
        for (const auto& book : desk.booksHeldBy(pupil)) codes.push_back(book.barcode);
        return codes;
    };
    using Codes = std::vector<std::string>;
    struct Step {
        const char* what;
        std::function<void()> run;
        Codes ann, cara;
    };
    const Date at = Date::now().adding(-3600);
    const std::vector<Step> steps = {
        {"the copy as taken", [] {}, {}, {"OUT", "ISBN-1"}},
        {"a lend waiting",
         [&] { ASSERT_EQ(desk.lend("A1", "SHELF", at, false).kind, Kind::done); },
         {"SHELF"},
         {"OUT", "ISBN-1"}},
        {"a return waiting too",
         [&] { ASSERT_EQ(desk.giveBack("OUT", at.adding(60)).kind, Kind::done); },
         {"SHELF"},
         {"ISBN-1"}},
        {"both sent",
         [&] {
             ASSERT_EQ(desk.sync(*library.store, Date::now()).sent, 2);
             ASSERT_EQ(desk.waitingCount(), 0);
         },
         {"SHELF"},
         {"ISBN-1"}},
        {"a lend waiting again",
         [&] { ASSERT_EQ(desk.lend("C4", "OUT", at.adding(120), false).kind, Kind::done); },
         {"SHELF"},
         {"OUT", "ISBN-1"}},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(out("A1"), step.ann) << step.what;
        EXPECT_EQ(out("C4"), step.cara) << step.what;
        std::optional<OfflineDesk::Snapshot> copy = desk.copy();
        ASSERT_TRUE(copy) << step.what;
        Codes cara;
        for (const auto& book : copy->books)
            if (book.heldBy == "C4") cara.push_back(book.barcode);
        EXPECT_EQ(cara, step.cara) << step.what << ": the whole copy says the same";
        EXPECT_EQ(OfflineDesk(folder.path).booksHeldBy("C4").size(), step.cara.size()) << step.what << ": as the files";
        EXPECT_EQ(desk.loanLimit(), 2) << step.what;
    }
    EXPECT_TRUE(out("").empty()) << "a pupil with no ID holds nothing";
}

TEST(OfflineDesk, TheCopyHoldsEveryPupilAndCopy) {
    Library library;
    TempFolder folder;
    OfflineDesk desk(folder.path);
    desk.takeCopy(*library.store, monday);
    auto copy = *desk.copy();
    EXPECT_EQ(copy.made, monday);
    EXPECT_EQ(copy.limit, 2);
    ASSERT_EQ(copy.students.size(), 4u);
    // The student search's order (last name, first name).
    EXPECT_EQ(copy.students[0], (OfflineDesk::StudentEntry{"L3", "Lee Gone", "9C", true, 0}));
    EXPECT_EQ(copy.students[1], (OfflineDesk::StudentEntry{"C4", "Cara Keeper", "7B", false, 2}));
    EXPECT_EQ(copy.students[2], (OfflineDesk::StudentEntry{"A1", "Ann Lee", "7B", false, 0}));
    EXPECT_EQ(copy.students[3], (OfflineDesk::StudentEntry{"B2", "Bob Ray", "Year 8", false, 2}));
    ASSERT_EQ(copy.books.size(), 7u);
    EXPECT_EQ(copy.books.front().title, "Bob's One");
    EXPECT_EQ(desk.findBook("9780140449136")->barcode, "ISBN-1");
    EXPECT_EQ(desk.findBook("out")->heldBy, "C4");
}

TEST(OfflineDesk, FindsPupilsByIDOrOneName) {
    Library library;
    TempFolder folder;
    OfflineDesk desk(folder.path);
    EXPECT_FALSE(desk.findStudents("A1"));
    desk.takeCopy(*library.store, monday);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" a1 ", "A1"}, {"L3", "L3"},  {"keep", "C4"},
        {"ANN", "A1"},  {"Lee", "A1"},  // the leaver Lee Gone is passed over
        {"e", ""},      {"", ""},      {"nobody", ""},
    };
    for (const auto& [typed, found] : cases) {
        auto student = desk.findStudents(typed);
        EXPECT_EQ(student ? student->id : "", found) << typed;
    }
}

TEST(OfflineDesk, FilesAreReadBackByANewDesk) {
    Library library;
    TempFolder folder;
    {
        OfflineDesk desk(folder.path);
        desk.takeCopy(*library.store, Date(1767571200.25));
        ASSERT_EQ(desk.lend("A1", "SHELF", Date(1767574800.5), false).kind, Kind::done);
        ASSERT_EQ(desk.giveBack("OUT", Date(1767578400.75)).kind, Kind::done);
    }
    OfflineDesk again(folder.path);
    ASSERT_TRUE(again.hasCopy());
    EXPECT_EQ(again.waitingCount(), 2);
    EXPECT_EQ(again.findBook("SHELF")->heldBy, "A1") << "the queue is applied to the copy read back";
    EXPECT_EQ(again.lend("B2", "SHELF", monday, true).kind, Kind::problem);

    auto queue = parseJson(fileText(folder.path / "offline-queue.json"));
    ASSERT_TRUE(queue.is_array());
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0]["kind"], "lend");
    EXPECT_EQ(queue[0]["at"].get<double>(), 1767574800.5) << "seconds since 1970";
    EXPECT_EQ(queue[1]["kind"], "giveBack");
    EXPECT_FALSE(queue[1].contains("error"));
    auto copy = parseJson(fileText(folder.path / "offline-copy.json"));
    EXPECT_EQ(copy["made"].get<double>(), 1767571200.25);
    EXPECT_EQ(copy["books"][0].size(), 4u);
    EXPECT_EQ(copy["students"][0]["group"], "9C");

    // Files that can't be read count as none.
    vevuvez::testing::writeFile(folder.path / "offline-copy.json", "{\"made\": \"soon\"}");
    vevuvez::testing::writeFile(folder.path / "offline-queue.json", "[{\"kind\": \"lend\"}");
    OfflineDesk damaged(folder.path);
    EXPECT_FALSE(damaged.hasCopy());
    EXPECT_EQ(damaged.waitingCount(), 0);
}

TEST(OfflineDesk, AWriteStoppedBeforeTheRenameLeavesTheOldQueue) {
    Library library;
    TempFolder folder;
    OfflineDesk desk(folder.path);
    desk.takeCopy(*library.store, monday);
    ASSERT_EQ(desk.lend("A1", "SHELF", monday, false).kind, Kind::done);
    const std::string before = fileText(folder.path / "offline-queue.json");

    // The new queue is longer than the file size allowed, so its temporary file is cut short.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = before.size() + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        desk.giveBack("OUT", monday);
    } catch (const FileError&) {
        threw = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(fileText(folder.path / "offline-queue.json"), before);
    EXPECT_EQ(desk.waitingCount(), 1) << "nothing is queued that the file doesn't hold";
    EXPECT_EQ(desk.findBook("OUT")->heldBy, "C4");
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path)) ++files;
    EXPECT_EQ(files, 2u) << "no temporary file is left";
    EXPECT_EQ(OfflineDesk(folder.path).waitingCount(), 1);
}

TEST(OfflineDesk, SyncReplaysTheQueueAgainstTheLibrary) {
    Library library;
    LibraryStore& store = *library.store;
    TempFolder folder;
    OfflineDesk desk(folder.path);
    desk.takeCopy(store, monday);
    // Bob owes a late fine as well as being at the limit.
    store.updateSettings([](LibrarySettings& s) {
        s.finesEnabled = true;
        s.finePerDay = 10;
        s.fineBlockAt = 1;
    });
    int64_t late = library.book("LATE", "Late Book");
    store.checkOut(late, library.bob, {.overrideLimit = true}, monday);
    store.checkIn(late, true, Date::now());
    ASSERT_GE(store.fineBalance(library.bob), 1);

    const Date lentAt = Date::now().adding(-3 * 86400.0);
    const Date future = Date::now().adding(120);                         // a clock a little ahead of the library's
    ASSERT_EQ(desk.lend("B2", "SHELF", lentAt, true).kind, Kind::done);  // past the limit and the fines
    ASSERT_EQ(desk.giveBack("OUT", lentAt.adding(60)).kind, Kind::done);
    ASSERT_EQ(desk.lend("A1", "HELD", lentAt, true).kind, Kind::done);  // kept for Cara: refused
    ASSERT_EQ(desk.lend("A1", "OUT", future, false).kind, Kind::done);  // back on the shelf by then
    auto refusedID = desk.queue()[2].id;

    const Date now = Date::now();
    auto result = desk.sync(store, now);
    EXPECT_EQ(result.sent, 3);
    ASSERT_EQ(result.refused.size(), 1u);
    EXPECT_EQ(result.refused[0], LibraryError::bookReserved("Held Book", "Cara Keeper").description());

    auto shelfLoan = store.activeLoan(library.shelf);
    ASSERT_TRUE(shelfLoan);
    EXPECT_EQ(shelfLoan->admissionNumber, "B2");
    EXPECT_EQ(shelfLoan->loan.loanedAt.secondsSince1970, std::floor(lentAt.secondsSince1970));
    auto outLoan = store.activeLoan(library.out);
    ASSERT_TRUE(outLoan);
    EXPECT_EQ(outLoan->admissionNumber, "A1");
    EXPECT_LE(outLoan->loan.loanedAt.secondsSince1970, now.secondsSince1970) << "never dated after now";
    EXPECT_FALSE(store.activeLoan(library.held));

    EXPECT_EQ(desk.waitingCount(), 0);
    auto refused = desk.refusedOps();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].id, refusedID);
    EXPECT_EQ(refused[0].error, result.refused[0]);
    EXPECT_EQ(OfflineDesk(folder.path).refusedOps(), refused) << "the refusal is in the file";
    EXPECT_EQ(desk.findBook("OUT")->heldBy, "A1") << "the copy keeps what was sent";

    // A second sync sends nothing again.
    auto again = desk.sync(store, Date::now());
    EXPECT_EQ(again.sent, 0);
    EXPECT_TRUE(again.refused.empty());

    desk.dismiss(refusedID);
    EXPECT_TRUE(desk.queue().empty());
    EXPECT_TRUE(OfflineDesk(folder.path).queue().empty());

    // Times no offline desk could have taken are refused, each on its own, and nothing waits.
    ASSERT_EQ(desk.lend("B2", "HELD", Date(-1e300), true).kind, Kind::done);
    ASSERT_EQ(desk.giveBack("SHELF", Date::now().adding(-(offlineActionsOldestDays + 1) * 86400)).kind, Kind::done);
    auto bounded = desk.sync(store, Date::now());
    EXPECT_EQ(bounded.sent, 0);
    ASSERT_EQ(bounded.refused.size(), 2u);
    EXPECT_EQ(bounded.refused[0],
              "The time sent with this is more than 30 days before the library's clock, so it was not recorded. Check "
              "the date and time of the computer that sent it.");
    EXPECT_FALSE(bounded.stoppedBy);
    EXPECT_TRUE(store.activeLoan(library.shelf)) << "the loan made before stays";
    for (const auto& op : desk.refusedOps()) desk.dismiss(op.id);

    desk.discard();
    EXPECT_FALSE(desk.hasCopy());
    EXPECT_FALSE(std::filesystem::exists(folder.path / "offline-copy.json"));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "offline-queue.json"));
}

// Each action goes to a library on a server with the id the desk gave it, what a resend is known by
// there: a batch carries every one, as the queue holds it.
TEST(OfflineDesk, ASendingOverAServerCarriesEachActionsID) {
    struct Recording : InProcessBackend {
        using InProcessBackend::InProcessBackend;
        std::vector<Json> batches;
        std::string call(std::string_view name, const std::string& body) override {
            if (name == "replayOffline") batches.push_back(Json::parse(body));
            return InProcessBackend::call(name, body);
        }
    };
    Library library;
    TempFolder folder;
    OfflineDesk desk(folder.path);
    desk.takeCopy(*library.store, monday);
    const Date lentAt = Date::now().adding(-3600);
    ASSERT_EQ(desk.lend("A1", "SHELF", lentAt, false).kind, Kind::done);
    ASSERT_EQ(desk.giveBack("OUT", lentAt.adding(60)).kind, Kind::done);
    std::vector<std::string> ids;
    for (const auto& op : desk.queue()) ids.push_back(op.id);
    auto backend = std::make_shared<Recording>(library.store);
    LibraryStore server(backend);
    EXPECT_EQ(desk.sync(server, Date::now()).sent, 2);
    ASSERT_EQ(backend->batches.size(), 1u);
    std::vector<std::string> carried;
    for (const Json& action : backend->batches[0].at("actions")) carried.push_back(action.value("id", ""));
    EXPECT_EQ(carried, ids);
}

// A return sent again is known by what the desk sent, after the copy has been lent and returned
// since. A late one, dated before the copy's current loan began, never closes that loan: it is the
// return of the earlier loan out at that time, already made, or with none it is refused; dated a
// little before, within a clock's allowance, it closes the loan at its start.
TEST(OfflineDesk, AReturnSentAgainOrLateNeverClosesALaterLoan) {
    Library library;
    LibraryStore& store = *library.store;
    const StaffMember desk{.id = 1, .username = "desk", .displayName = "Front Desk"};
    const Date now = Date::now();
    using Action = OfflineAction;
    const std::vector<Action> back = {{.kind = Action::Kind::giveBack, .book = "OUT", .at = now.adding(-3600)}};
    ASSERT_FALSE(store.replayOffline(back, desk, now)[0].alreadyApplied);
    store.checkOut(library.out, library.ann, {}, now.adding(-1800));
    store.checkIn(library.out, false, now.adding(-900));
    auto again = store.replayOffline(back, desk, now);
    EXPECT_EQ(again[0],
              (OfflineActionAnswer{.title = "Out Book", .studentName = "Cara Keeper", .alreadyApplied = true}));
    EXPECT_FALSE(store.activeLoan(library.out));

    // Ann hands it in at the offline desk at −20 min; the live desk checked it in at −15 min and
    // lent it to Cara at −10 min.
    store.checkOut(library.out, library.cara, {}, now.adding(-600));
    const std::vector<Action> late = {{.kind = Action::Kind::giveBack, .book = "OUT", .at = now.adding(-1200)}};
    EXPECT_EQ(store.replayOffline(late, desk, now)[0],
              (OfflineActionAnswer{.title = "Out Book", .studentName = "Ann Lee", .alreadyApplied = true}));
    ASSERT_TRUE(store.activeLoan(library.out));
    EXPECT_EQ(store.activeLoan(library.out)->admissionNumber, "C4");

    store.checkOut(library.shelf, library.ann, {}, now.adding(-60));
    const std::vector<Action> early = {{.kind = Action::Kind::giveBack, .book = "SHELF", .at = now.adding(-7200)}};
    EXPECT_EQ(store.replayOffline(early, desk, now)[0].refusal,
              "This return of Shelf Book is dated before its loan to Ann Lee began, so it was not recorded. If the "
              "book is here, check it in at the desk.");
    EXPECT_TRUE(store.activeLoan(library.shelf));
    const std::vector<Action> skewed = {{.kind = Action::Kind::giveBack, .book = "SHELF", .at = now.adding(-260)}};
    ASSERT_FALSE(store.replayOffline(skewed, desk, now)[0].refusal);
    EXPECT_EQ(store.history(library.shelf).front().loan.returnedAt->databaseValue(), now.adding(-60).databaseValue());
    EXPECT_EQ(store.recentActivity(-1).size(), 2u) << "each return logged once";
}

// A batch is one write transaction: a refused action takes back only itself, a fault takes back
// the whole batch with its undo entries, and a batch sent again is recognised, not applied twice.
TEST(OfflineDesk, ABatchIsOneTransactionWhoseRefusalsStandAlone) {
    Library library;
    LibraryStore& store = *library.store;
    const StaffMember desk{.id = 1, .username = "desk", .displayName = "Front Desk"};
    const Date now = Date::now();
    const Date at = now.adding(-3600);
    using Action = OfflineAction;
    const std::vector<Action> batch = {
        {.kind = Action::Kind::lend, .student = "A1", .book = "SHELF", .at = at},
        {.kind = Action::Kind::lend, .student = "A1", .book = "HELD", .at = at},  // kept for Cara
        {.kind = Action::Kind::giveBack, .book = "OUT", .at = at},
        {.kind = Action::Kind::lend, .student = "NOBODY", .book = "ISBN-2", .at = at},
    };
    const auto undoBefore = store.undoList().size();

    auto answers = store.replayOffline(batch, desk, now);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], (OfflineActionAnswer{.title = "Shelf Book", .studentName = "Ann Lee"}));
    EXPECT_EQ(answers[1].refusal, LibraryError::bookReserved("Held Book", "Cara Keeper").description());
    EXPECT_EQ(answers[2], (OfflineActionAnswer{.title = "Out Book", .studentName = "Cara Keeper"}));
    EXPECT_EQ(answers[3].refusal, LibraryError::studentNotFound().description());
    EXPECT_EQ(store.activeLoan(library.shelf)->admissionNumber, "A1");
    EXPECT_FALSE(store.activeLoan(library.held));
    EXPECT_FALSE(store.activeLoan(library.out));
    EXPECT_EQ(store.undoList().size(), undoBefore + 2) << "each applied action keeps its own undo entry";
    std::vector<std::string> logged;
    for (const auto& entry : store.recentActivity(2)) logged.push_back(entry.who + ": " + entry.detail);
    EXPECT_EQ(logged, (std::vector<std::string>{"Front Desk: Out Book · from Cara Keeper",
                                                "Front Desk: Shelf Book · to Ann Lee"}));

    // Sent again after its answer was lost: recognised from the library, nothing logged twice.
    auto again = store.replayOffline(batch, desk, now);
    EXPECT_TRUE(again[0].alreadyApplied);
    EXPECT_TRUE(again[2].alreadyApplied);
    EXPECT_EQ(again[1].refusal, answers[1].refusal);
    EXPECT_EQ(store.recentActivity(-1).size(), 2u);

    // A fault that is no refusal, midway: nothing of the batch stays, and it is thrown.
    auto& db = LibraryStore::Internals(store).db_;
    db.execute("CREATE TEMP TRIGGER failing BEFORE INSERT ON loans WHEN NEW.book_id = " +
               std::to_string(library.isbnShelf) + " BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    const auto undoAfterFirst = store.undoList().size();
    const std::vector<Action> faulty = {
        {.kind = Action::Kind::giveBack, .book = "SHELF", .at = now},
        {.kind = Action::Kind::lend, .student = "B2", .book = "ISBN-2", .at = now, .force = true},
    };
    EXPECT_THROW(store.replayOffline(faulty, desk, now), SQLiteError);
    EXPECT_TRUE(store.activeLoan(library.shelf)) << "the return before the fault is taken back";
    EXPECT_EQ(store.undoList().size(), undoAfterFirst);
    EXPECT_EQ(store.recentActivity(-1).size(), 2u);

    EXPECT_THROW(store.replayOffline(std::vector<Action>(offlineActionsPerBatch + 1, batch[0]), desk, now),
                 InvalidArgument);
}

// Actions of one batch that depend on each other answer and leave the library as when each is
// sent alone: a lend then its return, a pupil reaching the limit, a return's fine blocking a lend.
TEST(OfflineDesk, ABatchAnswersAsItsActionsSentOneByOne) {
    const StaffMember desk{.id = 1, .username = "desk", .displayName = "Front Desk"};
    const Date now = Date::now();
    using Action = OfflineAction;
    using K = Action::Kind;
    std::vector<Action> batch = {
        {.kind = K::lend, .student = "A1", .book = "SHELF"},
        {.kind = K::giveBack, .book = "SHELF"},
        {.kind = K::lend, .student = "A1", .book = "ISBN-2"},
        {.kind = K::lend, .student = "A1", .book = "SHELF"},
        {.kind = K::lend, .student = "A1", .book = "SPARE"},  // a third loan, over the limit of two
        {.kind = K::lend, .student = "A1", .book = "SPARE", .force = true},
        {.kind = K::giveBack, .book = "OUT"},               // late: Cara owes its fine
        {.kind = K::lend, .student = "C4", .book = "OUT"},  // under her limit now, but owing
        {.kind = K::giveBack, .book = "SPARE"},
    };
    for (size_t i = 0; i < batch.size(); ++i) batch[i].at = now.adding(-3600 + 60 * double(i));

    struct Outcome {
        std::vector<OfflineActionAnswer> answers;
        std::vector<std::string> undo, activity, loans;
        int64_t caraOwes = 0;
    };
    auto run = [&](bool asOneBatch) {
        Library library;
        LibraryStore& store = *library.store;
        library.book("SPARE", "Spare Book");
        store.updateSettings([](LibrarySettings& s) {
            s.finesEnabled = true;
            s.fineBlockAt = 1;
        });
        Outcome out;
        if (asOneBatch) {
            out.answers = store.replayOffline(batch, desk, now);
        } else {
            for (const Action& action : batch) out.answers.push_back(store.replayOffline({action}, desk, now).at(0));
        }
        for (const auto& item : store.undoList()) out.undo.push_back(item.title);
        for (const auto& entry : store.recentActivity(-1)) out.activity.push_back(entry.action + ": " + entry.detail);
        for (const auto& loan : store.currentLoans())
            out.loans.push_back(loan.bookBarcode + " " + loan.admissionNumber + " " +
                                std::to_string(loan.loan.loanedAt.databaseValue()) + " " +
                                std::to_string(loan.loan.dueAt.databaseValue()));
        out.caraOwes = store.fineBalance(library.cara);
        return out;
    };
    Outcome alone = run(false), together = run(true);

    ASSERT_EQ(alone.answers.size(), batch.size());
    EXPECT_EQ(alone.answers[4].refusal, LibraryError::loanLimitReached("Ann Lee", 2).description());
    EXPECT_FALSE(alone.answers[6].refusal);
    EXPECT_GT(alone.caraOwes, 0);
    EXPECT_TRUE(alone.answers[7].refusal && alone.answers[7].refusal->find("Cara Keeper") != std::string::npos);
    EXPECT_EQ(alone.answers[8], (OfflineActionAnswer{.title = "Spare Book", .studentName = "Ann Lee"}));

    EXPECT_EQ(together.answers, alone.answers);
    EXPECT_EQ(together.undo, alone.undo);
    EXPECT_EQ(together.activity, alone.activity);
    EXPECT_EQ(together.loans, alone.loans);
    EXPECT_EQ(together.caraOwes, alone.caraOwes);
}

// A batch sent when the activity log is at its bound keeps the same rows as its actions sent one
// by one, and undoing its last actions puts back what undoing them one by one puts back.
TEST(OfflineDesk, ABatchAtTheActivityBoundTrimsAndUndoesAsOneByOne) {
    const StaffMember desk{.id = 1, .username = "desk", .displayName = "Front Desk"};
    const Date now = Date::now();
    using Action = OfflineAction;
    using K = Action::Kind;
    std::vector<Action> batch = {
        {.kind = K::lend, .student = "A1", .book = "SHELF"},
        {.kind = K::giveBack, .book = "OUT"},
        {.kind = K::lend, .student = "Z9", .book = "HELD"},  // refused: no such pupil, nothing logged
        {.kind = K::lend, .student = "C4", .book = "ISBN-2"},
        {.kind = K::giveBack, .book = "SHELF"},
        {.kind = K::lend, .student = "B2", .book = "SHELF", .force = true},
    };
    for (size_t i = 0; i < batch.size(); ++i) batch[i].at = now.adding(-600 + 60 * double(i));

    struct Outcome {
        std::vector<std::string> activity, undone, rows;
        std::string heldFor;  // whom the returned OUT is kept for
    };
    auto run = [&](bool asOneBatch) {
        Library library;
        LibraryStore& store = *library.store;
        auto& db = LibraryStore::Internals(store).db_;
        db.query(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO activity(at, who, action, detail) SELECT i, 'Earlier', 'Noted', 'row ' || i FROM n",
            {LibraryStore::activityKept - 2});
        store.reserve(library.out, library.bob, now.adding(-3600));
        if (asOneBatch) {
            store.replayOffline(batch, desk, now);
        } else {
            for (const Action& action : batch) store.replayOffline({action}, desk, now);
        }
        Outcome out;
        if (auto held = store.readyReservation(library.out)) out.heldFor = held->studentName;
        for (const auto& row : db.query("SELECT id, at, who, action, detail FROM activity ORDER BY id"))
            out.activity.push_back(std::to_string(row.int_("id")) + " " + std::to_string(row.int_("at")) + " " +
                                   row.string("who") + ": " + row.string("action") + " " + row.string("detail"));
        auto items = store.undoList();
        for (size_t i = 0; i < 2 && i < items.size(); ++i) out.undone.push_back(store.undo(items[i].id).title);
        for (const auto& row : db.query("SELECT 'loan ' || id || ' ' || book_id || ' ' || student_id || ' ' || "
                                        "loaned_at || ' ' || due_at || ' ' || IFNULL(returned_at, '-') AS v FROM loans "
                                        "UNION ALL SELECT 'reservation ' || id || ' ' || book_id || ' ' || state || "
                                        "' ' || IFNULL(ready_at, '-') FROM reservations "
                                        "UNION ALL SELECT 'fine ' || id || ' ' || loan_id || ' ' || amount || ' ' || "
                                        "state FROM fines ORDER BY 1"))
            out.rows.push_back(row.string("v"));
        return out;
    };
    Outcome alone = run(false), together = run(true);

    ASSERT_EQ(alone.activity.size(), size_t(LibraryStore::activityKept));
    EXPECT_NE(alone.activity.back().find("Shelf Book · to Bob Ray"), std::string::npos) << alone.activity.back();
    EXPECT_EQ(together.activity, alone.activity);
    ASSERT_EQ(alone.undone.size(), 2u);
    EXPECT_EQ(together.undone, alone.undone);
    EXPECT_EQ(together.rows, alone.rows);
    EXPECT_EQ(alone.heldFor, "Bob Ray");
    EXPECT_EQ(together.heldFor, "Bob Ray");
}

// A batch reckons due dates in the time zone it is sent in, and holds that zone no longer than
// the batch: a lend after it, in another zone, is reckoned there.
TEST(OfflineDesk, ABatchsDueDatesFollowTheZoneItIsSentIn) {
    const StaffMember desk{.id = 1, .username = "desk", .displayName = "Front Desk"};
    const Date now = Date::now();
    // Yesterday at noon UTC: already the next day in Auckland, still that day in Los Angeles.
    const Date at = Date(std::floor(now.secondsSince1970 / 86'400) * 86'400 - 43'200);
    Library library;
    LibraryStore& store = *library.store;
    // Closed on the Los Angeles day and the Auckland one: a loan begun inside the closure starts
    // after it, one day later in Los Angeles than in Auckland.
    auto dayText = [](int64_t day) {
        auto civil = Calendar::civilDate(day);
        char text[16];
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", (long long)civil.year, (long long)civil.month,
                      (long long)civil.day);
        return std::string(text);
    };
    const std::string first = dayText(Calendar("America/Los_Angeles").day(at)),
                      last = dayText(Calendar("Pacific/Auckland").day(at));
    store.updateSettings([&](LibrarySettings& s) {
        s.holidaysJSON = R"([{"name":"Closed","start":")" + first + R"(","end":")" + last + R"("}])";
    });
    const LibrarySettings settings = store.settings();
    const Date inAuckland = settings.dueDate(at, Calendar("Pacific/Auckland"));
    const Date inLosAngeles = settings.dueDate(at, Calendar("America/Los_Angeles"));
    ASSERT_NE(inAuckland.databaseValue(), inLosAngeles.databaseValue()) << "the zone decides this due date";
    {
        vevuvez::testing::ZoneScope zone("Pacific/Auckland");
        auto answers = store.replayOffline(
            {{.kind = OfflineAction::Kind::lend, .student = "A1", .book = "SHELF", .at = at}}, desk, now);
        ASSERT_FALSE(answers.at(0).refusal) << *answers.at(0).refusal;
    }
    EXPECT_EQ(store.activeLoan(library.shelf)->loan.dueAt.databaseValue(), inAuckland.databaseValue());
    {
        vevuvez::testing::ZoneScope zone("America/Los_Angeles");
        store.checkOut(library.isbnShelf, library.ann, {}, at);
    }
    EXPECT_EQ(store.activeLoan(library.isbnShelf)->loan.dueAt.databaseValue(), inLosAngeles.databaseValue());
}

// With the reading-level check on, a batch weighs the copy's and the pupil's levels as a lend at
// the desk does, and without it lends what the check would have refused.
TEST(OfflineDesk, ABatchWeighsReadingLevelsOnlyWhenTheCheckIsOn) {
    const StaffMember desk{.id = 1, .username = "desk", .displayName = "Front Desk"};
    const Date now = Date::now();
    for (bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "checked" : "not checked");
        Library library;
        LibraryStore& store = *library.store;
        auto& db = LibraryStore::Internals(store).db_;
        db.query("UPDATE books SET age_from = 12 WHERE id = ?", {library.shelf});
        db.query("UPDATE students SET reading_age = 8 WHERE id = ?", {library.ann});
        store.updateSettings([&](LibrarySettings& s) { s.limitByReadingLevel = checked; });
        std::optional<std::string> atTheDesk;
        try {
            store.changeAsOne([&] {
                store.checkOut(library.shelf, library.ann, {}, now);
                throw std::runtime_error("taken back");
            });
        } catch (const LibraryError& refusal) {
            atTheDesk = refusal.description();
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(atTheDesk.has_value(), checked);
        auto answers = store.replayOffline(
            {{.kind = OfflineAction::Kind::lend, .student = "A1", .book = "SHELF", .at = now}}, desk, now);
        EXPECT_EQ(answers.at(0).refusal, atTheDesk);
    }
}

// The copy's file is written without a tree of values, yet as the tree would be printed: every
// escape, number and replaced byte the same.
// The copy from a server is read straight into its rows; whatever the reply, it comes out as the
// reply's tree decodes, and a reply that isn't a copy fails as every call's does.
TEST(OfflineDesk, ACopyFromTheServerReadsAsItsTreeDecodes) {
    using Snapshot = OfflineDesk::Snapshot;
    Snapshot copy{.made = Date::fromSince2001(851234567.25), .limit = 3};
    copy.students = {{"S1", "Zoë \"Z\" Ångström", "7B", false, 2}, {"S2", "李小龍 🦊", "", true, 0}};
    copy.books = {{"B1", "9780306406157", "back\\slash\ttab", "S1"}, {"B2", "", "", ""}};
    const Json wire = APICoding<Snapshot>::encode(copy);
    Json reordered = Json::object();
    for (const char* key : {"books", "students", "limit", "made"}) reordered[key] = wire[key];
    Json extra = wire;
    extra["later"] = 1;
    Json whole = wire;
    whole["made"] = int64_t(851234567);
    struct Case {
        const char* name;
        std::string reply;
        std::optional<Snapshot> read;  // none: the call fails
    };
    Snapshot wholeSecond = copy;
    wholeSecond.made = Date::fromSince2001(851234567);
    Json wideRow = wire;
    wideRow["books"].at(0).push_back("more");
    Json noBooks = wire;
    noBooks.erase("books");
    const Case cases[] = {
        {"as the server writes it", Json{{"result", wire}}.dump(), copy},
        {"its fields in another order", Json{{"result", reordered}}.dump(), copy},
        {"a field this doesn't know", Json{{"result", extra}}.dump(), copy},
        {"made a whole second", Json{{"result", whole}}.dump(), wholeSecond},
        {"an empty library", Json{{"result", APICoding<Snapshot>::encode(Snapshot{.made = copy.made})}}.dump(),
         Snapshot{.made = copy.made}},
        {"a row too wide", Json{{"result", wideRow}}.dump(), std::nullopt},
        {"no books", Json{{"result", noBooks}}.dump(), std::nullopt},
        {"an error", Json{{"error", {{"message", "Busy."}}}}.dump(), std::nullopt},
        {"cut short", Json{{"result", wire}}.dump().substr(0, 40), std::nullopt},
    };
    for (const auto& c : cases) {
        auto backend = std::make_shared<vevuvez::testing::CannedBackend>();
        backend->replies["offlineCopy"] = c.reply;
        LibraryStore remote(backend);
        if (c.read) {
            EXPECT_EQ(remote.offlineCopy(), *c.read) << c.name;
        } else {
            EXPECT_ANY_THROW(remote.offlineCopy()) << c.name;
        }
    }
}

namespace {

// The web desk's copy as its tree of values prints.
std::string webCopyTree(const OfflineDesk::Snapshot& copy) {
    Json students = Json::array(), books = Json::array();
    for (const auto& s : copy.students)
        students.push_back({{"i", s.id}, {"n", s.name}, {"f", s.group}, {"l", s.left}, {"o", s.out}});
    for (const auto& b : copy.books)
        books.push_back({{"c", b.barcode}, {"s", b.isbn}, {"t", b.title}, {"o", b.heldBy}});
    return Json{{"made", copy.made.secondsSince1970}, {"limit", copy.limit}, {"students", students}, {"books", books}}
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// The server writes the copy from its rows as they are read; a desk, over the API or the web's
// page, gets the bytes the copy's tree of values printed, whatever the names hold and however
// they sort.
TEST(OfflineDesk, TheServersWrittenCopyIsTheCallsResultByteForByte) {
    using Snapshot = OfflineDesk::Snapshot;
    Library library;
    LibraryStore& store = *library.store;
    auto& db = LibraryStore::Internals(store).db_;
    const int64_t quoted = library.student("Q\"5\\", "Zoë \"Z\"", "d'Été", "", "");
    const int64_t onlyLast = library.student("N6", "x", "adams", "8A");
    const int64_t onlyFirst = library.student("N7", "Solo", "x", "", "Year 9");
    // Names a file from elsewhere may hold, which a save refuses.
    db.query("UPDATE students SET first_name = '' WHERE id = " + std::to_string(onlyLast));
    db.query("UPDATE students SET last_name = '' WHERE id = " + std::to_string(onlyFirst));
    library.student("N8", "bad \xff\xfe", "Ångström \xe6\x9d", "7\tB");
    db.query("UPDATE students SET form = '', year_group = '' WHERE id = " + std::to_string(quoted));
    const int64_t lower = library.book("lo-1", "apple tales", "978 0 14");
    library.book("TAB\t1", "Apple tales\n\x01", "");
    const int64_t noISBN = library.book("NUL-1", "Émile \xc0\xaf");
    library.book("LÉ-1", "🦊 last");
    db.query("UPDATE books SET isbn = '' WHERE id = " + std::to_string(noISBN));
    store.checkOut(lower, onlyLast, {}, monday);
    store.checkOut(noISBN, quoted, {.overrideLimit = true}, monday.adding(5));
    const int64_t returned = library.book("BACK-1", "Back again");
    store.checkOut(returned, onlyLast, {}, monday);
    store.checkIn(returned, false, monday.adding(90));

    for (const Date made : {Date(1767571200.25), Date(1767571200), Date(1e-7)}) {
        const Snapshot old = Snapshot::read(store, made);
        ASSERT_EQ(old.students.size(), 8u);
        const std::string printed = LibraryAPI::resultBody(APICoding<Snapshot>::encode(old));
        EXPECT_EQ("{\"result\":" + store.offlineCopyText(made) + "}", printed);
        EXPECT_EQ(webOfflineCopyText(store, made), webCopyTree(old));
    }
    // Through the call table, at the server's own time.
    LibraryAPI::Reply reply = LibraryAPI::handle("offlineCopy", "{}", store, std::nullopt);
    ASSERT_EQ(reply.status, 200) << reply.body;
    Snapshot answered = APICoding<Snapshot>::decode(parseJson(reply.body).at("result"));
    const std::string again = LibraryAPI::resultBody(APICoding<Snapshot>::encode(Snapshot::read(store, answered.made)));
    EXPECT_EQ(reply.body, again);
    // An empty library writes empty lists.
    auto empty = LibraryStore::inMemory();
    EXPECT_EQ("{\"result\":" + empty->offlineCopyText(Date(1767571200)) + "}",
              LibraryAPI::resultBody(APICoding<Snapshot>::encode(Snapshot::read(*empty, Date(1767571200)))));
    EXPECT_EQ(webOfflineCopyText(*empty, Date(1767571200)), webCopyTree(Snapshot::read(*empty, Date(1767571200))));
}

TEST(OfflineDesk, TheCopysTextIsItsTreePrinted) {
    using Snapshot = OfflineDesk::Snapshot;
    const std::vector<std::string> utf8 = {
        "",
        "plain",
        "say \"hi\"",
        "back\\slash\\",
        "tab\tnew\nline\r\b\f",
        std::string("nul\0 and \x01\x1f\x7f", 14),
        "Zoë Ångström · 李小龍 🦊",
    };
    const std::vector<std::string> notUTF8 = {
        "\xff\xfe bad",
        "cut \xe6\x9d",         // a character cut short at the end
        "cut \xe6\x9d middle",  // and in the middle
        "over\xc0\xaflong",     // an overlong slash
        "half \xed\xa0\x80 pair",
    };
    auto snapshotOf = [](const std::vector<std::string>& texts) {
        Snapshot copy;
        copy.made = Date(1767571200.25);
        copy.limit = 3;
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string& s = texts[i];
            copy.students.push_back({s, s + "name", s, i % 2 == 0, int64_t(i)});
            copy.books.push_back({s + "-" + std::to_string(i), s, s, i % 3 == 0 ? "" : s});
        }
        return copy;
    };
    std::vector<std::string> every = utf8;
    every.insert(every.end(), notUTF8.begin(), notUTF8.end());
    const Snapshot valid = snapshotOf(utf8), invalid = snapshotOf(every);
    Snapshot edges;  // no rows: a whole time, the largest limit
    edges.made = Date(1767571200);
    edges.limit = std::numeric_limits<int64_t>::max();
    Snapshot tiny;  // a tiny time, no limit, a count as low as it goes
    tiny.made = Date(1e-7);
    tiny.students.push_back({"A1", "Ann", "7B", false, std::numeric_limits<int64_t>::min()});

    for (const Snapshot* snapshot : std::vector<const Snapshot*>{&valid, &invalid, &edges, &tiny}) {
        const std::string printed = snapshot->toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
        EXPECT_EQ(snapshot->jsonText(), printed);
        // A desk on the folder reads back what the tree's printing would have left there.
        TempFolder folder;
        vevuvez::testing::writeFile(folder.path / "offline-copy.json", snapshot->jsonText());
        OfflineDesk desk(folder.path);
        ASSERT_TRUE(desk.hasCopy());
        EXPECT_EQ(*desk.copy(), Snapshot::fromJson(parseJson(printed)));
        if (snapshot != &invalid) {
            EXPECT_EQ(*desk.copy(), *snapshot);
        }
    }
}

// After each sending the desk shows what a desk started afresh on its files shows: the copy with
// what was sent, and what is left of the queue applied on it.
TEST(OfflineDesk, AfterASendingTheDeskShowsWhatItsFilesSay) {
    Library library;
    LibraryStore& store = *library.store;
    // Codes and names the copy's file must escape.
    int64_t quoted = library.book("Q\"1\\", "“Quoted” \"Book\" \\ Zoë");
    library.student("Z\"9", "Zoë \"Zed\"", "O\\Neil", "7B");
    TempFolder folder;
    OfflineDesk desk(folder.path);
    desk.takeCopy(store, monday);
    const Date at = Date::now().adding(-3600);
    auto sameAsItsFiles = [&](const std::string& when) {
        OfflineDesk again(folder.path);
        EXPECT_EQ(desk.copy(), again.copy()) << when;
        EXPECT_EQ(desk.queue(), again.queue()) << when;
        // The copy's file is as its tree prints it.
        const std::string written = fileText(folder.path / "offline-copy.json");
        EXPECT_EQ(written, OfflineDesk::Snapshot::fromJson(parseJson(written))
                               .toJson()
                               .dump(-1, ' ', false, Json::error_handler_t::replace))
            << when;
    };

    // Everything sent, the lend and return of one copy among them.
    ASSERT_EQ(desk.lend("z\"9", "q\"1\\", at, false).kind, Kind::done);
    ASSERT_EQ(desk.lend("A1", "SHELF", at, false).kind, Kind::done);
    ASSERT_EQ(desk.giveBack("SHELF", at.adding(60)).kind, Kind::done);
    ASSERT_EQ(desk.giveBack("OUT", at).kind, Kind::done);
    auto sent = desk.sync(store);
    EXPECT_EQ(sent.sent, 4);
    EXPECT_EQ(desk.findBook("Q\"1\\")->heldBy, "Z\"9");
    EXPECT_EQ(desk.findStudents("Z\"9")->out, 1);
    EXPECT_EQ(desk.findBook("SHELF")->heldBy, "");
    EXPECT_EQ(desk.findStudents("C4")->out, 1);
    EXPECT_EQ(store.activeLoan(quoted)->admissionNumber, "Z\"9");
    sameAsItsFiles("all sent");

    // A refusal at the end stays applied to the view, after what was sent.
    ASSERT_EQ(desk.lend("B2", "SHELF", at, true).kind, Kind::done);
    ASSERT_EQ(desk.lend("A1", "HELD", at, true).kind, Kind::done);  // kept for Cara: refused
    auto refusedLast = desk.sync(store);
    EXPECT_EQ(refusedLast.sent, 1);
    EXPECT_EQ(refusedLast.refused.size(), 1u);
    EXPECT_EQ(desk.findBook("HELD")->heldBy, "A1") << "as the desk shows it until the refusal is dismissed";
    sameAsItsFiles("refused last");

    // Sent behind refusals of the same copy: another desk lent ISBN-2 meanwhile, so this desk's
    // lend of it is refused and its return of it goes through. The copy has the return; the view
    // applies the refused lend after it, as a desk started afresh does.
    store.checkOut(library.isbnShelf, library.cara, {}, at.adding(-60));
    ASSERT_EQ(desk.lend("A1", "ISBN-2", at, false).kind, Kind::done);
    EXPECT_EQ(desk.sync(store).refused.size(), 1u);
    ASSERT_EQ(desk.giveBack("ISBN-2", at.adding(120)).kind, Kind::done);
    auto behind = desk.sync(store);
    EXPECT_EQ(behind.sent, 1);
    EXPECT_FALSE(store.activeLoan(library.isbnShelf));
    EXPECT_EQ(desk.findBook("ISBN-2")->heldBy, "A1");
    EXPECT_EQ(desk.findStudents("A1")->out, 2) << "HELD and ISBN-2, as the waiting refusals show them";
    sameAsItsFiles("sent behind refusals");

    for (const auto& op : desk.refusedOps()) desk.dismiss(op.id);
    EXPECT_EQ(desk.findBook("HELD")->heldBy, "");
    EXPECT_EQ(desk.findBook("ISBN-2")->heldBy, "");
    EXPECT_EQ(desk.findStudents("A1")->out, 0);
    sameAsItsFiles("refusals dismissed");
}

// The oldest time a desk may send is thirty days before the library's clock, on both sides of
// that edge (written out here rather than taken from the bound, which a test must hold).
TEST(OfflineDesk, ASentTimeIsTakenUpToThirtyDaysBackAndRefusedPastThem) {
    const Date now = monday;
    const double day = 86'400;
    for (double daysBack : {29.99, 30.0}) {
        const Date at = now.adding(-daysBack * day);
        EXPECT_EQ(callersActionTime(at, now).secondsSince1970, at.secondsSince1970) << daysBack;
    }
    for (double daysBack : {30.01, 31.0}) {
        try {
            callersActionTime(now.adding(-daysBack * day), now, "at");
            ADD_FAILURE() << daysBack << " days back was taken";
        } catch (const InvalidArgument& refusal) {
            EXPECT_EQ(refusal.name(), "at");
            EXPECT_EQ(refusal.description(),
                      "The time sent with this is more than 30 days before the library's clock, so it was not "
                      "recorded. Check the date and time of the computer that sent it.");
        }
    }
}
