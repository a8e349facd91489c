/*
 * Builds the stocktake and class-set pages as HTML strings and carries out their posts, with the
 * routes at the bottom tying the two together. Each handler does its work inside a withStore call;
 * a stocktake address has its id parsed before the store is opened. A completed post answers with
 * a redirect, so reloading the page repeats no scan, loan or return. A scan's result travels to
 * the next page in the address, while the book-in and class-set results are flashed. A class-set
 * post that storage refuses is rendered directly instead, because a redirect would lose the typed
 * codes.
 */
#include "VevuvezWebServer/Stocktake/StocktakePages.hpp"

#include <charconv>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/TextLines.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Reports/ReportPages.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

using Outcome = StocktakeScan::Outcome;

// Translates, then escapes the whole result, filled-in arguments included, so it goes into markup
// as it stands. Passing it through htmlEscape again would show entities to the reader; functions
// here that do their own escaping are given tr() instead.
std::string text(std::string_view english, const FormatArgs& args = {}) { return htmlEscape(tr(english, args)); }
std::string number(int64_t n) { return std::to_string(n); }

// The id from the address, or nullopt unless the whole piece is one number that fits 64 bits. "12"
// and "+12" both give 12; "12x", an empty piece and an overflowing number give nullopt. A negative
// number does parse, and is left to the store lookup.
std::optional<int64_t> stocktakeID(const Req& req) {
    auto found = req.params.find("id");
    if (found == req.params.end()) return std::nullopt;
    std::string_view digits = found->second;
    // from_chars accepts a leading minus but not a plus, so the plus is taken off first.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    int64_t id = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // from_chars stops quietly at the first character that isn't a digit, so comparing `end` with
    // the end of the text is what rejects "12x".
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

// The address of one stocktake, to which the scan, finish, print and other addresses add their
// endings. It holds only fixed text and a number, so it needs no escaping in an attribute.
std::string pageOf(int64_t id) { return "/stocktake/" + std::to_string(id); }

// Deleting records needs an administrator, as it does over the API; with logins off anyone may.
bool mayDelete(const Req& req) { return !req.staff || req.staff->isAdministrator(); }

// Wraps `inner` in a posting form with the CSRF field first. Only `action` is escaped here:
// `inner` and `extra` go in as ready markup, and `extra` follows the closing quote directly, so
// attributes written by hand must start with a space.
std::string postForm(const Req& req, const std::string& action, std::string_view inner, std::string_view extra = "") {
    return "<form method=\"post\" action=\"" + htmlEscape(action) + "\"" + std::string(extra) + ">" + csrfInput(req) +
           std::string(inner) + "</form>";
}

std::string listPage(LibraryStore& store, const Req& req) {
    std::vector<Stocktake> all;
    // A failed read leaves the list empty, and the page then still offers the start form, just as
    // it does before the first stocktake.
    try {
        all = store.stocktakes();
    } catch (const std::exception&) {
    }
    // The labels are plain translated text, but the placeholders sit inside attribute markup
    // written here, so they go through text() to be escaped.
    std::string html =
        "<div class=\"card\"><h2 style=\"margin-top:0\">" + text("Start a stocktake") + "</h2><p class=\"muted\">" +
        text(
            "Scan every book on the shelves. The library then shows what is missing, and anything on "
            "the shelf that is recorded as out.") +
        "</p>" +
        postForm(req, "/stocktake",
                 labelledInput("name", tr("Name"), "text", "", "placeholder=\"" + text("Autumn stocktake") + "\"") +
                     labelledInput("scope", tr("Only this section (optional)"), "text", "",
                                   "placeholder=\"" + text("A search such as Fiction or 520") + "\"") +
                     "<p><button>" + text("Start") + "</button></p>") +
        "</div>";
    if (all.empty()) return html;
    html += "<h2>" + text("Earlier stocktakes") + "</h2><div class=\"card\"><table>";
    for (const auto& s : all) {
        html += "<tr><td><a href=\"" + pageOf(s.id) + "\"><b>" + htmlEscape(s.name) + "</b></a>";
        if (!s.scope.empty()) html += "<span class=\"muted\"> · " + htmlEscape(s.scope) + "</span>";
        // The count is passed twice: as a number to pick the singular or plural wording, and as
        // text to fill the placeholder.
        html +=
            "</td><td class=\"muted\">" + htmlEscape(AppFormat::dateText(s.startedAt)) + "</td><td class=\"muted\">" +
            htmlEscape(VevuvezLocalisation::pluralOf(s.scanned, "one|%@ scanned", "%@ scanned", {number(s.scanned)})) +
            "</td><td>" + (s.isOpen() ? "<span class=\"pill info\">" + text("Open") + "</span>" : "") + "</td></tr>";
    }
    return html + "</table></div>";
}

// The body of one stocktake's page, or nullopt when the store has no such id, which the route
// turns into a return to the list. Everything is read from the store on each request, so a scan or
// book-in shows its effect once its redirect lands here.
std::optional<std::string> stocktakePage(LibraryStore& store, const Req& req, int64_t id) {
    auto stocktake = store.stocktake(id);
    if (!stocktake) return std::nullopt;
    StocktakeResult result = store.stocktakeResult(id);
    // A book seen on the shelf counts as found even when the records say it is out. With 40 in
    // result.found and 2 in shelvedButOnLoan the pill says 42 found, and those 2 are also listed
    // further down.
    int64_t found = result.found + int64_t(result.shelvedButOnLoan.size());
    int64_t missing = int64_t(result.missing.size());
    std::string html = "<p><a href=\"/stocktake\">‹ " + text("Stocktake") + "</a></p>";
    html +=
        "<div class=\"card\"><div class=\"row\" style=\"justify-content:space-between\"><div><h2 style=\"margin:0\">" +
        htmlEscape(stocktake->name) + "</h2><div class=\"muted\">" +
        (stocktake->scope.empty() ? text("Whole library") : htmlEscape(stocktake->scope)) + " · " +
        htmlEscape(AppFormat::dateText(stocktake->startedAt)) + "</div></div><div><span class=\"pill good\">" +
        htmlEscape(VevuvezLocalisation::pluralOf(found, "one|%@ found", "%@ found", {number(found)})) +
        "</span> <span class=\"pill " + (missing == 0 ? "good" : "bad") + "\">" +
        htmlEscape(VevuvezLocalisation::pluralOf(missing, "one|%@ missing", "%@ missing", {number(missing)})) +
        "</span> <span class=\"pill info\">" + text("%@ on loan", {number(result.onLoan)}) +
        "</span></div></div><div class=\"bar\" style=\"height:14px;border-radius:999px;background:color-mix(in "
        "srgb, var(--text) 14%, transparent);overflow:hidden;margin-top:10px\"><div style=\"height:100%;width:" +
        number(result.percentFound()) + "%;background:var(--good)\"></div></div></div>";
    // The scan and finish forms belong to an open stocktake only; the lists and the buttons below
    // them show for a finished one too.
    if (stocktake->isOpen()) {
        // The previous scan's message, put in the address by scan(). It is escaped like any other
        // text from a request, and since it lives in the address, reloading shows it again without
        // counting anything. Only "bad" equal to "1" gives it the error style.
        std::string last;
        auto message = req.query.find("last");
        if (message != req.query.end() && !message->second.empty()) {
            auto bad = req.query.find("bad");
            bool isBad = bad != req.query.end() && bad->second == "1";
            last = "<p class=\"flash" + std::string(isBad ? " error" : "") + "\" role=\"status\">" +
                   htmlEscape(message->second) + "</p>";
        }
        // Scanning and finishing are separate forms, so the Enter a scanner sends submits the code
        // and never finishes the stocktake. The code box has autofocus, so after each redirect the
        // next book can be scanned without touching the page.
        html +=
            "<div class=\"card\">" +
            postForm(req, pageOf(id) + "/scan",
                     last + "<label for=\"code\">" + text("Scan a book") +
                         "</label><div class=\"row\"><input id=\"code\" type=\"text\" name=\"code\" autofocus "
                         "autocomplete=\"off\" placeholder=\"" +
                         text("Book barcode") + "\" style=\"flex:1\"><button>" + text("Count It") + "</button></div>") +
            postForm(req, pageOf(id) + "/finish", "<button class=\"plain\">" + text("Finish Stocktake") + "</button>",
                     " class=\"row\" style=\"margin-top:10px\"") +
            "</div>";
    }
    // Not tied to the stocktake being open: the books can still be booked in after it is finished,
    // for as long as the result lists them.
    if (!result.shelvedButOnLoan.empty()) {
        html += stocktakeItemTable(tr("On the shelf but recorded as out"), result.shelvedButOnLoan,
                                   tr("These were seen on the shelf, but the library says someone has them. They were "
                                      "probably returned without being booked in.")) +
                postForm(req, pageOf(id) + "/returnshelved",
                         "<button class=\"plain\">" + text("Book Them In") + "</button>");
    }
    // The same list under two headings: while counting goes on an unscanned book may still turn
    // up, and only once the stocktake is finished is it called missing. This is the one list shown
    // in pages; the other two appear whole.
    html += pagedItemTable(tr(stocktake->isOpen() ? "Not seen yet" : "Missing"), result.missing, req, pageOf(id));
    html += stocktakeItemTable(tr("Not in this section"), result.outsideScope, "");
    // Print and Save as PDF open the same address and differ only in label and tooltip, as the
    // browser's print window makes the PDF. Leaving out the Delete button is a convenience for the
    // reader; the delete route checks mayDelete again for itself.
    html += "<p class=\"row\"><a class=\"button plain\" href=\"" + pageOf(id) + "/print\" target=\"_blank\">" +
            text("Print") + "</a><a class=\"button plain\" href=\"" + pageOf(id) + "/csv\">" + text("Save as CSV…") +
            "</a><a class=\"button plain\" href=\"" + pageOf(id) + "/print\" target=\"_blank\" title=\"" +
            text("Opens the print window: choose “Save as PDF” as the destination.") + "\">" + text("Save as PDF…") +
            "</a>" +
            (mayDelete(req)
                 ? postForm(req, pageOf(id) + "/delete", "<button class=\"danger\">" + text("Delete") + "</button>",
                            confirmBeforeSending(tr("Delete this stocktake?")))
                 : "") +
            "</p>";
    return html;
}

// Records one scanned code and returns to the stocktake's page with the outcome.
// stocktakeScanMessage supplies the text, the sound and the error mark together, so the three
// agree.
http::Response scan(LibraryStore& store, const Req& req, int64_t id) {
    StocktakeScan made = store.scanForStocktake(id, req.value("code"), Date::now());
    auto message = stocktakeScanMessage(made);
    req.playSound(message.cue);
    // The text holds a book's title, so it must be encoded: a bare "&" in "Counted: War & Peace"
    // would end the parameter and cut the message short at "War".
    return redirectResponse(pageOf(id) + "?last=" + percentEncoded(message.text) + "&bad=" + (message.bad ? "1" : "0"));
}

// Books in the stocktake's books that were on the shelf but recorded as out. The count logged and
// flashed is the number the store says it returned, not the length of the list the page showed,
// which may have changed since.
http::Response returnShelved(LibraryStore& store, const Req& req, int64_t id) {
    int64_t returned = store.returnShelvedBooks(id, Date::now()).returned;
    store.logActivity("Booked in books found on the shelf", number(returned), req.staff);
    req.flash(VevuvezLocalisation::plural(returned, "%@ book booked in.", "%@ books booked in."));
    return redirectResponse(pageOf(id));
}

// The class-set page in stages, all steered by "s". An "s" that studentScanned resolves opens the
// lending card; one it doesn't resolve is used as a search whose results link back here with an
// exact student ID; an empty one shows the finder alone. It also serves the refused post, where
// "s" comes from the form's hidden field.
std::string classSetPage(LibraryStore& store, const Req& req) {
    std::string s = req.value("s");
    std::optional<Student> borrower;
    if (!s.empty()) {
        // A lookup that throws is treated like one that finds nobody: the borrower stays unset and
        // the search below is tried.
        try {
            borrower = store.studentScanned(s);
        } catch (const std::exception&) {
        }
    }
    // The page's title heads the card: a heading of its own would say it again.
    std::string html = "<div class=\"card\"><p class=\"muted\" style=\"margin-top:0\">" +
                       text(
                           "Lend a whole set of books to one person, such as a teacher, or take a set back in one "
                           "go. Add the teacher as a student, for example with the year group Staff. The "
                           "books-at-once limit doesn't apply.") +
                       "</p></div>";
    // Only one box asks for the focus: this one until a borrower is known, after that the barcode
    // box in the next card.
    html += "<div class=\"card\"><form method=\"get\" action=\"/classset\"><label for=\"s\">" + text("Borrower") +
            "</label><div class=\"row\"><input id=\"s\" type=\"text\" name=\"s\" value=\"" + htmlEscape(s) + "\"" +
            (borrower ? "" : " autofocus") + " autocomplete=\"off\" placeholder=\"" + text("Student ID or name") +
            "\" style=\"flex:1\"><button>" + text("Find") + "</button></div></form>";
    // Reached only when the text didn't name one student outright, so at most 8 near matches are
    // offered to choose from.
    if (!s.empty() && !borrower) {
        std::vector<Student> matches;
        try {
            matches = store.searchStudents(s, 8, false);
        } catch (const std::exception&) {
        }
        if (matches.empty()) {
            html += "<p class=\"muted\">" + text("No student matches “%@”.", {s}) + "</p>";
        } else {
            html += "<table style=\"margin-top:10px\">";
            // Each link carries the student ID rather than the name, so the next request goes
            // through studentScanned with a value that singles out one student even where two
            // share a name. The year group stands in when no form is recorded.
            for (const auto& m : matches)
                html += "<tr><td><a href=\"/classset?s=" + percentEncoded(m.admissionNumber) + "\">" +
                        htmlEscape(m.fullName()) + "</a></td><td class=\"muted\">" +
                        htmlEscape(m.form.empty() ? m.yearGroup : m.form) + "</td></tr>";
            html += "</table>";
        }
    }
    html += "</div>";
    if (!borrower) return html;
    // Posted codes are the ones a refused Lend All or Return All sent, shown to be sent again.
    auto posted = req.form.find("codes");
    std::string codes = posted == req.form.end() ? "" : posted->second;
    // The hidden "s" tells the post whose set this is. Both buttons send the same form and differ
    // only in the value of "action". In a textarea Enter starts a new line instead of submitting,
    // so a scanner that ends each code with Enter fills it one code to a line.
    html += "<div class=\"card\"><h2 style=\"margin-top:0\">" + htmlEscape(borrower->fullName()) + "</h2>" +
            postForm(req, "/classset",
                     hiddenInput("s", s) + "<label for=\"codes\">" + text("Book barcodes, one on each line") +
                         "</label><textarea id=\"codes\" name=\"codes\" rows=\"8\" autofocus placeholder=\"" +
                         text("Scan each book, pressing Enter after each") + "\">" + htmlEscape(codes) +
                         "</textarea><p class=\"row\"><button name=\"action\" value=\"out\">" + text("Lend All") +
                         "</button><button class=\"plain\" name=\"action\" value=\"in\">" + text("Return All") +
                         "</button></p>") +
            "</div>";
    // The borrower's present loans are an extra: when they can't be read, or there are none, the
    // section is left out and the form above still works.
    std::vector<LoanDetail> out;
    try {
        out = store.currentLoans(borrower->id);
    } catch (const std::exception&) {
    }
    if (!out.empty()) {
        html += "<h2>" + htmlEscape(VevuvezLocalisation::plural(int64_t(out.size()), "%@ book out:", "%@ books out:")) +
                "</h2><div class=\"card\"><table>";
        for (const auto& loan : out)
            html += "<tr><td>" + htmlEscape(loan.bookTitle) + "</td><td class=\"muted\">" +
                    text("Due %@", {AppFormat::dateText(loan.loan.dueAt)}) + "</td></tr>";
        html += "</table></div>";
    }
    return html;
}

// Lends or returns every posted code for one borrower, then redirects to that borrower's page.
// What it throws is left to the route, which handles storage refusals.
http::Response classSetAction(LibraryStore& store, const Req& req) {
    auto field = req.form.find("codes");
    auto codes = classSetCodes(field == req.form.end() ? std::string_view() : std::string_view(field->second));
    std::string s = req.value("s");
    auto borrower = store.studentScanned(s);
    // A borrower is required for returns as well, since the activity log names them even though
    // checkInMany is given only the codes.
    if (!borrower) throw LibraryError::studentNotFound();
    // Only "in" means returning; any other value, or none, lends.
    bool returning = req.value("action") == "in";
    BulkResult done =
        returning ? store.checkInMany(codes, Date::now()) : store.checkOutMany(codes, borrower->id, false, Date::now());
    // Titles stand for the books done and failures for those refused, so 30 codes of which 2 are
    // refused would be reported as 28 books.
    auto n = int64_t(done.titles.size());
    store.logActivity(returning ? "Returned a class set" : "Lent a class set", borrower->fullName() + ": " + number(n),
                      req.staff);
    std::string message = returning ? VevuvezLocalisation::plural(n, "%@ book returned.", "%@ books returned.")
                                    : VevuvezLocalisation::plural(n, "%@ book lent to %@.", "%@ books lent to %@.",
                                                                  {borrower->fullName()});
    // Refused codes don't undo the others, so the message gives the number done and then each
    // refusal with its reason, as in "101 (reason); 102 (reason)".
    if (!done.failures.empty()) {
        std::string failures;
        for (const auto& f : done.failures)
            failures += (failures.empty() ? "" : "; ") + f.code + " (" + f.message + ")";
        message += VevuvezLocalisation::sentenceGap(message) + tr("Not done: %@", {failures});
    }
    bool failed = !done.failures.empty();
    req.flash(message, failed);
    // One refused code is enough for the error sound, even if the rest went through, so that
    // someone scanning a pile looks up at the message.
    req.playSound(failed ? SoundCue::error : returning ? SoundCue::checkedIn : SoundCue::checkedOut);
    // The codes are not carried along, so the box comes back empty and ready for the next set.
    return redirectResponse("/classset?s=" + percentEncoded(s));
}

}  // namespace

