/*
 * Draws the school-system settings page and answers its buttons. Save, Test Connection, Request
 * Access, Sync Now and Preview belong to one form, so their handlers first store the whole form
 * through applySchoolSystemForm and then do their own work with what was stored. The handlers end
 * in a redirect back to the page, with the result left in a flash or in the sync fields of
 * AppState. Those fields are guarded by app.lock and are copied by syncShown before the page is
 * built. A plan waiting for review is drawn after the form, with forms of its own that apply or
 * discard it.
 */
#include "VevuvezWebServer/Settings/SchoolSystemPages.hpp"

#include <future>
#include <vector>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/RawValue.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Mail/MailMessage.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Roster/CleverClient.hpp"
#include "VevuvezKit/Roster/OneRosterClient.hpp"
#include "VevuvezKit/Roster/SourceFactory.hpp"
#include "VevuvezKit/Roster/SyncInterval.hpp"
#include "VevuvezKit/Roster/WondeClient.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Core/Responses.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"
#include "VevuvezWebServer/Settings/SchoolSystemSync.hpp"

namespace vevuvez::web {

namespace {

// The address of the page, the target of the redirects and the stem of the routes. The formaction
// and action strings below spell the same path out by hand, so a change here has to be made in
// them too.
const std::string pagePath = "/settings/schoolsystem";
// Identifiers and addresses have to arrive exactly as typed, so the browser is told not to fill
// them in and not to capitalise the first letter.
constexpr const char* identityAttributes = "autocomplete=\"off\" autocapitalize=\"none\"";
// How many leavers the preview names before it turns to a count: with 15 leavers it shows 12 names
// and then " and 3 more".
constexpr size_t leaversNamed = 12;
// The same for skipped students, which take a line apiece: 8 of them give 6 lines and a last one
// saying " and 2 more".
constexpr size_t skippedListed = 6;

std::string number(int64_t value) { return std::to_string(value); }
std::string grid(std::string_view inner) { return "<div class=\"grid2\">" + std::string(inner) + "</div>"; }
std::string card(std::string_view heading, std::string_view inner) {
    return "<div class=\"card\"><h2 style=\"margin-top:0\">" + htmlEscape(heading) + "</h2>" + std::string(inner) +
           "</div>";
}
// The options go in as ready markup without escaping, so callers build them with optionTag. The id
// is the name with "f-" in front, which is what labelled points its label at.
std::string select(std::string_view name, std::string_view options) {
    return "<select id=\"f-" + std::string(name) + "\" name=\"" + std::string(name) + "\">" + std::string(options) +
           "</select>";
}
std::string labelled(std::string_view name, std::string_view label) {
    return "<label for=\"f-" + std::string(name) + "\">" + htmlEscape(label) + "</label>";
}
std::string selectBlock(std::string_view name, std::string_view label, std::string_view options) {
    return "<div>" + labelled(name, label) + select(name, options) + "</div>";
}

// Builds the options of a menu from the cases of an enumeration. The posted value is the raw
// value, which postedSchoolSystemSettings turns back with fromRawValue; the label is just for
// reading and can be translated freely.
template <class Choice, class Label>
std::string choiceOptions(Choice chosen, Label label) {
    std::string options;
    for (auto choice : allCases<Choice>()) options += optionTag(rawValue(choice), label(choice), choice == chosen);
    return options;
}

// The value is left empty so that a stored secret isn't sent back to the browser; the dots in the
// placeholder are the sign that one is kept. In return a blank field has to mean "keep it" when
// the form is posted, which applySchoolSystemForm honours.
std::string secretField(std::optional<StudentSourceKind> kind, bool stored) {
    return labelledInput("secret", credentialLabel(kind), "password", "",
                         "placeholder=\"" + htmlEscape(stored ? "••••••••" : tr("Not shown again")) +
                             "\" autocomplete=\"new-password\"");
}

// One setting serves Wonde, Clever and OneRoster alike, although its name speaks of Wonde.
std::string emailRow(const LibrarySettings& s) {
    return settingsCheckbox("wondeIncludeEmails", tr("Bring in students' email addresses"), s.wondeIncludeEmails);
}

// Gives the fields of the one system in use. `kind` comes from the settings being shown, so
// picking another system in the menu changes nothing here until the form has been posted.
std::string systemSection(const LibrarySettings& s, std::optional<StudentSourceKind> kind, bool stored) {
    if (!kind) return helpText(tr("Choose a system and press Save to see its settings."));
    switch (*kind) {
        case StudentSourceKind::wonde:
            return grid(labelledInput(
                            "wondeSchoolID", tr("School ID"), "text", s.wondeSchoolID,
                            "placeholder=\"" + htmlEscape(tr("From your Wonde account")) + "\" " + identityAttributes) +
                        selectBlock("wondeRegion", tr("Region"),
                                    choiceOptions(s.wondeRegion, [](WondeRegion r) { return displayName(r); })) +
                        secretField(kind, stored) +
                        selectBlock(
                            "wondeIDField", tr("Student ID"),
                            choiceOptions(s.wondeIDField, [](WondeIDField f) { return WondeClient::title(f); }))) +
                   settingsCheckbox("wondeLegalNames", tr("Use legal names rather than preferred names"),
                                    s.wondeLegalNames) +
                   emailRow(s) +
                   helpText(tr("The student ID is what is on each student's card and scanned at the desk. The school "
                               "has to approve Vevuvez in Wonde before students can be read."));
        // Clever asks for the least: the token stands for the whole district, so there is no
        // address or school ID to type.
        case StudentSourceKind::clever:
            return grid(secretField(kind, stored) +
                        selectBlock(
                            "cleverIDField", tr("Student ID"),
                            choiceOptions(s.cleverIDField, [](CleverIDField f) { return CleverClient::title(f); }))) +
                   emailRow(s) +
                   helpText(tr("The access token is the district token Clever gives you when the district approves "
                               "Vevuvez. The student ID is what is on each student's card and scanned at the desk."));
        // OneRoster is a standard that many systems serve from their own hosts, so this case asks
        // for the server and token addresses, and for a client ID to go with the secret.
        case StudentSourceKind::oneroster:
            return grid(labelledInput(
                            "oneRosterBaseURL", tr("Server address"), "text", s.oneRosterBaseURL,
                            "placeholder=\"https://…/ims/oneroster/v1p1\" " + std::string(identityAttributes)) +
                        labelledInput("oneRosterTokenURL", tr("Token address"), "text", s.oneRosterTokenURL,
                                      "placeholder=\"https://…/oauth/token\" " + std::string(identityAttributes)) +
                        labelledInput("oneRosterClientID", tr("Client ID"), "text", s.oneRosterClientID,
                                      identityAttributes) +
                        secretField(kind, stored) +
                        selectBlock("oneRosterIDField", tr("Student ID"),
                                    choiceOptions(s.oneRosterIDField,
                                                  [](OneRosterIDField f) { return OneRosterClient::title(f); }))) +
                   settingsCheckbox("oneRosterHomerooms", tr("Use each student's homeroom as their form"),
                                    s.oneRosterHomerooms) +
                   emailRow(s) +
                   helpText(tr("For PowerSchool, Infinite Campus, Skyward, ClassLink and other systems that offer "
                               "OneRoster. Your district gives you the server address, token address, client ID and "
                               "secret. Only secure (https) addresses and OAuth 2 are supported."));
    }
    // The cases above all return, so this is reached only by a value that none of them names.
    return "";
}

// Offers four usual intervals and marks the stored one. A stored 24 gives four options with the
// third selected; a stored 48 matches none of them and gets a fifth option of its own.
std::string intervalOptions(int64_t stored) {
    std::string options;
    bool standard = false;
    for (int64_t hours : {6, 12, 24, 72}) {
        options += optionTag(number(hours), syncIntervalTitle(hours), hours == stored);
        standard = standard || hours == stored;
    }
    // Without this option a browser would preselect the first entry, 6 hours, and the next save of
    // the page would quietly change an interval that nobody touched.
    if (!standard) options += optionTag(number(stored), syncIntervalTitle(stored), true);
    return options;
}

// The two buttons here sit inside the page's form: formaction sends that same form to another
// address, so the settings on screen are saved before the run starts. formnovalidate lets the post
// through without the browser's own checks, leaving the judgement to the server.
std::string syncingCard(const LibrarySettings& s, std::optional<Date> lastSync, const std::string& status,
                        bool isError) {
    // The date belongs to the system being shown, since pageShowing looks it up by the system's
    // raw value. After a change of system this can read "Not synced yet" although the earlier
    // system was synced.
    std::string last = lastSync ? tr("Last synced %@", {AppFormat::dateText(*lastSync)}) : tr("Not synced yet");
    std::string html =
        settingsCheckbox("syncAutomatically", tr("Sync automatically"), s.syncAutomatically) +
        labelled("syncIntervalHours", tr("Every")) + select("syncIntervalHours", intervalOptions(s.syncIntervalHours)) +
        settingsCheckbox("syncLocksFields", tr("Students can't be edited here once they come from the school system"),
                         s.syncLocksFields) +
        settingsCheckbox("syncReturnsBooks", tr("Return the books of students who have left"), s.syncReturnsBooks) +
        helpText(tr("Students who leave are archived, never deleted, so their history is kept. Without this a leaver "
                    "who still has books out is archived once the books are back.")) +
        "<p class=\"row\"><button class=\"plain\" formnovalidate formaction=\"/settings/schoolsystem/sync\">" +
        htmlEscape(tr("Sync Now")) +
        "</button><button class=\"plain\" formnovalidate formaction=\"/settings/schoolsystem/preview\">" +
        htmlEscape(tr("Preview…")) + "</button><span class=\"muted\">" + htmlEscape(last) + "</span></p>";
    // An empty status means there is nothing to report, so no blank paragraph is left on the page.
    // The colour after the comma is used when the style sheet sets no danger colour.
    if (!status.empty()) {
        html += std::string(isError ? "<p style=\"color:var(--danger, #d33)\">" : "<p class=\"muted\">") +
                htmlEscape(status) + "</p>";
    }
    return card(tr("Syncing"), html);
}

// The contact isn't part of LibrarySettings, so these fields start out blank on an ordinary visit.
// They come filled in when a refused save draws the page again from the request.
std::string accessCard(const std::string& name, const std::string& email) {
    return card(tr("Ask the school to approve"),
                grid(labelledInput("contactName", tr("Your name"), "text", name,
                                   "placeholder=\"" + htmlEscape(tr("Sam Taylor")) + "\"") +
                     labelledInput("contactEmail", tr("Your email"), "email", email,
                                   "placeholder=\"" + htmlEscape(tr("librarian@yourschool.org")) + "\"")) +
                    helpText(tr("Wonde contacts the school to approve access. You only need to do this once for each "
                                "school.")) +
                    "<p><button class=\"plain\" formnovalidate formaction=\"/settings/schoolsystem/access\">" +
                    htmlEscape(tr("Request Access")) + "</button></p>");
}

// Copies the three fields under a single lock, so the words and the plan on the page belong to the
// same moment. Call it before entering the store: applySyncPlan takes app.lock from inside
// withStore, and holding the lock around withStore would turn that order round.
SyncShown syncShown(AppState& app) {
    std::lock_guard guard(app.lock);
    return {app.syncStatus, app.syncStatusIsError, app.syncPlan};
}

std::string wholePage(LibraryStore& store, const Req& req, const std::string& body) {
    return staffPage(tr("section|School System"), pagePath, body, store, req);
}

// Saves the form's settings, then the secret of the system this save chose. A failure of either is
// the error flash: a value the store refuses with the page again as typed, else the way back.
std::optional<http::Response> applySchoolSystemForm(Req& req) {
    // Taken before the store is entered, because the second function below draws the page inside
    // it.
    const SyncShown sync = syncShown(req.app);
    // Filled by the save and read by the redraw, so a refused page shows what was posted and not
    // what is still stored.
    LibrarySettings typed;
    if (auto refused = refusedAsTyped(
            req,
            [&](LibraryStore& store) {
                // Starting from the stored settings keeps what this page doesn't own, such as the
                // loan rules and the fines, which would otherwise be reset by the save.
                typed = postedSchoolSystemSettings(store.settings(), req);
                store.saveSettings(typed);
            },
            [&](LibraryStore& store) { return wholePage(store, req, schoolSystemPage(store, req, sync, typed)); }))
        return refused;
    // Read back from the store after the save, so a system chosen and a secret typed in the same
    // post go together.
    auto kind =
        studentSourceKind(req.app.withStore([](LibraryStore& store) { return store.settings(); }).studentSyncSource);
    // Neither ticking the box nor typing a secret counts as success, which leaves the saved secret
    // as it is.
    bool stored = true;
    // Removal is looked at first: when the box is ticked and a secret was typed as well, the typed
    // one is ignored.
    if (postedCheckbox(req, "removeSecret")) {
        stored = SyncSecrets::save("", kind);
    } else if (std::string secret = req.value("secret"); !secret.empty()) {
        stored = SyncSecrets::save(secret, kind);
    }
    // The settings are already stored by now and stay so; the message is about the secret alone.
    // Returning a response makes the caller stop, so no test, request or sync goes ahead with an
    // outdated secret.
    if (!stored) {
        req.flash(tr("The access token couldn't be saved. Check that the library's folder can be written to."), true);
        return redirectResponse(refererPath(req.request));
    }
    // Nothing to answer yet: the caller carries on with its own work.
    return std::nullopt;
}

// A short visit to the store that brings back a copy. The handlers use the copy during slow
// network calls, so the store isn't held while a school system answers.
LibrarySettings currentSettings(Req& req) {
    return req.app.withStore([](LibraryStore& store) { return store.settings(); });
}

// The school systems answer slowly at times; the wait happens on a thread of its own.
template <class Call>
std::optional<std::string> failureOf(Call&& call) {
    // get() waits for the call to end and throws here whatever the call threw on its own thread,
    // so one catch covers that and a thread that couldn't be started. Because of the wait, the
    // callers' lambdas can capture their locals by reference.
    try {
        std::async(std::launch::async, std::forward<Call>(call)).get();
    } catch (...) {
        // The catch takes everything, since a failure here is meant to become words on the page
        // and not a failed request.
        return describedFailure(std::current_exception(), "Unknown error");
    }
    return std::nullopt;
}

// The sync fields are copied first and the page is then drawn within one visit to the store.
http::Response showPage(Req& req) {
    const SyncShown sync = syncShown(req.app);
    return htmlResponse(req.app.withStore(
        [&](LibraryStore& store) { return wholePage(store, req, schoolSystemPage(store, req, sync)); }));
}

// Answers with a redirect, so reloading the page afterwards doesn't post the form again.
http::Response save(Req& req) {
    if (auto refused = applySchoolSystemForm(req)) return *refused;
    req.flash(tr("Saved."));
    return redirectResponse(pagePath);
}

// The form is saved before the test, so a success speaks for the stored details and not for
// something still on screen.
http::Response testConnection(Req& req) {
    if (auto refused = applySchoolSystemForm(req)) return *refused;
    LibrarySettings settings = currentSettings(req);
    // Building a source serves as the check that the details are complete: nothing comes back when
    // they aren't, and the user is told so without any attempt to connect. The source built here
    // is dropped; the test below is handed the settings again.
    if (!makeStudentSource(settings, std::nullopt, req.app.rosterTransport)) {
        req.flash(tr("Fill in the connection details first."), true);
    } else if (auto failure = failureOf([&] { testStudentSource(settings, std::nullopt, req.app.rosterTransport); })) {
        req.flash(*failure, true);
    } else {
        req.flash(tr("Connected. Vevuvez can read this school's students."));
    }
    return redirectResponse(pagePath);
}

// Sends Wonde the request that a school approve access. The settings are saved before the checks,
// so a missing name or a bad email address costs the user nothing else that was typed into the
// settings.
http::Response requestAccess(Req& req) {
    if (auto refused = applySchoolSystemForm(req)) return *refused;
    LibrarySettings settings = currentSettings(req);
    std::string name = text::trimmed(req.value("contactName"));
    std::string email = req.value("contactEmail");
    std::string token = SyncSecrets::read(StudentSourceKind::wonde);
    // The menu may have been changed in the same post, so both the system and its school ID are
    // checked as they now stand in the store.
    if (studentSourceKind(settings.studentSyncSource) != StudentSourceKind::wonde ||
        text::trimmed(settings.wondeSchoolID).empty()) {
        req.flash(tr("Enter the school ID first."), true);
        return redirectResponse(pagePath);
    }
    if (name.empty() || !isValidEmailAddress(email)) {
        req.flash(tr("Enter your name and a valid email address."), true);
        return redirectResponse(pagePath);
    }
    // Splits at the first space: "Sam Taylor" gives "Sam" and "Taylor", and "Sam Lee Taylor" gives
    // "Sam" and "Lee Taylor". The name was trimmed above, so the first part can't be empty.
    size_t space = name.find(' ');
    std::string first = name.substr(0, space);
    // With one word there is no space and the last name stays empty. The test is needed because
    // npos + 1 wraps round to 0, and substr(0) would repeat the first name as the last.
    std::string last = space == std::string::npos ? "" : name.substr(space + 1);
    // The options are fixed here instead of taken from the settings: this client makes the access
    // request and reads no students, so the school's choices of ID and names play no part.
    WondeClient wonde(text::trimmed(settings.wondeSchoolID), settings.wondeRegion,
                      {.idField = WondeIDField::admissionNumber, .useLegalNames = false, .includeEmails = true}, token,
                      req.app.rosterTransport);
    if (auto failure = failureOf([&] { wonde.requestAccess(first, last, email); }))
        req.flash(*failure, true);
    else
        req.flash(tr("Requested. Wonde will contact the school to approve it; then press Test Connection."));
    return redirectResponse(pagePath);
}

// The outcome isn't flashed: syncStudents leaves it in the sync fields of AppState, and the page
// reached by the redirect shows it from there. When another run is going, syncStudents returns at
// once and the page shows whatever status is there.
http::Response runSync(Req& req, bool preview) {
    if (auto refused = applySchoolSystemForm(req)) return *refused;
    syncStudents(req.app, preview, req.staff);
    return redirectResponse(pagePath);
}

// Taking the plan also clears it, so a button pressed twice applies it once: the second press
// finds no plan and just goes back to the page. The settings aren't saved here, as this button
// belongs to the preview's own form.
http::Response applyPlan(Req& req) {
    if (auto plan = takeSyncPlan(req.app)) applySyncPlan(req.app, *plan, req.staff);
    return redirectResponse(pagePath);
}

http::Response discardPlan(Req& req) {
    {
        // The plan and the words change under one lock, so a page drawn at the same time can't
        // show "Nothing was changed." above a plan that is still waiting.
        std::lock_guard guard(req.app.lock);
        req.app.syncPlan.reset();
        req.app.syncStatus = tr("Nothing was changed.");
        req.app.syncStatusIsError = false;
    }
    return redirectResponse(pagePath);
}

}  // namespace

namespace {

// The page showing these settings, the access card holding this contact.
std::string pageShowing(LibraryStore& store, const Req& req, const SyncShown& sync, const LibrarySettings& s,
                        const std::string& contactName, const std::string& contactEmail) {
    // Worked out from the settings being shown, so a refused save is drawn with the fields of the
    // system that was just picked, not of the one still stored.
    auto kind = studentSourceKind(s.studentSyncSource);
    // Secrets are kept by system, so this answers for the system shown. The text goes no further
    // than the emptiness test: the page learns whether there is a secret, not what it is.
    const bool stored = !SyncSecrets::read(kind).empty();
    std::string sources;
    // The first entry stands for no system at all and is selected when there is none, so a school
    // can disconnect again from the same menu.
    sources += optionTag("", displayName(std::nullopt), !kind);
    for (auto k : allCases<StudentSourceKind>()) sources += optionTag(rawValue(k), displayName(k), kind == k);

    std::string connection = labelled("studentSyncSource", tr("Connect to")) + select("studentSyncSource", sources) +
                             systemSection(s, kind, stored);
    // The box appears when there is a secret to remove and starts unticked, so removal has to be
    // asked for on the visit itself.
    if (stored) connection += settingsCheckbox("removeSecret", tr("Remove the saved access token"), false);
    connection += helpText(tr("The access token or secret is kept in a private file beside the library database, not "
                              "in the database or its backups.")) +
                  "<p class=\"row\"><button>" + htmlEscape(tr("Save")) + "</button>";
    // A test needs a chosen system, so the button waits until one has been saved, or was picked in
    // a refused save.
    if (kind) {
        connection += "<button class=\"plain\" formnovalidate formaction=\"/settings/schoolsystem/test\">" +
                      htmlEscape(tr("Test Connection")) + "</button>";
    }
    connection += "</p>";

    // One form holds the cards up to its closing tag. Its own action is the plain save; the other
    // buttons override it and still post the same fields and the same CSRF token.
    std::string body = "<form method=\"post\" action=\"/settings/schoolsystem/save\">" + csrfInput(req) +
                       card(tr("Connection"), connection);
    if (kind) {
        if (kind == StudentSourceKind::wonde) body += accessCard(contactName, contactEmail);
        // The raw value is the key under which the store keeps the last sync, so the systems have
        // separate dates.
        body += syncingCard(s, store.lastSync(std::string(rawValue(*kind))), sync.status, sync.isError);
    }
    body += "</form>";
    // The preview has forms of its own, and HTML doesn't allow a form within a form, so it has to
    // come after the closing tag. It is drawn whichever system the menu shows, even none.
    if (sync.plan) body += syncPlanPreview(req, *sync.plan);
    return body;
}

}  // namespace

std::string schoolSystemPage(LibraryStore& store, const Req& req, const SyncShown& sync) {
    return pageShowing(store, req, sync, store.settings(), "", "");
}

// The contact comes straight from the request because the settings have no place for it; without
// this a refused save would empty the two fields.
std::string schoolSystemPage(LibraryStore& store, const Req& req, const SyncShown& sync, const LibrarySettings& typed) {
    return pageShowing(store, req, sync, typed, req.value("contactName"), req.value("contactEmail"));
}

std::string syncPlanPreview(const Req& req, const StudentSyncPlan& plan) {
    // An update is counted once. One that links a student counts as linked even when details
    // change with it, so a link with two changed details adds 1 to `linked` and nothing to
    // `changed`. One that neither links nor changes anything is in neither number.
    int64_t linked = 0, changed = 0;
    for (const auto& update : plan.updates) {
        if (update.isLink)
            ++linked;
        else if (!update.changes.empty())
            ++changed;
    }
    // The plan itself decides whether it needs a deliberate yes. The answer reddens the line about
    // leavers and turns the Apply button into "Apply Anyway"; both buttons post to the same
    // address.
    const bool confirm = plan.needsConfirmation();
    std::string html =
        "<div class=\"card\"><h2 style=\"margin-top:0\">" + htmlEscape(tr("What will change")) + "</h2><p>" +
        htmlEscape(VevuvezLocalisation::pluralOf(int64_t(plan.creates.size()), "%@ new student", "%@ new students",
                                                 {number(int64_t(plan.creates.size()))})) +
        "<br>" +
        htmlEscape(VevuvezLocalisation::pluralOf(int64_t(linked), "%@ existing student linked to the school system",
                                                 "%@ existing students linked to the school system",
                                                 {number(linked)})) +
        "<br>" +
        htmlEscape(VevuvezLocalisation::pluralOf(int64_t(changed), "%@ student with changed details",
                                                 "%@ students with changed details", {number(changed)})) +
        "<br>" +
        htmlEscape(VevuvezLocalisation::pluralOf(int64_t(plan.unchanged), "%@ student unchanged",
                                                 "%@ students unchanged", {number(plan.unchanged)})) +
        "</p>";
    // The heading gives the full number of leavers even when the list of names below it is cut
    // short.
    if (!plan.leaves.empty()) {
        std::string names;
        for (size_t i = 0; i < plan.leaves.size() && i < leaversNamed; ++i)
            names += (i ? ", " : "") + plan.leaves[i].name;
        if (plan.leaves.size() > leaversNamed)
            names += tr(" and %@ more", {number(int64_t(plan.leaves.size() - leaversNamed))});
        html += std::string("<p><strong") + (confirm ? " style=\"color:var(--danger, #d33)\"" : "") + ">" +
                htmlEscape(VevuvezLocalisation::pluralOf(
                    int64_t(plan.leaves.size()), "%@ student marked as having left:",
                    "%@ students marked as having left:", {number(int64_t(plan.leaves.size()))})) +
                "</strong><br><span class=\"muted\">" + htmlEscape(names) + "</span></p>";
    }
    // These are leavers too, but they aren't archived by this plan, so they get a count of their
    // own and aren't part of the list above.
    if (!plan.deferred.empty()) {
        html += helpText(VevuvezLocalisation::pluralOf(
            int64_t(plan.deferred.size()),
            "%@ who has left still has books out, so they are kept until the books are back.",
            "%@ who have left still have books out, so they are kept until the books are back.",
            {number(int64_t(plan.deferred.size()))}));
    }
    if (!plan.skipped.empty()) {
        html += "<p>" +
                htmlEscape(VevuvezLocalisation::pluralOf(int64_t(plan.skipped.size()), "one|%@ skipped:", "%@ skipped:",
                                                         {number(int64_t(plan.skipped.size()))})) +
                "</p><ul class=\"muted\">";
        // The name and the reason are joined first and escaped together, since both may hold text
        // that came from the school system.
        for (size_t i = 0; i < plan.skipped.size() && i < skippedListed; ++i)
            html += "<li>" + htmlEscape(plan.skipped[i].name + ": " + plan.skipped[i].reason) + "</li>";
        if (plan.skipped.size() > skippedListed)
            html += "<li>" + htmlEscape(tr(" and %@ more", {number(int64_t(plan.skipped.size() - skippedListed))})) +
                    "</li>";
        html += "</ul>";
    }
    // Neither form carries the plan: applyPlan and discardPlan work on the one held in AppState.
    // They are two separate forms because they post to different addresses, and each needs its own
    // CSRF token.
    html += "<div class=\"row\"><form method=\"post\" action=\"/settings/schoolsystem/apply\">" + csrfInput(req) +
            (confirm ? "<button class=\"danger\">" + htmlEscape(tr("Apply Anyway"))
                     : "<button>" + htmlEscape(tr("Apply"))) +
            "</button></form><form method=\"post\" action=\"/settings/schoolsystem/discard\">" + csrfInput(req) +
            "<button class=\"plain\">" + htmlEscape(tr("Cancel")) + "</button></form></div></div>";
    return html;
}

// Works on its own copy and returns it; nothing is stored until the caller saves it. Bounds and
// wording of the text fields are left to the store, whose refusal shows the page again.
LibrarySettings postedSchoolSystemSettings(LibrarySettings s, const Req& req) {
    auto kind = studentSourceKind(req.value("studentSyncSource"));
    // A value that names no known system is stored as no system, so unreadable text can't linger
    // in the setting. A known one is written back as its raw value.
    s.studentSyncSource = kind ? std::string(rawValue(*kind)) : "";
    s.wondeSchoolID = req.value("wondeSchoolID");
    // An unknown or missing choice leaves the stored one in place. That matters here, because the
    // menus of the systems that aren't shown post nothing.
    if (auto field = fromRawValue<CleverIDField>(req.value("cleverIDField"))) s.cleverIDField = *field;
    s.oneRosterBaseURL = req.value("oneRosterBaseURL");
    s.oneRosterTokenURL = req.value("oneRosterTokenURL");
    s.oneRosterClientID = req.value("oneRosterClientID");
    if (auto field = fromRawValue<OneRosterIDField>(req.value("oneRosterIDField"))) s.oneRosterIDField = *field;
    s.oneRosterHomerooms = postedCheckbox(req, "oneRosterHomerooms");
    if (auto region = fromRawValue<WondeRegion>(req.value("wondeRegion"))) s.wondeRegion = *region;
    if (auto field = fromRawValue<WondeIDField>(req.value("wondeIDField"))) s.wondeIDField = *field;
    s.wondeLegalNames = postedCheckbox(req, "wondeLegalNames");
    s.wondeIncludeEmails = postedCheckbox(req, "wondeIncludeEmails");
    s.syncAutomatically = postedCheckbox(req, "syncAutomatically");
    // The range runs from 1 to 720 hours, which is 30 days, and is wider than the menu's 6 to 72.
    // An interval such as 48 that intervalOptions added to the menu therefore passes.
    s.syncIntervalHours = req.int_("syncIntervalHours", 1, 720, s.syncIntervalHours);
    s.syncLocksFields = postedCheckbox(req, "syncLocksFields");
    s.syncReturnsBooks = postedCheckbox(req, "syncReturnsBooks");
    return s;
}

// The handlers keep a reference to `app`, so it has to outlive the router.
void registerSchoolSystemRoutes(AppState& app, http::Router& router) {
    // Puts the same administrator check in front of whatever handler it is given. Register new
    // routes of this page through it, or they go without the check.
    auto gated = [&app](const char* method, std::function<http::Response(Req&)> handle) {
        return pageRoute(app, method, 0, true, false, [handle](Req& req) {
            // A response from the gate means the request is to be turned away; the handler then
            // isn't run and nothing is saved.
            if (auto away = administratorGate(req)) return *away;
            return handle(req);
        });
    };
    router.add("GET", pagePath, gated("GET", showPage));
    router.add("POST", pagePath + "/save", gated("POST", save));
    router.add("POST", pagePath + "/test", gated("POST", testConnection));
    router.add("POST", pagePath + "/access", gated("POST", requestAccess));
    // false gives "/sync" and true gives "/preview". `preview` is captured by value, since the
    // loop variable is gone by the time a request comes in.
    for (bool preview : {false, true}) {
        router.add("POST", pagePath + "/" + (preview ? "preview" : "sync"),
                   gated("POST", [preview](Req& req) { return runSync(req, preview); }));
    }
    router.add("POST", pagePath + "/apply", gated("POST", applyPlan));
    router.add("POST", pagePath + "/discard", gated("POST", discardPlan));
}

}  // namespace vevuvez::web
