// Lending and returning at the desk and from the loan lists, the questions a refusal turns into,
// and the loan receipts.

#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "Vevuvez/Printing/ReceiptPrinter.hpp"
#include "VevuvezKit/Catalogue/ISBN.hpp"
#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Circulation/OfflineAction.hpp"
#include "VevuvezKit/Circulation/OfflineDesk.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Printing/Receipt.hpp"
#include "VevuvezKit/Printing/ReceiptRenderer.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

// Takes one of three routes: into the offline copy, onto the desk's worker, or straight through
// the store. Only the last finishes the scan before returning. A code that is blank after trimming
// does nothing.
void AppModel::deskEnterBook() {
    if (!store) return;
    const std::string code = text::trimmed(deskBookCode.peek());
    if (code.empty()) return;
    clearSuggestions();
    // Behind scans still waiting their turn, even when the desk has turned to its copy meanwhile.
    if (isOffline.peek() && !(deskWorksInBackground() && deskIsWorking())) {
        // With background work still running, this branch is passed over even when offline. The
        // scan then joins the queue, and bookScanJob sends it to the copy when its turn comes, so
        // the order of entry holds.
        offlineScanBook(code);
        return;
    }
    // Read at entry and handed to the job, so a scan keeps the direction it was made in even if
    // the desk changes mode while it waits.
    const bool checkingIn = deskMode.peek() == DeskMode::checkIn;
    if (deskWorksInBackground()) {
        // The field is free for the next scan at once; this one waits its turn.
        deskBookCode = std::string();
        runAtDesk(bookScanJob(code, checkingIn), true);
        return;
    }
    try {
        std::optional<Book> book = store->bookScanned(
            code, checkingIn ? LibraryStore::ScanPreference::onLoan : LibraryStore::ScanPreference::available);
        if (!book) {
            showDeskMessage([code] { return tr("No book matches “%@”.", {code}); }, true);
            // Only a lend offers to add the book; an unknown code on return just gets the message.
            if (!checkingIn && settings.peek().askToAddMissingBooks) pendingAddBook = code;
            showFailedScan(deskBookCode, deskBookSelect, code);
            return;
        }
        deskBook = *book;
        if (checkingIn) {
            ratePrompt = std::nullopt;
            ReturnRead read =
                returnOn(*store, *book, now(), currentStaff.peek(), settings.peek().bookRatings, returnScope());
            // A refused check-in comes back inside the read, and finishReturn throws it again. The
            // two steps below are therefore skipped, and the catch decides between going offline
            // and showing the failure.
            finishReturn(*book, true, read);
            followUndoJournal();
            applyLists(std::move(read.lists));
        } else {
            if (!deskStudent.peek()) {
                // deskBook was set above, so the book that was found stays at the desk while the
                // student is still to be chosen.
                showDeskMessage([] { return tr("Choose a student first."); }, true);
                showFailedScan(deskBookCode, deskBookSelect, code);
                return;
            }
            // The Student is copied, so what lend works with doesn't hang on deskStudent, which
            // may change while the lend is being finished.
            lend(*book, Student(*deskStudent.peek()));
        }
    } catch (const std::exception& error) {
        // When the desk goes offline, the same code is taken again by the copy. Any other failure
        // is shown.
        if (goOfflineIfUnreachable(error))
            offlineScanBook(code);
        else
            showDeskFailure(error);
        // Leaves before the field is cleared below. A refusal that became a question doesn't come
        // this way: finishLend returns normally for it and the field is emptied.
        return;
    }
    // A lend or return has read what it changed itself, and a refused one changed nothing.
    deskBookCode = std::string();
}

// Like deskEnterBook, but when the desk works in the background a lending scan may also be a
// student's card, and the scan is queued without looking at isOffline here, since the job checks
// that when it starts. Without background work it is an ordinary book scan.
void AppModel::scanOnServerProblemPage() {
    if (!store) return;
    const std::string code = text::trimmed(deskBookCode.peek());
    if (code.empty()) return;
    clearSuggestions();
    if (!deskWorksInBackground()) {
        deskEnterBook();
        return;
    }
    // Emptied before the job is queued, so the next code can be entered while this one waits.
    deskBookCode = std::string();
    const bool checkingIn = deskMode.peek() == DeskMode::checkIn;
    // Marked, so that a scan before it that matches nothing can stop it.
    deskJobs.push_back({bookScanJob(code, checkingIn, std::nullopt, 0, !checkingIn), true, checkingIn ? "" : code});
    // The job went straight into deskJobs so that it could carry its mark, so the work has to be
    // started here.
    startDeskWork();
}

// Puts a failed code back without overwriting newer input. If "B12" fails and the field is empty,
// it shows "B12" again and the selection counter goes from, say, 4 to 5. If "B7" has been typed
// meanwhile, both field and counter stay as they are.
void AppModel::showFailedScan(Observed<std::string>& field, Observed<uint64_t>& selection, const std::string& code) {
    // Keys typed since belong to the next scan: they stay as they are.
    if (field.peek().empty()) field = code;
    // The comparison trims the field but not the code, so callers pass a code that is already
    // trimmed. Counting up changes the observed value each time, even when the same code fails
    // twice running.
    if (text::trimmed(field.peek()) == code) selection = selection.peek() + 1;
}

