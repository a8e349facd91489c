/*
 * Builds the HTML pages and answers the form posts of the reading programme, for pupils in the
 * library window and for staff at the desk. The registration function at the end ties each builder
 * to its address; a route hands the builder a store and the request, and gets back either finished
 * HTML or a whole response. Nothing remembers a pupil between pages: the ID is looked up again on
 * every post, and the pages pass it on in a hidden field. A change made by staff ends in a
 * redirect, except that a refused new book request is shown again as typed. Builders escape names
 * and titles themselves as they join them into HTML, so a new one must do the same.
 */
#include "VevuvezWebServer/Pupils/ReadingPages.hpp"

#include <algorithm>
#include <cmath>

#include "VevuvezKit/Circulation/BookRequest.hpp"
#include "VevuvezKit/Circulation/RequestedTitle.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Reading/BookRating.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Pages/DecoratingReads.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Pupils/PupilFrame.hpp"
#include "VevuvezWebServer/Pupils/ReadingSettingsPage.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Translated, then escaped for the page.
std::string text(std::string_view english, const FormatArgs& args = {}) { return htmlEscape(tr(english, args)); }

// The admission number goes out, not the record's own ID, because the handlers that receive this
// field pass it to pupilByTypedID just as if the pupil had typed it.
std::string studentField(const Student& pupil) { return hiddenInput("student", pupil.admissionNumber); }

// Falls back to the full name so that greetings such as "Hi %@!" are not left with a gap when no
// first name is recorded.
std::string firstName(const Student& pupil) { return pupil.firstName.empty() ? pupil.fullName() : pupil.firstName; }

// A current pupil by the typed ID; none for nobody, a leaver or a failing look-up.
std::optional<Student> currentPupil(LibraryStore& store, const Req& req) {
    // The hidden field of a later form and the box on the sign-in page share the name "student",
    // so both arrive here the same way.
    auto pupil = pupilByTypedID(store, req, req.value("student"));
    // A leaver gets the same empty answer as an unknown ID, so the callers show one message for
    // both and the page does not reveal which it was.
    if (pupil && pupil->leftAt) return std::nullopt;
    return pupil;
}

// 1, 2 or 3 as on the faces; none for anything else.
std::optional<BookRating> postedRating(const Req& req) {
    // Two checks in turn: text that is no whole number stops here, and a number that matches no
    // face is left to bookRating, whose empty result is passed on.
    auto number = text::wholeNumber(req.value("rating"));
    if (!number) return std::nullopt;
    return bookRating(*number);
}

// The whole-number part of a share, as a per-cent.
int64_t percent(double share) { return int64_t(std::floor(std::clamp(share, 0.0, 1.0) * 100)); }

// ─── Top readers ─────────────────────────────────────────────────────────────────────────────

