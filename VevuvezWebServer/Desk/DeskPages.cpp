/*
 * Draws the lending desk and carries out its check-out, reserve and check-in posts. The desk's
 * place travels in the address: an action ends in a redirect whose query names the mode, the
 * student, and any question to ask or book to show, and the next GET builds the page from those
 * values. Each action runs inside withStore and changeAsOne, and a refusal becomes a flash message
 * and a redirect back to the same place. Most of the page's reads go through orNothing, so one
 * that fails leaves out its part instead of the page.
 */
#include "VevuvezWebServer/Desk/DeskPages.hpp"

#include "VevuvezKit/Circulation/Fine.hpp"
#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Reading/ReadingFit.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Core/RequestLog.hpp"
#include "VevuvezWebServer/Desk/LoanRows.hpp"
#include "VevuvezWebServer/Pages/DecoratingReads.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Pages/RatingFaces.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

using ScanPreference = LibraryStore::ScanPreference;

// Translated, then escaped for the page.
std::string text(std::string_view english, const FormatArgs& args = {}) { return htmlEscape(tr(english, args)); }

// The label has to be translated already, since it is only escaped here. `classes` and `extra` go
// in as they are and have to be fixed markup, while `href` may be a raw address.
std::string buttonLink(std::string_view classes, std::string_view href, std::string_view label,
                       std::string_view extra = "") {
    std::string html = "<a class=\"" + std::string(classes) + "\" href=\"" + htmlEscape(href) + "\"";
    if (!extra.empty()) html += " " + std::string(extra);
    return html + ">" + htmlEscape(label) + "</a>";
}

// The code a refused scan had typed, back in the Book field.
std::string typedValue(const Req& req) {
    auto typed = req.query.find("book");
    if (typed == req.query.end() || typed->second.empty()) return "";
    // Begins with a space so that it can be placed straight into the input tag; without a typed
    // code the tag gets no value attribute.
    return " value=\"" + htmlEscape(typed->second) + "\"";
}

// Tab labels are English and translated here, unlike those given to buttonLink. Fast Scan is a
// page of its own and so is not marked as current.
std::string tabs(bool checkIn) {
    auto tab = [](std::string_view href, std::string_view label, bool on) {
        return "<a href=\"" + std::string(href) + "\"" + (on ? " class=\"on\"" : "") + ">" + text(label) + "</a>";
    };
    return "<p style=\"float:right\">" + buttonLink("button plain small", "/desk/offline", tr("Offline Desk")) +
           "</p><div class=\"tabs\">" + tab("/?mode=out", "Check Out", !checkIn) +
           tab("/?mode=in", "Check In", checkIn) + tab("/desk/fast", "Fast Scan", false) + "</div>";
}