// Called when a scan that could be a card or a book is neither. The marked scans behind it may
// have been meant for the student it should have found, so they are taken out of the queue and
// named in the message. Jobs without a mark stay queued.
void AppModel::stopCardOrBookScansBehind(const std::string& code) {
    std::vector<std::string> stopped;
    // The predicate also collects the codes it drops, as they can't be read from the queue
    // afterwards.
    std::erase_if(deskJobs, [&](const DeskJob& job) {
        if (job.cardOrBook.empty()) return false;
        stopped.push_back(job.cardOrBook);
        return true;
    });
    // Comes after the removal and before the early return, so it sees the shortened queue whether
    // or not anything was dropped.
    countWaitingScans();
    if (stopped.empty()) {
        showDeskMessage([code] { return tr("No student or book matches “%@”.", {code}); }, true);
        return;
    }
    std::string list;
    // The separator goes in front of every code but the first: "B2" and "B3" become "B2, B3".
    for (const std::string& each : stopped) list += (list.empty() ? "" : ", ") + each;
    showDeskMessage(
        [code, list] {
            return tr("No student or book matches “%@”.", {code}) + " " +
                   tr("The scans after it were not sent, so that no book goes to the wrong student: %@.", {list});
        },
        true);
}

// Builds a scan in three steps: a start that reads the desk's state when the turn comes, work that
// talks to the store, and an apply that changes the model. A start that returns nullopt has dealt
// with the scan itself. sentAt is set on a retry and holds the time of the first try; orCard lets
// the code be a student's card too; a forLookup of 0 ties the scan to no student lookup.
AppModel::DeskStart AppModel::bookScanJob(std::string code, bool checkingIn, std::optional<Date> sentAt,
                                          uint64_t forLookup, bool orCard) {
    return [this, code, checkingIn, sentAt, forLookup, orCard]() -> std::optional<DeskWork> {
        // Entered behind a pupil's scan that found nobody: never lent to the pupil before.
        if (forLookup && !checkingIn && deskStudentFoundBy != forLookup) {
            // Example: a scan made behind lookup 7 stops here if the student at the desk was found
            // by lookup 6. A scan with forLookup 0, or a return, skips this test.
            showDeskMessage([] { return tr("Choose a student first."); }, true);
            showFailedScan(deskBookCode, deskBookSelect, code);
            return std::nullopt;
        }
        // An earlier scan found the server gone and the desk turned to its copy.
        if (isOffline.peek()) {
            // The copy is asked in the same order as the store further down: a book first, then a
            // student.
            if (orCard && !offlineDesk->findBook(code)) {
                // The hit must have this very code as its id, ignoring case. Any looser match
                // findStudents might give isn't taken for a scanned card.
                if (std::optional<OfflineDesk::StudentEntry> pupil = offlineDesk->findStudents(code);
                    pupil && text::caseFolded(pupil->id) == text::caseFolded(code)) {
                    offlineSelectStudent(code, false);
                    return std::nullopt;
                }
                // Drops the marked scans before the code goes back into the field, as the online
                // branch does.
                stopCardOrBookScansBehind(code);
                showFailedScan(deskBookCode, deskBookSelect, code);
                return std::nullopt;
            }
            // Hands on the time of the first try, if there was one, so the copy doesn't have to
            // take the scan for a new one.
            offlineScanBook(code, sentAt);
            return std::nullopt;
        }
        if (checkingIn) ratePrompt = std::nullopt;
        // Read when the job starts and not when it was queued, so a student found by an earlier
        // job in the queue is the one who gets the book.
        const std::optional<Student> borrower = deskStudent.peek();
        const bool readsReader = settings.peek().bookRatings;
        // A retry keeps its first time. The search for an earlier lend below depends on that,
        // because it compares this moment with the time stored on the loan.
        const Date at = sentAt.value_or(now());
        const std::optional<StaffMember> staff = currentStaff.peek();
        const CirculationScope scope = checkingIn ? returnScope() : lendScope();
        const bool receipts = settings.peek().receiptsAuto;
        // The settings, staff member, borrower and scope are captured as values, so the work uses
        // what held when the job started even if the desk changes while the store is busy.
        return DeskWork([this, code, checkingIn, borrower, readsReader, at, sentAt, staff, scope, receipts,
                         orCard](LibraryStore& on) -> DeskApply {
            std::optional<Book> book;
            // Filled only on a retried lend, when the borrower has an open loan of this book with
            // the same loan time. If a try stamped 10:15 was stored but its answer was lost, the
            // retry also carries 10:15, finds that loan and doesn't check the book out again. A
            // loan made at another time doesn't count.
            std::optional<Loan> already;
            std::optional<Student> card;
            DeskCard cardRead;
            try {
                book = on.bookScanned(
                    code, checkingIn ? LibraryStore::ScanPreference::onLoan : LibraryStore::ScanPreference::available);
                // A pupil's card, as the Student field and fast scan take one.
                if (!book && orCard) {
                    // Asked only after no book matched, so a code that fits both counts as the
                    // book.
                    card = on.studentScanned(code);
                    if (card) cardRead = readDeskCard(on, card->id);
                }
                // The try whose answer never came may have lent it: the library says.
                if (book && borrower && sentAt && !checkingIn)
                    for (const LoanDetail& open : on.currentLoans(borrower->id))
                        if (open.loan.bookID == book->id && open.loan.loanedAt.databaseValue() == at.databaseValue())
                            already = open.loan;
            } catch (...) {
                // The exception is carried over to the apply step, because what follows changes
                // the queue and the desk's fields. The time goes along so that a retry can
                // recognise an earlier lend.
                return [this, code, checkingIn, at, orCard, failure = std::current_exception()] {
                    deskScanFailed(code, checkingIn, at, failure, orCard);
                };
            }
            // Captures this alone and takes the code as an argument, so the apply steps below can
            // each keep their own copy of it.
            auto backInField = [this](const std::string& scanned) {
                showFailedScan(deskBookCode, deskBookSelect, scanned);
            };
            if (card)
                return [this, student = *card, cardRead] {
                    // The card's owner becomes the desk's student, and focus goes to the book
                    // field for the scans that follow.
                    showDeskCard(student, cardRead);
                    deskBookFocused = true;
                };
            if (!book && orCard)
                return [this, code, backInField] {
                    // The scans behind this one must be out of the queue before the next job is
                    // started, or they could be lent to the student already at the desk.
                    stopCardOrBookScansBehind(code);
                    backInField(code);
                };
            if (!book)
                return [this, code, checkingIn, backInField] {
                    showDeskMessage([code] { return tr("No book matches “%@”.", {code}); }, true);
                    if (!checkingIn && settings.peek().askToAddMissingBooks) pendingAddBook = code;
                    backInField(code);
                };
            if (checkingIn) {
                ReturnRead read = returnOn(on, *book, at, staff, readsReader, scope);
                // Keeps its own copy of the book and of what was read, since the work's local
                // variables are gone when this runs.
                return [this, code, at, book = *book, read, backInField] {
                    deskBook = book;
                    try {
                        finishReturn(book, true, read);
                    } catch (...) {
                        // Passes the return's own time, so a second try, or the copy, records the
                        // moment the book was handed in and not the moment the connection came
                        // back.
                        deskScanFailed(code, true, at, std::current_exception());
                        return;
                    }
                    followUndoJournal();
                    applyLists(read.lists);
                };
            }
            if (!borrower)
                return [this, code, book = *book, backInField] {
                    // Shows the book although it can't be lent yet, as the direct route does.
                    deskBook = book;
                    showDeskMessage([] { return tr("Choose a student first."); }, true);
                    backInField(code);
                };
            // Both branches give the same kind of read. With an earlier loan found, checkOut is
            // skipped but the activity line, lists and receipt are still done.
            LendRead read = already ? lentAlready(on, *book, *borrower, *already, at, staff, scope, receipts)
                                    : lendOn(on, *book, *borrower, {}, at, staff, scope, receipts);
            return [this, code, at, book = *book, student = *borrower, read, orCard] {
                deskBook = book;
                try {
                    finishLend(book, student, read, false);
                } catch (...) {
                    // Reached for failures finishLend doesn't turn into a question, such as a lost
                    // connection. orCard goes along so that a requeued scan keeps its mark.
                    deskScanFailed(code, false, at, std::current_exception(), orCard);
                }
            };
        });
    };
}