std::string leadersPage(LibraryStore& store, const Req&) {
    if (!showsLeaderboards(store.settings())) {
        return pupilPage(tr("Top readers"),
                         "<div class=\"me\"><div class=\"card\"><h1 style=\"margin-top:0;font-size:26px\">" +
                             text("Top readers") + "</h1><p>" + text("Ask a librarian.") +
                             "</p><a class=\"button big\" href=\"/library\">" + text("Back") + "</a></div></div>",
                         std::nullopt, store);
    }
    std::string html =
        "<div class=\"me\"><div class=\"card\"><div class=\"row\" style=\"flex-wrap:nowrap;align-items:flex-end\"><div "
        "style=\"flex:1\"><h1 style=\"margin-top:0;font-size:26px\">\U0001f3c6 " +
        text("Top readers") + "</h1></div>" + mascotStill("celebrate", 110) + "</div></div>";
    // All sections are read in one call, and an empty list is answered with an invitation to be
    // the first, so the page is never just a heading.
    auto sections = orNothing([&] { return store.leaderboardSections(Date::now()); });
    if (sections.empty()) {
        html += "<div class=\"card\"><p style=\"font-size:18px\">" +
                text("Nobody has finished a book yet this time. Be the first!") + "</p></div>";
    }
    // Indexed by rank less one, so it must hold exactly as many entries as the range test on the
    // rank below lets through.
    static const char* const medals[] = {"\U0001f947", "\U0001f948", "\U0001f949"};
    for (const auto& section : sections) {
        html += "<div class=\"card\"><h2 style=\"margin-top:0\">" + htmlEscape(section.heading) + "</h2>";
        if (section.className) {
            html += "<p class=\"muted\" style=\"margin-top:-8px\">" + htmlEscape(*section.className) + "</p>";
        }
        html += "<table>";
        for (const auto& row : section.rows) {
            // Uses the rank stored in the row, not its position in the table, so two rows that
            // both carry rank 1 both get the first medal. Rank 3 takes medals[2]; rank 4 fails the
            // test and is written as "4". The lower bound keeps a rank of 0 from indexing before
            // the array.
            std::string place = row.rank >= 1 && row.rank <= 3 ? medals[row.rank - 1] : std::to_string(row.rank);
            // The figure on the right follows the section's measure, so boards that count
            // different things can share this loop.
            html += "<tr><td style=\"width:48px;font-size:22px\">" + place + "</td><td><strong>" +
                    htmlEscape(row.name) + "</strong></td><td style=\"text-align:right\">" +
                    std::to_string(row.value(section.measure)) + "</td></tr>";
        }
        html += "</table></div>";
    }
    html += "<p><a class=\"button big\" href=\"/library\">" + text("Back") + "</a></p></div>";
    return pupilPage(tr("Top readers"), html, "leaders", store);
}

// ─── My reading ──────────────────────────────────────────────────────────────────────────────

std::string myReadingSignInPage(LibraryStore& store, const Req& req) {
    LibrarySettings settings = store.settings();
    if (!settings.readingJourney && !settings.studentRequests) {
        return pupilPage(tr("My reading"), "<p>" + text("Ask a librarian.") + "</p>", std::nullopt, store);
    }
    std::string html =
        "<div class=\"me\"><div class=\"card\"><div class=\"row\" "
        "style=\"flex-wrap:nowrap;align-items:flex-end\"><form "
        "method=\"post\" action=\"/library/me\" style=\"flex:1\">" +
        csrfInput(req) + "<h1 style=\"margin-top:0;font-size:26px\">" + text("My reading") +
        "</h1><label for=\"student\">" + text("Scan your card or type your ID") +
        "</label><input type=\"text\" id=\"student\" name=\"student\" autofocus autocomplete=\"off\" "
        "style=\"font-size:20px\" placeholder=\"" +
        text("Your student ID") + "\"><p class=\"row\"><button class=\"big\">" + text("Show Me") +
        "</button><a class=\"button plain big\" href=\"/library\">" + text("Back") + "</a></p></form>" +
        mascotStill("reading", 150) + "</div></div></div>";
    return pupilPage(tr("My reading"), html, "reading", store);
}