// The check-in side: the scan field, the book just returned, the rating question and the latest
// returns. The first two values it reads from the query, `last` and `rate`, are written by
// deskCheckIn.
std::string checkInBody(LibraryStore& store, const Req& req, const LibrarySettings& settings) {
    std::string html = "<div class=\"card\"><form method=\"post\" action=\"/desk/checkin\">" + csrfInput(req) +
                       "<label for=\"book\">" + text("Book") +
                       "</label><div class=\"row entry\"><input id=\"book\" name=\"book\" type=\"text\" autofocus "
                       "autocomplete=\"off\"" +
                       typedValue(req) + " placeholder=\"" + text("Book barcode, title or borrower") + "\"><button>" +
                       text("Check In") + "</button></div></form>";
    if (auto last = wholeNumber(req.value("last"))) {
        if (auto book = orNothing([&] { return store.book(*last); })) html += deskBookCard(*book);
    }
    html += "</div>";

    if (settings.bookRatings) {
        std::vector<int64_t> ids;
        const std::string rateText = req.value("rate");
        // Splits "12-34" at the dashes: the first pass takes 12 and moves start to 3, the second
        // finds no dash, so min ends the piece at 5 and takes 34, and start becomes 6, which ends
        // the loop. Empty text makes one empty piece, which isn't a number and adds nothing.
        for (size_t start = 0; start <= rateText.size();) {
            size_t end = std::min(rateText.find('-', start), rateText.size());
            if (auto id = wholeNumber(std::string_view(rateText).substr(start, end - start))) ids.push_back(*id);
            start = end + 1;
        }
        // The order is fixed by deskCheckIn: book id first, student id second. With any other
        // count, or when either record can't be found, the question is left out.
        if (ids.size() == 2) {
            auto book = orNothing([&] { return store.book(ids[0]); });
            auto student = orNothing([&] { return store.student(ids[1]); });
            if (book && student) {
                // The question is meant to be spoken, so it uses the first name, and the full name
                // only when there is none.
                std::string name = student->firstName.empty() ? student->fullName() : student->firstName;
                html +=
                    "<div class=\"card\"><p><b>" + text("Ask %@: did you like %@?", {name, book->title}) + "</b></p>" +
                    ratingFacesForm(req, "/desk/rate",
                                    {{"book", std::to_string(book->id)}, {"student", std::to_string(student->id)}}) +
                    "</div>";
            }
        }
    }

    auto returns = orNothing([&] { return store.recentReturns(10); });
    if (!returns.empty()) {
        html += "<h2>" + text("Recently returned") + "</h2><div class=\"card\"><table>";
        for (const auto& r : returns) {
            std::string when = r.loan.returnedAt ? AppFormat::dateText(*r.loan.returnedAt) : "";
            html += "<tr><td>" + htmlEscape(r.bookTitle) + "</td><td class=\"muted\">" + htmlEscape(r.studentName) +
                    "</td><td class=\"muted\">" + htmlEscape(when) + "</td></tr>";
        }
        html += "</table></div>";
    }
    return html;
}

// Shown when deskCheckOut found no book for the code and the settings ask to add missing ones. The
// raw code is escaped for the sentence and percent-encoded for the link, which hands it to the
// new-book page.
std::string missingBookNotice(const Req& req, const std::string& desk) {
    std::string missing = req.value("missing");
    if (missing.empty()) return "";
    return "<div class=\"flash error\"><p style=\"margin:0 0 10px\">" +
           text("“%@” isn't in the library. Add it now?", {missing}) + "</p><div class=\"row\">" +
           buttonLink("button", "/books/new?code=" + percentEncoded(missing), tr("Add Book")) +
           buttonLink("button plain", desk, tr("Cancel")) + "</div></div>";
}

