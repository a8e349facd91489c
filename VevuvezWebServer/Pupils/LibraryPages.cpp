/*
 * Runs the pupils' side of the library: the home feed, search, a book's page, and borrowing,
 * reserving or giving back with a typed ID. A book's page offers the actions allowedKidActions
 * finds; choosing one reopens the page with "do" set and shows the ID form, which posts to
 * /library/act. There runAction finds the pupil, checks the settings again and calls the store,
 * and the result is drawn in the same response. Book and action travel in the address and the
 * form's fields, so each request works them out afresh. Failures reach the pupil as simple
 * sentences, mostly through kidMessage.
 */
#include "VevuvezWebServer/Pupils/LibraryPages.hpp"

#include "VevuvezKit/Catalogue/Synopsis.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Pages/DecoratingReads.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Pages/SoundCues.hpp"
#include "VevuvezWebServer/Pupils/PupilFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Translated, then escaped for the page.
std::string text(std::string_view english, const FormatArgs& args = {}) { return htmlEscape(tr(english, args)); }

// Both sentences stay in English here because they are what tr() is given; they have to be
// translated at the point of use.
const char* const notFoundMessage = "We couldn't find that ID. Check it and try again, or ask a librarian.";
const char* const askLibrarian = "Something went wrong. Please ask a librarian.";

// How an action looks wherever it is offered or reported. The views point at the literals in
// look(), and the label is still English, so it must go through text() before it is shown.
struct ActionLook {
    std::string_view label, cssClass, pose;
    SoundCue cue;
};
// Reserve leaves the switch and is answered below it, so every path returns a value. Without a
// default label, a compiler can warn when a new action isn't handled.
ActionLook look(KidAction action) {
    switch (action) {
        case KidAction::borrow:
            return {"Borrow", "good", "checkout", SoundCue::checkedOut};
        case KidAction::giveBack:
            return {"Give back", "warn", "checkin", SoundCue::checkedIn};
        case KidAction::reserve:
            break;
    }
    return {"Reserve", "info", "search", SoundCue::reserved};
}

// A pupil recorded without a first name is greeted by the full name, so no message has a gap in
// it.
std::string firstName(const Student& student) {
    return student.firstName.empty() ? student.fullName() : student.firstName;
}

// Several copies share one title key, so the listing that comes back may carry a different copy
// from the book passed in. Callers that care compare or use listing->book.id.
std::optional<BookListing> listingOfTitle(LibraryStore& store, const Book& book) {
    auto found = store.listingsForTitles({book.titleKey()});
    if (found.empty()) return std::nullopt;
    return found.front();
}

// ─── Home ────────────────────────────────────────────────────────────────────────────────────

std::string heroCard(LibraryStore& store, const Book& featured) {
    // A failing look-up must not take the home page down: the card then links to the featured copy
    // itself and leaves out the availability pill.
    auto listing = orNothing([&] { return listingOfTitle(store, featured); });
    std::string href = "/library/book/" + std::to_string(listing ? listing->book.id : featured.id);
    std::string html = "<section class=\"hero-card\"><a href=\"" + href + "\" class=\"cover-link\">";
    // The cover is tested and fetched on the featured copy, not on the listing's, since the two
    // may differ and only this one is known to have a picture.
    if (featured.hasCover) {
        html += "<img alt=\"\" src=\"/cover/" + std::to_string(featured.id) + "\">";
    } else {
        html += generatedCover(featured, "ph", false, 150, 200);
    }
    html += "</a>\n<div class=\"hero-text\"><div class=\"eyebrow\"><span>\u2b50\ufe0f</span> " +
            text("Book of the week") + "</div><h1>" + htmlEscape(featured.title) + "</h1>\n";
    if (!featured.authors.empty()) {
        html += "<div class=\"muted\" style=\"font-size:18px\">" + text("by %@", {featured.authors}) + "</div>";
    }
    html += "\n";
    if (!featured.synopsis.empty()) {
        html += "<p class=\"synopsis\">" + htmlEscape(plainSynopsis(featured.synopsis)) + "</p>";
    }
    html += "\n<p class=\"row\">";
    if (listing) html += listingPill(*listing);
    return html + "<a class=\"button\" href=\"" + href + "\">" + text("See this book") + "</a></p></div></section>";
}