// Title and note are escaped here, so callers pass them from tr(), not text().
std::string stocktakeItemTable(std::string_view title, const std::vector<StocktakeItem>& items, std::string_view note,
                               size_t total) {
    if (items.empty()) return "";
    // The larger of the two counts is shown: with the default total of 0 that is the list's own
    // size, while a page of 300 rows out of 650 passes 650 and shows that.
    std::string html = "<h2>" + htmlEscape(title) + " <span class=\"muted\">" +
                       number(int64_t(std::max(total, items.size()))) + "</span></h2>";
    if (!note.empty()) html += "<p class=\"muted\">" + htmlEscape(note) + "</p>";
    html += "<div class=\"card\"><table>";
    for (const auto& item : items)
        html += "<tr><td><a href=\"/books/" + number(item.id) + "\"><b>" + htmlEscape(item.title) +
                "</b></a></td><td class=\"muted\">" + htmlEscape(item.authors) + "</td><td class=\"muted\">" +
                htmlEscape(item.barcode) + "</td><td class=\"muted\">" + htmlEscape(item.detail) + "</td></tr>";
    return html + "</table></div>";
}

// `address` is put in the links unescaped and followed by "?page=", so it must be fit for an
// attribute and have no query of its own. The links carry the page number alone, so a scan message
// in the present address is dropped on moving to another page.
std::string pagedItemTable(std::string_view title, const std::vector<StocktakeItem>& items, const Req& req,
                           const std::string& address) {
    // A list that fits has no page links, and any "page" in the request is ignored.
    if (items.size() <= stocktakePageRows) return stocktakeItemTable(title, items, "");
    // Division rounded up: 650 items give (650 + 299) / 300 = 3 pages, and exactly 600 give 2.
    const size_t pages = (items.size() + stocktakePageRows - 1) / stocktakePageRows;
    // The page has to lie between 1 and `pages`. At 0 the unsigned subtraction on the next line
    // would wrap round, and past the last page the range to copy would start beyond the list.
    const size_t page = size_t(req.int_("page", 1, int64_t(pages), 1));
    // `first` counts from 0 and `end` is one past the last row. Page 3 of 650 items has first =
    // 600 and end = min(650, 900) = 650, shown below as rows 601 to 650.
    const size_t first = (page - 1) * stocktakePageRows, end = std::min(items.size(), first + stocktakePageRows);
    std::vector<StocktakeItem> shown(items.begin() + first, items.begin() + end);
    std::string html = stocktakeItemTable(title, shown, "", items.size());
    html += "<nav class=\"row\" aria-label=\"" + text("Pages") +
            "\" style=\"align-items:center\"><span class=\"muted\">" +
            text("Rows %@ to %@ of %@", {int64_t(first + 1), int64_t(end), int64_t(items.size())}) + "</span>";
    if (page > 1)
        html += "<a class=\"button plain small\" href=\"" + address + "?page=" + std::to_string(page - 1) + "\">" +
                text("Previous") + "</a>";
    if (page < pages)
        html += "<a class=\"button plain small\" href=\"" + address + "?page=" + std::to_string(page + 1) + "\">" +
                text("Next") + "</a>";
    return html + "</nav>";
}

