/*
 * Builds the bodies of the staff lists of loans, reservations and fines, and carries out the
 * actions posted from their rows. A GET runs one body builder inside withStore and wraps the
 * result in staffPage. A POST takes the row's id from the path, changes the store, leaves a flash
 * message and redirects, so the list is drawn afresh by the GET that follows. Returning, renewing
 * and settling a fine also write an activity entry. Reads that only add to a page or message go
 * through orNothing, while the changes themselves don't, so their errors leave the handler.
 */
#include "VevuvezWebServer/Desk/CirculationLists.hpp"

#include <charconv>

#include "VevuvezKit/Circulation/Fine.hpp"
#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Desk/LoanRows.hpp"
#include "VevuvezWebServer/Pages/DecoratingReads.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Reports/ReportPages.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// The arguments are filled in before the escaping, so callers pass titles and names raw; escaping
// them first would put visible entities on the page.
std::string text(std::string_view english, const FormatArgs& args = {}) { return htmlEscape(tr(english, args)); }

// The whole segment has to be a number that fits int64_t: "12" gives 12, while "12a" stops before
// its end and gives nothing, as do an empty segment and an overflow. Callers answer nothing with a
// redirect to their list.
std::optional<int64_t> pathID(const Req& req) {
    auto found = req.params.find("id");
    if (found == req.params.end() || found->second.empty()) return std::nullopt;
    const std::string& digits = found->second;
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Exactly as posted: the back address is never trimmed nor read from the query.
std::string postedBack(const Req& req) {
    auto field = req.form.find("back");
    return loanActionTarget(field == req.form.end() ? std::string_view() : std::string_view(field->second));
}

// One button in a POST form of its own, so a row's action can't be set off by following a link.
// The label is English and translated here; the classes go in unescaped and have to be fixed text.
std::string inlineForm(const Req& req, const std::string& action, std::string_view classes, std::string_view label) {
    return "<form method=\"post\" action=\"" + htmlEscape(action) + "\" style=\"display:inline\">" + csrfInput(req) +
           "<button class=\"" + std::string(classes) + "\">" + text(label) + "</button></form>";
}

// Looks through the current loans for that loan id and returns a copy. Nothing means that the loan
// isn't out, for instance because it was returned from another page since the list was drawn.
std::optional<LoanDetail> openLoan(LibraryStore& store, int64_t id) {
    for (auto& loan : store.currentLoans()) {
        if (loan.loan.id == id) return loan;
    }
    return std::nullopt;
}

// Returns the book of one listed loan. The path holds a loan id but checkIn wants a book id, so
// the open loan is looked up first, which also keeps an old page from closing a later loan of the
// same book.
http::Response returnLoanFromList(LibraryStore& store, const Req& req) {
    auto id = pathID(req);
    if (!id) return redirectResponse("/loans");
    auto found = openLoan(store, *id);
    if (!found) throw LibraryError::bookNotFound();
    LoanDetail closed = store.checkIn(found->loan.bookID, true, Date::now());
    store.logActivity("Returned a book", found->bookTitle + " \u2190 " + found->studentName, req.staff);
    std::string message = tr("%@ returned from %@.", {closed.bookTitle, closed.studentName});
    // The return is recorded: a read that fails now only leaves its sentence out.
    if (auto fine = orNothing([&] { return store.fineForLoan(closed.loan.id); });
        fine && fine->fine.state == FineState::owed) {
        // If the settings can't be read, the default settings supply the currency symbol, so the
        // sentence about the fine still appears.
        std::string symbol =
            orNothing([&] { return std::optional(store.settings()); }).value_or(LibrarySettings()).currencySymbol;
        message +=
            VevuvezLocalisation::sentenceGap(message) +
            tr("Late fine of %@ added to %@'s account.", {Money::shown(fine->fine.amount, symbol), closed.studentName});
    }
    req.flash(message);
    return redirectResponse(postedBack(req));
}

// Passes the loan id straight to the store. Logging and the flash come after renew, so a refusal
// that throws leaves neither behind.
http::Response renewLoanFromList(LibraryStore& store, const Req& req) {
    auto id = pathID(req);
    if (!id) return redirectResponse("/loans");
    // A loan returned meanwhile is refused by the store in words of its own, never a false "Renewed".
    store.renew(*id, Date::now());
    store.logActivity("Renewed a loan", "", req.staff);
    req.flash(tr("Renewed a loan"));
    return redirectResponse(postedBack(req));
}

http::Response cancelReservationFromList(LibraryStore& store, const Req& req) {
    auto id = pathID(req);
    if (!id) return redirectResponse("/reservations");
    store.cancelReservation(*id);
    req.flash(tr("Cancelled."));
    return redirectResponse("/reservations");
}

// True for an administrator and for a request that carries no staff member. The fines page uses it
// to show the button and settleFineFromList to accept the post; keep both on this one test so they
// agree.
bool maySeeWaive(const Req& req) { return !req.staff || req.staff->isAdministrator(); }

// Marks a fine as paid or waived, according to the state bound in when the route was registered.
http::Response settleFineFromList(LibraryStore& store, const Req& req, FineState state) {
    auto id = pathID(req);
    if (!id) return redirectResponse("/fines");
    // Checked before the store is touched, since leaving out the button doesn't stop a form from
    // being posted.
    if (state == FineState::waived && !maySeeWaive(req)) return redirectResponse("/fines");
    std::optional<FineDetail> owed;
    for (auto& fine : store.outstandingFines())
        if (fine.fine.id == *id) owed = std::move(fine);
    // The lookup above has to come first: it takes names and amount from the outstanding fines,
    // where a settled one is no longer expected. When the id wasn't in that list, the entry is
    // logged without detail and no message is shown.
    store.settleFine(*id, state, Date::now());
    std::string amount, detail;
    if (owed) {
        // The activity log keeps the amount as a field holds it; the message is read.
        detail = owed->studentName + " · " + owed->bookTitle + " · " +
                 Money::format(owed->fine.amount, store.settings().currencySymbol);
        amount = Money::shown(owed->fine.amount, store.settings().currencySymbol);
    }
    store.logActivity(state == FineState::paid ? "Took payment of a fine" : "Waived a fine", detail, req.staff);
    if (owed) {
        req.flash(state == FineState::paid
                      ? tr("%@ from %@ for “%@” is marked as paid.", {amount, owed->studentName, owed->bookTitle})
                      : tr("%@ owed by %@ for “%@” is waived.", {amount, owed->studentName, owed->bookTitle}));
    }
    return redirectResponse("/fines");
}

}  // namespace