// Without a student id the feed is the general one. A message that isn't empty is shown as an
// error above everything else; studentHome uses this to report an ID it can't accept.
std::string homePage(LibraryStore& store, const Req& req, std::optional<int64_t> studentID,
                     const std::string& message) {
    HomeFeed feed = store.homeFeed(studentID, Date::now(), LibraryStore::homeFeedLimit);
    std::string html = "<div class=\"home\" role=\"main\">";
    if (!message.empty()) html += "<div class=\"flash error\">" + htmlEscape(message) + "</div>";
    // The book of the week's title heads the page; without one the tabs' "Home" heads it for readers
    // that go by headings.
    if (feed.featured)
        html += heroCard(store, feed.featured->book);
    else
        html += "<h1 class=\"unseen\">" + text("Home") + "</h1>";
    // The form posts to /library/home, where studentHome draws this same page again for the pupil
    // whose ID was typed.
    if (feed.recommendationsNeedCard) {
        html += "<section class=\"card-prompt\"><form method=\"post\" action=\"/library/home\" class=\"row\">" +
                csrfInput(req) + "\n<strong>" + text("Books picked for you") +
                "</strong><input type=\"text\" name=\"student\" placeholder=\"" +
                text("Scan your card or type your ID") +
                "\" autocomplete=\"off\" style=\"flex:1;min-width:18em\">\n<button>" + text("Show Me") +
                "</button></form></section>";
    }
    if (!feed.news.empty()) {
        html += "<section class=\"news\"><h2>\U0001f4e3 " + text("Library news") + "</h2>";
        for (const auto& item : feed.news) {
            html += "<div class=\"news-item\"><strong>" + htmlEscape(item.title) + "</strong> <span class=\"muted\">" +
                    htmlEscape(AppFormat::dateText(item.postedAt)) + "</span>";
            if (!item.body.empty()) html += "<div>" + htmlEscape(item.body) + "</div>";
            html += "</div>";
        }
        html += "</section>";
    }
    // The shelf's position goes to the stylesheet as --n, and each tile gets its own index within
    // the shelf. The arrow buttons only carry a direction, -1 or 1, in data-rail.
    for (size_t n = 0; n < feed.shelves.size(); ++n) {
        const HomeShelf& shelf = feed.shelves[n];
        html += "<section class=\"shelf\" style=\"--n:" + std::to_string(n) + "\"><div class=\"shelf-head\"><div><h2>" +
                htmlEscape(shelf.title) + "</h2>";
        if (!shelf.subtitle.empty()) html += "<div class=\"muted\">" + htmlEscape(shelf.subtitle) + "</div>";
        html += "</div><div class=\"arrows\"><button class=\"plain small\" type=\"button\" aria-label=\"" +
                text("Back") +
                "\" data-rail=\"-1\">\u2039</button><button class=\"plain small\" type=\"button\" "
                "aria-label=\"" +
                text("Next") + "\" data-rail=\"1\">\u203a</button></div></div><div class=\"rail\">";
        for (size_t i = 0; i < shelf.listings.size(); ++i) html += bookTile(shelf.listings[i], i);
        html += "</div></section>";
    }
    // The welcome is for a library with nothing to show yet: one shelf, a book of the week or a
    // single news item is enough to leave it out.
    if (feed.shelves.empty() && !feed.featured && feed.news.empty()) {
        html += "<div style=\"text-align:center;padding:30px\">" + mascotStill("reading", 170) + "<h2>" +
                text("Welcome to the library") + "</h2><p class=\"muted\">" + text("Use Search to find a book.") +
                "</p></div>";
    }
    html += "</div>";
    return pupilPage(tr("Home"), html, "home", store);
}

