// Lending and returning at the desk and from the loan lists, the questions a refusal turns into,
// and the loan receipts.

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "Vevuvez/Printing/ReceiptPrinter.hpp"
#include "VevuvezKit/Catalogue/ISBN.hpp"
#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Printing/Receipt.hpp"
#include "VevuvezKit/Printing/ReceiptRenderer.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

void AppModel::deskEnterBook() {
    if (!store) return;
    const std::string code = text::trimmed(deskBookCode.peek());
    if (code.empty()) return;
    clearSuggestions();
    if (isOffline.peek()) {
        offlineScanBook(code);
        return;
    }
    const bool checkingIn = deskMode.peek() == DeskMode::checkIn;
    try {
        std::optional<Book> book = store->bookScanned(
            code, checkingIn ? LibraryStore::ScanPreference::onLoan : LibraryStore::ScanPreference::available);
        if (!book) {
            showDeskMessage(tr("No book matches “%@”.", {code}), true);
            if (!checkingIn && settings.peek().askToAddMissingBooks) pendingAddBook = code;
            return;
        }
        deskBook = *book;
        if (checkingIn) {
            returnLoan(*book, true);
        } else {
            if (!deskStudent.peek()) {
                showDeskMessage(tr("Choose a student first."), true);
                return;
            }
            lend(*book, Student(*deskStudent.peek()));
        }
    } catch (const std::exception& error) {
        if (goOfflineIfUnreachable(error))
            offlineScanBook(code);
        else
            showDeskFailure(error);
        return;
    }
    deskBookCode = std::string();
    // A lend has reloaded the lists itself, and a refused one changed nothing.
    if (checkingIn) reloadCirculation();
}

void AppModel::lend(const Book& book, const Student& student, bool overrideLimit, bool overrideReservation,
                    bool overrideFines, bool overrideLevel) {
    if (!store) return;
    Loan loan;
    try {
        loan = store->checkOut(book.id, student.id, {overrideLimit, overrideReservation, overrideFines, overrideLevel},
                               now());
    } catch (const LibraryError& refusal) {
        using enum LibraryError::Case;
        switch (refusal.kind()) {
            case bookOnLoan:
                pendingReserve = PendingReserve{book, student, refusal.text("to")};
                return;
            case loanLimitReached:
                pendingOverride = PendingOverride{book, student, PendingOverride::LoanLimit{refusal.limit()}};
                return;
            case bookReserved:
                pendingOverride = PendingOverride{book, student, PendingOverride::ReservedFor{refusal.text("for")}};
                return;
            case finesOutstanding:
                pendingOverride = PendingOverride{book, student, PendingOverride::Fines{refusal.text("owed")}};
                return;
            case aboveReadingLevel:
                pendingOverride = PendingOverride{book, student, PendingOverride::ReadingLevel{refusal.text("why")}};
                return;
            default:
                throw;
        }
    }
    store->logActivity("Lent a book", book.title + " · to " + student.fullName(), currentStaff.peek(), now());
    showDeskMessage(tr("%@ out to %@, due %@.", {book.title, student.fullName(), AppFormat::dateText(loan.dueAt)}),
                    false, SoundEffect::checkedOut);
    deskBookCode = std::string();
    deskBook = std::nullopt;
    reloadCirculationLists(false);
    if (settings.peek().receiptsAuto) printReceipt(student.id, {loan.id}, true);
}

void AppModel::lendAnyway(std::optional<PendingOverride> pending) {
    if (!pending) pending = pendingOverride.peek();
    if (!pending) return;
    pendingOverride = std::nullopt;
    if (isOffline.peek()) {
        offlineLend(pending->student.admissionNumber, pending->book.barcode, true);
        return;
    }
    try {
        lend(pending->book, pending->student, true, true, true, true);
    } catch (const std::exception& error) {
        showDeskFailure(error);
    }
}

void AppModel::reserve(std::optional<PendingReserve> offer) {
    if (!store) return;
    if (!offer) offer = pendingReserve.peek();
    if (!offer) return;
    pendingReserve = std::nullopt;
    try {
        store->reserve(offer->book.id, offer->student.id, now());
    } catch (const std::exception& error) {
        showDeskFailure(error);
        return;
    }
    showDeskMessage(tr("%@ reserved for %@. It's out to %@ for now.",
                       {offer->book.title, offer->student.fullName(), offer->heldBy}),
                    false, SoundEffect::reserved);
    deskBookCode = std::string();
    reloadCirculation();
}

