// A reading summary as a family's e-mail, against golden files (VV_UPDATE_GOLDENS=1 rewrites them),
// and mailed through the real SMTP test peer.

#include <gtest/gtest.h>

#include <cstdlib>

#include "../Reading/ZoneScope.hpp"
#include "../Store/MailFixture.hpp"
#include "MailTestSupport.hpp"
#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Mail/ReadingSummary.hpp"
#include "VevuvezKit/Mail/ReadingSummaryEmailer.hpp"
#include "VevuvezKit/Mail/ReadingSummaryRenderer.hpp"
#include "VevuvezKit/Mail/SummaryRun.hpp"
#include "VevuvezKit/tests/Support/Goldens.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

namespace {

// One summary with something in every part, and texts that need escaping.
ReadingSummary fixtureSummary() {
    // Fields not named here keep their defaults, so there is no start date and nothing about the
    // period before. The first finished book names its authors and the second has none, so the
    // golden files cover a book line of each kind.
    return {.studentID = 7,
            .studentName = "Ann <b>Young</b>",
            .firstName = "Ann",
            .group = "7B",
            .parentEmail = "mum@home.example",
            .periodLabel = "2 Apr 2025 to 18 Jul 2025",
            .to = Date::fromSince2001(0),
            .finished = {{.title = "The Fox & the \"Hound\"", .authors = "Sam O'Neil", .rating = BookRating::loved},
                         {.title = "Rocket Moon", .rating = BookRating::okay}},
            .readingNow = {{.title = "Long <Read>", .authors = "Kim Lee", .rating = BookRating::loved}},
            .pagesRead = 200,
            .genres = {"Space", "Animals"},
            .streakWeeks = 4,
            .readingLevel = "Level 4",
            .tryNext = {"Owl Hill", "Star Map"},
            .message = "Ann finished 2 books from the library in this period. That is about 200 pages."};
}

// The ampersand in the query is special in markup, so the HTML golden covers a link that has to be
// escaped as well as the texts.
const std::string familyPage = "https://library.hillside.example/family/7-abc-0123/summaries?x=1&y=2";

std::string goldenPath(const std::string& name) { return std::string(VV_TEST_DATA_DIR) + "/Mail/Summaries/" + name; }

// The rewrite comes first on purpose: in rewriting mode the comparison then reads the file just
// written and passes, and otherwise it reads the stored golden. A mismatch is an EXPECT, so the
// text and the HTML of one summary are both reported in a single run.
void expectGolden(const std::string& name, const std::string& made) {
    rewriteGolden(goldenPath(name), made);
    EXPECT_EQ(made, readFile(goldenPath(name))) << name;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(ReadingSummaryEmail, GoldenPlainTextAndHTML) {
    const ReadingSummary s = fixtureSummary();
    // The blanks around the note and the line break inside it are part of the input, so the
    // goldens fix how the outer space is treated and how a note of two lines is laid out.
    const std::string note = "  Happy holidays & see you soon!\nThe library team \n ";
    expectGolden("summary.txt", ReadingSummaryEmailer::plainText(s, "Hillside", note, familyPage));
    // The school colour is given without its hash and with blanks around it, and the school name
    // holds quotes. "logo" is the content id by which the HTML refers to the attached picture, not
    // the picture itself.
    expectGolden("summary.html",
                 ReadingSummaryEmailer::html(s, "Hillside \"Primary\"", " 2a7ab0\t", note, "logo", familyPage));
    EXPECT_EQ(ReadingSummaryEmailer::subject(s), "Ann's reading summary");
}

TEST(ReadingSummaryEmail, LeavesOutWhatTheSummaryLacks) {
    // Only the two names and the message are set. Lists, level, period label and figures stay at
    // their defaults, so whatever else shows up in the output comes from the template.
    ReadingSummary bare{.studentName = "Bob Adams", .firstName = "Bob", .message = "Bob didn't borrow."};
    const std::string text = ReadingSummaryEmailer::plainText(bare, "", " \n ", std::nullopt);
    // The empty brackets come from the empty period label, not from the school name. The empty
    // school name shows in the sign-off, which becomes "The school library". The note of nothing
    // but white space adds no paragraph.
    EXPECT_EQ(text,
              "Dear parent or carer of Bob Adams,\n\nHere is Bob's reading summary for the library ().\n\nBob didn't "
              "borrow.\n\nThank you,\nThe school library\n\nIf you would rather not get these emails, please let the "
              "school library know.");
    // "purple" is not a hex colour, so the HTML has to fall back to #6b3fa0, which the next check
    // looks for in the tile.
    const std::string html = ReadingSummaryEmailer::html(bare, "", "purple", " \n ", std::nullopt, std::nullopt);
    // Books finished is shown even at zero, while the pages and the streak get no tile at zero.
    EXPECT_TRUE(contains(html, "color:#6b3fa0\">0</div><div style=\"font-size:12px;color:#555\">books finished</div>"));
    // This is the opening markup shared by the tiles. Its first and last positions agree only if
    // there is no second tile, and the check above has already found the one for books finished.
    const std::string tile = "<td align=\"center\" style=\"background:#f4f1f8;border-radius:10px";
    EXPECT_EQ(html.find(tile), html.rfind(tile));  // one tile
    // Markup that belongs to a missing part has to go with it: an empty list, frame or separator
    // left behind would show up as a gap or a stray mark in the e-mail.
    EXPECT_FALSE(contains(html, "<img"));
    EXPECT_FALSE(contains(html, "<ul"));
    EXPECT_FALSE(contains(html, "border-left:3px"));
    EXPECT_FALSE(contains(html, "· "));
    // Without a family page there is no link for stopping the e-mails, so the closing line asks
    // the family to tell the library instead.
    EXPECT_TRUE(contains(html,
                         "The school library<br>If you would rather not get these emails, please let the school "
                         "library know.</div>"));
    // The exact number of line breaks is fixed, so a skipped part that still writes its own empty
    // line fails here even if nothing is visible in the e-mail.
    EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 5);

    // The reading level follows straight after the message or the books.
    bare.readingLevel = "Gold";
    EXPECT_TRUE(contains(ReadingSummaryEmailer::plainText(bare, "", "", std::nullopt),
                         "Bob didn't borrow.\nReading level: Gold\n"));
    // With a book in hand the level moves to just after that list. The book has no rating, and its
    // line then ends with the authors.
    bare.readingNow = {{.title = "Owl", .authors = "Ann Lee"}};
    EXPECT_TRUE(contains(ReadingSummaryEmailer::plainText(bare, "", "", std::nullopt),
                         "Reading now:\n• Owl — Ann Lee\nReading level: Gold\n"));
}

// ─── Sending ─────────────────────────────────────────────────────────────────────────────────

namespace {

// The fixture counts time in seconds, so loan times and Date::adding both take multiples of this.
constexpr int64_t day = MailLibrary::day;

// A real PNG from the source tree is used because the sending test expects the part to be labelled
// image/png and to decode to exactly these bytes.
Bytes pngLogo() {
    auto text = readFile(std::string(VV_SOURCE_DIR) + "/VevuvezWebServer/Resources/Mascot/celebrate.png");
    return Bytes(text.begin(), text.end());
}

// A library that mails its families through a real SMTP server on loopback.
struct MailingLibrary : MailLibrary {
    // The peer shares the folder of the base class. Bases are constructed before members, so the
    // folder already exists when the peer starts. The mode has to match MailSecurity::none in the
    // settings below.
    SMTPPeer peer{"plain", folder.path};

