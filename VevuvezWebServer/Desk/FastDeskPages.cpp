/*
 * Runs a lending desk from a single input field, where the same POST selects a student, lends,
 * takes back, reserves or answers a question, depending on what was scanned. fastDeskScan acts on
 * the code and redirects to an address from fastDeskURL; fastDeskPageBody renders that address and
 * repeats its student, question and a fresh time as hidden inputs, so the next POST gets them
 * back. The current student therefore lives only in the page, and lapses once the time sent along
 * is idleLimit seconds old. Labels and messages go through tr, and what reaches the HTML must be
 * escaped on the way.
 */
#include "VevuvezWebServer/Desk/FastDeskPages.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Desk/DeskPages.hpp"
#include "VevuvezWebServer/Desk/LoanRows.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Escapes after the arguments are filled in, so they must be raw text: a title escaped beforehand
// would show its entities, and markup would appear as characters.
std::string text(std::string_view english, const FormatArgs& args = {}) { return htmlEscape(tr(english, args)); }

// The cast drops the fraction, so the stamp can lie up to a second before the real moment:
// 1700000000.9 becomes 1700000000.
int64_t unixSeconds(Date now) { return static_cast<int64_t>(now.secondsSince1970); }

// Words the pending question, and must choose between reserving and lending as answerDecision
// does, because Return carries out what this paragraph offers. Both look the loan up afresh
// instead of relying on the kind alone.
std::string decisionParagraph(LibraryStore& store, const Book& book, const Student& student, std::string_view kind) {
    std::string sentences;
    if (kind == "reserve") {
        if (auto loan = orNothing([&] { return store.activeLoan(book.id); })) {
            sentences =
                tr("“%@” is out to %@. Reserve it for %@?", {book.title, loan->studentName, student.fullName()});
            sentences += VevuvezLocalisation::sentenceGap(sentences) +
                         tr("Press Return to reserve it, or scan something else to cancel.");
        }
    }
    // Reached for the lend-anyway kinds, and also for "reserve" when the book has no active loan
    // any more; Return then lends it.
    if (sentences.empty()) {
        sentences = tr("“%@” needs a decision for %@.", {book.title, student.fullName()});
        sentences += VevuvezLocalisation::sentenceGap(sentences) +
                     tr("Press Return to lend it anyway, or scan something else to cancel.");
    }
    // The sentences were built with tr, not text, so this one escape covers the title and names
    // too.
    return "<p class=\"flash error\">" + htmlEscape(sentences) + "</p>";
}

// Returns to the desk with the student kept and the idle time restarted at now. Without a kind the
// pending question is dropped, and without a student the desk comes up empty.
http::Response toDesk(const std::optional<Student>& student, Date now, std::string_view kind = "",
                      std::string_view book = "", std::optional<int64_t> receipt = std::nullopt) {
    // Only a view into the student's own text, which is enough because fastDeskURL copies it into
    // the address before this call returns.
    std::optional<std::string_view> number;
    if (student) number = student->admissionNumber;
    return redirectResponse(fastDeskURL(number, now, kind, book, receipt));
}

// The common ending of a successful loan, to be called only once checkOut has succeeded: it
// records, announces and redirects, but lends nothing itself.
http::Response lent(LibraryStore& store, const Req& req, const Book& book, const Student& student, const Loan& loan,
                    Date now, bool offerReceipt) {
    store.logActivity("Lent a book", arrowed(book.title, "\u2192", student.fullName()), req.staff);
    req.flash(tr("%@ out to %@, due %@.", {book.title, student.fullName(), AppFormat::dateText(loan.dueAt)}));
    req.playSound(SoundCue::checkedOut);
    std::optional<int64_t> receipt;
    // The loan's id travels in the address, and fastDeskPageBody turns it into the printing frame.
    // It is left out when the caller offers no receipt or the setting is off.
    if (offerReceipt && store.settings().receiptsAuto) receipt = loan.id;
    return toDesk(student, now, "", "", receipt);
}

// A lend-anyway question's kind names the checks Return lets past: the one the refusal asked about
// and those agreed to before it. A refusal that is new by the time Return is pressed (a hold
// placed meanwhile for another pupil) is asked in its turn rather than passed unseen.
struct OverrideWord {
    std::string_view word;
    LibraryError::Case refusal;
    bool LibraryStore::LendingOverrides::*lifts;
};
// Read in both directions: askedKind writes these words into the address and overridesAgreed reads
// them back. A further refusal that Return may pass needs a row here as well as a case in
// lendByScan; without the row its question would get no word, and fastDeskURL would leave out the
// book with it.
constexpr OverrideWord overrideWords[] = {
    {"limit", LibraryError::Case::loanLimitReached, &LibraryStore::LendingOverrides::overrideLimit},
    {"reservation", LibraryError::Case::bookReserved, &LibraryStore::LendingOverrides::overrideReservation},
    {"fines", LibraryError::Case::finesOutstanding, &LibraryStore::LendingOverrides::overrideFines},
    {"level", LibraryError::Case::aboveReadingLevel, &LibraryStore::LendingOverrides::overrideLevel},
};