// Reports the error and tells the caller whether to put its job back. True means the job should be
// tried again; false means it is over and the message is all that remains. The sign-in case is
// tested first because it has a screen of its own.
bool AppModel::deskJobWaits(const std::exception& error) {
    if (isSignedOutOfServer(error)) {
        // The sign-in screen; the desk's work goes on after the next sign-in.
        showError(error);
        return true;
    }
    showDeskFailure(error);
    // Once the desk works from its copy, an unreachable server is no reason to hold the job, so
    // the answer is false.
    return isUnreachableServer(error) && !isOffline.peek();
}

// The exception is thrown again here to learn its type. There are three ends, tried in order: the
// desk goes offline and the copy takes the scan, the job waits at the front of the queue, or the
// code returns to the field.
void AppModel::deskScanFailed(const std::string& code, bool checkingIn, Date sentAt, std::exception_ptr failure,
                              bool orCard) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        // Whether the server had it is asked of the library once it answers again (or, from the
        // copy's queue, when that is sent): never guessed here.
        if (goOfflineIfUnreachable(error)) {
            offlineScanBook(code, sentAt);
            return;
        }
        if (deskJobWaits(error)) {
            // Goes to the front so it runs before the scans made after it. The mark is renewed for
            // a card-or-book scan, so an unmatched scan before it can still stop it. forLookup is
            // 0 because that test was passed before the scan was sent.
            deskJobs.push_front({bookScanJob(code, checkingIn, sentAt, 0, orCard), true, orCard ? code : ""});
            return;
        }
        // deskJobWaits has already shown the message, so only the code is left to put back.
        showFailedScan(deskBookCode, deskBookSelect, code);
    }
}