// The check-out side, in two stages: without a student it shows the search field and possible
// matches and stops; with one it goes on to loans, notices, the scan field and reservations.
std::string checkOutBody(LibraryStore& store, const Req& req, const LibrarySettings& settings) {
    std::string s = req.value("s");
    std::optional<Student> student;
    // The reading level is weighed only in the question before lending anyway.
    if (!s.empty())
        student = orNothing(
            [&] { return store.studentAtDesk(s, settings.limitByReadingLevel && !req.value("ask").empty()); });

    // The form uses GET, so the chosen student ends up in the address, and the hidden mode keeps
    // the desk on check-out. This field takes the focus only until a student is found; after that
    // the Book field has it, ready for the scanner.
    std::string html = "<div class=\"card\"><form method=\"get\" action=\"/\">" + hiddenInput("mode", "out") +
                       "<label for=\"s\">" + text("Student") +
                       "</label><div class=\"row entry\"><input id=\"s\" name=\"s\" type=\"text\" value=\"" +
                       htmlEscape(s) + "\"" + (student ? "" : " autofocus") + " autocomplete=\"off\" placeholder=\"" +
                       text("Student ID or name") + "\"><button>" + text("Find") + "</button>";
    if (student) html += buttonLink("button plain", "/?mode=out", tr("Clear"));
    html += "</div></form>";

    // Text that doesn't settle on one student is searched for instead, with 8 as the limit. Each
    // match links by admission number, so following it names one student rather than repeating the
    // search.
    if (!student && !s.empty()) {
        auto found = orNothing([&] { return store.searchStudents(s, 8, false); });
        if (found.empty()) {
            html += "<p class=\"muted\">" + text("No student matches “%@”.", {s}) + "</p>";
        } else {
            html += "<table style=\"margin-top:10px\">";
            for (const auto& match : found) {
                // The form is shown where there is one, otherwise the year group.
                html += "<tr><td><a href=\"" + htmlEscape(deskURL(match.admissionNumber)) + "\">" +
                        htmlEscape(match.fullName()) + "</a></td><td class=\"muted\">" +
                        htmlEscape(match.form.empty() ? match.yearGroup : match.form) + "</td><td class=\"muted\">" +
                        htmlEscape(match.admissionNumber) + "</td></tr>";
            }
            html += "</table>";
        }
    }
    if (student) {
        bool hasPhoto = orNothing([&] { return store.hasStudentPhoto(student->id); });
        html += studentCard(*student, hasPhoto);
    }
    html += "</div>";
    if (!student) return html;

    // Built from the admission number, not from what was typed, so the links and loan actions
    // below return to this student even if the search was by name.
    const std::string desk = deskURL(student->admissionNumber);
    auto loans = orNothing([&] { return store.currentLoans(student->id); });
    // The optional return type keeps a failed read, which gives nothing, apart from a true balance
    // of 0. Neither shows the pill, which needs at least 1.
    auto balance = orNothing([&]() -> std::optional<int64_t> { return store.fineBalance(student->id); });

    html += "<div class=\"card\">";
    if (balance && *balance >= 1) {
        html += "<p><span class=\"pill bad\">" +
                text("Owes %@ in fines", {Money::shown(*balance, settings.currencySymbol)}) + "</span></p>";
    }
    // Each notice is empty unless its own query value is present: `ask`, `reserve` and `missing`,
    // all set by deskCheckOut's redirects.
    html += lendAnywayNotice(store, req, *student, settings) + reserveOfferNotice(store, req, *student) +
            missingBookNotice(req, desk);

    // Posts the admission number as `s`, which deskCheckOut looks up again; the page's own student
    // record isn't carried over.
    html += "<form method=\"post\" action=\"/desk/checkout\">" + csrfInput(req) +
            hiddenInput("s", student->admissionNumber) + "<label for=\"book\">" + text("Book") +
            "</label><div class=\"row entry\"><input id=\"book\" name=\"book\" type=\"text\" autofocus "
            "autocomplete=\"off\"" +
            typedValue(req) + " placeholder=\"" + text("Book barcode, ISBN or title") + "\"><button>" +
            text("Check Out") + "</button></div>";
    if (auto shown = deskShownBook(store, req)) html += deskBookCard(*shown);
    html += "</form>";

    std::string studentID = std::to_string(student->id);
    std::string heading = loans.empty()
                              ? tr("No books out.")
                              : VevuvezLocalisation::plural(int64_t(loans.size()), "%@ book out:", "%@ books out:");
    html += "<div class=\"row\" style=\"justify-content:space-between\"><h2>" + htmlEscape(heading) + "</h2>" +
            buttonLink("button plain small", "/receipt?student=" + studentID + "&print=1", tr("Print Receipt"),
                       "target=\"_blank\"") +
            "</div>";
    // After a loan, deskCheckOut adds the loan's id as `receipt`, and this frame without size
    // loads the receipt for it with print=1. The setting is checked again here, so an old address
    // prints nothing once automatic receipts are off.
    if (settings.receiptsAuto) {
        if (auto receipt = wholeNumber(req.value("receipt"))) {
            html += "<iframe title=\"" + text("Print Receipt") + "\" src=\"" +
                    htmlEscape("/receipt?student=" + studentID + "&new=" + std::to_string(*receipt) + "&print=1") +
                    "\" style=\"position:absolute;width:0;height:0;border:0\"></iframe>";
        }
    }
    if (!loans.empty()) html += loanRows(loans, req, settings, false, desk);

    auto reservations = orNothing([&] { return store.reservations(std::nullopt, student->id); });
    if (!reservations.empty()) {
        html += "<h2>" + text("Reserved") + "</h2><table>";
        for (const auto& r : reservations) {
            // Anything that isn't ready is worded as waiting, with its position in the line.
            std::string state = r.reservation.state == ReservationState::ready
                                    ? tr("Ready to collect")
                                    : tr("Waiting, number %@ in line", {r.position});
            html +=
                "<tr><td>" + htmlEscape(r.bookTitle) + "</td><td class=\"muted\">" + htmlEscape(state) + "</td></tr>";
        }
        html += "</table>";
    }
    return html + "</div>";
}