// Draws the home page with a pupil's picks, or the general one with an error. The ID isn't carried
// into any later request by this code, so the next visit to /library is the general page again.
std::string studentHome(LibraryStore& store, const Req& req) {
    std::string typed = req.value("student");
    std::optional<Student> student;
    // An empty box is never looked up; it falls through to the same message as an unknown ID.
    if (!typed.empty()) student = pupilByTypedID(store, req, typed);
    // Someone who has left is answered exactly like an ID that doesn't exist.
    if (!student || student->leftAt) return homePage(store, req, std::nullopt, tr(notFoundMessage));
    return homePage(store, req, student->id, "");
}

// ─── Search ──────────────────────────────────────────────────────────────────────────────────

std::string searchPage(LibraryStore& store, const Req& req) {
    const std::string query = req.value("q");
    // A ticked box sends shelf=1 and an unticked one sends nothing, so a missing value means all
    // books.
    const bool onShelf = req.value("shelf") == "1";
    // A search that fails leaves the list empty, and the pupil sees "No books found" instead of an
    // error page.
    auto listings = orNothing([&] { return store.listings(query, onShelf, true, 120); });
    const std::string school = store.settings().schoolName;

    std::string html =
        "<header class=\"hero\"><div class=\"row\" "
        "style=\"flex-wrap:nowrap;max-width:900px;margin:0 auto;justify-content:space-between\">\n<div>";
    if (!school.empty()) html += "<div style=\"font-weight:600\">" + htmlEscape(school) + "</div>";
    html += "<h1 style=\"font-size:34px;font-weight:800;margin:0\">" + text("Find a book") + "</h1></div>\n" +
            mascotStill("search", 120) +
            "</div>\n<form method=\"get\" action=\"/library/search\" class=\"row\" "
            "style=\"max-width:900px;margin:12px auto 0\">\n<input type=\"search\" name=\"q\" value=\"" +
            htmlEscape(query) + "\" placeholder=\"" + text("Type a title, author or topic\u2026") +
            "\" autofocus style=\"flex:1;font-size:20px\" aria-label=\"" + text("Search for a book") +
            "\">\n<label class=\"row\" style=\"margin:0;color:inherit;font-size:14px\"><input type=\"checkbox\" "
            "name=\"shelf\" value=\"1\"" +
            (onShelf ? " checked" : "") + " data-submits> " + text("Only books on the shelf") +
            "</label>\n<button class=\"plain\">" + text("Search") + "</button></form></header>";
    if (listings.empty()) {
        html += "<div style=\"text-align:center;padding:30px\" role=\"main\">" + mascotStill("reading", 170) + "<h2>" +
                text("No books found") + "</h2><p class=\"muted\">" + text("Try typing a different word.") +
                "</p></div>";
    } else {
        html += "<div class=\"books\" role=\"main\">";
        for (size_t i = 0; i < listings.size(); ++i) html += bookTile(listings[i], i);
        html += "</div>";
    }
    return pupilPage(tr("Find a book"), html, "search", store);
}

// ─── Book page ───────────────────────────────────────────────────────────────────────────────

