/*
 * Shows a family one child's books, fines and reading progress, and lets staff hand out the link
 * that leads there. Each family request first turns the token in its path into a student; a token
 * that yields none ends in the same dead-link card, or a 404 for the JSON shelf. The family's GET
 * pages and the shelf read through withPupilsReader, while the POST handlers and the staff pages
 * run inside withStore. The POST handlers answer with a redirect, and a message they leave as a
 * flash is shown by the page that follows. familyLinkBase decides which address a link starts
 * with, and registerFamilyRoutes ties the handlers to their paths.
 */
#include "VevuvezWebServer/Pupils/FamilyPages.hpp"

#include <regex>

#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Pages/DecoratingReads.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Pupils/PupilFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Passed to familyToken when staff make a link. The staff page tells them the link "works for a
// year", so that sentence has to change together with this number.
constexpr int64_t linkDays = 365;

// Translated, then escaped for the page.
std::string text(std::string_view english, const FormatArgs& args = {}) { return htmlEscape(tr(english, args)); }

// A parameter the route didn't fill reads as "" instead of throwing, so handlers can pass the
// result straight on to parsing or token look-up.
std::string param(const Req& req, const std::string& name) {
    auto it = req.params.find(name);
    return it == req.params.end() ? "" : it->second;
}

// None for a bad token, and for a store that fails to say.
std::optional<Student> familyStudent(LibraryStore& store, const std::string& token) {
    // The token is judged against the present moment at every request; no page remembers an
    // earlier answer.
    return orNothing([&] { return store.studentForFamilyToken(token, Date::now()); });
}

// Also the answer when the token was good but the summary could not be had, so it must not say
// which of the two happened.
std::string deadLink(LibraryStore& store) {
    // Read through orNothing because this card has to appear even when the store is what failed.
    // An empty school name becomes the translated "Library".
    const std::string schoolName = orNothing([&] { return store.settings(); }).schoolName;
    return "<div class=\"card\" style=\"margin-top:12vh\"><h1 style=\"font-size:22px\">" +
           htmlEscape(schoolName.empty() ? tr("Library") : schoolName) + "</h1><p>" +
           text("This link doesn't work any more. Please ask the school library for a new one.") + "</p></div>";
}

// Nothing is written until both the token has named a student and the summary has been read, so a
// family sees either the whole card or the dead-link card. The sections after the book list are
// left out when they have nothing to show.
std::string familyPageBody(LibraryStore& store, const std::string& token) {
    auto student = familyStudent(store, token);
    if (!student) return deadLink(store);
    auto summary = orNothing([&] { return store.familySummary(student->id, Date::now()); });
    if (!summary) return deadLink(store);
    const LibrarySettings settings = store.settings();

    std::string school = summary->schoolName.empty() ? tr("Library") : summary->schoolName;
    // The first name is put into the sentence before text() escapes it, so a name holding "<" or
    // "&" can't break the markup. Names must therefore be passed in raw.
    std::string html = "<div class=\"card\" style=\"margin-top:6vh\"><h1 style=\"font-size:22px\">" +
                       htmlEscape(school) + "</h1><p>" + text("Books %@ has out:", {summary->firstName}) + "</p>";
    if (summary->books.empty()) {
        html += "<p class=\"muted\">" + text("No books out.") + "</p>";
    } else {
        html += "<table>";
        for (const auto& book : summary->books) {
            std::string due = AppFormat::dateText(book.dueAt);
            // Each branch opens its own span and the shared "</span>" closes whichever was chosen;
            // a new branch has to open one too.
            html += "<tr><td><strong>" + htmlEscape(book.title) + "</strong></td><td>" +
                    (book.isOverdue ? "<span class=\"pill bad\">" + text("Overdue since %@", {due})
                                    : "<span class=\"muted\">" + text("Due %@", {due})) +
                    "</span></td></tr>";
        }
        html += "</table>";
    }
    if (!summary->readyToCollect.empty()) {
        std::string titles;
        // Joined raw, as "A, B" for two titles, because text() escapes the finished sentence
        // below. Escaping here as well would show the family "&amp;" in place of "&".
        for (const auto& title : summary->readyToCollect) titles += (titles.empty() ? "" : ", ") + title;
        html += "<p>" + text("Ready to collect: %@", {titles}) + "</p>";
    }
    // A balance below 1 adds no line, so a family that owes nothing reads nothing about fines.
    if (summary->finesOwed >= 1) {
        html += "<p><span class=\"pill bad\">" +
                text("Owes %@ in fines", {Money::shown(summary->finesOwed, settings.currencySymbol)}) + "</span></p>";
    }
    // The journey is optional: without one the Reading heading, the level, the streak and the
    // stickers are all left out together.
    if (const auto& journey = summary->journey) {
        html += "<h2>" + text("Reading") + "</h2><p style=\"font-size:18px\">" + journey->level.symbol + " <strong>" +
                htmlEscape(journey->level.title) + "</strong> \u00b7 " +
                htmlEscape(VevuvezLocalisation::plural(journey->booksRead, "%@ book read", "%@ books read"));
        // The singular wording has its 1 written out and the plural takes the count: 1 gives "1
        // week reading", 3 gives "3 weeks in a row!". At 0 neither appears.
        if (journey->streakWeeks >= 1) {
            html += " \u00b7 \U0001f525 " + htmlEscape(VevuvezLocalisation::plural(
                                                journey->streakWeeks, "1 week reading", "%@ weeks in a row!"));
        }
        html += "</p>";
        auto earned = journey->earnedStickers();
        // Checked first so that a child without stickers doesn't get an empty, large-type
        // paragraph.
        if (!earned.empty()) {
            std::string symbols;
            for (const auto& sticker : earned) symbols += (symbols.empty() ? "" : " ") + sticker.symbol;
            html += "<p style=\"font-size:28px;margin:0\">" + symbols + "</p>";
        }
    }
    return html + "</div>";
}