    MailingLibrary() {
        setUp([&](LibrarySettings& s) {
            // This assignment replaces the whole settings object, so it has to come before the
            // single fields; placed after them it would wipe out the school name, the colour and
            // the family links.
            s = mailSettings(peer.port, MailSecurity::none);
            s.schoolName = "Hillside";
            s.schoolColour = "#2A7AB0";
            s.familyLinks = true;
            // The leading and trailing blanks and the two closing slashes are deliberate: the
            // links built from this address must still have exactly one slash before "family".
            s.familyBaseURL = " https://library.hillside.example// ";
        });
    }
    // A pupil who finished a book last week.
    int64_t reader(const std::string& first, const std::string& parentEmail) {
        int64_t pupil = addPupil({.first = first, .last = "Young", .parentEmail = parentEmail, .form = "7B"});
        // Borrowed nine days ago, due now and returned two days ago, the book falls inside the
        // last seven days by its return and not by its loan. The barcode is made from the first
        // name, so readers in one library need different first names.
        lend(addBook("B" + first, first + "'s book"), pupil, now - 9 * day, now, now - 2 * day);
        return pupil;
    }
    // Builds the e-mails of the weekly run without sending them, in the two steps of a real run:
    // first the summaries of the whole school, then one pending reminder for each family that can
    // be mailed. The tests pass the result to ReadingSummaryEmailer::send themselves.
    std::vector<PendingReminder> emails(const std::string& note = "") {
        return store->readingSummaryReminders(store->readingSummaries({.period = ReportPeriod::week}, at), note, "",
                                              at);
    }
    Json message(int n) { return parsedMessageFile(peer.messageFile(n)); }
    // Messages are numbered from 1 in order of delivery, so the list also shows the order of
    // sending. Only the first recipient of each envelope is taken, since a summary goes to one
    // address.
    std::vector<std::string> recipients() {
        std::vector<std::string> to;
        for (int n = 1; n <= peer.delivered(); ++n) to.push_back(peer.envelope(n)["to"][0].get<std::string>());
        return to;
    }
};

}  // namespace

TEST(ReadingSummarySending, CarriesTheUnsubscribeHeaderAndTheLogoOnlyWhereTheHTMLShowsIt) {
    MailingLibrary lib;
    // A peer that failed to start has no usable port. Stopping here prints its log instead of a
    // row of failed sends.
    ASSERT_GT(lib.peer.port, 0) << lib.peer.log();
    int64_t ann = lib.reader("Ann", "mum@home.example");
    int64_t bob = lib.reader("Bob", "dad@home");            // no dot after the at sign
    int64_t cat = lib.reader("Cat", "carer@home.example");  // her family stopped the e-mails
    lib.store->setSummaryOptOut(cat, true, lib.at);
    lib.store->setSchoolLogo(pngLogo());

    auto emails = lib.emails("See you in September");
    // Of the three readers only Ann is left: Bob's address can't be mailed and Cat's family has
    // opted out. Both are dropped while the list is built, before any sending.
    ASSERT_EQ(emails.size(), 1u);
    const PendingReminder& e = emails[0];
    EXPECT_EQ(e.kind, ReminderKind::readingSummary);
    EXPECT_EQ(e.studentID, ann);
    EXPECT_EQ(e.to, "mum@home.example");
    EXPECT_EQ(e.items, (std::vector<PendingReminder::Item>{{ann, "Last 7 days"}}));
    ASSERT_TRUE(e.unsubscribeURL);
    EXPECT_TRUE(e.unsubscribeURL->starts_with("https://library.hillside.example/family/" + std::to_string(ann) + "-"))
        << *e.unsubscribeURL;
    EXPECT_TRUE(e.unsubscribeURL->ends_with("/summaries"));
    // The part before the token is 40 characters long: 8 for the scheme, 24 for the host and 8 for
    // "/family/". The closing "/summaries" takes 10. What is left is the token, which begins with
    // the pupil's id and a hyphen. Changing the host in the fixture means changing the 40.
    const std::string token = e.unsubscribeURL->substr(40, e.unsubscribeURL->size() - 40 - 10);
    // The token still finds the pupil after 399 days and no longer does after 401, so links in
    // e-mails already sent stop working somewhere between the two.
    EXPECT_EQ(lib.store->studentForFamilyToken(token, lib.at.adding(399 * day))->id, ann);
    EXPECT_FALSE(lib.store->studentForFamilyToken(token, lib.at.adding(401 * day)));
    ASSERT_TRUE(e.html);
    // The HTML refers to the picture by content id only because a logo is stored. This reference
    // is also what decides, in the messages below, whether the picture is attached.
    EXPECT_TRUE(contains(*e.html, "src=\"cid:logo\""));
    EXPECT_TRUE(contains(*e.html, "border-bottom:3px solid #2A7AB0"));

    // The same e-mail with its logo reference taken out, to show the picture goes only where it is shown.
    PendingReminder without = e;
    without.html = std::string("<p>no picture</p>");
    without.unsubscribeURL.reset();
    // The logo is handed to the whole run, not to a single e-mail, so leaving it out of the second
    // message is a decision made for each message from its HTML.
    auto outcome = ReadingSummaryEmailer::send({e, without}, lib.store->settings(), "", pngLogo());
    EXPECT_EQ(outcome.run, (ReadingSummaryRun{.sent = 2}));
    ASSERT_EQ(lib.peer.delivered(), 2) << lib.peer.log();

    Json first = lib.message(1);
    EXPECT_EQ(first["subject"], "Ann's reading summary");
    EXPECT_EQ(rawHeader(first, "List-Unsubscribe"), "<" + *e.unsubscribeURL + ">");
    // The first part of the message is the plain text and the second the HTML. With a picture the
    // second becomes a multipart/related that holds the HTML first and then the image.
    Json related = first["tree"]["parts"][1];
    ASSERT_EQ(related["type"], "multipart/related");
    ASSERT_EQ(related["parts"].size(), 2u);
    EXPECT_EQ(related["parts"][1]["contentType"], "image/png");
    // The header puts the content id in angle brackets while the HTML writes it bare after "cid:".
    // Mail programs match the two by the name between the brackets, so both sides must keep using
    // "logo".
    EXPECT_EQ(related["parts"][1]["cid"], "<logo>");
    EXPECT_EQ(base64Decode(related["parts"][1]["data"].get<std::string>()), pngLogo());
    const std::string text = decoded(first["tree"]["parts"][0]);
    // The note was given without a line end. On the wire the text has CRLF line ends, so a plain
    // "\n" would not match here.
    EXPECT_TRUE(contains(text, "See you in September\r\n")) << text;
    EXPECT_TRUE(text.ends_with("To stop these emails for Ann, open: " + *e.unsubscribeURL)) << text;

    Json second = lib.message(2);
    // "(none)" is what the helper gives for a header that isn't there. Leaving out the header
    // altogether differs from sending it empty.
    EXPECT_EQ(rawHeader(second, "List-Unsubscribe"), "(none)");
    // Without a picture there is no multipart/related around the HTML; it is the second part
    // itself.
    EXPECT_EQ(second["tree"]["parts"][1]["type"], "text/html");
    (void)bob;
}

TEST(ReadingSummarySending, WithoutUsableLinksOrALogoTheEmailsHaveNeither) {
    // Three ways to have no usable link: the feature switched off, an address without a scheme,
    // and an address that is only blanks. Each has to give the same result as having no links at
    // all, not a broken one in the e-mail.
    const std::function<void(LibrarySettings&)> changes[] = {
        [](LibrarySettings& s) { s.familyLinks = false; },
        [](LibrarySettings& s) { s.familyBaseURL = "library.hillside.example"; },
        [](LibrarySettings& s) { s.familyBaseURL = "  "; },
    };
    for (const auto& change : changes) {
        MailingLibrary lib;
        lib.reader("Ann", "mum@home.example");
        // The change goes on top of the settings made by the constructor, so in each round only
        // this one field differs from a library whose links work. A new library in each round
        // keeps the changes from adding up.
        lib.setUp(change);
        // The stored logo starts with a GIF signature. A picture of this kind is treated like no
        // logo: the HTML must not refer to an attachment.
        lib.store->setAsset("schoolLogo", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0});
        auto emails = lib.emails();
        ASSERT_EQ(emails.size(), 1u);
        EXPECT_EQ(emails[0].unsubscribeURL, std::nullopt);
        EXPECT_FALSE(contains(*emails[0].html, "cid:"));
        // The closing line changes together with the link: as there is no address to open, the
        // family is told to speak to the library.
        EXPECT_TRUE(
            emails[0].body.ends_with("If you would rather not get these emails, please let the school library know."));
    }
}