// Tries the checkout and returns a refusal or failure inside the read instead of throwing it, so
// finishLend can turn it into a question. It reads no model state itself, which is why time, staff
// and scope come in as arguments.
AppModel::LendRead AppModel::lendOn(LibraryStore& on, const Book& book, const Student& student, LendChoice choice,
                                    Date at, const std::optional<StaffMember>& staff, CirculationScope scope,
                                    bool readsReceipt) {
    Loan loan;
    try {
        loan = on.checkOut(
            book.id, student.id,
            {choice.overrideLimit, choice.overrideReservation, choice.overrideFines, choice.overrideLevel}, at);
    } catch (...) {
        // This read holds no loan, so its failure has to be checked before the loan is used;
        // finishLend does that first.
        LendRead read;
        read.failure = std::current_exception();
        return read;
    }
    return lentAlready(on, book, student, std::move(loan), at, staff, std::move(scope), readsReceipt);
}

// Does what follows a checkout that has already happened, whether lendOn just made it or a retry
// found it. Nothing here takes the loan back, so trouble with the note or the receipt is kept
// apart from read.failure.
AppModel::LendRead AppModel::lentAlready(LibraryStore& on, const Book& book, const Student& student, Loan loan, Date at,
                                         const std::optional<StaffMember>& staff, CirculationScope scope,
                                         bool readsReceipt) {
    LendRead read;
    read.loan = std::move(loan);
    try {
        on.logActivity("Lent a book", book.title + " · to " + student.fullName(), staff, at);
    } catch (const std::exception&) {
        // The lend stands; only its note is missing.
    }
    // A lend takes up the borrower's reservation of the title and passes on a hold of the copy.
    scope.loansOf = student.id;
    // The pairs hold book id and student id. With (5, 9) and (7, 2) reserved, lending book 5 to
    // anyone or any book to student 2 reads the reservations again; lending book 8 to student 3
    // leaves them out.
    scope.reservationsToo = std::ranges::any_of(scope.reserved, [&](const std::pair<int64_t, int64_t>& r) {
        return r.first == book.id || r.second == student.id;
    });
    // Read after the checkout, so the new loan is in the lists, and after the scope has been
    // narrowed to this borrower.
    read.lists = readCirculationLists(&on, scope);
    if (readsReceipt) {
        try {
            // Asks for this one loan, not for everything the student has out.
            read.receipt = on.receipt(student.id, {read.loan->id}, at);
        } catch (...) {
            // Kept in its own field: in read.failure it would make a lend that stands look
            // refused.
            read.receiptFailure = std::current_exception();
        }
    }
    return read;
}

// The direct route: checkout and finish in one call, on the store itself. Failures that don't
// become a question are thrown to the caller, so callers need a catch, as deskEnterBook and
// lendAnyway have.
void AppModel::lend(const Book& book, const Student& student, bool overrideLimit, bool overrideReservation,
                    bool overrideFines, bool overrideLevel) {
    if (!store) return;
    finishLend(book, student,
               lendOn(*store, book, student, {overrideLimit, overrideReservation, overrideFines, overrideLevel}, now(),
                      currentStaff.peek(), lendScope(), settings.peek().receiptsAuto),
               true);
}

// Expects a read with either a failure or a loan. Five kinds of refusal become a pending question
// and end here normally; other failures leave as exceptions. On success it tells the desk,
// refreshes the lists and sends the receipt.
void AppModel::finishLend(const Book& book, const Student& student, LendRead read, bool clearsField) {
    if (read.failure) {
        try {
            std::rethrow_exception(read.failure);
        } catch (const LibraryError& refusal) {
            using enum LibraryError::Case;
            switch (refusal.kind()) {
                case bookOnLoan:
                    // A copy that is out can't be forced, so this refusal offers a reservation
                    // instead of an override. The text kept here is later shown as the person who
                    // has the book.
                    pendingReserve = PendingReserve{book, student, refusal.text("to")};
                    return;
                case loanLimitReached:
                    // Each question stores the book and the student, so the answer still applies
                    // to them if the desk has moved on by then.
                    pendingOverride = PendingOverride{book, student, PendingOverride::LoanLimit{refusal.limit()}};
                    return;
                case bookReserved:
                    pendingOverride = PendingOverride{book, student, PendingOverride::ReservedFor{refusal.text("for")}};
                    return;
                case finesOutstanding:
                    pendingOverride = PendingOverride{book, student, PendingOverride::Fines{refusal.text("owed")}};
                    return;
                case aboveReadingLevel:
                    pendingOverride =
                        PendingOverride{book, student, PendingOverride::ReadingLevel{refusal.text("why")}};
                    return;
                default:
                    // Other refusals go on to the caller with their type intact. A failure that
                    // isn't a LibraryError isn't caught here at all and takes the same way out.
                    throw;
            }
        }
    }
    // Placed after the refusals, so a lend that was turned down isn't noted in the copy.
    noteInCopy(OfflineDesk::Op::Kind::lend, student.admissionNumber, book.barcode);
    // The message is a callable with its own copies of title, name and due date, so it doesn't
    // depend on the book and student references once this method has returned.
    showDeskMessage(
        [title = book.title, name = student.fullName(), due = read.loan->dueAt] {
            return tr("%@ out to %@, due %@.", {title, name, AppFormat::dateText(due)});
        },
        false, SoundEffect::checkedOut);
    // Over a server the field gave its scan up at Return and may hold the next one by now.
    if (clearsField) deskBookCode = std::string();
    // The book leaves the desk only after a successful lend. The early returns above leave it
    // showing next to the question.
    deskBook = std::nullopt;
    followUndoJournal();
    applyLists(std::move(read.lists));
    // Comes after the lend's own message and lists: the book is out whether or not there is a
    // receipt.
    if (read.receiptFailure) {
        try {
            std::rethrow_exception(read.receiptFailure);
        } catch (const std::exception& error) {
            showDeskFailure(error);
        }
    } else if (read.receipt) {
        sendReceipt(*read.receipt);
    }
}