std::string actionForm(const Req& req, const BookListing& listing, KidAction action) {
    // The hidden fields id and do, with the typed student, are what actionResultPage reads;
    // renaming one here means renaming it there. Back leads to the same book without "do", which
    // returns to the choice of actions.
    ActionLook l = look(action);
    std::string id = std::to_string(listing.book.id);
    return "<div class=\"card\"><div class=\"row\" style=\"align-items:flex-end;flex-wrap:nowrap\"><form "
           "method=\"post\" action=\"/library/act\" style=\"flex:1\">" +
           csrfInput(req) + "\n<input type=\"hidden\" name=\"id\" value=\"" + id +
           "\"><input type=\"hidden\" name=\"do\" value=\"" + std::string(rawValue(action)) +
           "\">\n<h2 style=\"margin-top:0\">" + text("Scan your card or type your ID") +
           "</h2>\n<input type=\"text\" name=\"student\" placeholder=\"" + text("Your student ID") +
           "\" autofocus autocomplete=\"off\" style=\"font-size:20px\">\n<p class=\"row\"><button class=\"big " +
           std::string(l.cssClass) + "\">" + text(l.label) +
           "</button><a class=\"button plain big\" href=\"/library/book/" + id + "\">" + text("Back") +
           "</a></p></form>\n" + mascotStill(l.pose, 130) + "</div></div>";
}

// The buttons are plain links back to the book's page with the action in "do". Nothing changes in
// the library until the form that then appears is posted.
std::string offerCard(const BookListing& listing, const std::vector<KidAction>& offered) {
    std::string html = "<div class=\"card\">";
    if (!offered.empty()) {
        html += "<p class=\"row\">";
        for (KidAction action : offered) {
            ActionLook l = look(action);
            html += "<a class=\"button big " + std::string(l.cssClass) + "\" href=\"/library/book/" +
                    std::to_string(listing.book.id) + "?do=" + std::string(rawValue(action)) + "\">" + text(l.label) +
                    "</a>";
        }
    } else {
        // With no action to offer, the hint depends on whether the title is available: borrowing
        // is suggested for one that is, giving back or reserving for one that isn't.
        html += "<p class=\"muted\">" +
                text(listing.availability.isAvailable()
                         ? "Ask a librarian if you'd like to borrow this book."
                         : "Ask a librarian if you'd like to give back or reserve this book.") +
                "</p><p class=\"row\">";
    }
    // Both branches above leave a row paragraph open, so Close lands in it and this line closes
    // it.
    return html + "<a class=\"button plain big\" href=\"/library\">" + text("Close") + "</a></p></div>";
}

// An id that isn't a number and a book without a listing both lead back to /library, without a
// message.
http::Response bookPage(LibraryStore& store, const Req& req) {
    auto id = text::wholeNumber(req.params.count("id") ? req.params.at("id") : "");
    if (!id) return redirectResponse("/library");
    auto listing = listingForBook(store, *id);
    if (!listing) return redirectResponse("/library");
    auto action = kidAction(req.value("do"));
    // The description is shown only while the pupil is still looking; once an action is named it
    // makes way for the form.
    std::string body = bookDetailsCard(*listing, !action);
    auto offered = allowedKidActions(*listing, store.settings());
    // The address can name an action that isn't on offer, for example from a page opened before
    // the last copy went out. It is therefore checked against the present list, and anything not
    // in it gets the choice of actions instead of a form.
    if (action && std::find(offered.begin(), offered.end(), *action) != offered.end()) {
        body += actionForm(req, *listing, *action);
    } else {
        body += offerCard(*listing, offered);
    }
    return htmlResponse(pupilPage(listing->book.title, body, std::nullopt, store));
}

// ─── The action ──────────────────────────────────────────────────────────────────────────────

struct Outcome {
    // An outcome counts as a failure until something sets it otherwise.
    bool success = false;
    std::string message;
    std::optional<int64_t> returnedCopy;  // for the rating prompt
};

// Lends the very copy the listing carries. A refusal is thrown by the store and turned into a
// sentence by runAction, so the success text is reached only with a loan in hand; its date comes
// from that loan.
Outcome borrow(LibraryStore& store, const BookListing& listing, const Student& pupil) {
    Loan loan = store.checkOut(listing.book.id, pupil.id, {}, Date::now());
    return {true, tr("Enjoy \u201c%@\u201d, %@! Please bring it back by %@.",
                     {listing.book.title, firstName(pupil), AppFormat::dateText(loan.dueAt)})};
}