// Takes a "/" from localRedirectTarget as a refusal unless "/" itself was posted: "/" stays "/",
// but any other text answered with "/" becomes "/loans". Backslashes are turned away first,
// because browsers may read them as slashes.
std::string loanActionTarget(std::string_view back) {
    if (back.find('\\') != std::string_view::npos) return "/loans";
    std::string target = localRedirectTarget(back);
    if (target == "/" && back != "/") return "/loans";
    return target;
}

std::string loansPageBody(LibraryStore& store, const Req& req, Date now) {
    LibrarySettings settings = store.settings();
    auto loans = orNothing([&] { return store.currentLoans(); });
    if (loans.empty()) return "<div class=\"card muted\">" + text("No books are out.") + "</div>";
    std::vector<LoanDetail> overdue, others;
    // Each loan is moved into one of the two lists, so `loans` mustn't be read after this loop. A
    // loan due exactly at `now` still counts as on loan, and both lists keep the store's order.
    for (auto& loan : loans) {
        (!loan.loan.returnedAt && loan.loan.dueAt < now ? overdue : others).push_back(std::move(loan));
    }
    std::string html;
    if (!overdue.empty()) {
        html += "<h2 style=\"color:var(--bad)\">" + text("Overdue") + "</h2><div class=\"card\">" +
                loanRows(overdue, req, settings, true, "/loans", now) + "</div>";
    }
    if (!others.empty()) {
        html += "<h2>" + text("On Loan") + "</h2><div class=\"card\">" +
                loanRows(others, req, settings, true, "/loans", now) + "</div>";
    }
    return html;
}

// Lists the active reservations with their state and a cancel button. Rows are gathered before the
// table is opened, so a list holding only inactive reservations gets the empty message too.
std::string reservationsPageBody(LibraryStore& store, const Req& req) {
    LibrarySettings settings = store.settings();
    auto all = orNothing([&] { return store.reservations(); });
    std::string rows;
    for (const auto& r : all) {
        if (!r.reservation.isActive()) continue;
        bool ready = r.reservation.state == ReservationState::ready;
        std::string status;
        // The status stays plain text in each branch and is escaped once, where the row is built.
        // A ready reservation for which holdEnds gives no date is shown without one.
        if (!ready) {
            status = tr("Waiting, number %@ in line", {std::to_string(r.position)});
        } else if (auto ends = r.reservation.holdEnds(settings.reservationHoldDays)) {
            status = tr("Ready to collect until %@", {AppFormat::dateText(*ends)});
        } else {
            status = tr("Ready to collect");
        }
        rows += "<tr><td><b>" + htmlEscape(r.bookTitle) + "</b><br><span class=\"muted\">" + htmlEscape(r.studentName) +
                " \u00B7 " + htmlEscape(r.admissionNumber) + "</span></td><td><span class=\"pill " +
                (ready ? "good" : "info") + "\">" + htmlEscape(status) + "</span></td><td style=\"text-align:right\">" +
                inlineForm(req, "/reservations/" + std::to_string(r.id()) + "/cancel", "plain small", "Cancel") +
                "</td></tr>";
    }
    if (rows.empty())
        return "<div class=\"card\"><span class=\"muted\">" + text("Nothing is reserved.") + "</span></div>";
    return "<div class=\"card\"><table>" + rows + "</table></div>";
}