// Goes ahead with the lend a question was asked about, using the question passed in or else the
// one still pending. With neither there is nothing to do.
void AppModel::lendAnyway(std::optional<PendingOverride> pending) {
    if (!pending) pending = pendingOverride.peek();
    if (!pending) return;
    // pending is a copy by now, so the question can be cleared first. Whatever the new attempt
    // asks is then not wiped afterwards.
    pendingOverride = std::nullopt;
    if (isOffline.peek()) {
        // The copy works with admission numbers and barcodes, not with the library's ids.
        offlineLend(pending->student.admissionNumber, pending->book.barcode, true);
        return;
    }
    if (deskWorksInBackground()) {
        runAtDesk(lendAnywayJob(*pending), true);
        return;
    }
    try {
        // All four rules are overridden, not just the one asked about. A yes to the loan limit
        // also passes a reservation, outstanding fines and the reading level, so the desk doesn't
        // ask again for each.
        lend(pending->book, pending->student, true, true, true, true);
    } catch (const std::exception& error) {
        showDeskFailure(error);
    }
}

AppModel::DeskStart AppModel::lendAnywayJob(PendingOverride pending) {
    return [this, pending]() -> std::optional<DeskWork> {
        // Tested again when the job starts, because a job ahead of it may have turned the desk to
        // its copy since lendAnyway looked.
        if (isOffline.peek()) {
            offlineLend(pending.student.admissionNumber, pending.book.barcode, true);
            return std::nullopt;
        }
        const Date at = now();
        const std::optional<StaffMember> staff = currentStaff.peek();
        const CirculationScope scope = lendScope();
        const bool receipts = settings.peek().receiptsAuto;
        return DeskWork([this, pending, at, staff, scope, receipts](LibraryStore& on) -> DeskApply {
            // The offline copy asked (it knows codes, not the library's ids): the server finds both.
            Book book = pending.book;
            // Working copies, which may be filled in from the library. pending itself stays as it
            // was, since a retry is built from it.
            Student student = pending.student;
            LendRead read;
            try {
                // An id of 0 marks a record that came from the copy. A book with any other id is
                // used as it is.
                if (book.id == 0) {
                    std::optional<Book> found = on.bookScanned(book.barcode, LibraryStore::ScanPreference::available);
                    if (!found) throw LibraryError::bookNotFound();
                    book = *found;
                }
                if (student.id == 0) {
                    std::optional<Student> found = on.studentScanned(student.admissionNumber);
                    if (!found) throw LibraryError::studentNotFound();
                    student = *found;
                }
            } catch (...) {
                // A failed lookup takes the same path as a failed lend: finishLend throws it on
                // and the catch below shows it or queues the job again.
                read.failure = std::current_exception();
            }
            if (!read.failure) read = lendOn(on, book, student, {true, true, true, true}, at, staff, scope, receipts);
            return [this, pending, book, student, read] {
                try {
                    finishLend(book, student, read, false);
                } catch (const std::exception& error) {
                    // The front of the queue keeps this lend ahead of scans entered after it. When
                    // the answer is false, the error has been shown and the job ends.
                    if (deskJobWaits(error)) deskJobs.push_front({lendAnywayJob(pending), true});
                }
            };
        });
    };
}

// Answers a queued lend that was refused by sending it again with force; other kinds of action are
// ignored. When the desk is neither offline nor working in the background, nothing is done.
void AppModel::lendRefusedAnyway(const OfflineDesk::Op& op) {
    if (!store || op.kind != OfflineDesk::Op::Kind::lend) return;
    if (isOffline.peek()) {
        // Queued again, forced, in place of the refused one.
        offlineLend(op.student, op.book, true, op.at);
        // Dismissed only after its replacement is queued, and with the original time handed on, so
        // the lend isn't missing from both places in between.
        dismissOfflineOp(op);
        return;
    }
    if (deskWorksInBackground()) runAtDesk(refusedLendJob(op), true);
}