// ─── Actions ─────────────────────────────────────────────────────────────────────────────────

// Where a refused scan leaves the desk: its mode, and its pupil read from the desk's own form only.
std::string deskPlace(const Req& req, bool checkIn) {
    if (checkIn) return "/?mode=in";
    auto s = req.form.find("s");
    // A check-out with s = " 1042 " returns to the desk of 1042; a missing or blank field returns
    // to the desk with no student chosen.
    return s == req.form.end() || text::trimmed(s->second).empty() ? std::string("/?mode=out")
                                                                   : deskURL(text::trimmed(s->second));
}

// Lends the posted book to the posted student. Obstacles that staff may decide on aren't treated
// as errors: the redirect carries the book back in `ask`, `reserve` or `missing`, and checkOutBody
// turns that into a question. An unknown student or book is thrown instead, and the route's
// wrapper turns it into a message.
http::Response deskCheckOut(LibraryStore& store, const Req& req) {
    const std::string s = req.value("s");
    // deskURL's result already holds a query, so the values below can be appended with "&".
    const std::string back = deskURL(s);
    // Only the posted field counts, and only as "1": a link can't lend anyway.
    auto field = req.form.find("override");
    bool override = field != req.form.end() && field->second == "1";
    // The one posted answer lifts all four limits together, so staff are asked once even if a loan
    // runs into several of them.
    const LibraryStore::LendingOverrides overrides{override, override, override, override};
    const LibrarySettings settings = store.settings();  // a lend doesn't change them
    // The reading level is asked for only while it can still stop the loan, which it can't once
    // the override is given.
    auto student = store.studentAtDesk(s, settings.limitByReadingLevel && !override);
    if (!student) throw LibraryError::studentNotFound();
    const std::string code = req.value("book");
    auto book = store.bookToLend(code, overrides);
    if (!book) {
        // A blank code is not offered as a book to add; it falls through to the not-found error.
        if (settings.askToAddMissingBooks && !text::trimmedSpacesAndTabs(code).empty())
            return redirectResponse(back + "&missing=" + percentEncoded(code));
        throw LibraryError::bookNotFound();
    }

    Loan loan;
    try {
        loan = store.checkOut(*book, *student, overrides, Date::now());
    } catch (const LibraryError& e) {
        using enum LibraryError::Case;
        // The first four cases can be overridden and lead to the question from lendAnywayNotice. A
        // book already out can't be lent, so reserving it is offered instead. The rest have
        // nothing to ask and show the error's own words.
        switch (e.kind()) {
            case loanLimitReached:
            case bookReserved:
            case finesOutstanding:
            case aboveReadingLevel:
                // Carries the barcode of the book found, not the text typed, so that a scan by
                // title comes back as that same book.
                return redirectResponse(back + "&ask=" + percentEncoded(book->barcode));
            case bookOnLoan:
                return redirectResponse(back + "&reserve=" + percentEncoded(book->barcode));
            default:
                req.flash(e.description(), true);
                return redirectResponse(back);
        }
    }
    store.logActivity("Lent a book", arrowed(book->title, "\u2192", student->fullName()), req.staff);
    req.flash(tr("%@ out to %@, due %@.", {book->title, student->fullName(), AppFormat::dateText(loan.dueAt)}));
    req.playSound(SoundCue::checkedOut);
    // With automatic receipts, a loan with id 77 to student 1042 gives
    // "/?mode=out&s=1042&receipt=77"; checkOutBody reads the id from there.
    std::string location = back;
    if (settings.receiptsAuto) location += "&receipt=" + std::to_string(loan.id);
    return redirectResponse(location);
}