void AppModel::addMissingBook(std::optional<std::string> code) {
    if (!code) code = pendingAddBook.peek();
    if (!code) return;
    pendingAddBook = std::nullopt;
    clearSuggestions();
    if (section.peek() == Section::books) {
        go(Section::books);
        loadSection(Section::books);
    } else {
        open(Section::books);
    }
    resetBookDraft();
    if (ISBN::isValid(*code)) {
        bookDraft.modify([&](Book& draft) { draft.isbn = ISBN::normalised(*code); });
        lookUpBook();
    } else {
        bookDraft.modify([&](Book& draft) { draft.barcode = *code; });
    }
}

void AppModel::returnLoan(const Book& book, bool askForRating) {
    // Whatever becomes of this return, the last one's question is over.
    ratePrompt = std::nullopt;
    if (!store) return;
    const Date at = now();
    const LoanDetail loan = store->checkIn(book.id, true, at);
    // The book is back from here on: what follows only adds to the message.
    store->logActivity("Returned a book", book.title + " · from " + loan.studentName, currentStaff.peek(), at);
    const bool late = loan.loan.returnedAt && loan.loan.dueAt < *loan.loan.returnedAt;
    std::string message = late ? tr("%@ returned from %@ (it was overdue).", {book.title, loan.studentName})
                               : tr("%@ returned from %@.", {book.title, loan.studentName});
    const std::string& symbol = settings.peek().currencySymbol;
    if (auto fine = readOrEmpty([&] { return store->fineForLoan(loan.id()); }))
        message += tr(" Late fine of %@ added to %@'s account.",
                      {Money::format(fine->fine.amount, symbol), fine->studentName});
    if (auto held = readOrEmpty([&] { return store->readyReservation(book.id); }))
        message += tr(" Reserved: keep it aside for %@.", {held->studentName});
    showDeskMessage(message, false, SoundEffect::checkedIn);
    if (askForRating && settings.peek().bookRatings) {
        if (auto reader = readOrEmpty([&] { return store->student(loan.loan.studentID); })) {
            std::string name = reader->firstName.empty() ? reader->fullName() : reader->firstName;
            ratePrompt = RatePrompt{book.id, reader->id, name, book.title};
        }
    }
}

void AppModel::returnFromList(const LoanDetail& loan) {
    if (store) {
        try {
            store->checkIn(loan.loan.bookID, true, now());
        } catch (const std::exception& error) {
            showError(error);
            return;
        }
        store->logActivity("Returned a book", loan.bookTitle + " · from " + loan.studentName, currentStaff.peek(),
                           now());
        std::string message = tr("%@ returned.", {loan.bookTitle});
        if (auto fine = readOrEmpty([&] { return store->fineForLoan(loan.id()); }))
            message += tr(" Late fine of %@ added to %@'s account.",
                          {Money::format(fine->fine.amount, settings.peek().currencySymbol), fine->studentName});
        if (auto held = readOrEmpty([&] { return store->readyReservation(loan.loan.bookID); }))
            message += tr(" Keep it aside for %@.", {held->studentName});
        loansMessage = message;
    }
    reloadCirculation();
    if (!store) return;
    // The record screens show the loan too: open them again as they are now.
    try {
        if (auto id = selectedStudentID.peek())
            if (auto student = store->student(*id)) selectStudent(*student);
        if (auto id = selectedBookID.peek())
            if (auto book = store->book(*id)) selectBook(*book);
    } catch (const std::exception& error) {
        showError(error);
    }
}

void AppModel::renew(const LoanDetail& loan) {
    if (store) {
        try {
            store->renew(loan.id(), now());
        } catch (const std::exception& error) {
            showError(error);
            return;
        }
        store->logActivity("Renewed a loan", loan.bookTitle + " · " + loan.studentName, currentStaff.peek(), now());
    }
    reloadCirculation();
}

void AppModel::printReceipt(int64_t studentID, const std::set<int64_t>& newLoanIDs, bool automatic) {
    if (!store) return;
    std::string studentName;
    try {
        Receipt receipt = store->receipt(studentID, {newLoanIDs.begin(), newLoanIDs.end()}, now());
        studentName = receipt.studentName;
        ReceiptPrinter::open(ReceiptRenderer::html(receipt, settings.peek().receiptSize, logoData.peek(), true));
    } catch (const std::exception& error) {
        showDeskFailure(error);
        return;
    }
    if (automatic) return;
    deskMessage = tr("Receipt for %@ sent to the printer.", {studentName});
    deskMessageIsError = false;
}

void AppModel::printTestReceipt() {
    try {
        Receipt sample = Receipt::sample(settings.peek(), now());
        ReceiptPrinter::open(ReceiptRenderer::html(sample, settings.peek().receiptSize, logoData.peek(), true));
        receiptTestMessage = tr("Test receipt sent.");
    } catch (const std::exception& error) {
        receiptTestMessage = describe(error);
    }
}

}  // namespace vevuvez::desktop