Outcome reserve(LibraryStore& store, const BookListing& listing, const Student& pupil) {
    store.reserve(listing.book.id, pupil.id, Date::now());
    // Starts at 1, so the sentence for the first in line is also the one used when no matching row
    // turns up.
    int64_t position = 1;
    // The reservation is made: a failing look-up only loses the number in line.
    for (const auto& r : orNothing([&] { return store.reservations(listing.book.id, pupil.id); })) {
        // Both ids are compared, so that a row for another book or another pupil can't lend its
        // position to this one.
        if (r.reservation.bookID == listing.book.id && r.reservation.studentID == pupil.id) {
            position = r.position;
            break;
        }
    }
    // Position 2 gives "You're number 2 in line"; position 1 has its own wording, which also says
    // that a librarian will get in touch.
    if (position >= 2) {
        return {true, tr("Done, %@! You're number %@ in line for \u201c%@\u201d.",
                         {firstName(pupil), position, listing.book.title})};
    }
    return {true, tr("Done, %@! You're first in line for \u201c%@\u201d. A librarian will tell you when it's back.",
                     {firstName(pupil), listing.book.title})};
}

// The pupil may hold a different copy from the one on the page, so every copy of the title is
// tried until one is on loan to this pupil. With copies 11, 12 and 13, where 11 is in, 12 is with
// someone else and 13 is with the pupil, 13 is checked in. Only the first match is returned, even
// if the pupil holds two.
Outcome giveBack(LibraryStore& store, const BookListing& listing, const Student& pupil, bool ratings) {
    for (const Book& copy : store.copies(listing.book.id)) {
        auto loan = store.activeLoan(copy.id);
        if (!loan || loan->loan.studentID != pupil.id) continue;
        store.checkIn(copy.id, true, Date::now());
        Outcome done{true, tr("Thank you, %@! \u201c%@\u201d is back. Please put it on the returns shelf.",
                              {firstName(pupil), listing.book.title})};
        // Names the copy that really came back, 13 in that case, so the rating goes to it and not
        // to the one on the page. It stays empty when ratings are switched off, and then no faces
        // are shown.
        if (ratings) done.returnedCopy = copy.id;
        return done;
    }
    // Reached when none of the copies is with this pupil. runAction depends on this kind of error
    // to report the ID as a wrong one.
    throw LibraryError::notBorrower(listing.book.title);
}

// Turns a posted action into an Outcome. What the store throws while the action runs is caught
// here and becomes a failed outcome, so the caller can always draw its result card.
Outcome runAction(LibraryStore& store, const Req& req, KidAction action, const BookListing& listing,
                  const std::string& typed, const LibrarySettings& settings) {
    std::optional<Student> pupil = pupilByTypedID(store, req, typed);
    if (!pupil) return {false, tr(notFoundMessage)};
    try {
        switch (action) {
            case KidAction::borrow:
                // Each setting is tested again at this point, because the form may have been
                // opened before the setting was changed. Leaving the switch ends in the "ask a
                // librarian" answer.
                if (!settings.studentsCanBorrow) break;
                return borrow(store, listing, *pupil);
            case KidAction::reserve:
                if (!settings.studentsCanReserve) break;
                return reserve(store, listing, *pupil);
            case KidAction::giveBack:
                if (!settings.studentsCanReturn) break;
                return giveBack(store, listing, *pupil, settings.bookRatings);
        }
    } catch (const LibraryError& e) {
        // Not this pupil's book: a wrong ID for giving it back.
        if (e.kind() == LibraryError::Case::notBorrower) wrongPupilID(req);
        return {false, kidMessage(e)};
    } catch (const std::exception& e) {
        return {false, kidMessage(e)};
    }
    // Where an action lands that the settings don't allow.
    return {false, tr(askLibrarian)};
}