// Takes the bare http::Request, since its route isn't built with readingPageRoute like the HTML
// pages. Token look-up and shelf are read in one withPupilsReader call, and an empty result stands
// for a token that named no student.
http::Response shelfJSON(AppState& app, const http::Request& request) {
    std::string token = request.params.count("token") ? request.params.at("token") : "";
    // The return type is spelled out because one branch returns std::nullopt and the other a
    // shelf, from which the compiler could not deduce a single type.
    auto shelf = app.withPupilsReader([&](LibraryStore& store) -> std::optional<FamilyShelf> {
        auto student = orNothing([&] { return store.studentForFamilyToken(token, Date::now()); });
        if (!student) return std::nullopt;
        return store.familyShelf(student->id, Date::now());
    });
    http::Response answer = shelf ? http::Response(200, shelf->toJson().dump(), "application/json; charset=utf-8")
                                  : http::Response(404, "{\"error\":\"This link doesn't work any more.\"}",
                                                   "application/json; charset=utf-8");
    // Set on both answers: a cache must keep neither a child's book list nor a 404.
    answer.headers.set("Cache-Control", "no-store");
    return answer;
}

// ─── Summary e-mails ──────────────────────────────────────────────────────────────────────────

std::string familySummariesBody(LibraryStore& store, const Req& req, const std::string& token) {
    // The page offers one button, the opposite of the present state: while e-mails are stopped the
    // hidden field says "start", otherwise "stop". setFamilySummaries reads that field.
    auto student = familyStudent(store, token);
    if (!student) return deadLink(store);
    const std::string name = student->firstName.empty() ? student->fullName() : student->firstName;
    const bool stopped = store.summaryOptedOut(student->id);
    const std::string schoolName = store.settings().schoolName;
    const std::string school = schoolName.empty() ? tr("Library") : schoolName;

    std::string flash;
    // The message setFamilySummaries left before it redirected back here.
    if (auto shown = req.takeFlash()) flash = "<p><strong>" + htmlEscape(shown->text) + "</strong></p>";
    return "<div class=\"card\" style=\"margin-top:12vh\"><h1 style=\"font-size:22px\">" + htmlEscape(school) +
           "</h1>" + flash + "\n<p>" +
           (stopped ? text("Reading summary emails for %@ are stopped.", {name})
                    : text("The library emails a reading summary for %@ at the end of each term.", {name})) +
           "</p>\n<form method=\"post\" action=\"/family/" + htmlEscape(token) + "/summaries\">" + csrfInput(req) +
           "\n" + hiddenInput("action", stopped ? "start" : "stop") + "\n<p><button" +
           (stopped ? " class=\"plain\"" : "") + ">" +
           (stopped ? text("Start sending them again") : text("Stop these emails for %@", {name})) +
           "</button></p></form></div>";
}