AppModel::DeskStart AppModel::refusedLendJob(OfflineDesk::Op op) {
    return [this, op]() -> std::optional<DeskWork> {
        // Two times are in play: this one goes with the replay itself, while the action keeps
        // op.at, the moment the book was handed over.
        const Date at = now();
        const std::optional<StaffMember> staff = currentStaff.peek();
        const CirculationScope scope = lendScope();
        return DeskWork([this, op, at, staff, scope](LibraryStore& on) -> DeskApply {
            // Sent again as the queued action it answers, under its own id and forced: the server
            // keeps what that id did, so a resend after a lost answer lends nothing twice.
            const OfflineAction action{.kind = OfflineAction::Kind::lend,
                                       .student = op.student,
                                       .book = op.book,
                                       .at = op.at,
                                       .force = true,
                                       .id = op.id};
            OfflineActionAnswer answer;
            std::optional<LoanDetail> loan;
            try {
                std::vector<OfflineActionAnswer> answers = on.replayOffline({action}, staff, at);
                // An empty list says nothing about the lend, so it counts as a lost reply and not
                // as success, and is handled with the other failures below.
                if (answers.empty()) throw RemoteFailure::noReply();
                answer = std::move(answers.front());
                // The loan is looked up just for the due date in the message. If the book or its
                // loan isn't found, the message is left out but the action is still dismissed and
                // the lists are refreshed.
                if (!answer.refusal)
                    if (std::optional<Book> book = on.bookScanned(op.book, LibraryStore::ScanPreference::onLoan))
                        loan = on.activeLoan(book->id);
            } catch (...) {
                return [this, op, failure = std::current_exception()] {
                    try {
                        std::rethrow_exception(failure);
                    } catch (const std::exception& error) {
                        // The new job is built from the same op and so carries the same id, which
                        // the protection against lending twice rests on.
                        if (deskJobWaits(error)) deskJobs.push_front({refusedLendJob(op), true});
                    }
                };
            }
            // Leaves before the dismissal, so an action refused again stays where it was.
            if (answer.refusal) return [this, refusal = *answer.refusal] { showDeskMessage(refusal, true); };
            ListsRead lists = readCirculationLists(&on, scope);
            return [this, op, answer, loan, lists] {
                noteInCopy(OfflineDesk::Op::Kind::lend, op.student, op.book);
                dismissOfflineOp(op);
                if (loan)
                    showDeskMessage(
                        [title = answer.title, name = answer.studentName, due = loan->loan.dueAt] {
                            return tr("%@ out to %@, due %@.", {title, name, AppFormat::dateText(due)});
                        },
                        false, SoundEffect::checkedOut);
                applyLists(lists);
            };
        });
    };
}

// Takes up the offer made when a book was on loan. The offer is cleared before the store is asked,
// so it isn't left open whichever way the reservation goes.
void AppModel::reserve(std::optional<PendingReserve> offer) {
    if (!store) return;
    if (!offer) offer = pendingReserve.peek();
    if (!offer) return;
    pendingReserve = std::nullopt;
    if (deskWorksInBackground()) {
        runAtDesk(reserveJob(*offer));
        return;
    }
    finishReserve(*offer, reserveOn(*store, *offer, now(), circulationScope(true)), true);
}

// Time and scope are taken when the job's turn comes, so a job put back in the queue reads them
// afresh.
AppModel::DeskStart AppModel::reserveJob(PendingReserve offer) {
    return [this, offer]() -> std::optional<DeskWork> {
        const Date at = now();
        const CirculationScope scope = circulationScope(true);
        // reserveOn sits in the capture list of the returned lambda, so it runs here, during the
        // work, while finishReserve waits for the apply step.
        return DeskWork([this, offer, at, scope](LibraryStore& on) -> DeskApply {
            // Over a server the field gave its scan up at Return and may hold the next one by now.
            return [this, offer, read = reserveOn(on, offer, at, scope)] { finishReserve(offer, read, false); };
        });
    };
}

AppModel::ReserveRead AppModel::reserveOn(LibraryStore& on, const PendingReserve& offer, Date at,
                                          const CirculationScope& scope) {
    ReserveRead read;
    try {
        on.reserve(offer.book.id, offer.student.id, at);
    } catch (...) {
        // Kept in the read instead of thrown, because the direct and background routes treat a
        // failure differently.
        read.failure = std::current_exception();
        return read;
    }
    read.lists = readCirculationLists(&on, scope);
    return read;
}

// A failure ends here: the direct route just shows it, while in the background deskJobWaits shows
// it and decides whether the offer is queued again. On success the message names the current
// holder too, since the book can't be handed over yet.
void AppModel::finishReserve(const PendingReserve& offer, ReserveRead read, bool clearsField) {
    if (read.failure) {
        try {
            std::rethrow_exception(read.failure);
        } catch (const std::exception& error) {
            // Asked again first once the server answers.
            if (!deskWorksInBackground())
                showDeskFailure(error);
            else if (deskJobWaits(error))
                deskJobs.push_front({reserveJob(offer)});
        }
        return;
    }
    showDeskMessage(
        [title = offer.book.title, name = offer.student.fullName(), heldBy = offer.heldBy] {
            return tr("%@ reserved for %@. It's out to %@ for now.", {title, name, heldBy});
        },
        false, SoundEffect::reserved);
    if (clearsField) deskBookCode = std::string();
    followUndoJournal();
    applyLists(std::move(read.lists));
}