// Works in a fixed order: read the book, act, then read the book again, so the card can show the
// state after the action. Missing or malformed fields go back to /library, since there is no book
// to show an error on.
http::Response actionResultPage(LibraryStore& store, const Req& req) {
    auto postedID = text::wholeNumber(req.value("id"));
    auto action = kidAction(req.value("do"));
    if (!postedID || !action) return redirectResponse("/library");
    std::optional<BookListing> listing;
    // A failing look-up and a book that isn't there are treated alike: listing stays empty and the
    // page below asks the pupil to see a librarian.
    try {
        listing = listingForBook(store, *postedID);
    } catch (const std::exception&) {
    }
    if (!listing) {
        return htmlResponse(pupilPage(tr("Oops!"), "<p>" + text(askLibrarian) + "</p>", std::nullopt, store));
    }
    // Leads to the book's page with the same action chosen, so the pupil only has to type the ID
    // again.
    const std::string tryAgain = "/library/book/" + std::to_string(*postedID) + "?do=" + std::string(rawValue(*action));
    const std::string typed = req.value("student");
    // An empty box isn't an attempt: no action is run and no error is shown or sounded, just the
    // book and a way to try again.
    if (typed.empty()) {
        std::string body = bookDetailsCard(*listing, false) + "<p><a class=\"button big\" href=\"" + tryAgain + "\">" +
                           text("Try again") + "</a></p>";
        return htmlResponse(pupilPage(listing->book.title, body, std::nullopt, store));
    }

    // Read once and used for the action, the sound and the page frame, so all three go by the same
    // settings.
    const LibrarySettings settings = store.settings();
    Outcome outcome = runAction(store, req, *action, *listing, typed, settings);

    // The card again from what the library holds now, when the title still shows the same copy.
    BookListing shown = *listing;
    // After copy 11 is lent, the title may be listed under copy 12. Swapping that in would show
    // another copy than the one just handled, so in that case the card from before the action
    // stays, as it does when this look-up fails.
    if (auto fresh = orNothing([&] { return listingOfTitle(store, listing->book); });
        fresh && fresh->book.id == *postedID) {
        shown = *fresh;
    }

    std::string card =
        "<div class=\"card\"><div class=\"row\" style=\"align-items:flex-end;flex-wrap:nowrap\"><div "
        "style=\"flex:1\">\n<h2 style=\"margin-top:0;font-size:26px;color:var(--" +
        std::string(outcome.success ? "good" : "bad") + ")\">" + text(outcome.success ? "All done!" : "Oops!") +
        "</h2>\n<p style=\"font-size:18px\">" + htmlEscape(outcome.message) + "</p>\n";
    // Carries the returned copy and the ID as typed, so the pupil can rate the book without
    // entering the ID a second time.
    if (outcome.returnedCopy) {
        card += "<p style=\"font-size:18px;margin-bottom:6px\">" + text("Did you like it?") + "</p>" +
                ratingFacesForm(req, "/library/rate",
                                {{"book", std::to_string(*outcome.returnedCopy)}, {"student", typed}});
    }
    card += "\n<p class=\"row\"><a class=\"button big " + std::string(outcome.success ? "good" : "info") +
            "\" href=\"/library\">" + text("OK") + "</a>";
    // Each branch closes the button row and the text column itself before adding its picture; the
    // two closing tags after them end the row and the card.
    if (outcome.success) {
        card += "</p></div>\n" + confettiHTML() + mascotStill("celebrate", 170);
    } else {
        card += "<a class=\"button plain big\" href=\"" + tryAgain + "\">" + text("Try again") + "</a></p></div>\n" +
                mascotStill("search", 130);
    }
    card += "</div></div>";
    // Success plays the action's own cue, any failure the error cue. The script is given this
    // request's nonce.
    std::string sound = soundScript(outcome.success ? look(*action).cue : SoundCue::error, settings, req.scriptNonce);
    return htmlResponse(
        pupilPage(listing->book.title, bookDetailsCard(shown, false) + card + sound, std::nullopt, settings));
}

}  // namespace