// Turns "limit,fines" into overrideLimit and overrideFines, leaving the others as they were.
// Unknown words lift nothing, and an empty kind gives no overrides.
LibraryStore::LendingOverrides overridesAgreed(std::string_view kind) {
    LibraryStore::LendingOverrides agreed;
    while (!kind.empty()) {
        // Without a comma, find gives npos, which min reduces to the length, so the last word is
        // taken whole.
        size_t comma = std::min(kind.find(','), kind.size());
        for (const auto& known : overrideWords)
            if (kind.substr(0, comma) == known.word) agreed.*known.lifts = true;
        // Removes the word and its comma. For "limit,fines" that is 6 characters, leaving "fines";
        // then min(6, 5) takes the remaining 5, and the loop ends.
        kind.remove_prefix(std::min(comma + 1, kind.size()));
    }
    return agreed;
}

// The kind of the question a refusal asks: the checks agreed so far and the refused one.
std::string askedKind(LibraryStore::LendingOverrides agreed, LibraryError::Case refused) {
    // Words come out in table order, each at most once, whatever the order of the refusals. With
    // fines agreed and the limit now refused, the result is "limit,fines", so the next Return
    // passes both.
    std::string kind;
    for (const auto& known : overrideWords) {
        if (agreed.*known.lifts || known.refusal == refused)
            kind += (kind.empty() ? "" : ",") + std::string(known.word);
    }
    return kind;
}

// Lends past the checks agreed to; a refusal one of the others makes is asked as a question.
http::Response lendByScan(LibraryStore& store, const Req& req, const Book& book, const Student& student, Date now,
                          LibraryStore::LendingOverrides agreed = {}, bool offerReceipt = true) {
    Loan loan;
    try {
        // The store makes the checks and throws on refusal. Only the lifts in `agreed` go in, so a
        // second obstacle leads to a longer question: "limit" may be followed by
        // "limit,reservation".
        loan = store.checkOut(book.id, student.id, agreed, now);
    } catch (const LibraryError& e) {
        using enum LibraryError::Case;
        switch (e.kind()) {
            case loanLimitReached:
            case bookReserved:
            case finesOutstanding:
            case aboveReadingLevel:
                // The flash gives the reason, since decisionParagraph says only that a decision is
                // needed.
                req.flash(e.description(), true);
                return toDesk(student, now, askedKind(agreed, e.kind()), book.barcode);
            case bookOnLoan:
                // No flash here: the paragraph for "reserve" already names the borrower and makes
                // the offer.
                return toDesk(student, now, "reserve", book.barcode);
            default:
                // Refusals that can't be overridden leave no question behind, but the student
                // stays selected.
                req.flash(e.description(), true);
                return toDesk(student, now);
        }
    }
    // Outside the try, so an error raised while recording a finished loan isn't mistaken for a
    // refusal to lend.
    return lent(store, req, book, student, loan, now, offerReceipt);
}

// Takes the book back from whoever has it. The log names the borrower found by checkIn, while the
// redirect keeps `current`, who may be someone else or nobody.
http::Response returnByScan(LibraryStore& store, const Req& req, const Book& book,
                            const std::optional<Student>& current, Date now) {
    LoanDetail returned = store.checkIn(book.id, true, now);
    store.logActivity("Returned a book", arrowed(returned.bookTitle, "\u2190", returned.studentName), req.staff);
    req.flash(returnSentences(store, returned, book.id, store.settings(), now));
    req.playSound(SoundCue::checkedIn);
    return toDesk(current, now);
}