TEST(ReadingSummarySending, ThreeFailuresBeforeAnySuccessStopTheRun) {
    MailingLibrary lib;
    std::vector<PendingReminder> emails;
    // The reminders are made by hand, without body or HTML, because only the outcome of each
    // attempt matters here and not what the e-mail says.
    for (const char* first : {"Ann", "Bob", "Cat", "Dan", "Eve"})
        emails.push_back({.kind = ReminderKind::readingSummary, .to = std::string(first) + "@home.example"});
    LibrarySettings unreachable = lib.store->settings();
    // Nothing listens on this port, so every attempt fails in the same way whoever the e-mail is
    // for. That is the case in which going on through a long list is pointless.
    unreachable.smtpPort = closedPort();
    auto outcome = ReadingSummaryEmailer::send(emails, unreachable, "", std::nullopt);
    EXPECT_EQ(outcome.run.sent, 0);
    // Ann, Bob and Cat fail one after the other with nothing sent before them, and the run stops.
    // Dan and Eve are not tried, so they appear neither as failed nor among the attempts.
    EXPECT_EQ(outcome.run.failed, 3);
    ASSERT_EQ(outcome.attempts.size(), 3u);
    EXPECT_EQ(outcome.attempts[2].first.to, "Cat@home.example");
    // Each attempt pairs the reminder with its error, if there was one. The run keeps the error of
    // the last attempt, here Cat's, as the one to show.
    EXPECT_EQ(outcome.run.lastError, *outcome.attempts[2].second);
    EXPECT_FALSE(outcome.run.lastError.empty());

    // Once one went out, failures no longer stop it.
    emails[0].to = "ann@home.example";
    // The peer accepts the first address and turns down those that begin with "refused". The
    // failures are now about single addresses, as the server itself can be reached.
    for (size_t i = 1; i < emails.size(); ++i) emails[i].to = "refused" + std::to_string(i) + "@home.example";
    outcome = ReadingSummaryEmailer::send(emails, lib.store->settings(), "", std::nullopt);
    EXPECT_EQ(outcome.run.sent, 1);
    // Four failures in a row would have stopped the run if Ann had not been reached first. All
    // five are attempted, and one is delivered.
    EXPECT_EQ(outcome.run.failed, 4);
    EXPECT_EQ(outcome.attempts.size(), 5u);
    EXPECT_EQ(lib.peer.delivered(), 1) << lib.peer.log();
}