// The reverse of rawValue, matched exactly, capitals included. The two must change together,
// because the word written into a link or form by one is read back by the other. An empty or
// unknown word gives none, which bookPage takes as "no action chosen".
std::optional<KidAction> kidAction(std::string_view rawValue) {
    if (rawValue == "borrow") return KidAction::borrow;
    if (rawValue == "giveBack") return KidAction::giveBack;
    if (rawValue == "reserve") return KidAction::reserve;
    return std::nullopt;
}

// The views point at literals, so the result may be kept for as long as needed.
std::string_view rawValue(KidAction action) {
    switch (action) {
        case KidAction::borrow:
            return "borrow";
        case KidAction::giveBack:
            return "giveBack";
        case KidAction::reserve:
            break;
    }
    return "reserve";
}

// Derives the actions from the title's state and the school's settings; their order here is the
// order of the buttons. Both the offer card and the check of "do" use this list, so a form can't
// appear for an action that has no button.
std::vector<KidAction> allowedKidActions(const BookListing& listing, const LibrarySettings& settings) {
    std::vector<KidAction> offered;
    if (!listing.availability.onLoanValue()) {
        if (settings.studentsCanBorrow) offered.push_back(KidAction::borrow);
        // While the title can still be borrowed, giving back makes sense only if some copy is out.
        // With 2 of 3 copies in, both are offered; with 3 of 3 in, only borrowing is.
        if (settings.studentsCanReturn && listing.copiesAvailable < listing.copies) {
            offered.push_back(KidAction::giveBack);
        }
    } else {
        // With the title on loan, borrowing gives way to reserving. Whether this pupil has the
        // book isn't known yet; giveBack finds that out from the ID.
        if (settings.studentsCanReturn) offered.push_back(KidAction::giveBack);
        if (settings.studentsCanReserve) offered.push_back(KidAction::reserve);
    }
    return offered;
}

// The pupil never sees the text of an exception: anything that isn't a LibraryError gets the
// general sentence, and a LibraryError is answered by its kind.
std::string kidMessage(const std::exception& error) {
    const auto* refusal = dynamic_cast<const LibraryError*>(&error);
    if (!refusal) return tr(askLibrarian);
    using enum LibraryError::Case;
    switch (refusal->kind()) {
        case bookOnLoan:
            return tr("Somebody else has this book right now. You can reserve it!");
        case loanLimitReached:
            // The limit both picks the wording and fills it in: 1 gives "You already have 1 book
            // out", 3 gives "You already have 3 books out".
            return VevuvezLocalisation::plural(refusal->limit(),
                                               "You already have %@ book out. Bring it back first, then try again!",
                                               "You already have %@ books out. Bring one back first, then try again!");
        case bookReserved:
            return tr("This book is being kept for someone who reserved it. Ask a librarian if you'd like to be next.");
        case bookAvailable:
            return tr("Good news, this book is on the shelf! You can borrow it now.");
        case alreadyHaveBook:
            return tr("You already have this book.");
        case alreadyReserved:
            return tr("You've already reserved this book. We'll let you know when it's back.");
        case notBorrower:
            return tr("That ID doesn't match the person who borrowed this book. Ask a librarian for help.");
        case finesOutstanding:
            return tr("Please see a librarian before you borrow another book.");
        case studentHasLeft:
            return tr("That ID isn't active any more. Please see a librarian.");
        case aboveReadingLevel:
            return tr("This book is for older readers. Ask a librarian to help you choose.");
        // Refusals without a sentence of their own, including kinds added later, end up here, so
        // the pupil still gets an answer.
        default:
            return tr(askLibrarian);
    }
}

// Goes from a copy's id to its title and from there to the title's listing, so the book in the
// result may have another id than the one asked for. None when either step finds nothing; errors
// from the store pass through, and callers that need a page regardless catch them.
std::optional<BookListing> listingForBook(LibraryStore& store, int64_t bookID) {
    auto book = store.book(bookID);
    if (!book) return std::nullopt;
    return listingOfTitle(store, *book);
}