std::string finesPageBody(LibraryStore& store, const Req& req) {
    LibrarySettings settings = store.settings();
    std::string html;
    // Switching fines off only adds this notice: fines already owed are still listed below and can
    // still be settled.
    if (!settings.finesEnabled) {
        html += "<div class=\"flash\">" + text("Late fines are switched off. Switch them on in Settings › Loans.") +
                "</div>";
    }
    auto fines = orNothing([&] { return store.outstandingFines(); });
    if (fines.empty())
        return html + "<div class=\"card\"><span class=\"muted\">" + text("Nobody owes anything.") + "</span></div>";
    html += "<div class=\"card\"><table>";
    for (const auto& f : fines) {
        std::string late = VevuvezLocalisation::plural(f.fine.daysLate, "%@ day late", "%@ days late");
        std::string id = std::to_string(f.fine.id);
        html += "<tr><td><b>" + htmlEscape(f.studentName) + "</b> <span class=\"muted\">\u00B7 " +
                htmlEscape(f.admissionNumber) + "</span><br><span class=\"muted\">" + htmlEscape(f.bookTitle) +
                " \u00B7 " + htmlEscape(late) + "</span></td><td><b>" +
                htmlEscape(Money::shown(f.fine.amount, settings.currencySymbol)) +
                "</b></td><td style=\"text-align:right;white-space:nowrap\">" +
                inlineForm(req, "/fines/" + id + "/paid", "small", "Paid");
        // The last word of the address picks the route, so "/fines/7/waived" settles fine 7 as
        // waived.
        if (maySeeWaive(req)) html += " " + inlineForm(req, "/fines/" + id + "/waived", "plain small", "Waive");
        html += "</td></tr>";
    }
    return html + "</table></div>";
}

void registerCirculationListRoutes(AppState& app, http::Router& router) {
    // The handlers outlive this function, so title, path and body are captured by value; app is
    // captured by reference and has to outlive the router. The title is translated inside the
    // handler, at each request, rather than once at registration.
    auto page = [&app](std::string title, std::string path, std::string (*body)(LibraryStore&, const Req&)) {
        return pageRoute(app, "GET", 0, true, false, [&app, title, path, body](Req& req) {
            return htmlResponse(app.withStore(
                [&](LibraryStore& store) { return staffPage(tr(title), path, body(store, req), store, req); }));
        });
    };
    auto action = [&app](auto run) {
        return pageRoute(app, "POST", 0, true, false, [&app, run](Req& req) {
            return app.withStore([&](LibraryStore& store) { return run(store, req); });
        });
    };
    // loansPageBody takes a third argument, so it is wrapped here to fit the two-argument pointer.
    // The lambda has to stay without captures, or it would no longer convert to one.
    router.add("GET", "/loans", page("On Loan", "/loans", [](LibraryStore& store, const Req& req) {
                   return loansPageBody(store, req, Date::now());
               }));
    router.add("POST", "/loans/:id/return", action(returnLoanFromList));
    router.add("POST", "/loans/:id/renew", action(renewLoanFromList));
    router.add("GET", "/reservations", page("Reservations", "/reservations", reservationsPageBody));
    router.add("POST", "/reservations/:id/cancel", action(cancelReservationFromList));
    router.add("GET", "/fines", page("Fines", "/fines", finesPageBody));
    // The addresses come from rawValue, so its words for these two states have to match the "paid"
    // and "waived" that finesPageBody writes into its forms.
    for (FineState state : {FineState::paid, FineState::waived}) {
        router.add(
            "POST", "/fines/:id/" + std::string(rawValue(state)),
            action([state](LibraryStore& store, const Req& req) { return settleFineFromList(store, req, state); }));
    }
    registerReportPageRoutes(app, router);
}

}  // namespace vevuvez::web