// Receives the form from reserveOfferNotice, whose hidden fields hold an admission number and a
// barcode, so the book is looked up by barcode alone. A refusal by the store is thrown on to the
// route's wrapper.
http::Response deskReserve(LibraryStore& store, const Req& req) {
    const std::string back = deskURL(req.value("s"));
    auto student = store.studentScanned(req.value("s"));
    if (!student) throw LibraryError::studentNotFound();
    auto book = store.bookByBarcode(req.value("book"));
    if (!book) throw LibraryError::bookNotFound();
    store.reserve(book->id, student->id, Date::now());
    store.logActivity("Reserved a book", arrowed(book->title, "\u2192", student->fullName()), req.staff);
    req.flash(tr("%@ reserved for %@.", {book->title, student->fullName()}));
    req.playSound(SoundCue::reserved);
    return redirectResponse(back);
}

// Takes a book back, whoever has it: no student is posted, and the name in the messages comes from
// the loan that checkIn closed.
http::Response deskCheckIn(LibraryStore& store, const Req& req) {
    auto book = store.bookScanned(req.value("book"), ScanPreference::onLoan);
    if (!book) throw LibraryError::bookNotFound();
    // One moment serves both the check-in and the overdue wording, so the two can't disagree about
    // a loan that falls due in between.
    Date now = Date::now();
    LoanDetail returned = store.checkIn(book->id, true, now);
    store.logActivity("Returned a book", arrowed(returned.bookTitle, "\u2190", returned.studentName), req.staff);
    LibrarySettings settings = store.settings();

    std::string message = returnSentences(store, returned, book->id, settings, now);
    req.flash(message);
    req.playSound(SoundCue::checkedIn);

    std::string bookID = std::to_string(book->id);
    if (settings.bookRatings) {
        // Returning book 12 from student 34 gives "/?mode=in&rate=12-34&last=12". checkInBody
        // splits `rate` in this order, so the two have to change together.
        return redirectResponse("/?mode=in&rate=" + bookID + "-" + std::to_string(returned.loan.studentID) +
                                "&last=" + bookID);
    }
    return redirectResponse("/?mode=in&last=" + bookID);
}

}  // namespace

std::optional<int64_t> wholeNumber(std::string_view text) {
    // Ids are written as digits only: no sign.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    // The parameter doesn't hide the namespace of the same name: before "::" only namespaces,
    // types and templates whose specialisations are types are looked up. The first character is
    // known to be a digit here; the rest is judged by this call.
    return text::wholeNumber(text);
}

// Gives the activity entries one form: the arrow points to the student for a loan or reservation,
// and from the student to the title for a return.
std::string arrowed(const std::string& title, std::string_view arrow, const std::string& name) {
    return title + " " + std::string(arrow) + " " + name;
}

// An absent query value arrives as empty text and is answered without asking the store. A failed
// lookup also gives nothing, so the notices built on it are simply left out.
std::optional<Book> bookByBarcodeOrNone(LibraryStore& store, const std::string& code) {
    if (code.empty()) return std::nullopt;
    return orNothing([&] { return store.bookByBarcode(code); });
}

// The text may be a typed name, so it is encoded to keep a space or "&" from breaking the query.
// Callers rely on the result ending inside a query when they append "&" and more values.
std::string deskURL(std::string_view studentText) { return "/?mode=out&s=" + percentEncoded(studentText); }

std::string deskPageBody(LibraryStore& store, const Req& req) {
    LibrarySettings settings = store.settings();
    // Anything other than "in", including no mode at all, opens check-out.
    bool checkIn = req.value("mode") == "in";
    return tabs(checkIn) + (checkIn ? checkInBody(store, req, settings) : checkOutBody(store, req, settings));
}