// Return in the empty field answers the pending question; without one it finishes the student.
http::Response answerDecision(LibraryStore& store, const Req& req, const Student& student, Date now) {
    const std::string kind = req.value("kind");
    // A missing kind and a book that can't be found are treated alike: there is no question to
    // answer, so Return finishes the student. The page shows no question in those cases either.
    std::optional<Book> book = kind.empty() ? std::nullopt : bookByBarcodeOrNone(store, req.value("book"));
    if (!book) {
        req.flash(tr("Finished with %@. Scan a student card.", {student.fullName()}));
        return redirectResponse(fastDeskURL(std::nullopt, now));
    }
    // A book back on the shelf since the question can't be reserved; it is lent as asked on the
    // page, past nothing the question didn't ask about. A lend confirmed here prints no receipt.
    if (kind != "reserve" || !orNothing([&] { return store.activeLoan(book->id); }))
        return lendByScan(store, req, *book, student, now,
                          kind == "reserve" ? LibraryStore::LendingOverrides{} : overridesAgreed(kind), false);
    // The book is still out here. A refused reservation is reported and its question dropped, with
    // the student kept.
    try {
        store.reserve(book->id, student.id, now);
        store.logActivity("Reserved a book", arrowed(book->title, "\u2192", student.fullName()), req.staff);
        req.flash(tr("%@ reserved for %@.", {book->title, student.fullName()}));
        req.playSound(SoundCue::reserved);
        return toDesk(student, now);
    } catch (const LibraryError& e) {
        req.flash(e.description(), true);
        return toDesk(student, now);
    }
}

}  // namespace

// Gives the student only if both `s` and `t` are present, the time is readable and recent, and the
// look-up succeeds. Callers treat none as an empty desk, so a lapsed student also takes the
// pending question along.
std::optional<Student> fastDeskStudent(const Req& req, LibraryStore& store, Date now, double idleLimit) {
    const std::string s = req.value("s");
    const std::string t = req.value("t");
    if (s.empty() || t.empty()) return std::nullopt;
    double since1970 = 0;
    auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), since1970);
    // The number must fill the whole text, so "1700000000x" is refused. from_chars also accepts
    // "inf" and "nan", hence the test for a finite value.
    if (error != std::errc() || end != t.data() + t.size() || !std::isfinite(since1970)) return std::nullopt;
    // Reaching the limit already counts as idle: with a limit of 60, 59 seconds keep the student
    // and 60 don't.
    if (!(now.secondsSince1970 - since1970 < idleLimit)) return std::nullopt;
    return orNothing([&] { return store.studentScanned(s); });
}

// Student A12 at 1700000000 gives "/desk/fast?s=A12&t=1700000000"; with nothing to carry, the
// address is plain "/desk/fast".
std::string fastDeskURL(std::optional<std::string_view> admissionNumber, Date now, std::string_view kind,
                        std::string_view book, std::optional<int64_t> receipt) {
    std::string query;
    auto add = [&query](const std::string& item) { query += (query.empty() ? "?" : "&") + item; };
    if (admissionNumber) {
        add("s=" + percentEncoded(*admissionNumber));
        add("t=" + std::to_string(unixSeconds(now)));
    }
    // The book is written only along with a kind, as it means nothing without a question. The kind
    // isn't encoded, so callers must pass plain words and commas, as askedKind produces.
    if (!kind.empty()) {
        add("kind=" + std::string(kind));
        add("book=" + percentEncoded(book));
    }
    if (receipt) add("receipt=" + std::to_string(*receipt));
    return "/desk/fast" + query;
}

std::string fastDeskPageBody(LibraryStore& store, const Req& req, double idleLimit, Date now) {
    auto current = fastDeskStudent(req, store, now, idleLimit);
    LibrarySettings settings = store.settings();
    const std::string kind = req.value("kind");
    const std::string bookCode = req.value("book");

    std::string html = "<div class=\"tabs\"><a href=\"/?mode=out\">" + text("Check Out") +
                       "</a><a href=\"/?mode=in\">" + text("Check In") + "</a><a href=\"/desk/fast\" class=\"on\">" +
                       text("Fast Scan") + "</a></div>";
    // Already escaped by text, so it can go straight into the placeholder below.
    std::string prompt = current ? text("Scan a book (or the next student's card)") : text("Scan a student card");
    // The hidden time is that of this rendering, so idling is counted from when the page was made.
    // Without a current student `s` is empty, and the next scan starts with nobody selected.
    html += "<div class=\"card\"><form method=\"post\" action=\"/desk/fast\">" + csrfInput(req) +
            hiddenInput("s", current ? current->admissionNumber : "") +
            hiddenInput("t", std::to_string(unixSeconds(now))) + hiddenInput("kind", kind) +
            hiddenInput("book", bookCode) +
            "<input id=\"code\" name=\"code\" type=\"text\" autofocus data-keeps-focus autocomplete=\"off\" "
            "placeholder=\"" +
            prompt + "\" aria-label=\"" + text("Scan field") + "\" style=\"font-size:22px;width:100%\"></form>";
    if (current) {
        bool hasPhoto = orNothing([&] { return store.hasStudentPhoto(current->id); });
        html += studentCard(*current, hasPhoto);
    }
    bool decision = false;
    // A question needs its student, so after the idle limit it isn't shown even though the address
    // still holds it.
    if (!kind.empty() && current) {
        if (auto book = bookByBarcodeOrNone(store, bookCode)) {
            html += decisionParagraph(store, *book, *current, kind);
            decision = true;
        }
    }
    if (!decision && !current) {
        html += "<p class=\"muted\">" +
                text("Scan a student card, then their books. A book that is out is taken back.") + "</p>";
    }
    html += "</div>";

    if (current) {
        const std::string studentID = std::to_string(current->id);
        auto receipt = wholeNumber(req.value("receipt"));
        // The setting is checked again here, and a receipt that isn't a whole number is ignored.
        // Student 7 and loan 42 load "/receipt?student=7&new=42&print=1" in a frame without size.
        if (settings.receiptsAuto && receipt) {
            html += "<iframe title=\"" + text("Print Receipt") + "\" src=\"" +
                    htmlEscape("/receipt?student=" + studentID + "&new=" + std::to_string(*receipt) + "&print=1") +
                    "\" style=\"position:absolute;width:0;height:0;border:0\"></iframe>";
        }
        auto loans = orNothing([&] { return store.currentLoans(current->id); });
        html +=
            "<h2>" +
            (loans.empty()
                 ? text("No books out.")
                 : htmlEscape(VevuvezLocalisation::plural(int64_t(loans.size()), "%@ book out:", "%@ books out:"))) +
            "</h2>";
        if (!loans.empty()) {
            // The address handed on carries the student and a fresh time but no question or
            // receipt, so opening it neither asks nor prints again.
            html += "<div class=\"card\">" +
                    loanRows(loans, req, settings, false, fastDeskURL(current->admissionNumber, now), now) + "</div>";
        }
    }
    return html;
}