// Builds the level card, the sticker card and one card for each goal that fits the pupil. It
// returns a fragment without a page frame, for myReadingPage to place among its other cards.
std::string journeyCards(LibraryStore& store, const Student& pupil) {
    auto journey = orNothing([&]() -> std::optional<ReadingJourney> { return store.readingJourney(pupil.id); });
    // Without a journey the goals further down are left out too, but the rest of the pupil's page
    // still appears because an empty string is simply joined in.
    if (!journey) return "";
    const ReadingLevel& level = journey->level;
    // No count to the next level means that there is no next level, which picks the closing
    // message. With a count of 3 the line reads "3 more to be a" followed by the next title.
    std::string line = level.booksToNext ? tr("%@ more to be a %@", {*level.booksToNext, level.nextTitle.value_or("")})
                                         : tr("You are at the top. Amazing!");
    // Worked out once because the same number is read aloud through aria-valuenow and drawn as the
    // bar's width; the two must agree.
    std::string p = std::to_string(percent(level.progress));
    std::string html =
        "<div class=\"card\"><div class=\"row\" style=\"flex-wrap:nowrap;align-items:center\"><div "
        "style=\"flex:none;font-size:54px;line-height:1\">" +
        level.symbol + "</div><div style=\"flex:1\">\n<div style=\"font-size:22px;font-weight:700\">" +
        htmlEscape(level.title) + "</div><div class=\"bar\" role=\"progressbar\" aria-label=\"" +
        htmlEscape(level.title) + "\" aria-valuemin=\"0\" aria-valuemax=\"100\" aria-valuenow=\"" + p +
        "\"><i style=\"width:" + p + "%\"></i></div><div class=\"muted\">" +
        htmlEscape(VevuvezLocalisation::plural(journey->booksRead, "%@ book read", "%@ books read")) + " \u00b7 " +
        htmlEscape(line) + "</div></div></div>\n";
    // A streak of 0 shows no line at all, rather than telling a child that they have read for no
    // weeks.
    if (journey->streakWeeks >= 1) {
        html += "<p style=\"font-size:18px;margin-bottom:0\">\U0001f525 " +
                htmlEscape(VevuvezLocalisation::plural(journey->streakWeeks, "1 week reading", "%@ weeks in a row!")) +
                "</p>";
    }
    html += "\n</div>";

    html += "<div class=\"card\"><h2 style=\"margin-top:0\">" + text("My stickers") + "</h2><div class=\"stickers\">";
    // Stickers not yet earned are listed too, with an extra "locked" class. The hint sits in the
    // title attribute, which is what the sentence under the stickers means by hovering.
    for (const auto& sticker : journey->stickers) {
        html += "<div class=\"sticker" + std::string(sticker.earned ? "" : " locked") + "\" title=\"" +
                htmlEscape(sticker.hint) + "\"><b>" + sticker.symbol + "</b><span>" + htmlEscape(sticker.title) +
                "</span></div>";
    }
    html += "</div><p class=\"muted\" style=\"margin-bottom:0\">" +
            text("Faded stickers are still to win. Hover over one to see how.") + "</p></div>";

    // One moment serves both the reading of the goals and the days left, so a goal cannot be
    // current for one and over for the other.
    const Date now = Date::now();
    for (const auto& progress : orNothing([&] { return store.readingGoals(false, now); })) {
        const ReadingGoal& goal = progress.goal;
        // The store is asked for goals without naming the pupil, so those of other classes and
        // year groups are dropped here.
        if (!goalIsFor(goal, pupil)) continue;
        // A target below 1 counts as met, which also avoids dividing by zero. Otherwise 30 of 120
        // gives 0.25 and a width of 25, and 150 of 120 is held at 100 while the text beside the
        // bar still says 150 / 120.
        int64_t width = goal.target < 1 ? 100 : percent(double(progress.count) / double(goal.target));
        // The order matters: reaching the target is tested before the end date, so a goal met at
        // 12 of 10 still says "We did it!" after it has ended. Only a goal that was missed is
        // called finished, and only one still running counts its days.
        std::string status = progress.count >= goal.target ? "\U0001f389 " + tr("We did it!")
                             : goal.endsAt < now
                                 ? tr("Finished")
                                 : VevuvezLocalisation::plural(goal.daysLeft(now), "%@ day left", "%@ days left");
        html += "<div class=\"card\"><div class=\"row\" style=\"justify-content:space-between\"><strong>" +
                htmlEscape(goal.name) + "</strong><span>" + std::to_string(progress.count) + " / " +
                std::to_string(goal.target) +
                "</span></div>\n<div class=\"bar\"><i style=\"width:" + std::to_string(width) +
                "%\"></i></div>\n<div class=\"muted\">" + htmlEscape(status) + "</div></div>";
    }
    return html;
}