// ─── The scheduled run ───────────────────────────────────────────────────────────────────────

TEST(ScheduledSummaryRun, SendsTheDueDateOnceAndRetriesOnlyTheFamiliesNotReached) {
    // Whether a date has come is a question of the local calendar, so the zone is fixed; with the
    // zone of the machine the due day could be a different one.
    ZoneScope zone("Europe/London");
    MailingLibrary lib;
    lib.setUp([&](LibrarySettings& s) {
        s.summaryAuto = true;
        // Hour 0 leaves no part of the day in which the run would have to wait, so only the date
        // decides.
        s.remindFromHour = 0;
        s.summaryDates = "14/11/2023";  // the fixture's day, 22:13 in London
    });
    int64_t ann = lib.reader("Ann", "ann.parent@home.example");
    int64_t bob = lib.reader("Bob", "refused.bob@home.example");
    lib.reader("Cat", "cat.parent@home.example");
    lib.addPupil({.first = "Dan", .last = "Idle", .parentEmail = "dan.parent@home.example"});  // read nothing

    // Ann and Cat are reached and Bob's address is refused. Ann came first, so his failure doesn't
    // end the run. Dan read nothing, gets no e-mail and is not counted as a failure.
    auto first = sendScheduledSummaries(*lib.store, lib.at, "");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sent, 2);
    EXPECT_EQ(first->failed, 1);
    EXPECT_EQ(lib.recipients(), (std::vector<std::string>{"ann.parent@home.example", "cat.parent@home.example"}));
    // The date is not recorded as done while a family is still to be reached. Recording it here
    // would mean that Bob's parents never got the summary.
    EXPECT_EQ(lib.store->setting("summaryLastSent"), std::nullopt);
    // An hour after a run with failures nothing is tried again. The result is nullopt, meaning
    // that no run took place, which is different from a run with nothing to send.
    EXPECT_EQ(sendScheduledSummaries(*lib.store, lib.at.adding(3600), ""), std::nullopt);  // held back

    // The address is corrected directly in the table. The pupil stays the same, so the retry has
    // to pick up the new address rather than the one used for the failed attempt.
    lib.db->query("UPDATE students SET parent_email = 'bob.parent@home.example' WHERE id = ?", {bob});
    // Six hours (21,600 seconds) after the first try the run is allowed again.
    auto retry = sendScheduledSummaries(*lib.store, lib.at.adding(21'600), "");
    ASSERT_TRUE(retry);
    // Only Bob is mailed this time. Ann and Cat were reached by the first run, and a second e-mail
    // to them would show here as a higher count and again in the recipients.
    EXPECT_EQ(*retry, (ReadingSummaryRun{.sent = 1}));
    EXPECT_EQ(lib.recipients(), (std::vector<std::string>{"ann.parent@home.example", "cat.parent@home.example",
                                                          "bob.parent@home.example"}));
    // With everyone reached the date is recorded and the time of the last try is emptied, so the
    // held-back state doesn't carry over to the next date.
    EXPECT_EQ(lib.store->setting("summaryLastSent"), "2023-11-14");
    EXPECT_EQ(lib.store->setting("summaryTriedAt"), "");
    // Two days later the only date in the list is done, so there is nothing to run.
    EXPECT_EQ(sendScheduledSummaries(*lib.store, lib.at.adding(2 * day), ""), std::nullopt);

    std::vector<std::string> log;
    for (const auto& entry : lib.store->reminderHistory(10))
        log.push_back(entry.studentName + (entry.error ? " failed" : " sent"));
    // The history comes newest first. Read from the end it is the first run, Ann sent, Bob failed,
    // Cat sent, followed by Bob's retry. The failed attempt stays in the log after the later
    // success.
    EXPECT_EQ(log,
              (std::vector<std::string>{"Bob Young sent", "Cat Young sent", "Bob Young failed", "Ann Young sent"}));
    (void)ann;
}

TEST(ScheduledSummaryRun, ADateOnWhichNobodyReadIsDoneWithoutAnEmail) {
    ZoneScope zone("Europe/London");
    MailingLibrary lib;
    lib.setUp([&](LibrarySettings& s) {
        s.summaryAuto = true;
        s.remindFromHour = 0;
        // The date is written year first here and day first in the test above. Both are recorded
        // in the same form, as 2023-11-14.
        s.summaryDates = "2023-11-14";
    });
    lib.addPupil({.first = "Dan", .last = "Idle", .parentEmail = "dan.parent@home.example"});
    // An empty run is returned, not nullopt: the date was due and was dealt with, only there was
    // nobody to write to. It is recorded as done below, so it is not taken up again.
    EXPECT_EQ(sendScheduledSummaries(*lib.store, lib.at, ""), ReadingSummaryRun{});
    EXPECT_EQ(lib.peer.delivered(), 0);
    EXPECT_EQ(lib.store->setting("summaryLastSent"), "2023-11-14");
}

TEST(ReadingSummaryEmail, EachFigureAndSentenceTakesItsCountsForm) {
    // The translator's language and sources are shared by the whole process. The destructor puts
    // them back even when the test ends early, so that later tests don't run in the last language
    // used here.
    struct Restore {
        ~Restore() { ostrin::Translator::reset(); }
    } restore;
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    auto books = [](size_t n) { return std::vector<SummaryBook>(n, SummaryBook{.title = "x"}); };
    // One language with one set of counts. The figures are what the tiles show, and an empty
    // message means that the sentence is not compared.
    struct Case {
        ostrin::AppLanguage language;
        size_t finished;
        int64_t pages, weeks;
        std::vector<std::string> figures;  // as the tiles show them, number and label
        std::string message;
    };
    using L = ostrin::AppLanguage;
    // Russian picks the form by the last digits: 1, 21 and 101 take the singular, 3, 4 and 122 the
    // second form, and 11 and 111 the third although they end in 1. Inside the sentence the weeks
    // also take another case than on the tile. French uses the singular for 0. With one page and
    // one week the English and German messages mention neither, yet the tiles still show both.
    const Case cases[] = {
        {L::english,
         1,
         1,
         1,
         {"1 book finished", "1 page read", "1 week in a row"},
         "Ann finished 1 book from the library in this period."},
        {L::russian,
         1,
         101,
         21,
         {"1 книга прочитана", "101 страница прочитана", "21 неделя подряд"},
         "Ann: за этот период прочитана 1 книга из библиотеки. Это примерно 101 страница. Читает уже 21 неделю "
         "подряд. Отличная привычка!"},
        {L::russian,
         3,
         122,
         4,
         {"3 книги прочитаны", "122 страницы прочитаны", "4 недели подряд"},
         "Ann: за этот период прочитаны 3 книги из библиотеки. Это примерно 122 страницы. Читает уже 4 недели "
         "подряд. Отличная привычка!"},
        {L::russian,
         21,
         111,
         11,
         {"21 книга прочитана", "111 страниц прочитано", "11 недель подряд"},
         "Ann: за этот период прочитана 21 книга из библиотеки. Это примерно 111 страниц. Читает уже 11 недель "
         "подряд. Отличная привычка!"},
        {L::german,
         1,
         1,
         1,
         {"1 Buch ausgelesen", "1 Seite gelesen", "1 Woche am Stück"},
         "Ann hat in diesem Zeitraum 1 Buch aus der Bibliothek ausgelesen."},
        {L::french, 0, 0, 0, {"0 livre terminé"}, ""},
    };
    for (const auto& c : cases) {
        // The language has to be set before anything is made from the summary, because the
        // message, the e-mail and the printed page are put into words when they are built.
        ostrin::Translator::setLanguage(c.language);
        ReadingSummary s{.studentName = "Ann Young",
                         .firstName = "Ann",
                         .finished = books(c.finished),
                         .pagesRead = c.pages,
                         .streakWeeks = c.weeks};
        if (!c.message.empty()) {
            EXPECT_EQ(summaryMessage(s), c.message);
        }
        // The same summary goes through the e-mail and the printed page. They use different markup
        // for a figure but have to agree on its number and label.
        const std::string mail = ReadingSummaryEmailer::html(s, "Hillside", "", "", std::nullopt, std::nullopt);
        const std::string paper = ReadingSummaryRenderer::page({s}, "Hillside", std::nullopt, "", "", 210, 297, false);
        for (const auto& figure : c.figures) {
            // The figure is split at its first space only, since labels have several words: "21
            // книга прочитана" gives "21" and "книга прочитана".
            const size_t space = figure.find(' ');
            const std::string number = figure.substr(0, space), label = figure.substr(space + 1);
            EXPECT_TRUE(contains(paper, "<div><b>" + number + "</b><span>" + label + "</span></div>")) << figure;
            EXPECT_TRUE(contains(mail, ">" + number + "</div><div style=\"font-size:12px;color:#555\">" + label + "<"))
                << figure;
        }
    }
}

TEST(ReadingSummaryEmail, ThePeriodGoesOnInLowerCaseInsideTheSentence) {
    struct Restore {
        ~Restore() { ostrin::Translator::reset(); }
    } restore;
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    using L = ostrin::AppLanguage;
    // The label on its own begins with a capital, as in "Last 90 days", and within the brackets it
    // begins in lower case. In German only the first word changes and "Tage" keeps its capital.
    // The Japanese label has no case, and its sentence brings its own full-width brackets.
    const std::pair<L, std::string> cases[] = {
        {L::english, "Here is Ann's reading summary for the library (last 90 days)."},
        {L::german, "hier ist der Lesebericht der Bibliothek für Ann (letzte 90 Tage)."},
        {L::russian, "Вот итоги чтения в библиотеке: Ann (последние 90 дней)."},
        {L::japanese, "Annさんの図書館での読書レポートをお届けします（過去 90 日間）。"},
    };
    for (const auto& [language, sentence] : cases) {
        ostrin::Translator::setLanguage(language);
        // The label is made into text here, in the language of the moment. Resolving the period
        // before setLanguage would put a label in another language into the sentence.
        const auto period = SummaryPeriod::resolve({.period = ReportPeriod::term}, Date::fromSince2001(0));
        const ReadingSummary s{.studentName = "Ann Young", .firstName = "Ann", .periodLabel = period.label};
        // The blank lines are part of what is searched for, so the sentence has to be a paragraph
        // of its own with nothing before or after it.
        EXPECT_TRUE(contains(ReadingSummaryEmailer::plainText(s, "", "", std::nullopt), "\n\n" + sentence + "\n\n"))
            << ReadingSummaryEmailer::plainText(s, "", "", std::nullopt);
    }
}
