// The reading summaries' model over a real library file on a fixed clock: the panel's choices,
// loading, and e-mailing families through the real curl to Debian's aiosmtpd on loopback, from here
// and through a real VevuvezWeb; and the loop's scheduled mailing of the school's summary dates.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/MailRunSupport.hpp"
#include "Vevuvez/tests/Support/ServedLibrary.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Mail/MailTestSupport.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using vevuvez::testing::SMTPPeer;
using vvdesktop::pointAt;
using vvdesktop::settle;

namespace {

// Seconds in a day, so that clock.adding(-10 * day) steps back ten days.
constexpr double day = 86'400;

// The year-month-day of `at` in the process's time zone, as the school's dates are written.
std::string dateKey(Date at) {
    // Sixteen bytes hold a key such as 2026-03-02, which is ten characters and the terminator, so
    // strftime has room and text is defined.
    char text[16];
    std::time_t moment = std::time_t(at.secondsSince1970);
    std::tm local{};
    ::localtime_r(&moment, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// The plain-text part of a delivered message, decoded.
std::string plainText(const Json& node) {
    // Walks the message tree depth first and returns the first text/plain part that isn't empty.
    // An empty result means nothing was found, which is why the loop moves on to the next part
    // instead of returning it.
    if (node.contains("parts")) {
        for (const Json& part : node["parts"])
            if (std::string text = plainText(part); !text.empty()) return text;
        return "";
    }
    return node["type"] == "text/plain" ? vevuvez::testing::decoded(node) : "";
}

// The recipe add() turns into a student with finished + out loans. Tests fill it with designated
// initialisers, which must follow the order of the fields; whatever is left out gives a pupil
// without an address, a class or loans.
struct Pupil {
    std::string name;
    std::string parentEmail;
    std::string form;
    int finished = 0;  // books returned within the last week
    int out = 0;       // books out now
    bool optedOut = false;
};

// A library file with mail going to the sink, adopted by a model on a fixed clock.
struct ReadingSummaryTest : ::testing::Test, vvdesktop::ModelFixture {
    // Declared above the store, the sink and the model so that it is destroyed after them: the
    // library file and the sink's messages lie in this folder.
    vvtest::TempFolder files;
    // Kept as a member because some tests open further library files with the same key.
    Bytes key = LibraryKey::random().bytes;
    std::shared_ptr<LibraryStore> store = std::make_shared<LibraryStore>((files.path / "Library.sqlite").string(), key);
    std::unique_ptr<SMTPPeer> sink;
    AppModel model{environment()};
    // One counter for admission numbers and barcodes, so neither repeats within a test, even
    // across libraries. If Ann comes first with one book she is A1 and her book B2; the next pupil
    // is A3.
    int books = 0;

    void SetUp() override {
        Mailer::savePassword("");
        store->setOnboardingDone();
        startSink();
    }
    // Also reached when an ASSERT ends a test in the middle of a run. Waiting here lets both kinds
    // of run finish before the members they use are destroyed.
    void TearDown() override {
        settle([&] { return !model.isEmailingSummaries.peek() && !model.isSendingScheduledSummaries; });
    }
    // The order matters: the peer has to exist before its port can be written to the store, and
    // the model adopts the store once the mail settings are in it. Calling this again replaces the
    // peer, and delivered() starts from zero.
    void startSink(const std::vector<std::string>& options = {}) {
        sink = std::make_unique<SMTPPeer>("plain", files.path, "", "", options);
        pointAt(*store, sink->port);
        model.adopt(store);
    }
    // Takes the library as a parameter so that a server's library can be filled in the same way as
    // the fixture's own.
    int64_t add(LibraryStore& library, const Pupil& p) {
        Student s;
        s.admissionNumber = "A" + std::to_string(++books);
        s.firstName = p.name;
        s.lastName = "Reader";
        s.form = p.form;
        s.parentEmail = p.parentEmail;
        const int64_t id = library.saveStudent(s).id;
        // The books are lent ten days ago, and the first `finished` of them came back three days
        // ago, inside the week period. With finished 1 and out 2, three books are lent, the first
        // is returned and two stay out.
        for (int i = 0; i < p.finished + p.out; ++i) {
            const std::string number = std::to_string(++books);
            const int64_t book = vvtest::addBook(library, "B" + number, "Book " + number);
            library.checkOut(book, id, {}, clock.adding(-10 * day));
            if (i < p.finished) library.checkIn(book, false, clock.adding(-3 * day));
        }
        if (p.optedOut) library.setSummaryOptOut(id, true, clock);
        return id;
    }
    // Expects a row for each pupil added, those without loans included. A failed ASSERT returns
    // from this helper, not from the test that called it.
    void load(const std::vector<Pupil>& pupils) {
        for (const Pupil& p : pupils) add(*store, p);
        model.summaryPeriod = ReportPeriod::week;
        vvdesktop::loadSummaries(model);
        ASSERT_EQ(model.summaries.peek().size(), pupils.size()) << model.summaryMessage.peek();
    }
    // Once the flag drops, summaryMessage holds the outcome and not the progress text. When
    // nothing can be sent the flag is down too, so the wait ends and the message gives the reason.
    void emailAndWait() {
        model.emailReadingSummaries();
        ASSERT_TRUE(settle([&] { return !model.isEmailingSummaries.peek(); }));
    }
};

TEST_F(ReadingSummaryTest, CustomDatesThatDontReadKeepTheListAndEmptyOnesAreOpenEnds) {
    load({{.name = "Ann", .finished = 1}, {.name = "Ben"}});
    model.summaryPeriod = ReportPeriod::custom;
    struct Case {
        const char* from;
        const char* to;
        const char* message;  // empty when loaded
    };
    // The first two cases have one unreadable end each: a day that doesn't exist, then a word.
    // White space counts as an open end, and the last pair shows that both ways of writing a date
    // are accepted.
    for (const Case& c : {Case{"31/02/2026", "", "Type dates like 25/12/2026."},
                          Case{"01/02/2026", "someday", "Type dates like 25/12/2026."}, Case{"  \t", "", ""},
                          Case{"01/02/2026", "2026-03-02", ""}}) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        // A planted row tells the two outcomes apart: a refused load leaves the one row "Kept",
        // while a real load replaces it with Ann and Ben.
        model.summaries = std::vector<SummaryCounts>{SummaryCounts{.studentName = "Kept"}};
        model.summaryConfirmEmail = true;
        model.summaryFromText = std::string(c.from);
        model.summaryToText = std::string(c.to);
        vvdesktop::loadSummaries(model);
        EXPECT_EQ(model.summaryMessage.peek(), c.message);
        if (*c.message) {
            ASSERT_EQ(model.summaries.peek().size(), 1u);
            EXPECT_EQ(model.summaries.peek()[0].studentName, "Kept");
            EXPECT_TRUE(model.summaryConfirmEmail.peek()) << "nothing was reloaded, so the question stays";
        } else {
            EXPECT_EQ(model.summaries.peek().size(), 2u);
            EXPECT_FALSE(model.summaryConfirmEmail.peek());
        }
    }
    // Another period leaves typed dates unread.
    model.summaryFromText = std::string("31/02/2026");
    // The unreadable start date is put back first, so an empty message shows that the month period
    // didn't look at it.
    model.summaryPeriod = ReportPeriod::month;
    vvdesktop::loadSummaries(model);
    EXPECT_EQ(model.summaryMessage.peek(), "");
    EXPECT_EQ(model.summaries.peek().size(), 2u);

    // A class narrows the list; a store that can't answer empties it with its reason.
    add(*store, {.name = "Cat", .form = "7A"});
    // Lower case on purpose: "7a" has to find the form "7A". Ann and Ben have no form and drop
    // out, which leaves one of three.
    model.summaryGroup = std::string("7a");
    vvdesktop::loadSummaries(model);
    ASSERT_EQ(model.summaries.peek().size(), 1u);
    EXPECT_EQ(model.summaries.peek()[0].studentName, "Cat Reader");
    auto failing = std::make_shared<vvdesktop::FailingBackend>(store);
    failing->counting = true;
    failing->failAt = 1;
    // Assigned directly instead of adopted, so the load is the first thing this test asks of the
    // failing backend.
    model.store = std::make_shared<LibraryStore>(failing);
    vvdesktop::loadSummaries(model);
    EXPECT_TRUE(model.summaries.peek().empty());
    EXPECT_EQ(model.summaryMessage.peek(), "The library couldn't be read.");
}

TEST_F(ReadingSummaryTest, TenListedThreeWithoutAUsableAddressAndOneOptedOutSendSix) {
    std::vector<Pupil> pupils;
    for (int i = 0; i < 6; ++i)
        pupils.push_back(
            {.name = "Kid" + std::to_string(i), .parentEmail = "carer" + std::to_string(i) + "@home.example"});
    // Three kinds of unusable address: none, one with a space in it, and one whose domain has no
    // dot. Together with the opted-out pupil they bring the list to ten, of whom 10 - 3 - 1 = 6
    // can be mailed.
    pupils.push_back({.name = "NoAddress", .parentEmail = ""});
    pupils.push_back({.name = "Spaced", .parentEmail = "a carer@home.example"});
    pupils.push_back({.name = "NoDot", .parentEmail = "carer@home"});
    pupils.push_back({.name = "Stopped", .parentEmail = "stopped@home.example", .optedOut = true});
    load(pupils);
    EXPECT_EQ(model.emailableSummaries().size(), 6u);

    model.summaryConfirmEmail = true;
    model.emailReadingSummaries();
    EXPECT_FALSE(model.summaryConfirmEmail.peek());
    // Read before any waiting, so the progress text and the closed question must be set by the
    // call itself.
    EXPECT_EQ(model.summaryMessage.peek(), "Sending…");
    model.emailReadingSummaries();  // a second "Send" while the first goes does nothing
    ASSERT_TRUE(settle([&] { return !model.isEmailingSummaries.peek(); }));
    // The 4 counts the three unusable addresses and the opted-out pupil together.
    EXPECT_EQ(model.summaryMessage.peek(), "6 emails sent. 4 students have no parent email.");
    EXPECT_EQ(sink->delivered(), 6);
    std::vector<std::string> to;
    // Messages are numbered from 1. The comparison below is of whole vectors, so it checks the
    // sending order as well as the recipients.
    for (int n = 1; n <= sink->delivered(); ++n) to.push_back(sink->envelope(n)["to"][0].get<std::string>());
    EXPECT_EQ(to, (std::vector<std::string>{"carer0@home.example", "carer1@home.example", "carer2@home.example",
                                            "carer3@home.example", "carer4@home.example", "carer5@home.example"}));
    // Six entries, not ten: pupils who are passed over leave nothing in the history.
    EXPECT_EQ(store->reminderHistory(40).size(), 6u);
    EXPECT_EQ(model.reminderHistory.peek().size(), 6u) << "the Reminders lists are read again";
}

TEST_F(ReadingSummaryTest, OneSentAndOneRefusedNamesTheFailure) {
    load({{.name = "Ann", .parentEmail = "ann@home.example"}, {.name = "Ben", .parentEmail = "refused@home.example"}});
    emailAndWait();
    const std::vector<ReminderLogEntry> log = store->reminderHistory(40);
    ASSERT_EQ(log.size(), 2u);
    // Finds the refused e-mail by its error, so the test doesn't depend on the order of the log.
    const auto failed = std::find_if(log.begin(), log.end(), [](const ReminderLogEntry& e) { return e.error; });
    ASSERT_NE(failed, log.end());
    // The panel repeats the logged reason word for word. The test takes the text from the log, so
    // its wording isn't fixed here.
    EXPECT_EQ(model.summaryMessage.peek(), "1 email sent. 1 failed: " + *failed->error);
    EXPECT_EQ(sink->delivered(), 1);
}

TEST_F(ReadingSummaryTest, NothingGoesWithoutAnAddressOrMailSetUp) {
    // Two ways of not being e-mailable: Ann has an address but opted out, and Ben has none.
    load({{.name = "Ann", .parentEmail = "ann@home.example", .optedOut = true}, {.name = "Ben"}});
    emailAndWait();
    EXPECT_EQ(model.summaryMessage.peek(), "None of these students has a parent or carer's email address.");

    add(*store, {.name = "Cat", .parentEmail = "cat@home.example"});
    vvdesktop::loadSummaries(model);
    // Cat gives the run somebody to mail, so what stops it now is the mail set-up. A host of one
    // space counts as no host.
    model.updateSettings([](LibrarySettings& s) { s.smtpHost = " "; });
    emailAndWait();
    EXPECT_EQ(model.summaryMessage.peek(), "Set up email in Settings › Email first.");
    EXPECT_EQ(sink->delivered(), 0);
    EXPECT_TRUE(store->reminderHistory(40).empty());
}

// The panel's note goes into the e-mails it sends; the loop's mailing uses the library's own.
TEST_F(ReadingSummaryTest, ThePanelsNoteIsUsedByThePanelAndTheLibrarysByTheSchedule) {
    // Today's date, with mailing allowed from hour 0, makes the schedule due at whatever time the
    // fixture's clock shows.
    model.updateSettings([&](LibrarySettings& s) {
        s.summaryNote = "Library note";
        s.summaryAuto = true;
        s.summaryDates = dateKey(clock);
        s.remindFromHour = 0;
    });
    load({{.name = "Ann", .parentEmail = "ann@home.example", .finished = 1}});
    model.summaryNote = std::string("Panel note");
    // The panel's run is finished before the schedule's begins, so message 1 is known to be the
    // panel's and message 2 the schedule's.
    emailAndWait();
    model.sendScheduledSummaries();
    ASSERT_TRUE(settle([&] { return !model.isSendingScheduledSummaries; }));
    ASSERT_EQ(sink->delivered(), 2);
    const std::string panel = plainText(vevuvez::testing::parsedMessageFile(sink->messageFile(1))["tree"]);
    const std::string scheduled = plainText(vevuvez::testing::parsedMessageFile(sink->messageFile(2))["tree"]);
    EXPECT_NE(panel.find("Panel note"), std::string::npos) << panel;
    EXPECT_NE(scheduled.find("Library note"), std::string::npos) << scheduled;
    EXPECT_EQ(scheduled.find("Panel note"), std::string::npos);
    EXPECT_EQ(model.reminderMessage.peek(), "1 reading summary emailed to parents.");
}

// The loop's step against the school's dates, by the model's clock.
TEST_F(ReadingSummaryTest, TheScheduleWaitsForTheHourSkipsOldDatesAndRetriesFailuresAfterSixHours) {
    struct Case {
        const char* what;
        double listedDaysAgo;
        int hour, minute;
        bool readInTerm;
        bool refused;
        int delivered;
        bool done;  // nothing due any more
    };
    // With mailing allowed from 8, 7:59 is too early and 8:00 is already in time. A term without
    // loans and a date 15 days past send nothing but still count as done; a refused mailing stays
    // due.
    const std::vector<Case> cases = {
        {"before remindFromHour", 0, 7, 59, true, false, 0, false},
        {"at remindFromHour", 0, 8, 0, true, false, 1, true},
        {"a term without loans", 0, 9, 0, false, false, 0, true},
        {"a date 15 days past", 15, 9, 0, true, false, 0, true},
        {"every e-mail refused", 0, 9, 0, true, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A library per case, since a date dealt with in one case would otherwise affect the next.
        // The member is replaced because startSink() works on it.
        store = std::make_shared<LibraryStore>((files.path / (std::string(c.what) + ".sqlite")).string(), key);
        store->setOnboardingDone();
        startSink();
        clock = vvtest::localTimeOn(vvdesktop::fixedNow, c.hour, c.minute);
        // Read after startSink() has written the mail settings, because saveSettings() stores the
        // whole set. The second adopt() below lets the model see the schedule.
        LibrarySettings s = store->settings();
        s.summaryAuto = true;
        s.remindFromHour = 8;
        s.summaryDates = dateKey(clock.adding(-c.listedDaysAgo * day));
        store->saveSettings(s);
        model.adopt(store);
        add(*store, {.name = "Ann",
                     .parentEmail = c.refused ? "refused@home.example" : "ann@home.example",
                     .finished = c.readInTerm ? 1 : 0});
        // Planted to show that a run which delivers nothing, even a refused one, leaves the
        // Reminders line as it was.
        model.reminderMessage = std::string("Earlier outcome");

        model.sendScheduledSummaries();
        ASSERT_TRUE(settle([&] { return !model.isSendingScheduledSummaries; }));
        EXPECT_EQ(sink->delivered(), c.delivered);
        EXPECT_EQ(model.reminderMessage.peek(),
                  c.delivered ? "1 reading summary emailed to parents." : "Earlier outcome");
        // Seven hours is past both limits: 7:59 becomes 14:59, after the allowed hour, and a
        // refusal at 9:00 is tried again by 16:00.
        const Date later = clock.adding(7 * 3600.0);
        EXPECT_EQ(store->dueScheduledSummary(later).has_value(), !c.done) << "seven hours later";
        // The failed attempt is logged once. 5.9 hours after 9:00 is 14:54, still inside the
        // six-hour pause.
        if (c.refused) {
            EXPECT_EQ(store->reminderHistory(40).size(), 1u);
            EXPECT_FALSE(store->dueScheduledSummary(clock.adding(5.9 * 3600)).has_value()) << "held back for six hours";
        }
    }
}

TEST_F(ReadingSummaryTest, RunsLogIntoTheLibraryTheyStartedWithWhenAnotherIsOpenedMeanwhile) {
    // The delay keeps both runs going while the other library is opened below. Load and settings
    // come after it, as startSink() adopts the store again.
    startSink({"--delay", "1"});
    model.updateSettings([&](LibrarySettings& s) {
        s.summaryAuto = true;
        s.summaryDates = dateKey(clock);
        s.remindFromHour = 0;
    });
    load({{.name = "Ann", .parentEmail = "ann@home.example", .finished = 1}});
    model.emailReadingSummaries();
    model.sendScheduledSummaries();
    // The two runs have separate flags and may overlap; neither blocks the other.
    ASSERT_TRUE(model.isEmailingSummaries.peek());
    ASSERT_TRUE(model.isSendingScheduledSummaries);

    auto other = std::make_shared<LibraryStore>((files.path / "Other.sqlite").string(), key);
    other->setOnboardingDone();
    // The other library gets working mail settings too, so a run that changed over to it would
    // still deliver. The histories below are what tell the two libraries apart.
    pointAt(*other, sink->port);
    model.adopt(other);
    ASSERT_TRUE(settle([&] { return !model.isEmailingSummaries.peek() && !model.isSendingScheduledSummaries; }));

    // Ann gets two e-mails, one from each run, and both are logged in the first library.
    EXPECT_EQ(sink->delivered(), 2);
    EXPECT_EQ(store->reminderHistory(40).size(), 2u);
    EXPECT_FALSE(store->dueScheduledSummary(clock).has_value()) << "the next pass mails nobody again";
    EXPECT_TRUE(other->reminderHistory(40).empty());
}

// The server mails the pupils this computer found e-mailable, and nobody else; the desktop's own
// schedule leaves a server's library alone.
TEST_F(ReadingSummaryTest, ALibraryOnAServerIsAskedWithTheEmailablePupilsOnly) {
    clock = Date::now();  // the server reads the summaries by its own clock
    int64_t held = 0;
    // Filled after the clock was moved to real time, so the loans made by add() fall in the
    // server's own last week. Ben's id is kept to mark him later.
    vvdesktop::ServedLibrary served([&](LibraryStore& library) {
        pointAt(library, sink->port);
        add(library, {.name = "Ann", .parentEmail = "ann@home.example", .finished = 1});
        held = add(library, {.name = "Ben", .parentEmail = "ben@home.example", .finished = 1});
        add(library, {.name = "Cal", .parentEmail = "", .finished = 1});
    });
    auto remote = std::make_shared<LibraryStore>(std::make_shared<HTTPRemoteBackend>(served.url() + "/"));
    model.adopt(remote, remote->signIn("head", "correct horse"));
    model.settings = remote->settings();
    // Due here by the settings the desktop holds; the server keeps its own schedule.
    model.settings.modify([&](LibrarySettings& s) {
        s.summaryAuto = true;
        s.summaryDates = dateKey(clock);
        s.remindFromHour = 0;
    });
    model.sendScheduledSummaries();
    // Checked without waiting, because a run that starts raises this flag during the call.
    EXPECT_FALSE(model.isSendingScheduledSummaries);

    model.summaryPeriod = ReportPeriod::week;
    vvdesktop::loadSummaries(model);
    std::vector<SummaryCounts> shown = model.summaries.peek();
    ASSERT_EQ(shown.size(), 3u) << model.summaryMessage.peek();
    // Ben's family stopped the e-mails as far as this computer knows.
    for (SummaryCounts& s : shown) s.optedOut = s.optedOut || s.studentID == held;
    model.summaries = shown;
    emailAndWait();
    // The 2 are Ben, marked as opted out, and Cal, who has no address.
    EXPECT_EQ(model.summaryMessage.peek(), "1 email sent. 2 students have no parent email.");
    ASSERT_EQ(sink->delivered(), 1);
    EXPECT_EQ(sink->envelope(1)["to"], Json::array({"ann@home.example"}));
    EXPECT_EQ(served.direct().reminderHistory(40).size(), 1u);

    // A server that can't be reached says so on the line.
    served.web.reset();
    emailAndWait();
    EXPECT_FALSE(model.summaryMessage.peek().empty());
    EXPECT_NE(model.summaryMessage.peek(), "Sending…");
    EXPECT_FALSE(model.summaryMessage.peek().starts_with("1 email sent"));
}

}  // namespace