// Joins the greeting, the journey, the suggestions and the request form into the body of the page.
// The caller must already have found the pupil and wraps the result in pupilPage.
std::string myReadingPage(LibraryStore& store, const Req& req, const Student& pupil) {
    const LibrarySettings settings = store.settings();
    std::string html =
        "<div class=\"me\"><div class=\"card\"><div class=\"row\" style=\"flex-wrap:nowrap;align-items:center\"><div "
        "style=\"flex:1\"><h1 style=\"margin:0;font-size:28px\">" +
        text("Hi %@!", {firstName(pupil)}) + "</h1></div>" + mascotStill("reading", 120) + "</div></div>";
    if (settings.readingJourney) html += journeyCards(store, pupil);

    // At most six suggestions are asked for, and the whole card is dropped when there are none.
    // This call is why the route for this page is registered with its showsPicks argument set.
    auto picks = orNothing([&] { return store.suggestions(pupil.id, 6); });
    if (!picks.empty()) {
        html += "<div class=\"card\"><h2 style=\"margin-top:0\">" + text("Try one of these next") + "</h2>";
        for (const auto& pick : picks) {
            html += "<a class=\"pick\" href=\"/library/book/" + std::to_string(pick.book.id) + "\">" +
                    coverImage(pick.book, false) + "<div><strong>" + htmlEscape(pick.book.title) +
                    "</strong><div class=\"muted\">" + htmlEscape(pick.book.authors) + "</div><div>" +
                    htmlEscape(pick.reason) + "</div></div></a>";
        }
        html += "</div>";
    }

    // The hidden ID lets the pupil ask for a book without typing it again. requestFromLibrary
    // tests this setting itself as well, since a page may still be open when staff switch requests
    // off.
    if (settings.studentRequests) {
        html += "<div class=\"card\"><h2 style=\"margin-top:0\">" + text("Ask for a book") +
                "</h2><p class=\"muted\">" + text("Can't find a book you want? Tell the librarian.") +
                "</p>\n<form method=\"post\" action=\"/library/request\">" + csrfInput(req) + studentField(pupil) +
                "<div class=\"row\"><input type=\"text\" name=\"title\" placeholder=\"" + text("Title") +
                "\" required style=\"flex:2;min-width:180px\"><input type=\"text\" name=\"authors\" placeholder=\"" +
                text("Author(s)") + "\" style=\"flex:1;min-width:140px\"><button class=\"big\">" + text("Ask") +
                "</button></div></form></div>";
    }
    return html + "<p><a class=\"button plain big\" href=\"/library\">" + text("Back") + "</a></p></div>";
}

// Answers the posted ID with the pupil's page. It only reads, which is what allows its route to
// use a pupils' reader instead of the main store.
std::string lookUpMyReading(LibraryStore& store, const Req& req) {
    auto pupil = currentPupil(store, req);
    if (!pupil) {
        return pupilPage(tr("My reading"),
                         "<div class=\"me\"><div class=\"card\"><p style=\"font-size:18px\">" +
                             text("We couldn't find that ID. Check it and try again, or ask a librarian.") +
                             "</p><a class=\"button big\" href=\"/library/me\">" + text("Try again") +
                             "</a></div></div>",
                         std::nullopt, store);
    }
    return pupilPage(tr("My reading"), myReadingPage(store, req, *pupil), "reading", store);
}

// ─── Rating and asking ───────────────────────────────────────────────────────────────────────

std::string rateFromLibrary(LibraryStore& store, const Req& req) {
    // The bare answer with nothing but an OK button, used when ratings are off or the post is
    // incomplete. Nothing is saved in those cases and no reason is given.
    const std::string plain =
        "<div class=\"me\"><a class=\"button big\" href=\"/library\">" + text("OK") + "</a></div>";
    if (!store.settings().bookRatings) return pupilPage(tr("Thank you!"), plain, std::nullopt, store);
    // A pupil who has left may still say how they liked a book.
    auto pupil = pupilByTypedID(store, req, req.value("student"));
    auto book = text::wholeNumber(req.value("book"));
    auto rating = postedRating(req);
    // All three parts are needed before anything is written: a known pupil, a book number and a
    // rating that exists.
    if (!pupil || !book || !rating) return pupilPage(tr("Thank you!"), plain, std::nullopt, store);

    // A failed save only changes the message. The exception is caught here so that a child sees
    // the ordinary page with a request to fetch a librarian.
    bool saved = true;
    try {
        store.rateBook(pupil->id, *book, *rating, Date::now());
    } catch (const std::exception&) {
        saved = false;
    }
    // The face chosen is repeated in front of the thanks, so the pupil can see which answer was
    // recorded.
    std::string message =
        saved ? std::string(emoji(*rating)) + " " + tr("Your answer is saved. It helps us choose books for everyone.")
              : tr("We couldn't save that. Please ask a librarian.");
    std::string html =
        "<div class=\"me\"><div class=\"card\"><div class=\"row\" style=\"flex-wrap:nowrap;align-items:flex-end\"><div "
        "style=\"flex:1\">\n<h1 style=\"margin-top:0;font-size:26px\">" +
        text("Thank you, %@!", {firstName(*pupil)}) + "</h1><p style=\"font-size:18px\">" + htmlEscape(message) +
        "</p>\n<p class=\"row\"><a class=\"button big good\" href=\"/library\">" + text("OK") + "</a></p></div>" +
        mascotStill("celebrate", 150) + "</div></div></div>";
    return pupilPage(tr("Thank you!"), html, std::nullopt, store);
}