// Shared by the book's page and the result page. showAbout is false where a form or a result
// follows, which keeps the card short and that part in view.
std::string bookDetailsCard(const BookListing& listing, bool showAbout) {
    const Book& book = listing.book;
    std::string html = "<div class=\"card\"><div class=\"row\" style=\"align-items:flex-start;flex-wrap:nowrap\">" +
                       coverImage(book, true) + "\n<div><h1 style=\"margin:0 0 6px;font-size:26px\">" +
                       htmlEscape(book.title) + "</h1>\n";
    if (!book.authors.empty()) {
        html += "<p class=\"muted\" style=\"margin:0 0 10px\">" + text("by %@", {book.authors}) + "</p>";
    }
    html += "\n" + listingPill(listing);
    // The queue is mentioned only when somebody is in it.
    if (listing.reservationCount >= 1) {
        html += " <span class=\"muted\">" +
                htmlEscape(VevuvezLocalisation::plural(listing.reservationCount, "one|%@ waiting", "%@ waiting")) +
                "</span>";
    }
    html += "\n";
    if (!book.subjects.empty()) html += "<p class=\"muted\">" + htmlEscape(book.subjects) + "</p>";
    html += "</div></div>\n";
    // The synopsis is made plain first and escaped second; the other way round, plainSynopsis
    // would be handed escaped text.
    if (showAbout && !book.synopsis.empty()) {
        html += "<p class=\"about\">" + htmlEscape(plainSynopsis(book.synopsis)) + "</p>";
    }
    return html + "</div>";
}

void registerLibraryRoutes(AppState& app, http::Router& router) {
    // Takes any callable, so whole functions and small lambdas fit alike. Wrapping the result in
    // http::Response gives withStore one return type whatever the builder returns. The handlers
    // keep a reference to app, which must outlive the router.
    auto page = [&app](auto build) {
        return [&app, build](Req& req) {
            return app.withStore([&](LibraryStore& store) { return http::Response(build(store, req)); });
        };
    };
    // The pages that only read go to the server's readers, so a class at the kiosks waits for
    // nothing but the desks' writes, and a pupil's picks are never worked out under the desk's
    // lock: the readers' shared suggestion engine takes in the writer's lends, returns, ratings,
    // renewals and reservations, and is built again off any request after anything else.
    auto reads = [&app](auto build) {
        return [&app, build](Req& req) {
            return app.withPupilsReader([&](LibraryStore& store) { return http::Response(build(store, req)); });
        };
    };
    router.add("GET", "/library", readingPageRoute(app, "GET", 0, true, reads([](LibraryStore& store, const Req& req) {
                                                       return htmlResponse(homePage(store, req, std::nullopt, ""));
                                                   })));
    // Written out instead of using reads, because it passes a second argument to withPupilsReader.
    // It is a POST but changes no loans, so it can stay on the readers.
    router.add("POST", "/library/home", readingPageRoute(app, "POST", formBodyLimit, false, [&app](Req& req) {
                   // With the pupil's picks: once the readers' suggestion engine answers.
                   return app.withPupilsReader(
                       [&](LibraryStore& store) { return http::Response(htmlResponse(studentHome(store, req))); },
                       true);
               }));
    router.add("GET", "/library/search",
               readingPageRoute(app, "GET", 0, true, reads([](LibraryStore& store, const Req& req) {
                                    return htmlResponse(searchPage(store, req));
                                })));
    router.add("GET", "/library/book/:id", readingPageRoute(app, "GET", 0, true, reads(bookPage)));
    // The one route here that goes through withStore: it lends, takes back and reserves, which the
    // readers' pages never do.
    router.add("POST", "/library/act", pageRoute(app, "POST", formBodyLimit, false, true, page(actionResultPage)));
}

}  // namespace vevuvez::web