// Opens the books section with a fresh draft holding the unmatched code, taken from the argument
// or else from the pending question.
void AppModel::addMissingBook(std::optional<std::string> code) {
    if (!code) code = pendingAddBook.peek();
    if (!code) return;
    pendingAddBook = std::nullopt;
    clearSuggestions();
    // When the books section is already showing, it is loaded again explicitly; from elsewhere,
    // open takes the desk there.
    if (section.peek() == Section::books) {
        go(Section::books);
        loadSection(Section::books);
    } else {
        open(Section::books);
    }
    // Has to come before the code is filled in, or the reset would wipe it.
    resetBookDraft();
    // A valid ISBN names the title, so its details can be looked up. Any other code is taken as
    // the barcode of this copy and the rest is left to be typed.
    if (ISBN::isValid(*code)) {
        bookDraft.modify([&](Book& draft) { draft.isbn = ISBN::normalised(*code); });
        lookUpBook();
    } else {
        bookDraft.modify([&](Book& draft) { draft.barcode = *code; });
    }
}

// Returns a book directly on the store. No scope is passed, so the lists aren't read here, and a
// failed check-in is thrown to the caller by finishReturn.
void AppModel::returnLoan(const Book& book, bool askForRating) {
    // Whatever becomes of this return, the last one's question is over.
    ratePrompt = std::nullopt;
    if (!store) return;
    finishReturn(
        book, askForRating,
        returnOn(*store, book, now(), currentStaff.peek(), askForRating && settings.peek().bookRatings, std::nullopt));
}

// Does the store's side of a return. A failed check-in comes back inside the read, for
// finishReturn to throw. The lists are read only when the caller passes a scope.
AppModel::ReturnRead AppModel::returnOn(LibraryStore& on, const Book& book, Date at,
                                        const std::optional<StaffMember>& staff, bool readsReader,
                                        std::optional<CirculationScope> scope) {
    ReturnRead read;
    try {
        read.loan = on.checkIn(book.id, true, at);
    } catch (...) {
        read.failure = std::current_exception();
        return read;
    }
    // The book is back from here on: what follows only adds to the message.
    on.logActivity("Returned a book", book.title + " · from " + read.loan->studentName, staff, at);
    read.fine = readOrEmpty([&] { return on.fineForLoan(read.loan->id()); });
    read.held = readOrEmpty([&] { return on.readyReservation(book.id); });
    // The reader is the borrower on the loan, not the student showing at the desk, who may be
    // someone else.
    if (readsReader) read.reader = readOrEmpty([&] { return on.student(read.loan->loan.studentID); });
    if (scope) {
        scope->loansOf = read.loan->loan.studentID;
        // Adds to the scope without taking away: a list the caller already asked for is still read
        // when this return brought no fine or hold.
        scope->finesToo = scope->finesToo || read.fine;
        scope->reservationsToo = scope->reservationsToo || read.held;
        read.lists = readCirculationLists(&on, *scope);
    }
    return read;
}

// Throws a failed check-in before anything is shown, so callers must be ready for it. After that
// it notes the return, builds the message and may ask for a rating.
void AppModel::finishReturn(const Book& book, bool askForRating, const ReturnRead& read) {
    if (read.failure) std::rethrow_exception(read.failure);
    const LoanDetail& loan = *read.loan;
    // The barcode on the loan is preferred; the scanned book's own is used when the loan carries
    // none.
    noteInCopy(OfflineDesk::Op::Kind::giveBack, std::string(),
               loan.bookBarcode.empty() ? book.barcode : loan.bookBarcode);
    // Strictly after the due time: due at 15:00 and returned at 15:00 is on time, a minute later
    // is late. A loan without a return time doesn't count as late.
    const bool late = loan.loan.returnedAt && loan.loan.dueAt < *loan.loan.returnedAt;
    // Fine, hold and currency symbol are copied in, so the text can be made without going back to
    // the read. Each sentence is added only if its part is there.
    auto message = [late, title = book.title, name = loan.studentName, symbol = settings.peek().currencySymbol,
                    fine = read.fine, held = read.held] {
        std::string text = late ? tr("%@ returned from %@ (it was overdue).", {title, name})
                                : tr("%@ returned from %@.", {title, name});
        if (fine)
            text += tr(" Late fine of %@ added to %@'s account.",
                       {Money::shown(fine->fine.amount, symbol), fine->studentName});
        if (held) text += tr(" Reserved: keep it aside for %@.", {held->studentName});
        return text;
    };
    showDeskMessage(message, false, SoundEffect::checkedIn);
    // The setting is checked again because it may have been switched off since the job started. If
    // the reader couldn't be read, nobody is asked.
    if (askForRating && settings.peek().bookRatings) {
        if (const auto& reader = read.reader) {
            std::string name = reader->firstName.empty() ? reader->fullName() : reader->firstName;
            ratePrompt = RatePrompt{book.id, reader->id, name, book.title};
        }
    }
}

