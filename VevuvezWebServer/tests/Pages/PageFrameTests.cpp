/*
 * Draws staff pages, plain pages, book covers and sound scripts as strings and checks their
 * markup. A Frame holds an in-memory library, the app and one session. Its draw() makes a request
 * for that session and runs staffPage inside the app's store access, while Records fills the same
 * library through the store, so that badges and undo titles come from real records. Flashes and
 * sound cues wait in the session until a page takes them, so the order of draws matters. Language
 * and configuration are shared by the whole process, so tests that register translations reset
 * them on the way out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Catalogue/CoverDesign.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezWebServer/Core/TaskLocals.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Core/WebResources.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Pages/SoundCues.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The records behind the frame's counts, made through the store as the desk makes them.
struct Records {
    // Borrowed, not owned: the store has to outlive the records.
    LibraryStore& store;
    // Numbers the pupils, so admission numbers run S1, S2 and so on without a repeat.
    int made = 0;

    int64_t book(const std::string& title) {
        Book book;
        book.title = title;
        return store.saveBook(book).id;
    }
    int64_t student() {
        Student student;
        student.admissionNumber = "S" + std::to_string(++made);
        student.firstName = "Pupil";
        return store.saveStudent(student).id;
    }
    // Each loan goes to a pupil of its own, so no limit is reached.
    int64_t lend(const std::string& title, Date at = Date::now()) {
        // The book and the pupil are both new for each loan, so calls never compete for a copy.
        // The date can lie in the past to make a loan that is already late.
        int64_t id = book(title);
        store.checkOut(id, student(), {}, at);
        return id;
    }
    void loans(int n) {
        for (int i = 0; i < n; ++i) lend("Loan " + std::to_string(i));
    }
    // Returned a month late, with fines on.
    void fines(int n) {
        // The switch is put back afterwards, so a test can create fines and still draw its page
        // with fines off.
        bool wasOn = store.settings().finesEnabled;
        store.updateSettings([](LibrarySettings& s) { s.finesEnabled = true; });
        for (int i = 0; i < n; ++i) {
            // Lent thirty days ago and returned now, which is past its due date, so each round
            // leaves one fine and no open loan.
            int64_t id = lend("Late " + std::to_string(i), Date::now().adding(-30 * 86400.0));
            store.checkIn(id, true, Date::now());
        }
        store.updateSettings([&](LibrarySettings& s) { s.finesEnabled = wasOn; });
    }
    void requests(int n) {
        for (int i = 0; i < n; ++i) store.requestBook(std::nullopt, "Wish " + std::to_string(i), "", "", "");
    }
};

// The brackets in the name show whether the Sign Out button escapes it. Neither member needs a row
// in the store, because draw() puts them straight into the request.
const StaffMember librarian{3, "desk", "Front <Desk>", StaffRole::librarian};
const StaffMember administrator{1, "head", "Head Librarian", StaffRole::admin};

// A page drawn for one session, as a handler would draw it, over a library kept in memory.
struct Frame {
    Frame() {
        // The translator is shared by the process, so the language is set here and not taken over
        // from an earlier test.
        ostrin::Translator::setLanguage(ostrin::AppLanguage::english);
        settings([](LibrarySettings& s) { s.schoolName = "Hill School"; });
        // Asking without a token starts a new session. Its token and csrf value are kept for all
        // the requests of this frame.
        auto lookup = app.session(std::nullopt);
        token = lookup.token;
        csrf = lookup.session.csrf;
    }

    std::string draw(std::string_view activePath, bool loginsOn = false, std::optional<StaffMember> staff = {},
                     std::string_view title = "Books", std::string_view body = "<p>The body</p>") {
        // A new request for each drawing, but with the same token, so whatever one request leaves
        // in the session is there for the next page. Sign-in state is passed in directly, without
        // going through a login.
        Req req{request, {}, {}, {}, {}, {}, app, token, csrf, staff, loginsOn};
        return app.withStore([&](LibraryStore& s) { return staffPage(title, activePath, body, s, req); });
    }

    template <class Change>
    void settings(Change&& change) {
        store->updateSettings(std::forward<Change>(change));
    }

    // A copy of the session as it is now. It throws if the session has gone.
    Session session() { return app.sessions.find(token).value(); }

    // The first member, so a default configuration is in place before the library and app are made
    // and lasts until they are gone.
    CurrentConfig config{WebConfig()};
    // Comes before the records and the app, which are both built from it.
    std::shared_ptr<LibraryStore> store = memoryLibrary();
    Records records{*store};
    AppState app{store};
    http::Request request;
    std::string token, csrf;
};

}  // namespace

TEST(StaffPage, NavigationFollowsSignInAndRole) {
    struct Row {
        const char* who;
        bool loginsOn;
        std::optional<StaffMember> staff;
        bool settings, signOut;
    };
    // With logins off everyone gets Settings and nobody gets Sign Out, even if a member is still
    // in the session. With logins on, Settings depends on the role.
    const Row table[] = {
        {"logins off", false, std::nullopt, true, false},
        {"logins off, a member in the session", false, librarian, true, false},
        {"librarian", true, librarian, false, true},
        {"administrator", true, administrator, true, true},
    };
    for (const auto& row : table) {
        Frame f;
        std::string page = f.draw("/books", row.loginsOn, row.staff);
        // The tag is left open in the search, because an active item has a class after its
        // address.
        EXPECT_EQ(has(page, "<a href=\"/settings\""), row.settings) << row.who;
        EXPECT_EQ(has(page, "action=\"/logout\""), row.signOut) << row.who;
        if (row.signOut) {
            EXPECT_TRUE(has(page,
                            "<form method=\"post\" action=\"/logout\"><input type=\"hidden\" name=\"_csrf\" "
                            "value=\"" +
                                f.csrf +
                                "\"><button class=\"plain small\" "
                                "style=\"width:100%;margin-top:6px\">Sign Out (" +
                                htmlEscape(row.staff->displayName) + ")</button></form>"))
                << row.who;
        }
    }
}

TEST(StaffPage, ItemsAndBadgesFollowTheSettingsAndCounts) {
    Frame f;
    // Three open loans. The two late ones made next are returned again, so the loan badge must say
    // 3 and not 5.
    f.records.loans(3);
    f.records.fines(2);
    f.records.requests(5);
    // The fines and requests exist already, so what hides the two items is the settings and not a
    // count of zero.
    f.settings([](LibrarySettings& s) {
        s.finesEnabled = false;
        s.studentRequests = false;
    });
    std::string page = f.draw("/loans");
    EXPECT_TRUE(has(page, "<a href=\"/loans\" class=\"on\"><span>On Loan</span><span class=\"badge\">3</span></a>"));
    // No reservations were made, and a count of zero draws no badge at all.
    EXPECT_TRUE(has(page, "<a href=\"/reservations\"><span>Reservations</span></a>"));
    EXPECT_FALSE(has(page, "href=\"/fines\""));
    EXPECT_FALSE(has(page, "href=\"/requests\""));

    f.settings([](LibrarySettings& s) {
        s.finesEnabled = true;
        s.studentRequests = true;
    });
    page = f.draw("/loans");
    EXPECT_TRUE(has(page, "<a href=\"/fines\"><span>Fines</span><span class=\"badge\">2</span></a>"));
    EXPECT_TRUE(has(page, "<a href=\"/requests\"><span>Requests</span><span class=\"badge\">5</span></a>"));

    // Each piece includes the closing quote, so "/" matches only the desk's link and not the start
    // of every other address.
    const char* order[] = {"/\"",         "/books\"",   "/students\"",  "/loans\"",    "/reservations\"",
                           "/fines\"",    "/reports\"", "/reminders\"", "/classset\"", "/stocktake\"",
                           "/requests\"", "/labels\"",  "/settings\""};
    size_t at = page.find("<div class=\"links\">");
    // Each search starts at the previous hit, so an item that comes too early is not found and its
    // path is named in the failure.
    for (const char* path : order) {
        size_t next = page.find(std::string("<a href=\"") + path, at);
        ASSERT_NE(next, std::string::npos) << path;
        at = next;
    }
    EXPECT_TRUE(has(page, "<span>Labels &amp; Cards</span>"));
}

TEST(StaffPage, ActivePathMarksItsItemAndTheSettingsSection) {
    Frame f;
    std::string report = f.draw("/reports");
    EXPECT_TRUE(has(report, "<a href=\"/reports\" class=\"on\">"));
    EXPECT_EQ(count(report, "class=\"on\""), 2u);  // and the appearance link of the current choice
    EXPECT_FALSE(has(report, "<nav class=\"subnav\""));

    std::string email = f.draw("/settings/email");
    // An address below /settings marks the side item as well as its own entry in the section menu.
    EXPECT_TRUE(has(email, "<a href=\"/settings\" class=\"on\"><span>Settings</span></a>"));
    EXPECT_TRUE(has(email, "<nav class=\"subnav\" aria-label=\"Settings\">"));
    EXPECT_TRUE(has(email, "<a href=\"/settings/email\" class=\"on\">Email</a>"));
    EXPECT_TRUE(has(email, "<a href=\"/settings\">General</a>"));
    // General's address is /settings with no slash after it, and so is the side item's, so neither
    // is counted. That leaves one link for each of the other sections.
    EXPECT_EQ(count(email, "<a href=\"/settings/"), settingsSections.size() - 1);
    EXPECT_LT(email.find("/settings/loans\">Loans"), email.find("/settings/dataprotection\">Data Protection"));

    // The desk's "/" is not the active item of every page.
    EXPECT_FALSE(has(email, "<a href=\"/\" class=\"on\""));
}

// "Loans" is both a settings section and a count; in these languages the two are different words.
TEST(StaffPage, SettingsSectionsHaveTheirOwnNames) {
    Frame f;
    // The tables as the server program registers them, and none of another test's.
    ostrin::Translator::reset();
    // Both sources are needed: the kit's own texts and those in the web program's bundle.
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    ostrin::Translator::addSource({webResourceBundle(), VevuvezLocalisation::subdirectory});
    struct BackToEnglish {
        // Runs however the test is left, so later tests don't inherit the last language or these
        // tables.
        ~BackToEnglish() { ostrin::Translator::reset(); }
    } restore;
    for (auto language :
         {ostrin::AppLanguage::japanese, ostrin::AppLanguage::simplifiedChinese, ostrin::AppLanguage::korean}) {
        ostrin::Translator::setLanguage(language, std::nullopt);
        // The part before the bar only tells the two uses of the word apart. It must not show in
        // the translated name.
        std::string section = ostrin::Translator::translate("section|Loans");
        std::string counted = ostrin::Translator::translate("Loans");
        EXPECT_NE(section, counted) << section;
        EXPECT_EQ(section.find('|'), std::string::npos);
        std::string page = f.draw("/settings/loans");
        EXPECT_TRUE(has(page, "<a href=\"/settings/loans\" class=\"on\">" + section + "</a>")) << section;
    }
}

TEST(StaffPage, AppearanceLinksGoBackToTheActivePath) {
    Frame f;
    std::string page;
    {
        // The choice holds only inside this block. The pages drawn after it have no choice bound,
        // so System is then the current one.
        TaskLocalBinding bound(0, "dark");
        page = f.draw("/books");
    }
    EXPECT_TRUE(has(page, "<a href=\"/appearance?set=&amp;back=%2Fbooks\">System</a>"));
    EXPECT_TRUE(has(page, "<a href=\"/appearance?set=light&amp;back=%2Fbooks\">Light</a>"));
    EXPECT_TRUE(has(page, "<a href=\"/appearance?set=dark&amp;back=%2Fbooks\" class=\"on\">Dark</a>"));
    // An empty active path leads back to "/", so the link always has somewhere to return to.
    EXPECT_TRUE(has(f.draw(""), "<a href=\"/appearance?set=&amp;back=%2F\" class=\"on\">System</a>"));
    // The question mark, equals signs and ampersand are all percent-encoded. A bare ampersand
    // would end the back value at x=1 and lose y=2.
    EXPECT_TRUE(has(f.draw("/reports/view?x=1&y=2"), "back=%2Freports%2Fview%3Fx%3D1%26y%3D2\""));
}

TEST(StaffPage, SchoolNameTitleAndLanguageInTheHead) {
    Frame f;
    // With no school name, the title and the side heading both fall back to the same text.
    f.settings([](LibrarySettings& s) { s.schoolName = ""; });
    std::string page = f.draw("/books", false, {}, "Books & <Things>");
    EXPECT_TRUE(
        page.starts_with("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta "
                         "name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Books "
                         "&amp; &lt;Things&gt; – For Vavoduv</title><style>:root {"));
    EXPECT_TRUE(has(page, "<div class=\"sub\">For Vavoduv</div>"));
    EXPECT_TRUE(has(page, "<h1>Books &amp; &lt;Things&gt;</h1>"));

    f.settings([](LibrarySettings& s) {
        s.schoolName = "St <Mary's>";
        s.schoolColour = "#003366";
    });
    page = f.draw("/books");
    EXPECT_TRUE(has(page, "<title>Books – St &lt;Mary&#39;s&gt;</title>"));
    EXPECT_TRUE(has(page, "<div class=\"sub\">St &lt;Mary&#39;s&gt;</div>"));
    EXPECT_TRUE(has(page, "--accent: #003366;"));
}

TEST(StaffPage, UndoNamesTheNewestChange) {
    Frame f;
    // Nothing has been changed yet, so there is nothing to take back and no link.
    EXPECT_FALSE(has(f.draw("/books"), "href=\"/undo\""));
    Student sam;
    sam.admissionNumber = "S9";
    sam.firstName = "<Sam>";
    int64_t samID = f.store->saveStudent(sam).id;
    // The book is saved before the loan is made, since arguments are evaluated first. Of the three
    // changes, the loan is therefore the newest and the one the link has to name.
    f.store->checkOut(f.records.book("Holes"), samID, {}, Date::now());
    EXPECT_TRUE(has(f.draw("/books"),
                    "<a href=\"/undo\" title=\"Takes back your most recent change, if nothing else has touched those "
                    "records since.\">Undo Lend \u201cHoles\u201d to &lt;Sam&gt;</a>"));
}

TEST(StaffPage, TheUndoLinkReadsAsOneSentenceInEveryLanguage) {
    // Starts from empty tables, so the wording can come only from the two sources registered here.
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    ostrin::Translator::addSource({webResourceBundle(), VevuvezLocalisation::subdirectory});
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::reset(); }
    } restore;
    // Every title the store gives an undoable change, as it stores it.
    const std::vector<std::string> stored = {"Lend “Holes” to Ada Lovelace",
                                             "Return “Holes”",
                                             "Add “Holes”",
                                             "Add Ada Lovelace",
                                             "Edit “Holes”",
                                             "Edit Ada Lovelace",
                                             "Delete “Holes”",
                                             "Delete Ada Lovelace",
                                             "Merge Holes into Holes (2)",
                                             "Change Form for 3 students",
                                             "Make 3 copies of one title",
                                             "Mark a fine as paid",
                                             "Waive a fine",
                                             "Mark Ada Lovelace as left",
                                             "Bring back Ada Lovelace"};
    // One change in every language, whole.
    const std::map<ostrin::AppLanguage, std::string> returned = {
        {ostrin::AppLanguage::english, "Undo Return “Holes”"},
        {ostrin::AppLanguage::german, "„Holes“ zurückgeben rückgängig machen"},
        {ostrin::AppLanguage::spanish, "Deshacer: devolver «Holes»"},
        {ostrin::AppLanguage::french, "Annuler\u00a0: rendre «\u00a0Holes\u00a0»"},
        {ostrin::AppLanguage::japanese, "「Holes」の返却を取り消す"},
        {ostrin::AppLanguage::dutch, "“Holes” innemen ongedaan maken"},
        {ostrin::AppLanguage::italian, "Annulla: restituisci “Holes”"},
        {ostrin::AppLanguage::russian, "Отменить: вернуть «Holes»"},
        {ostrin::AppLanguage::simplifiedChinese, "撤销：归还“Holes”"},
        {ostrin::AppLanguage::brazilianPortuguese, "Desfazer: devolver “Holes”"},
        {ostrin::AppLanguage::korean, "“Holes” 반납 실행 취소"},
    };
    for (auto language : ostrin::AppLanguages::allCases()) {
        // The system choice is no language of its own and has no entry in the table, where at()
        // would throw.
        if (language == ostrin::AppLanguage::system) continue;
        ostrin::Translator::setLanguage(language, std::nullopt);
        const std::string code = ostrin::AppLanguages::rawValue(language);
        const std::string wrapper = tr("Undo %@");
        // Splits the wrapper around its placeholder. In English, "Undo %@" gives "Undo " before
        // and nothing after, while other languages put their words behind the change.
        const std::string before = wrapper.substr(0, wrapper.find("%@")),
                          after = wrapper.substr(wrapper.find("%@") + 2);
        // A language added without an entry in the table makes at() throw, so it can't be passed
        // over.
        EXPECT_EQ(storedTexts::undoAction(wrapper, "Return “Holes”"), returned.at(language)) << code;
        for (const std::string& title : stored) {
            const std::string shown = storedTexts::shownUndoTitle(title);
            if (language != ostrin::AppLanguage::english) {
                // A title that comes back unchanged was not translated. English is left out
                // because there the stored and the shown title may be the same.
                EXPECT_NE(shown, title) << code;
            }
            const std::string action = storedTexts::undoAction(wrapper, title);
            // The change is named whole, and no second verb follows the wrapper's own.
            EXPECT_TRUE(action.starts_with(before) && action.ends_with(after)) << action;
            // What is left between the wrapper's two parts: "Undo Return “Holes”" without its
            // first five characters is "Return “Holes”".
            const std::string inside = action.substr(before.size(), action.size() - before.size() - after.size());
            if (language == ostrin::AppLanguage::japanese) {
                EXPECT_EQ(inside, shown) << action;
                // The change must not end in a verb of its own, because the wrapper supplies the
                // one verb of the sentence.
                EXPECT_FALSE(shown.ends_with("する") || shown.ends_with("させる")) << shown;
                // A noun: the wrapper's own を is the only one ("「Holes」の返却を取り消す").
                EXPECT_EQ(shown.find("を"), std::string::npos) << action;
            } else if (!text::trimmed(before).empty() && language != ostrin::AppLanguage::english &&
                       language != ostrin::AppLanguage::simplifiedChinese) {
                // A verb before the change: a colon, then the change in lower case.
                EXPECT_TRUE(text::trimmed(before).ends_with(":")) << action;
                // Only the first word loses its capital, so "Devolver «Holes»" becomes "devolver
                // «Holes»" and names and titles further on keep theirs.
                EXPECT_EQ(inside, text::lowercased(shown.substr(0, inside.find(' '))) + shown.substr(inside.find(' ')))
                    << action;
            } else {
                // English, Chinese and the languages with nothing before the change put the title
                // in as it stands.
                EXPECT_EQ(inside, shown) << action;
            }
        }
    }
}

TEST(StaffPage, StudentWindowLinkOnlyWithThePublicLibrary) {
    Frame f;
    WebConfig config;
    config.publicLibrary = true;
    CurrentConfig on(config);
    EXPECT_TRUE(has(f.draw("/"), "<a href=\"/library\" target=\"_blank\" rel=\"noopener\">Open Student Window</a>"));
    config.publicLibrary = false;
    // Made while the first configuration still exists, and the next page must go by this newer
    // one. The setting is read at each drawing, not kept from the last.
    CurrentConfig off(config);
    EXPECT_FALSE(has(f.draw("/"), "href=\"/library\""));
}

TEST(StaffPage, FlashAndSoundShowOnExactlyOnePage) {
    Frame f;
    // Carries the frame's own token, so what it leaves in the session is what the next draw()
    // finds.
    Req req{f.request, {}, {}, {}, {}, {}, f.app, f.token, f.csrf, std::nullopt, false};
    req.flash("That book is reserved for <Sam>.", true);  // also the error cue
    std::string first = f.draw("/");
    EXPECT_TRUE(has(first,
                    "<div class=\"flash error\" role=\"status\">That book is reserved for &lt;Sam&gt;.</div>"
                    "<p>The body</p></main></div><script nonce=\""));
    // The error flash brings its cue along, played at the volume of untouched settings.
    EXPECT_TRUE(has(first, "lvSound('error',70);</script></body></html>"));
    std::string second = f.draw("/");
    // The first page took both the message and the cue out of the session, so reloading doesn't
    // repeat them.
    EXPECT_FALSE(has(second, "class=\"flash"));
    EXPECT_FALSE(has(second, "lvSound('"));
    EXPECT_TRUE(has(second, "function lvSound(e,v)"));  // the script stays, with nothing to play

    req.flash("Saved.");
    req.playSound(SoundCue::checkedOut);
    f.settings([](LibrarySettings& s) { s.soundsEnabled = false; });
    std::string quiet = f.draw("/");
    EXPECT_TRUE(has(quiet, "<div class=\"flash\" role=\"status\">Saved.</div>"));
    // With sounds off the whole script is left out, not just the call that plays the cue.
    EXPECT_FALSE(has(quiet, "<script nonce"));
    EXPECT_TRUE(quiet.ends_with("</main></div></body></html>"));
    // Left in the session, the cue would sound on some later page once sounds were turned on
    // again.
    EXPECT_FALSE(f.session().sound);  // taken although not played
}

TEST(StaffPage, PartsComeInDocumentOrder) {
    Frame f;
    // Saved so that there is a change to undo. The flash, the signed-in administrator and the
    // settings address below bring out the other optional parts, so that every piece of the list
    // has a reason to appear.
    f.records.book("Holes");
    Req req{f.request, {}, {}, {}, {}, {}, f.app, f.token, f.csrf, std::nullopt, true};
    req.flash("Hello");
    std::string page = f.draw("/settings/staff", true, administrator);
    const char* order[] = {
        "<!doctype html>",
        "<title>",
        "<style>",
        "</head><body><div class=\"layout\">",
        "<nav class=\"side\" aria-label=\"Sections\">",
        "<input type=\"checkbox\" id=\"navtoggle\" class=\"navtoggle\" aria-label=\"Menu\">",
        "<div class=\"head\"><div class=\"brand\">Vevuvez</div><div class=\"sub\">Hill School</div><label "
        "for=\"navtoggle\" class=\"burger\" aria-hidden=\"true\">☰</label></div>",
        "<div class=\"links\"><a href=\"/\">",
        "<div class=\"spacer\"></div>",
        "href=\"/library\"",
        "<div class=\"muted\" style=\"padding:8px 10px 0;font-size:12px\">Appearance</div>",
        "set=&amp;",
        "set=light",
        "set=dark",
        "href=\"/undo\"",
        "<a href=\"/feedback\">Report an Issue</a>",
        "<a href=\"/feedback?feature=1\">Feature Request</a>",
        "action=\"/logout\"",
        "</form></div></nav>",
        "<nav class=\"subnav\"",
        "</nav><main><h1>Books</h1>",
        "<div class=\"flash\" role=\"status\">Hello</div>",
        "<p>The body</p></main></div>",
        "<script nonce=\"",
        "</script></body></html>"};
    // The position only moves forward, so a piece that is missing or stands too early ends the
    // test with its text in the message.
    size_t at = 0;
    for (const char* piece : order) {
        size_t next = page.find(piece, at);
        ASSERT_NE(next, std::string::npos) << "missing or out of order: " << piece;
        at = next;
    }
}

TEST(PlainPage, HasNoNavigationAndItsOwnWidth) {
    Frame f;
    // Written in lower case here and expected in capitals in the style, so the colour is
    // normalised on its way to the page.
    f.settings([](LibrarySettings& s) { s.schoolColour = "#ffff00"; });
    std::string narrow = plainPage("Sign In <now>", "<form>x</form>", false, *f.store);
    EXPECT_TRUE(
        narrow.starts_with("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta "
                           "name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Sign In "
                           "&lt;now&gt;</title><style>:root { color-scheme: light dark; --accent: #FFFF00;"));
    EXPECT_TRUE(
        narrow.ends_with(" main { margin: 0 auto; }</style></head><body><main style=\"max-width:440px\">"
                         "<form>x</form></main></body></html>"));
    EXPECT_FALSE(has(narrow, "<nav"));
    // The third argument chooses the width: 1000 pixels when true, 440 when false.
    EXPECT_TRUE(has(plainPage("Family", "", true, *f.store), "<main style=\"max-width:1000px\">"));
}

TEST(PageHelpers, OptionsAndAppearanceLinksEscapeTheirValues) {
    EXPECT_EQ(optionTag("Year \"7\"", "Year 7 & 8", true),
              "<option value=\"Year &quot;7&quot;\" selected>Year 7 &amp; 8</option>");
    // An empty value is still written out, so choosing this option sends an empty string and not
    // its label.
    EXPECT_EQ(optionTag("", "<none>", false), "<option value=\"\">&lt;none&gt;</option>");
    // The last argument is already percent-encoded and goes in unchanged; encoding it again would
    // turn %2F into %252F. The current choice is dark, so the light link is not marked.
    EXPECT_EQ(appearanceLink("light", "Light", "dark", "%2F"),
              "<a href=\"/appearance?set=light&amp;back=%2F\">Light</a>");
}

TEST(CoverImage, StoredPictureOrDrawnCover) {
    Book pictured;
    pictured.id = 12;
    pictured.hasCover = true;
    // A stored picture is addressed by the book's id alone, and the missing title makes no
    // difference.
    EXPECT_EQ(coverImage(pictured, false), "<img class=\"cover\" alt=\"\" loading=\"lazy\" src=\"/cover/12\">");
    EXPECT_EQ(coverImage(pictured, true), "<img class=\"cover big\" alt=\"\" loading=\"lazy\" src=\"/cover/12\">");

    Book untitled;
    // With neither a picture nor a title there is nothing to draw from, so only the empty box
    // keeps the place.
    EXPECT_EQ(coverImage(untitled, false), "<div class=\"cover\"></div>");

    // 46 × 66: coverWidth 0.68 × 66 = 44.88, under 50, so no text.
    Book holes;
    holes.title = "Holes";
    holes.authors = "Louis Sachar";
    std::string small = coverImage(holes, false);
    EXPECT_TRUE(
        small.starts_with("<div class=\"cover gen\" role=\"img\" aria-label=\"Holes, Louis Sachar\" "
                          "style=\"background:"));
    // The side paddings are 7% and 13% of the cover's width: 0.07 × 44.88 = 3.1416 and 0.13 ×
    // 44.88 = 5.8344. The long tails are the doubles printed in full.
    EXPECT_TRUE(
        small.ends_with(";width:44.88px;height:66.0px;padding:0 3.1416000000000004px 0 "
                        "5.8344000000000005px\"></div>"));
    // The title and author are still in the aria-label, so the small cover keeps its name although
    // it shows no text.
    EXPECT_FALSE(has(small, "<span"));
}

TEST(CoverImage, DrawnCoverSizesItsTextForItsBox) {
    Book book;
    book.title = "The <Secret> Garden";
    book.authors = "F. H. Burnett";
    // The same design the cover is drawn from, used below to work out the title size instead of
    // fixing it in the test.
    CoverDesign design(book.title, book.authors);

    // 140 × 200: coverWidth is the width, 136 is 0.68 × 200.
    std::string big = coverImage(book, true);
    auto layout = design.layout(140, 200);
    EXPECT_EQ(layout.coverWidth, 136);
    EXPECT_TRUE(has(big,
                    "<div class=\"cover big gen\" role=\"img\" aria-label=\"The &lt;Secret&gt; Garden, F. H. "
                    "Burnett\""));
    // The same shares at this size: 0.07 × 136 = 9.52 and 0.13 × 136 = 17.68.
    EXPECT_TRUE(has(big, ";width:136.0px;height:200.0px;padding:0 9.520000000000001px 0 17.68px\">"));
    EXPECT_TRUE(has(big, "\"><span class=\"gt\" style=\"font-size:")) << big;
    EXPECT_TRUE(
        has(big, "px;margin-top:20.0px\">The &lt;Secret&gt; Garden</span><span class=\"ga\" style=\"font-size:"));
    EXPECT_TRUE(has(big, "px;margin-bottom:12.0px\">F. H. Burnett</span></div>"));

    // Fluid: every length a share of the container's width; padding in percent.
    std::string fluid = generatedCover(book, "cover card", true, 140, 200);
    char title[160];
    // The fluid form divides by the cover's width of 136, not the box's 140: a 20 pixel margin
    // becomes 20 / 136 × 100 = 14.71.
    std::snprintf(title, sizeof title, "font-size:%.2fcqw;margin-top:%.2fcqw", layout.titleSize / 136 * 100,
                  20.0 / 136 * 100);
    EXPECT_TRUE(has(fluid, title)) << fluid;
    // The fixed form's 12 pixels as a share: 12 / 136 × 100 = 8.82.
    EXPECT_TRUE(has(fluid, "margin-bottom:8.82cqw"));
    EXPECT_TRUE(has(fluid, ";padding:0 7% 0 13%\">"));
    EXPECT_TRUE(fluid.starts_with("<div class=\"cover card gen\""));

    book.authors = "";
    std::string anonymous = coverImage(book, true);
    // Without an author the label ends after the title, with no comma left hanging, and the
    // author's span is not drawn.
    EXPECT_TRUE(has(anonymous, "aria-label=\"The &lt;Secret&gt; Garden\""));
    EXPECT_FALSE(has(anonymous, "class=\"ga\""));
}

TEST(SoundCues, ScriptFollowsTheLibrarySettings) {
    LibrarySettings settings;
    settings.soundVolume = 35;
    std::string reserved = soundScript(SoundCue::reserved, settings, "n0nce");
    // The nonce passed in goes on the script tag itself.
    EXPECT_TRUE(reserved.starts_with("<script nonce=\"n0nce\">"));
    EXPECT_TRUE(has(reserved,
                    "checkedOut:[[660,.07],[880,.12]],checkedIn:[[880,.07],[660,.12]],"
                    "reserved:[[784,.07],[0,.04],[784,.10]],error:[[220,.14],[165,.22]]"));
    // The call at the end carries the cue's name and the library's volume.
    EXPECT_TRUE(reserved.ends_with("lvSound('reserved',35);</script>"));
    std::string none = soundScript(std::nullopt, settings, "n0nce");
    // With no cue the script is still sent, but it ends without a call to play anything.
    EXPECT_TRUE(none.ends_with("</script>"));
    EXPECT_FALSE(has(none, "lvSound('"));
    settings.soundsEnabled = false;
    // Sounds off wins over any cue and gives an empty string, so a page can append the result
    // without checking.
    EXPECT_EQ(soundScript(SoundCue::error, settings, "n0nce"), "");
}

TEST(SoundCues, TakingClearsTheCueAndIgnoresUnknownNames) {
    Frame f;
    Req req{f.request, {}, {}, {}, {}, {}, f.app, f.token, f.csrf, std::nullopt, false};
    req.playSound(SoundCue::checkedIn);
    req.playSound(SoundCue::reserved);  // one slot: the newer cue wins
    EXPECT_EQ(req.takeSound(), SoundCue::reserved);
    EXPECT_EQ(req.takeSound(), std::nullopt);
    // The session keeps the cue as plain text, so it can hold a name that matches none. Taking it
    // yields nothing, and the text is cleared all the same.
    f.app.sessions.update(f.token, [](Session& s) { s.sound = "trumpet"; });
    EXPECT_EQ(req.takeSound(), std::nullopt);
    EXPECT_FALSE(f.session().sound);

    // A token with no session behind it: setting a cue and taking one do nothing, and neither
    // creates a session, so the count stays at 1.
    Req gone{f.request, {}, {}, {}, {}, {}, f.app, "no-such-session", f.csrf, std::nullopt, false};
    gone.playSound(SoundCue::error);
    EXPECT_EQ(gone.takeSound(), std::nullopt);
    EXPECT_EQ(f.app.sessions.size(), 1u);
}