std::string requestFromLibrary(LibraryStore& store, const Req& req) {
    // Left empty when requests are switched off, so the one test below answers both that case and
    // an ID that fits no current pupil.
    std::optional<Student> pupil;
    if (store.settings().studentRequests) pupil = currentPupil(store, req);
    if (!pupil) {
        return pupilPage(tr("Ask for a book"),
                         "<div class=\"me\"><a class=\"button big\" href=\"/library/me\">" + text("OK") + "</a></div>",
                         std::nullopt, store);
    }
    std::string message;
    try {
        BookRequestOutcome outcome;
        // The catalogue is searched before a request is made, so a title the library already holds
        // is reported and no request is stored. The search sits inside the try block, so its
        // failure ends in the same message as a failed save.
        outcome.existing = bookWithTitle(store, req.value("title"));
        if (!outcome.existing) outcome = store.requestBook(pupil->id, req.value("title"), req.value("authors"), "", "");
        // Tested after both paths, because requestBook replaces the whole outcome. Joining someone
        // else's request comes next, and a request that is new falls through to the plain thanks.
        if (outcome.existing) {
            message = tr("Good news! We already have \u201c%@\u201d. Search for it in the library.",
                         {outcome.existing->title});
        } else if (outcome.joinedExisting) {
            message = tr("Thanks! Someone else wanted this too, so it is more likely to be chosen.");
        } else {
            message = tr("Thanks, %@! The librarian will see your idea.", {firstName(*pupil)});
        }
    } catch (const std::exception&) {
        message = tr("We couldn't save that. Please ask a librarian.");
    }
    // Success and failure share this page. The way back is a form and not a link, because the
    // pupil's own page is reached only by posting an ID; a link would lead to the empty sign-in
    // box.
    std::string html =
        "<div class=\"me\"><div class=\"card\"><div class=\"row\" style=\"flex-wrap:nowrap;align-items:flex-end\"><div "
        "style=\"flex:1\"><h1 style=\"margin-top:0;font-size:26px\">" +
        text("Ask for a book") + "</h1>\n<p style=\"font-size:18px\">" + htmlEscape(message) +
        "</p>\n<form method=\"post\" action=\"/library/me\" class=\"row\">" + csrfInput(req) + studentField(*pupil) +
        "<button class=\"big good\">" + text("Back to my reading") + "</button></form></div>" +
        mascotStill("checkout", 150) + "</div></div></div>";
    return pupilPage(tr("Ask for a book"), html, std::nullopt, store);
}

// ─── Staff: book requests and the desk's rating ──────────────────────────────────────────────

constexpr RequestState requestStates[] = {RequestState::open, RequestState::ordered, RequestState::added,
                                          RequestState::declined};