// Words the message for a return that has already been made. Up to three sentences are joined: the
// return itself, a fine still owed for the loan, and the student for whom the book now has to be
// kept.
std::string returnSentences(LibraryStore& store, const LoanDetail& returned, int64_t bookID,
                            const LibrarySettings& settings, Date now) {
    std::string message = returned.loan.dueAt < now
                              ? tr("%@ returned from %@ (it was overdue).", {returned.bookTitle, returned.studentName})
                              : tr("%@ returned from %@.", {returned.bookTitle, returned.studentName});
    // The return is recorded: a read that fails now only leaves its sentence out.
    if (auto fine = orNothing([&] { return store.fineForLoan(returned.loan.id); });
        fine && fine->fine.state == FineState::owed) {
        message += VevuvezLocalisation::sentenceGap(message) +
                   tr("Late fine of %@ added to %@'s account.",
                      {Money::shown(fine->fine.amount, settings.currencySymbol), returned.studentName});
    }
    // Asked after the check-in, so that it sees a reservation which the return has just made
    // ready.
    if (auto ready = orNothing([&] { return store.readyReservation(bookID); })) {
        message +=
            VevuvezLocalisation::sentenceGap(message) + tr("Reserved: keep it aside for %@.", {ready->studentName});
    }
    return message;
}

// Picks the one book to show under the scan field: first the id in `last`, then the barcode in
// `ask`, then the one in `reserve`. A value that leads to no book passes on to the next.
std::optional<Book> deskShownBook(LibraryStore& store, const Req& req) {
    if (auto last = wholeNumber(req.value("last"))) {
        if (auto book = orNothing([&] { return store.book(*last); })) return book;
    }
    for (const char* key : {"ask", "reserve"}) {
        if (auto book = bookByBarcodeOrNone(store, req.value(key))) return book;
    }
    return std::nullopt;
}

std::string deskBookCard(const Book& book) {
    std::string html = "<div class=\"deskbook\">" + coverImage(book, false) + "<div><div class=\"title\">" +
                       htmlEscape(book.title) + "</div>";
    if (!book.authors.empty()) html += "<div class=\"muted\">" + htmlEscape(book.authors) + "</div>";
    return html + "</div></div>";
}

// Asks whether to lend despite an obstacle. The address carries only the book, not the reason, so
// the reason is worked out anew from the current records, and the first that applies is worded: a
// hold for someone else, fines, reading level, then the loan limit.
std::string lendAnywayNotice(LibraryStore& store, const Req& req, const Student& student,
                             const LibrarySettings& settings) {
    auto book = bookByBarcodeOrNone(store, req.value("ask"));
    if (!book) return "";
    const std::string name = student.fullName();

    std::string question;
    auto held = orNothing([&] { return store.readyReservation(book->id); });
    // A book held for this very student is no obstacle, so only another student's hold counts.
    if (held && held->reservation.studentID != student.id) {
        question = tr("“%@” is being kept for %@. Lend it to %@ anyway? %@ will go back in the queue.",
                      {book->title, held->studentName, name, held->studentName});
    }
    // A threshold below 1 means that fines don't block. The limit itself counts: at 500, a balance
    // of 500 raises the question and 499 doesn't.
    if (question.empty() && settings.finesEnabled && settings.fineBlockAt >= 1) {
        auto balance = orNothing([&]() -> std::optional<int64_t> { return store.fineBalance(student.id); });
        if (balance && *balance >= settings.fineBlockAt) {
            question = tr("%@ owes %@ in library fines. Lend “%@” anyway?",
                          {name, Money::shown(*balance, settings.currencySymbol), book->title});
        }
    }
    // Relies on checkOutBody having loaded the student with the reading level, which it does when
    // this setting is on and `ask` is present.
    if (question.empty() && settings.limitByReadingLevel) {
        if (auto warning = ReadingFit::note(*book, student, settings.region))
            question = *warning + VevuvezLocalisation::sentenceGap(*warning) + tr("Lend it to %@ anyway?", {name});
    }
    // The loan limit is what remains, so it is assumed without a check of its own. A further case
    // that deskCheckOut sends to `ask` needs its question above this point, or it would be worded
    // as the limit.
    if (question.empty()) {
        question = tr("%@ has reached the loan limit of %@. Lend “%@” anyway?",
                      {name, VevuvezLocalisation::plural(int64_t(settings.maxLoansPerStudent), "%@ book", "%@ books"),
                       book->title});
    }
    // Posts the same loan again with override set to 1, which deskCheckOut accepts from a form
    // only. Cancel opens the desk without `ask`, so the question is gone.
    return "<div class=\"flash error\"><p style=\"margin:0 0 10px\">" + htmlEscape(question) +
           "</p><form method=\"post\" action=\"/desk/checkout\" class=\"row\">" + csrfInput(req) +
           hiddenInput("s", student.admissionNumber) + hiddenInput("book", book->barcode) +
           hiddenInput("override", "1") + "<button class=\"danger\">" + text("Lend Anyway") + "</button>" +
           buttonLink("button plain", deskURL(student.admissionNumber), tr("Cancel")) + "</form></div>";
}