// Counting the same book twice is harmless, so it sounds like a success. A book recorded as out is
// marked bad although it counts as found, because its record needs putting right.
StocktakeScanMessage stocktakeScanMessage(const StocktakeScan& scan) {
    switch (scan.outcome) {
        case Outcome::found:
            return {tr("Counted: %@", {scan.title}), false, SoundCue::checkedIn};
        case Outcome::alreadyScanned:
            return {tr("Already counted: %@", {scan.title}), false, SoundCue::checkedIn};
        case Outcome::wasOnLoan:
            return {tr("%@ is on the shelf, but recorded as out to %@.", {scan.title, scan.borrower}), true,
                    SoundCue::error};
        case Outcome::outsideScope:
            return {tr("%@ is not in this section.", {scan.title}), true, SoundCue::error};
        // Leaves the switch for the return below it, which also gives the function a result for a
        // value outside the cases.
        case Outcome::notInLibrary:
            break;
    }
    return {tr("No book has the barcode “%@”.", {scan.code}), true, SoundCue::error};
}

// A name before "::" is looked up among namespaces and types only, so the text() function above
// doesn't hide the text namespace here.
std::vector<std::string> classSetCodes(std::string_view field) { return text::nonEmptyLines(field); }

// The handlers keep a reference to `app`, so it must outlive the router.
void registerStocktakeRoutes(AppState& app, http::Router& router) {
    // Makes the route for a page that needs nothing but the store and the request. The title is
    // kept in English and translated inside the handler, on each request. Title, path and body are
    // captured by copy because these parameters are gone by the time a request arrives.
    auto page = [&app](std::string title, std::string path, std::string (*body)(LibraryStore&, const Req&)) {
        return pageRoute(app, "GET", 0, true, false, [&app, title, path, body](Req& req) {
            return htmlResponse(app.withStore(
                [&](LibraryStore& store) { return staffPage(tr(title), path, body(store, req), store, req); }));
        });
    };
    // Every route with an id: one that isn't a number goes back to the list.
    auto withID = [&app](std::string method, auto run) {
        // `run` is copied into the handler and may be a function or a lambda, as long as it
        // returns an http::Response like the redirect beside it. The id is checked first, so a
        // malformed address never opens the store.
        return pageRoute(app, method, 0, true, false, [&app, run](Req& req) {
            auto id = stocktakeID(req);
            if (!id) return redirectResponse("/stocktake");
            return app.withStore([&](LibraryStore& store) { return run(store, req, *id); });
        });
    };
    router.add("GET", "/stocktake", page("Stocktake", "/stocktake", listPage));
    router.add("POST", "/stocktake", pageRoute(app, "POST", 0, true, false, [&app](Req& req) {
                   return app.withStore([&](LibraryStore& store) {
                       // The log takes the name from the record the store made, not from the form,
                       // and the redirect leads straight to the new stocktake's scan box.
                       Stocktake made = store.startStocktake(req.value("name"), req.value("scope"), Date::now());
                       store.logActivity("Started a stocktake", made.name, req.staff);
                       return redirectResponse(pageOf(made.id));
                   });
               }));
    router.add("GET", "/stocktake/:id", withID("GET", [](LibraryStore& store, const Req& req, int64_t id) {
                   auto body = stocktakePage(store, req, id);
                   if (!body) return redirectResponse("/stocktake");
                   return htmlResponse(staffPage(tr("Stocktake"), "/stocktake", *body, store, req));
               }));
    router.add("POST", "/stocktake/:id/scan", withID("POST", scan));
    router.add("POST", "/stocktake/:id/finish", withID("POST", [](LibraryStore& store, const Req&, int64_t id) {
                   store.finishStocktake(id, Date::now());
                   return redirectResponse(pageOf(id));
               }));
    router.add("POST", "/stocktake/:id/returnshelved", withID("POST", returnShelved));
    router.add("POST", "/stocktake/:id/delete", withID("POST", [](LibraryStore& store, const Req& req, int64_t id) {
                   // As over the API: deleting needs an administrator; a librarian's post is dropped.
                   if (!mayDelete(req)) return redirectResponse(pageOf(id));
                   store.deleteStocktake(id);
                   return redirectResponse("/stocktake");
               }));
    // The sheet is drawn up afresh for each request, and the CSV route uses the same
    // stocktakeSheet, so neither is limited to the rows of the page being viewed.
    router.add(
        "GET", "/stocktake/:id/print", withID("GET", [](LibraryStore& store, const Req&, int64_t id) {
            return htmlResponse(printableReport(store, store.stocktakeSheet(id, Date::now()), true, std::nullopt));
        }));
    router.add("GET", "/stocktake/:id/csv", withID("GET", [](LibraryStore& store, const Req&, int64_t id) {
                   return reportCSVDownload(store.stocktakeSheet(id, Date::now()), "stocktake");
               }));
    router.add("GET", "/classset", page("Class Sets", "/classset", classSetPage));
    router.add("POST", "/classset", pageRoute(app, "POST", 0, true, false, [&app](Req& req) {
                   // The try surrounds the whole withStore call, so the first use of the store is
                   // over before the handler below opens it again to build the page.
                   try {
                       return app.withStore([&](LibraryStore& store) { return classSetAction(store, req); });
                   } catch (const std::exception& e) {
                       // The library busy or its disk full is no fault of the scans: the page comes
                       // back with its borrower and every code, to be sent again.
                       std::optional<std::string> refusal = storageRefusal(e);
                       // Only storage trouble is answered here; any other error carries on to
                       // whoever called the handler.
                       if (!refusal) throw;
                       req.flash(*refusal, true);
                       return htmlResponse(app.withStore([&](LibraryStore& store) {
                           return staffPage(tr("Class Sets"), "/classset", classSetPage(store, req), store, req);
                       }));
                   }
               }));
}

}  // namespace vevuvez::web