// Always ends in a redirect to the GET page, so reloading the result doesn't post the choice
// again. For a bad token nothing is stored and no message is left; the page it lands on then shows
// the dead-link card.
http::Response setFamilySummaries(LibraryStore& store, const Req& req) {
    const std::string token = param(req, "token");
    if (auto student = familyStudent(store, token)) {
        // Any value but "start", a missing one included, counts as a wish to stop.
        const bool start = req.value("action") == "start";
        try {
            // The store keeps the opt-out, the reverse of the button's word, hence the negation:
            // "start" stores false, "stop" stores true.
            store.setSummaryOptOut(student->id, !start, Date::now());
            req.flash(start ? tr("Done: these emails will be sent again.") : tr("Done: these emails are stopped."));
        } catch (const std::exception&) {
            // Only what was stored is confirmed: the choice stays as it was.
            req.flash(tr("That didn't work. Please try again later."), true);
        }
    }
    // A real token is letters, digits and "-", which encoding leaves as they are.
    return redirectResponse("/family/" + percentEncoded(token) + "/summaries");
}

// ─── Staff ───────────────────────────────────────────────────────────────────────────────────

bool looksLikeAddress(const std::string& address) {
    static const std::regex pattern("^[^\\s@<>\",;]+@[^\\s@<>\",;]+\\.[^\\s@<>\",;]+$");
    return std::regex_match(address, pattern);
}

// The token is made last, once the id has parsed, family links are switched on and the student
// exists, so a refused request never produces a working link.
http::Response familyLinkPage(LibraryStore& store, const Req& req) {
    auto id = text::wholeNumber(param(req, "id"));
    if (!id) return redirectResponse("/students");
    // Built from the parsed number, not from the text in the URL, which is why it can go into the
    // href and action attributes below without escaping.
    const std::string studentPath = "/students/" + std::to_string(*id);
    const LibrarySettings settings = store.settings();
    if (!settings.familyLinks) {
        req.flash(tr("Family links are off. Turn them on in Settings \u203a Reading."), true);
        return redirectResponse(studentPath);
    }
    auto student = store.student(*id);
    if (!student) return redirectResponse("/students");
    const std::string link = familyLinkBase(settings, req.request) + "/family/" + store.familyToken(*id, linkDays);

    std::string html = "<div class=\"card\"><h2 style=\"margin-top:0\">" +
                       text("Family link for %@", {student->fullName()}) + "</h2>\n<p class=\"muted\">" +
                       text(
                           "Send this to the child's family. It shows their books and when they are due, and works "
                           "for a year. Anyone who has it can see them.") +
                       "</p>\n<input type=\"text\" readonly aria-label=\"" + text("Family link") + "\" value=\"" +
                       htmlEscape(link) +
                       "\" data-select-all style=\"font-family:monospace\">\n<p class=\"row\"><a "
                       "class=\"button\" href=\"" +
                       htmlEscape(link) + "\" target=\"_blank\" rel=\"noopener\">" + text("Open") +
                       "</a><a class=\"button plain\" href=\"" + studentPath + "\">" + text("Back") + "</a></p>\n";
    // The button appears only for an address that passes the check; otherwise staff are told what
    // to add. The handler behind the button doesn't rely on this and looks at how many mails were
    // queued.
    if (looksLikeAddress(student->parentEmail)) {
        html += "<form method=\"post\" action=\"" + studentPath + "/family/email\">" + csrfInput(req) +
                "<button class=\"plain\">" + text("Email to Parent") + "</button></form>";
    } else {
        html +=
            "<p class=\"muted\">" + text("Add a parent email on the student's page to send this by email.") + "</p>";
    }
    html += "</div>";
    return htmlResponse(staffPage(tr("Family link"), "/students", html, store, req));
}

// The store can turn this down in two ways, by throwing a LibraryError or by queueing nothing.
// Both become a message on the student's page, where every request with a valid id ends up.
http::Response emailFamilyLink(LibraryStore& store, const Req& req) {
    auto id = text::wholeNumber(param(req, "id"));
    if (!id) return redirectResponse("/students");
    const std::string studentPath = "/students/" + std::to_string(*id);
    FamilyMailResult result;
    try {
        // The e-mailed link is built from the library's own setting alone, never from this request.
        result = store.queueFamilyLinkEmails(std::vector<int64_t>{*id}, publicBaseURL(req.request), Date::now());
    } catch (const LibraryError& e) {
        // This kind is taken to mean that the web address for parents isn't set, so the message
        // carries a link to that very field. Other refusals are shown in the error's own words.
        if (e.kind() == LibraryError::Case::missingField) {
            req.flashWithLink(tr("Set “Web address parents use” under Settings › Reading first: the link is made "
                                 "from it."),
                              "/settings/reading#f-familyBaseURL", tr("Reading Settings"));
        } else {
            req.flash(e.description(), true);
        }
        return redirectResponse(studentPath);
    }
    // Only one id was handed in, so 0 means that this student has no mail waiting.
    if (result.queued == 0) {
        req.flash(tr("Add a parent email on the student's page first."), true);
    } else {
        req.flash(tr("The email is ready to send under Reminders."));
    }
    return redirectResponse(studentPath);
}