// Builds one table row with a single form. Its buttons all share the name "state", and a browser
// sends only the value of the one pressed, which is what updateRequest reads.
std::string requestRow(const Req& req, const BookRequest& request) {
    std::string html = "<tr><td><strong>" + htmlEscape(request.title) + "</strong>";
    if (!request.authors.empty()) html += " <span class=\"muted\">\u00b7 " + htmlEscape(request.authors) + "</span>";
    if (!request.requestedBy.empty()) {
        std::string names;
        // Names at most four children: with four the list ends plainly, with five it shows the
        // first four and an ellipsis.
        for (size_t i = 0; i < request.requestedBy.size() && i < 4; ++i) {
            names += (i ? ", " : "") + request.requestedBy[i];
        }
        if (request.requestedBy.size() > 4) names += "\u2026";
        html += "<div class=\"muted\">" + htmlEscape(names) + "</div>";
    }
    if (!request.note.empty()) html += "<div class=\"muted\">" + htmlEscape(request.note) + "</div>";
    // The number of children comes from the request's own count of supporters, not from the length
    // of the list of names.
    html += "</td>\n<td class=\"muted\" style=\"white-space:nowrap\">" +
            htmlEscape(VevuvezLocalisation::plural(request.supporters, "%@ child", "%@ children")) +
            "</td>\n<td style=\"text-align:right\"><form method=\"post\" action=\"/requests/" +
            std::to_string(request.id) + "\" class=\"row\" style=\"justify-content:flex-end\">" + csrfInput(req);
    // One button for each state the request could move to, in the order of requestStates. The
    // state it is already in is left out, since choosing it would change nothing.
    for (RequestState state : requestStates) {
        if (state == request.state) continue;
        html += "<button class=\"plain small\" name=\"state\" value=\"" + std::string(rawValue(state)) + "\">" +
                htmlEscape(title(state)) + "</button> ";
    }
    html += "\n";
    // Adding the book is offered while a request is open or declined; the ordered and added states
    // have no such link. The link fills the new book's form with the details of the request.
    if (request.state == RequestState::open || request.state == RequestState::declined) {
        html += "<a class=\"button small\" href=\"" +
                htmlEscape(addBookLink(request.title, request.authors, request.isbn)) + "\">" + text("Add Book") +
                "</a>";
    }
    // Deleting travels under the same name as the states, so "delete" must not become the raw
    // value of a RequestState.
    return html + "\n<button class=\"danger small\" name=\"state\" value=\"delete\">" + text("Delete") +
           "</button></form></td></tr>";
}

// The page, its request form holding what was typed when a refused one is shown again.
http::Response requestsPageTyped(LibraryStore& store, const Req& req, const std::string& typedTitle = "",
                                 const std::string& typedAuthors = "") {
    // Read once without a state and grouped below, which saves a query for each heading.
    auto requests = orNothing([&] { return store.bookRequests(std::nullopt); });
    std::string html;
    // The order of requestStates fixes the order of the headings. A state with no requests gets no
    // heading.
    for (RequestState state : requestStates) {
        // Holds pointers into the list read above, so that list must not change until the rows
        // have been built.
        std::vector<const BookRequest*> inState;
        for (const auto& r : requests) {
            if (r.state == state) inState.push_back(&r);
        }
        if (inState.empty()) continue;
        html += "<h2>" + htmlEscape(title(state)) + " <span class=\"muted\">" + std::to_string(inState.size()) +
                "</span></h2><div class=\"card\"><table>";
        for (const BookRequest* r : inState) html += requestRow(req, *r);
        html += "</table></div>";
    }
    // The list itself is tested, not the HTML built so far, so the message appears only when there
    // are no requests in any state.
    if (requests.empty()) {
        html += "<div class=\"card\"><p class=\"muted\">" +
                text("Nobody has asked for a book yet. Children can ask from the student window.") + "</p></div>";
    }
    // The typed title and authors are escaped into the value attributes. Without that, a quotation
    // mark in a title would end the attribute early.
    html += "<div class=\"card\"><h2 style=\"margin-top:0\">" + text("Ask for a book") +
            "</h2>\n<form method=\"post\" action=\"/requests\" class=\"row\">" + csrfInput(req) +
            "\n<input type=\"text\" name=\"title\" value=\"" + htmlEscape(typedTitle) + "\" placeholder=\"" +
            text("Title") +
            "\" required style=\"flex:2;min-width:180px\"><input type=\"text\" name=\"authors\" value=\"" +
            htmlEscape(typedAuthors) + "\" placeholder=\"" + text("Author(s)") +
            "\" style=\"flex:1;min-width:140px\">\n<button>" + text("Add Request") + "</button></form></div>";
    return htmlResponse(staffPage(tr("Book Requests"), "/requests", html, store, req));
}

