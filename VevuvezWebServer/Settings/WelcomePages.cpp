/*
 * Serves the first-run welcome form and stores what it posts. Saving merges the posted settings
 * over the stored ones, makes the first administrator if any account field was filled in, marks
 * set-up as done and redirects to the start page or the import. Both saving and skipping first
 * pass setupCodeRefusal, which asks browsers on other computers for the setup code as long as
 * logins are off. A refusal draws the form again with its reason and the posted values, in a
 * withStore of its own after the saving one has returned.
 */
#include "VevuvezWebServer/Settings/WelcomePages.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezWebServer/Core/Responses.hpp"
#include "VevuvezWebServer/Core/SignIns.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"
#include "VevuvezWebServer/Settings/SettingsPages.hpp"

namespace vevuvez::web {

namespace {

// Takes both texts plain and escapes them here; a text such as Labels & Cards must not be escaped
// by the caller as well, or the reader would see the entity.
std::string welcomeNote(std::string_view title, std::string_view text) {
    return "<p style=\"margin:8px 0\"><strong>" + htmlEscape(title) + "</strong><br><span class=\"muted\">" +
           htmlEscape(text) + "</span></p>";
}

// True until setOnboardingDone has been called. It is asked afresh on each request, so a form
// saved from a second tab after the first has finished is sent to the start page and changes
// nothing.
bool needsSetUp(AppState& app) {
    return app.withStore([](LibraryStore& s) { return s.onboardingState(); });
}

// Until an administrator exists the welcome is open without sign-in, so whoever posts it
// becomes the administrator: the server's own computer may, any other (a proxy's clients among
// them) with the setup code the server printed.
bool fromOutsideBeforeSetUp(const Req& req) { return !req.loginsOn && !req.request.fromThisComputer(); }

// The status tells the cases apart: 200 for a first view, 422 for a refused post, 429 while the
// client's address has to wait.
http::Response welcomeAnswer(Req& req, const std::optional<std::string>& refusal, int status) {
    return htmlResponse(req.app.withStore([&](LibraryStore& s) { return welcomePage(s, req, refusal); }), status);
}

// None when the request may set up the library; else the answer: the page again with the reason,
// a wrong code counted as a failed sign-in of the client's address.
std::optional<http::Response> setupCodeRefusal(Req& req) {
    // No code is needed on the server's own computer, nor from anywhere once logins are on.
    if (!fromOutsideBeforeSetUp(req)) return std::nullopt;
    // With no setup code held there is nothing to compare a typed one with, so an outside browser
    // cannot go on at all.
    if (!req.app.setupCode) return administratorNeededPage();
    const std::string& address = req.request.clientAddress;
    Date now = Date::now();
    // Looked at before the code itself, so during the wait even the right code is turned away and
    // further tries tell the sender nothing.
    if (auto wait = req.app.signInThrottle.retryAfter(address, now)) {
        // Built for its wording only and not thrown. The same number goes to the reader and into
        // the header: a wait of 30 sends Retry-After: 30, which HTTP counts in seconds.
        SignInRefused refused(429, *wait);
        http::Response res = welcomeAnswer(req, refused.description(), 429);
        res.headers.add("Retry-After", std::to_string(*wait));
        return res;
    }
    // A match does not use the code up. saveWelcome forgets it only once an administrator exists,
    // so a post whose account is refused can be sent again with the same code.
    if (req.app.setupCode->matches(req.value("setupCode"))) return std::nullopt;
    req.app.signInThrottle.failed(address, now);
    return welcomeAnswer(req, tr("That setup code isn't right."), 422);
}

// The settings as posted over the current ones.
LibrarySettings postedSettings(LibraryStore& store, const Req& req) {
    // Starting from the stored settings keeps those that this form does not show.
    LibrarySettings s = store.settings();
    // An empty name or language means no change, so neither can be cleared from here.
    if (auto name = req.value("schoolName"); !name.empty()) s.schoolName = name;
    if (auto language = req.value("language"); !language.empty()) s.language = language;
    // The stored value is handed over as the one to fall back on. The ranges are written again as
    // min and max in welcomePage, and the two have to agree; the browser's own check does not
    // replace this one, as the import button skips it.
    s.loanDays = req.int_("loanDays", 1, 365, s.loanDays);
    s.maxLoansPerStudent = req.int_("maxLoansPerStudent", 0, 99, s.maxLoansPerStudent);
    // A browser leaves an unticked box out of the post, so here a missing field has to mean off.
    // Falling back to the stored value, as above, would make it impossible to untick a box.
    s.finesEnabled = postedCheckbox(req, "finesEnabled");
    s.backupsEnabled = postedCheckbox(req, "backupsEnabled");
    return s;
}

// At most one of the two is set. Both empty means the settings were saved and no account was asked
// for.
struct Saved {
    std::optional<std::string> signedIn;  // the new session's id when the browser was signed in
    std::optional<std::string> refusal;   // nothing was saved
};

// The first administrator when one is asked for, then the settings and the set-up mark: an
// account that is refused leaves the library as it was.
Saved saveWelcome(LibraryStore& store, Req& req) {
    LibrarySettings s = postedSettings(store, req);
    Saved saved;
    std::string username = req.value("username"), displayName = req.value("displayName");
    std::string password = rawFormValue(req, "password");
    // One filled field is enough to ask for an account. A name typed without a password goes to
    // addStaff to be judged, and is not quietly taken as a wish to go on without logins; only
    // three empty fields skip this block.
    if (!username.empty() || !displayName.empty() || !password.empty()) {
        // Declared outside the try so that the catch covers addStaff alone. A LibraryError from a
        // later step would otherwise be reported as a refused account when the account already
        // exists.
        StaffMember added;
        try {
            added = store.addStaff(username, displayName, password, StaffRole::admin);
        } catch (const LibraryError& e) {
            saved.refusal = e.description();
            return saved;
        }
        store.logActivity("Added an account", added.username, req.staff);
        // The standing can be asked for only now that the account exists. The new session's id is
        // handed back to save, which builds the response and adds the cookie.
        saved.signedIn = req.app.signInAnew(req.token, store.staffStanding(added.id).value());
        // The code has done its work once there is an administrator. A library saved without an
        // account keeps its code.
        if (req.app.setupCode) req.app.setupCode->forget();
    }
    store.saveSettings(s);
    // Marked last, so if saving the settings throws, the welcome stays open for another try.
    store.setOnboardingDone();
    return saved;
}

http::Response showWelcome(Req& req) {
    if (!needsSetUp(req.app)) return redirectResponse("/");
    // Checked before drawing, because a form that asks for a code the server does not hold could
    // never be posted with success.
    if (fromOutsideBeforeSetUp(req) && !req.app.setupCode) return administratorNeededPage();
    return welcomeAnswer(req, std::nullopt, 200);
}

// Serves both saving buttons; then is the path to go to after a success. Set-up already done is
// tested before the code, so a late post is not counted as a failed sign-in.
http::Response save(Req& req, const std::string& then) {
    if (!needsSetUp(req.app)) return redirectResponse("/");
    if (auto refused = setupCodeRefusal(req)) return std::move(*refused);
    Saved saved = req.app.withStore([&](LibraryStore& s) { return saveWelcome(s, req); });
    // The page again as it was posted, with the reason, so nothing typed is lost.
    if (saved.refusal) return welcomeAnswer(req, saved.refusal, 422);
    // Comes after the save, since only then is the chosen language in the store; a refused form
    // leaves the language in use alone.
    req.app.applyLanguage();
    http::Response res = redirectResponse(then);
    if (saved.signedIn) res.headers.add("Set-Cookie", WebConfig::sessionCookie(*saved.signedIn));
    return res;
}

http::Response skip(Req& req) {
    if (auto refused = setupCodeRefusal(req)) return std::move(*refused);
    req.app.withStore([](LibraryStore& s) { s.setOnboardingDone(); });
    return redirectResponse("/");
}

}  // namespace

std::string welcomePage(LibraryStore& store, const Req& req, const std::optional<std::string>& refusal) {
    // After a refusal the fields show the post, otherwise the store. Because postedSettings starts
    // from the stored values, a school name left empty comes back as the stored one.
    LibrarySettings s = refusal ? postedSettings(store, req) : store.settings();
    std::string displayName = refusal ? req.value("displayName") : "", username = refusal ? req.value("username") : "";
    // The same test that setupCodeRefusal applies to the posts, so the code field is drawn for the
    // requests that will be asked for it. It also settles where the skip button goes.
    bool outside = fromOutsideBeforeSetUp(req);
    std::string setupCode =
        outside ? "<h2>" + htmlEscape(tr("Setup code")) + "</h2>" +
                      helpText(tr("This page was opened from another computer than the server, so setting up "
                                  "needs the setup code. The server printed it when it started, and keeps it in "
                                  "the file setup-code.txt of its data folder. Or make the first administrator on "
                                  "the server with the command VevuvezWeb add-staff.")) +
                      labelledInput("setupCode", tr("Setup code"), "text", refusal ? req.value("setupCode") : "",
                                    "required autocapitalize=\"characters\" autocomplete=\"off\" spellcheck=\"false\"")
                : "";
    // The first button posts to save, while the import button, and from outside the skip button,
    // send the same fields elsewhere through formaction. Both of those carry formnovalidate, so
    // required, min and minlength only help the person typing and the handlers cannot count on
    // them. On the server's own computer skipping is a separate form, which therefore needs a CSRF
    // field of its own.
    std::string body =
        "<form method=\"post\" action=\"/welcome/save\" class=\"card\">" + csrfInput(req) +
        "<h1 style=\"font-size:26px\">" + htmlEscape(tr("Welcome to Vevuvez For Vavoduv")) + "</h1>" +
        (refusal ? "<p class=\"flash error\" role=\"alert\">" + htmlEscape(*refusal) + "</p>" : "") + setupCode +
        helpText(tr("A simple way to look after your school's library: lend and return books by scanning, keep track "
                    "of who has what, and give students a friendly place to find their next read. Setup takes about "
                    "two minutes, and everything here can be changed later in Settings.")) +
        "<h2>" + htmlEscape(tr("Your school")) + "</h2>" +
        labelledInput("schoolName", tr("School name"), "text", s.schoolName, "autofocus") +
        "<label for=\"f-language\">" + htmlEscape(tr("Language")) +
        "</label><select id=\"f-language\" name=\"language\">" + languageOptions(s.language) + "</select>" + "<h2>" +
        htmlEscape(tr("Lending rules")) + "</h2>" +
        labelledInput("loanDays", tr("Loan period"), "number", std::to_string(s.loanDays), "min=\"1\" max=\"365\"") +
        labelledInput("maxLoansPerStudent", tr("Books at once"), "number", std::to_string(s.maxLoansPerStudent),
                      "min=\"0\" max=\"99\"") +
        helpText(tr("(0 means no limit)")) +
        settingsCheckbox("finesEnabled", tr("Charge fines for late books"), s.finesEnabled) +
        settingsCheckbox("backupsEnabled", tr("Back up the library automatically"), s.backupsEnabled) + "<h2>" +
        htmlEscape(tr("Staff login")) + "</h2>" +
        helpText(tr("This library is on a server, so other people on the network could reach it. Create the first "
                    "administrator account now to turn logins on (recommended). You can also do it later in "
                    "Settings › Staff.")) +
        "<div class=\"grid2\">" + labelledInput("displayName", tr("Name"), "text", displayName) +
        labelledInput("username", tr("User name"), "text", username, "autocapitalize=\"none\" autocomplete=\"off\"") +
        labelledInput(
            "password", tr("Password"), "password", "",
            "autocomplete=\"new-password\" minlength=\"" + std::to_string(LibraryStore::shortestPassword) + "\"") +
        "</div><h2>" + htmlEscape(tr("How Vevuvez works")) + "</h2>" +
        welcomeNote(tr("Desk"),
                    tr("Scan a student's card, then the book, to lend it. Check In takes books back, with no card "
                       "needed.")) +
        welcomeNote(tr("Books and Students"),
                    tr("Add them one at a time, or import a spreadsheet. Give each book a barcode label and each "
                       "student a card (Labels & Cards).")) +
        welcomeNote(tr("On Loan, Reservations and Fines"),
                    tr("See who has what, keep a book for the next reader, and track late fines.")) +
        welcomeNote(tr("Student Window"),
                    tr("A friendly screen where students find books and, if you allow it, borrow and return them "
                       "with their ID.")) +
        welcomeNote(tr("Reminders and Reports"),
                    tr("Email overdue reminders, and see what's popular, who's reading and what's missing.")) +
        "<p class=\"row\" style=\"margin-top:18px\"><button>" + htmlEscape(tr("Start Using Vevuvez")) +
        "</button><button class=\"plain\" formnovalidate formaction=\"/welcome/import\">" +
        htmlEscape(tr("Save and Import Books or Students")) + "</button></p>" +
        // Skipping from another computer needs the code typed above, so its button is this form's.
        (outside
             ? "<p style=\"text-align:center\"><button class=\"plain small\" formnovalidate "
               "formaction=\"/welcome/skip\">" +
                   htmlEscape(tr("Skip Setup")) + "</button></p></form>"
             : "</form><form method=\"post\" action=\"/welcome/skip\" style=\"text-align:center\">" + csrfInput(req) +
                   "<button class=\"plain small\">" + htmlEscape(tr("Skip Setup")) + "</button></form>");
    return plainPage(tr("Welcome"), body, true, store);
}

void registerWelcomeRoutes(AppState& app, http::Router& router) {
    router.add("GET", "/welcome", pageRoute(app, "GET", 0, true, true, showWelcome));
    // Save and import differ only in the path that a success leads to.
    router.add("POST", "/welcome/save",
               pageRoute(app, "POST", formBodyLimit, false, true, [](Req& req) { return save(req, "/"); }));
    router.add("POST", "/welcome/import", pageRoute(app, "POST", formBodyLimit, false, true, [](Req& req) {
                   return save(req, "/settings/import");
               }));
    router.add("POST", "/welcome/skip", pageRoute(app, "POST", formBodyLimit, false, true, skip));
}

}  // namespace vevuvez::web