// The staff's counterpart of setFamilySummaries, found by student id instead of token. It also
// records in the activity log who made the change.
http::Response staffSetSummaries(LibraryStore& store, const Req& req) {
    auto id = text::wholeNumber(param(req, "id"));
    if (!id) return redirectResponse("/students");
    {
        const bool start = req.value("action") == "start";
        // Cleared when the store throws, so the log never claims a change that wasn't stored.
        bool changed = true;
        try {
            store.setSummaryOptOut(*id, !start, Date::now());
        } catch (const std::exception&) {
            changed = false;
        }
        if (changed) {
            // The name is only for the log entry: if it can't be read, the entry is still written,
            // with an empty name.
            auto student = orNothing([&] { return store.student(*id); });
            store.logActivity(start ? "Resumed reading summary emails" : "Stopped reading summary emails",
                              student ? student->fullName() : "", req.staff);
        }
    }
    return redirectResponse("/students/" + std::to_string(*id));
}

}  // namespace

std::string familyLinkBase(const LibrarySettings& settings, const http::Request& request) {
    std::string_view base = settings.familyBaseURL;
    // Slashes and spaces are cut in any mix from both ends, so "/ abc //" becomes "abc". Callers
    // append "/family/" themselves, and a slash left at the end would be doubled.
    auto cut = [](char c) { return c == '/' || c == ' '; };
    while (!base.empty() && cut(base.front())) base.remove_prefix(1);
    while (!base.empty() && cut(base.back())) base.remove_suffix(1);
    // A setting made up only of slashes and spaces is empty by now and counts as not set. The view
    // points into settings, so the result is copied out.
    return base.empty() ? publicBaseURL(request) : std::string(base);
}

void registerFamilyRoutes(AppState& app, http::Router& router) {
    // Both wrappers take a plain function pointer, so the lambdas passed to them can't capture
    // anything; what a page needs has to come from the store or the request. The handlers hold app
    // by reference, so it must outlive the router.
    auto page = [&app](http::Response (*build)(LibraryStore&, const Req&)) {
        return
            [&app, build](Req& req) { return app.withStore([&](LibraryStore& store) { return build(store, req); }); };
    };
    // A family's pages only read: on the server's readers.
    auto reads = [&app](http::Response (*build)(LibraryStore&, const Req&)) {
        return [&app, build](Req& req) {
            return app.withPupilsReader([&](LibraryStore& store) { return build(store, req); });
        };
    };
    router.add("GET", "/family/:token",
               readingPageRoute(app, "GET", 0, true, reads([](LibraryStore& store, const Req& req) {
                                    std::string body = familyPageBody(store, param(req, "token"));
                                    return htmlResponse(plainPage(tr("Library"), body, false, store));
                                })));
    router.add("GET", "/family/:token/summaries",
               readingPageRoute(app, "GET", 0, true, reads([](LibraryStore& store, const Req& req) {
                                    std::string body = familySummariesBody(store, req, param(req, "token"));
                                    return htmlResponse(plainPage(tr("Library"), body, false, store));
                                })));
    // Goes through page and not reads, because it stores the family's choice.
    router.add("POST", "/family/:token/summaries",
               pageRoute(app, "POST", formBodyLimit, false, true, page(setFamilySummaries)));
    router.add("GET", "/family/:token/shelf.json",
               http::Route{[&app](const http::Request& request) { return shelfJSON(app, request); }, {}, {}});
    router.add("POST", "/students/:id/summaries", pageRoute(app, "POST", 0, true, false, page(staffSetSummaries)));
    router.add("GET", "/students/:id/family", pageRoute(app, "GET", 0, true, false, page(familyLinkPage)));
    router.add("POST", "/students/:id/family/email", pageRoute(app, "POST", 0, true, false, page(emailFamilyLink)));
}

}  // namespace vevuvez::web