// Needed because routes take a pointer to a function of exactly two parameters, and default
// arguments are not part of a function's type.
http::Response requestsPage(LibraryStore& store, const Req& req) { return requestsPageTyped(store, req); }

// Records a request made by staff, with no pupil attached. The catalogue is checked first, as in
// the pupils' form.
http::Response addRequest(LibraryStore& store, const Req& req) {
    BookRequestOutcome outcome;
    try {
        outcome.existing = bookWithTitle(store, req.value("title"));
        if (!outcome.existing)
            outcome = store.requestBook(std::nullopt, req.value("title"), req.value("authors"), "", "");
    } catch (const LibraryError& e) {  // a missing title: the form again, as typed
        // Answered directly and not with a redirect, because the new GET after a redirect would no
        // longer have the typed text.
        req.flash(e.description(), true);
        return requestsPageTyped(store, req, req.value("title"), req.value("authors"));
    } catch (const InvalidArgument& e) {  // a text past its bound
        req.flash(e.description(), true);
        return requestsPageTyped(store, req, req.value("title"), req.value("authors"));
    }
    // Both outcomes end in a redirect to the list, so reloading the page afterwards does not post
    // the form a second time.
    if (outcome.existing) {
        req.flash(tr("\u201c%@\u201d is already in the library.", {outcome.existing->title}));
    } else {
        req.flash(tr("Saved."));
    }
    return redirectResponse("/requests");
}

// Moves a request to another state or deletes it, as the pressed button says. A path without a
// usable number changes nothing and leads back to the list.
http::Response updateRequest(LibraryStore& store, const Req& req) {
    auto it = req.params.find("id");
    auto id = it == req.params.end() ? std::nullopt : text::wholeNumber(it->second);
    if (!id) return redirectResponse("/requests");
    const std::string state = req.value("state");
    // Deletion is tested first because it is not a state. Any other text must name a RequestState,
    // and text that does not is ignored without a message.
    if (state == "delete") {
        store.deleteBookRequest(*id);
    } else if (auto chosen = fromRawValue<RequestState>(state)) {
        store.setRequestState(*id, *chosen, Date::now());
    }
    return redirectResponse("/requests");
}

// Saves the answer given when a book comes back at the desk. Here "student" is the record's
// number, handed straight to rateBook, unlike the typed ID that the pupils' forms send under the
// same name.
http::Response rateAtDesk(LibraryStore& store, const Req& req) {
    auto rating = postedRating(req);
    auto book = text::wholeNumber(req.value("book"));
    auto student = text::wholeNumber(req.value("student"));
    // An incomplete post goes back to the desk without a message, so the thanks appear only after
    // a save.
    if (!rating || !book || !student) return redirectResponse("/?mode=in");
    store.rateBook(*student, *book, *rating, Date::now());
    req.flash(tr("Thank you! Your answer is saved."));
    return redirectResponse("/?mode=in");
}

}  // namespace

// Either match is enough. A goal for "year 4" takes in a pupil whose year group is "Year 4",
// whatever their form is.
bool goalIsFor(const ReadingGoal& goal, const Student& pupil) {
    return goal.group.empty() || text::equalsIgnoringCase(goal.group, pupil.form) ||
           text::equalsIgnoringCase(goal.group, pupil.yearGroup);
}

// Encoding each part keeps a title from breaking the query: the "&" in "Salt & Ink" becomes %26
// and does not start a new parameter. requestRow still escapes the finished link for HTML, because
// of the "&" signs that join the parts.
std::string addBookLink(const std::string& title, const std::string& authors, const std::string& isbn) {
    return "/books/new?title=" + percentEncoded(title) + "&authors=" + percentEncoded(authors) +
           "&isbn=" + percentEncoded(isbn);
}