// An empty code is Return pressed alone and goes to answerDecision. With a code, the posted kind
// and book aren't read, which is how scanning something else cancels a question.
http::Response fastDeskScan(LibraryStore& store, const Req& req, double idleLimit, Date now) {
    const std::string code = req.value("code");
    auto current = fastDeskStudent(req, store, now, idleLimit);
    if (code.empty()) {
        if (!current) return redirectResponse(fastDeskURL(std::nullopt, now));
        return answerDecision(store, req, *current, now);
    }

    FastScanAction action = store.fastScanAction(code, current);
    if (auto select = action.as<FastScanAction::SelectStudent>()) {
        // A student who has left isn't selected, and the one selected before is dropped as well.
        if (select->student.hasLeft()) {
            req.flash(tr("%@ has left the school.", {select->student.fullName()}), true);
            return redirectResponse(fastDeskURL(std::nullopt, now));
        }
        req.flash(tr("%@. Scan their books.", {select->student.fullName()}));
        return toDesk(select->student, now);
    }
    if (auto finish = action.as<FastScanAction::FinishStudent>()) {
        req.flash(tr("Finished with %@. Scan a student card.", {finish->student.fullName()}));
        return redirectResponse(fastDeskURL(std::nullopt, now));
    }
    // The defaults apply: a first scan lifts no check and may offer a receipt.
    if (auto lend = action.as<FastScanAction::Lend>()) return lendByScan(store, req, lend->book, lend->student, now);
    if (auto back = action.as<FastScanAction::ReturnBook>()) return returnByScan(store, req, back->book, current, now);
    if (auto need = action.as<FastScanAction::NeedStudent>()) {
        req.flash(tr("Scan a student card first, then “%@”.", {need->book.title}), true);
        return redirectResponse(fastDeskURL(std::nullopt, now));
    }
    // Dereferenced untested, so NotFound must be the only action left by now; a new kind of action
    // has to be handled above.
    const auto& missing = *action.as<FastScanAction::NotFound>();
    req.flash(tr("No student or book matches “%@”.", {missing.text}), true);
    return toDesk(current, now);
}

// Both routes use the same idle limit, and each request reads the clock once, so the idle check,
// the loan and the new stamp share one moment.
void registerFastDeskRoutes(AppState& app, http::Router& router) {
    router.add("GET", "/desk/fast", pageRoute(app, "GET", 0, true, false, [&app](Req& req) {
                   return htmlResponse(app.withStore([&](LibraryStore& store) {
                       return staffPage(tr("Desk"), "/", fastDeskPageBody(store, req, fastDeskIdleLimit, Date::now()),
                                        store, req);
                   }));
               }));
    router.add("POST", "/desk/fast", pageRoute(app, "POST", 0, true, false, [&app](Req& req) {
                   return app.withStore(
                       [&](LibraryStore& store) { return fastDeskScan(store, req, fastDeskIdleLimit, Date::now()); });
               }));
}

}  // namespace vevuvez::web