// Returns a book from the loan list. Unlike a desk scan it puts its message in loansMessage and
// opens the student or book record again if one was showing.
void AppModel::returnFromList(const LoanDetail& loan) {
    if (!store) {
        reloadCirculation();
        return;
    }
    // Over a server on the desk's worker, in turn with its scans.
    runAtDesk([this, loan]() -> std::optional<DeskWork> {
        const std::optional<StaffMember> staff = currentStaff.peek();
        // The selection is noted when the job starts, so the work knows which records to read; it
        // is compared again before anything is opened.
        const std::optional<int64_t> studentID = selectedStudentID.peek(), bookID = selectedBookID.peek();
        const std::string symbol = settings.peek().currencySymbol;
        const Date at = now();
        return DeskWork([this, loan, staff, studentID, bookID, symbol, at](LibraryStore& on) -> DeskApply {
            ListsRead failed;
            try {
                on.checkIn(loan.loan.bookID, true, at);
                on.logActivity("Returned a book", loan.bookTitle + " · from " + loan.studentName, staff, at);
            } catch (...) {
                failed.failure = std::current_exception();
                return [this, failed] { applyLists(failed); };
            }
            auto fine = readOrEmpty([&] { return on.fineForLoan(loan.id()); });
            auto held = readOrEmpty([&] { return on.readyReservation(loan.loan.bookID); });
            // The record screens show the loan too: opened again as they are now.
            std::optional<Student> student;
            std::optional<Book> book;
            try {
                if (studentID) student = on.student(*studentID);
                if (bookID) book = on.book(*bookID);
            } catch (...) {
                // The return itself is done by now. The failure travels on to the apply step,
                // where the message and the reload still happen before it is passed to applyLists.
                failed.failure = std::current_exception();
            }
            return [this, loan, symbol, fine, held, student, book, failed] {
                noteInCopy(OfflineDesk::Op::Kind::giveBack, std::string(), loan.bookBarcode);
                std::string message = tr("%@ returned.", {loan.bookTitle});
                if (fine)
                    message += tr(" Late fine of %@ added to %@'s account.",
                                  {Money::shown(fine->fine.amount, symbol), fine->studentName});
                if (held) message += tr(" Keep it aside for %@.", {held->studentName});
                loansMessage = message;
                reloadCirculation();
                // Someone may have opened another record meanwhile. If student 12 was read and 15
                // is now selected, student 12 isn't brought back.
                if (student && selectedStudentID.peek() == student->id) selectStudent(*student);
                if (book && selectedBookID.peek() == book->id) selectBook(*book);
                applyLists(failed);
            };
        });
    });
}

// Queued like a return from the list, in turn with the desk's other work. A failure goes to
// applyLists with nothing else read; a success reloads the circulation lists.
void AppModel::renew(const LoanDetail& loan) {
    if (!store) {
        reloadCirculation();
        return;
    }
    runAtDesk([this, loan]() -> std::optional<DeskWork> {
        return DeskWork([this, loan, staff = currentStaff.peek(), at = now()](LibraryStore& on) -> DeskApply {
            ListsRead failed;
            try {
                on.renew(loan.id(), at);
                on.logActivity("Renewed a loan", loan.bookTitle + " · " + loan.studentName, staff, at);
            } catch (...) {
                failed.failure = std::current_exception();
                return [this, failed] { applyLists(failed); };
            }
            return [this] { reloadCirculation(); };
        });
    });
}

// Reads a receipt for the given loans in turn with the desk's work and prints it. automatic
// silences the message on success, but failures are shown either way.
void AppModel::printReceipt(int64_t studentID, const std::set<int64_t>& newLoanIDs, bool automatic) {
    if (!store) return;
    // The set has already sorted the ids and dropped repeats: 9, 4, 9 arrives as 4, 9.
    const std::vector<int64_t> loans(newLoanIDs.begin(), newLoanIDs.end());
    readAtDesk([this, studentID, loans, automatic, at = now()](LibraryStore& on) -> DeskApply {
        std::optional<Receipt> receipt;
        std::exception_ptr failure;
        try {
            receipt = on.receipt(studentID, loans, at);
        } catch (...) {
            failure = std::current_exception();
        }
        return [this, receipt, failure, automatic] {
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    showDeskFailure(error);
                }
                return;
            }
            // The receipt is present here because the failure branch has returned. When printing
            // fails, sendReceipt has already shown why, so no success message follows.
            if (!sendReceipt(*receipt) || automatic) return;
            showDeskMessage([name = receipt->studentName] { return tr("Receipt for %@ sent to the printer.", {name}); },
                            false);
        };
    });
}

// Shows its own errors and returns false instead of throwing, so a printing problem can't disturb
// the lend that finishLend has just completed.
bool AppModel::sendReceipt(const Receipt& receipt) {
    try {
        ReceiptPrinter::open(ReceiptRenderer::html(receipt, settings.peek().receiptSize, logoData.peek(), true));
    } catch (const std::exception& error) {
        showDeskFailure(error);
        return false;
    }
    return true;
}

// Prints a made-up receipt with the current settings, size and logo. The outcome, good or bad,
// goes to receiptTestMessage and not to the desk.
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