// Offers a reservation for a book that is out. The loan is read again for the borrower's name, and
// if the book has come back meanwhile, nothing is offered.
std::string reserveOfferNotice(LibraryStore& store, const Req& req, const Student& student) {
    auto book = bookByBarcodeOrNone(store, req.value("reserve"));
    if (!book) return "";
    auto loan = orNothing([&] { return store.activeLoan(book->id); });
    if (!loan) return "";
    return "<div class=\"flash error\"><p style=\"margin:0 0 10px\">" +
           text("“%@” is out to %@. Reserve it for %@?", {book->title, loan->studentName, student.fullName()}) +
           "</p><form method=\"post\" action=\"/desk/reserve\" class=\"row\">" + csrfInput(req) +
           hiddenInput("s", student.admissionNumber) + hiddenInput("book", book->barcode) + "<button>" +
           text("Reserve") + "</button>" + buttonLink("button plain", deskURL(student.admissionNumber), tr("Cancel")) +
           "</form></div>";
}

void registerDeskRoutes(AppState& app, http::Router& router) {
    router.add("GET", "/", pageRoute(app, "GET", 0, true, false, [&app](Req& req) {
                   return htmlResponse(app.withStore([&](LibraryStore& store) {
                       return staffPage(tr("Desk"), "/", deskPageBody(store, req), store, req);
                   }));
               }));
    // A refusal leaves the desk where it was, its pupil and mode read from the desk's own form only,
    // so the next scan goes where the librarian expects.
    auto action = [&app](http::Response (*run)(LibraryStore&, const Req&), bool checkIn) {
        // run and checkIn are copied into the handler, which is called long after this function
        // has ended; app is held by reference and has to outlive the router.
        return [&app, run, checkIn](Req& req) {
            try {
                return app.withStore([&](LibraryStore& store) {
                    // The change and its activity note in one commit.
                    std::optional<http::Response> answer;
                    // The response is made inside the callback, so the optional carries it out. If
                    // run throws, the exception passes this point and the empty optional is never
                    // read.
                    store.changeAsOne([&] { answer.emplace(run(store, req)); });
                    return std::move(*answer);
                });
            } catch (const LibraryError& e) {
                req.flash(e.description(), true);
                return redirectResponse(deskPlace(req, checkIn));
            } catch (const std::exception& e) {
                // The library busy or its disk full is no fault of the scan: the desk comes back
                // with the code typed, to be sent again.
                std::optional<std::string> refusal = storageRefusal(e);
                // No sentence means that the failure isn't one of storage, so the same exception
                // goes on to the caller.
                if (!refusal) throw;
                req.flash(*refusal, true);
                auto book = req.form.find("book");
                // Both forms of the place already hold a query, so the code can follow with
                // "&book=": student 1042 and code 555 give "/?mode=out&s=1042&book=555".
                // typedValue then puts 555 back in the field.
                std::string place = deskPlace(req, checkIn);
                if (book != req.form.end() && !text::trimmed(book->second).empty())
                    place += "&book=" + percentEncoded(text::trimmed(book->second));
                return redirectResponse(place);
            }
        };
    };
    // The last argument decides where a refusal leads, so it has to match the side of the desk
    // that the form is on: false for the two check-out forms, true for check-in.
    router.add("POST", "/desk/checkout", pageRoute(app, "POST", 0, true, false, action(deskCheckOut, false)));
    router.add("POST", "/desk/reserve", pageRoute(app, "POST", 0, true, false, action(deskReserve, false)));
    router.add("POST", "/desk/checkin", pageRoute(app, "POST", 0, true, false, action(deskCheckIn, true)));
}

}  // namespace vevuvez::web