// Two kinds of builder are adapted here: those returning a whole response go through page, and
// those returning HTML go through pupils or reads, which wrap it. The handlers keep a reference to
// app, so it must outlive the router.
void registerReadingRoutes(AppState& app, http::Router& router) {
    auto page = [&app](http::Response (*build)(LibraryStore&, const Req&)) {
        return
            [&app, build](Req& req) { return app.withStore([&](LibraryStore& store) { return build(store, req); }); };
    };
    auto pupils = [&app](std::string (*build)(LibraryStore&, const Req&)) {
        return [&app, build](Req& req) {
            return htmlResponse(app.withStore([&](LibraryStore& store) { return build(store, req); }));
        };
    };
    router.add("GET", "/requests", pageRoute(app, "GET", 0, true, false, page(requestsPage)));
    router.add("POST", "/requests", pageRoute(app, "POST", 0, true, false, page(addRequest)));
    router.add("POST", "/requests/:id", pageRoute(app, "POST", 0, true, false, page(updateRequest)));
    router.add("POST", "/desk/rate", pageRoute(app, "POST", 0, true, false, page(rateAtDesk)));
    // The gate runs before the store is taken, and any answer it gives is returned in place of the
    // page. The builder's type is left open so that both plain functions and the lambda below fit.
    auto administrators = [&app](const char* method, auto build) {
        return pageRoute(app, method, 0, true, false, [&app, build](Req& req) {
            if (auto away = administratorGate(req)) return *away;
            return app.withStore([&](LibraryStore& store) { return build(store, req); });
        });
    };
    // Wraps the HTML in a response, and by passing two arguments picks the readingSettingsPage
    // overload that reads the stored settings.
    auto settingsPage = [](LibraryStore& store, const Req& req) {
        return htmlResponse(readingSettingsPage(store, req));
    };
    router.add("GET", "/settings/reading", administrators("GET", settingsPage));
    router.add("POST", "/settings/reading/goal", administrators("POST", addReadingGoal));
    router.add("POST", "/settings/reading/goal/:id/delete", administrators("POST", removeReadingGoal));
    router.add("POST", "/settings/reading/familyemail", administrators("POST", emailFamilyLinks));
    // Goes through page and not through administrators, so the choice of the book of the week has
    // no administrator gate, unlike the settings around it.
    router.add("POST", "/books/:id/botw", pageRoute(app, "POST", 0, true, false, page(bookOfTheWeekAction)));
    router.add("POST", "/settings/reading/familyreset", administrators("POST", stopFamilyLinks));
    // Read while the routes are being registered. With the public library off, the pupils'
    // addresses below are not added at all, and changing the setting has no effect until
    // registration runs again.
    if (!WebConfig::current().publicLibrary) return;
    // The pages that only read are served by the readers, whose kept board and suggestion engine
    // take in the writer's changes as the one store's would: a pupil's page never holds the desk.
    auto reads = [&app](std::string (*build)(LibraryStore&, const Req&), bool showsPicks = false) {
        // build and showsPicks are copied into the handler because it runs long after this
        // function has returned.
        return [&app, build, showsPicks](Req& req) {
            return htmlResponse(
                app.withPupilsReader([&](LibraryStore& store) { return build(store, req); }, showsPicks));
        };
    };
    router.add("GET", "/library/leaders", readingPageRoute(app, "GET", 0, true, reads(leadersPage)));
    router.add("GET", "/library/me", readingPageRoute(app, "GET", 0, true, reads(myReadingSignInPage)));
    // Passes true because this page asks the store for suggestions; the two pages above do not.
    router.add("POST", "/library/me",
               readingPageRoute(app, "POST", formBodyLimit, false, reads(lookUpMyReading, true)));
    // Rating and asking both write, so they use the main store through pupils and not a reader.
    router.add("POST", "/library/rate", pageRoute(app, "POST", formBodyLimit, false, true, pupils(rateFromLibrary)));
    router.add("POST", "/library/request",
               pageRoute(app, "POST", formBodyLimit, false, true, pupils(requestFromLibrary)));
}

}  // namespace vevuvez::web
