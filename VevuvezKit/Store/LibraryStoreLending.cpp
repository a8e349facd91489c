/*
 * Lends, takes back and renews books, and keeps the queue of reservations in step. checkOut and
 * checkIn go through lend and giveBack, which wrap the actual change in a journal entry and a
 * transaction and then report it to the reading state. A reservation moves from waiting to ready
 * and on to fulfilled, cancelled or expired. Whatever frees a copy must write that first and call
 * nextReservation afterwards, which offers the copy to the next in line. With remote_ set, the
 * public calls are passed on instead.
 */
#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"
#include "VevuvezKit/Reading/ReadingFit.hpp"
#include "VevuvezKit/Store/Calls/Circulation.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// A title part of an undo entry; a record that is missing or can't be read names nothing.
template <class Lookup>
std::string nameOrEmpty(Lookup&& lookup) {
    // Anything thrown is swallowed, because a title is no reason to fail: the change itself looks
    // the records up again and reports what is missing.
    try {
        return lookup();
    } catch (...) {
        return "";
    }
}

}  // namespace

Loan LibraryStore::checkOut(int64_t bookID, int64_t studentID, LendingOverrides overrides, Date at) {
    if (remote_)
        return remoteCall(calls::checkOut, bookID, studentID, overrides.overrideLimit, overrides.overrideReservation,
                          overrides.overrideFines, overrides.overrideLevel, at);
    return internals().lend(bookID, studentID, overrides, at);
}

// The records passed in spare two reads, and performCheckOut judges by them: leftAt, the title key
// and the reading level come from here and not from the database. They must be up to date. A
// remote call sends the ids alone.
Loan LibraryStore::checkOut(const Book& book, const Student& student, LendingOverrides overrides, Date at) {
    if (remote_) return checkOut(book.id, student.id, overrides, at);
    return internals().lend(book.id, student.id, overrides, at, {&book, &student});
}

std::string LibraryStore::Internals::lendTitle(const std::string& bookTitle, const std::string& studentName) {
    return storedTexts::english("Lend “%@” to %@", {bookTitle, studentName});
}

std::string LibraryStore::Internals::returnTitle(const std::string& bookTitle) {
    return storedTexts::english("Return “%@”", {bookTitle});
}

// The batch's calendar, when one is set, gives way to no other; lend's due dates go by it, while
// renew asks for the current calendar directly.
Calendar LibraryStore::Internals::calendar() const {
    return store.working_->batchCalendar ? *store.working_->batchCalendar : Calendar::current();
}

// Runs performCheckOut as one undoable change, then tells the reading state what changed. A
// refusal is thrown from inside journaled, so readingChanged is not reached and no loan is
// announced.
Loan LibraryStore::Internals::lend(int64_t bookID, int64_t studentID, LendingOverrides overrides, Date at,
                                   Known known) {
    // With neither record known nor readable, both names come out empty and the title still forms.
    auto title = [&] {
        std::string bookTitle = known.book ? known.book->title : nameOrEmpty([&] {
            auto b = store.book(bookID);
            return b ? b->title : "";
        });
        std::string studentName = known.student ? known.student->fullName() : nameOrEmpty([&] {
            auto s = store.student(studentID);
            return s ? s->fullName() : "";
        });
        return lendTitle(bookTitle, studentName);
    };
    // Taken before anything is written, so that readingChanged can be told which state the change
    // started from.
    auto before = readingStamp();
    // Journaled, the change already runs inside the journal's own transaction, which a failure
    // takes back whole: a savepoint of its own would only be opened and released again.
    const bool enclosed = journaling();
    Loan loan = journaled(
        title, [&] { return undoScopes(bookID, studentID); },
        [&] {
            auto change = [&] { return performCheckOut(bookID, studentID, at, overrides, known); };
            return enclosed ? change() : transaction(change);
        });
    // The two loan arguments tell the directions apart: a return is passed first, as giveBack
    // does, and a new loan second, with nullptr before it.
    readingChanged(
        before,
        [&] {
            SuggestionChange change = shelfChanged(bookID);
            change.loans.push_back(
                {.studentID = studentID, .bookID = bookID, .loanedAt = loan.loanedAt.databaseValue()});
            return change;
        },
        nullptr, &loan);
    return loan;
}

int64_t LibraryStore::Internals::openLoanCount(int64_t studentID) {
    // Counted as currentLoans(studentID) lists them, through the open loans' index ("+" keeps the
    // pupil's own index out): that one leads to every loan the pupil ever had, read row by row.
    auto rows = db_.query(
        "SELECT COUNT(*) AS n FROM loans CROSS JOIN books ON books.id = loans.book_id CROSS JOIN students ON "
        "students.id = loans.student_id WHERE loans.returned_at IS NULL AND +loans.student_id = ?",
        {studentID});
    // COUNT gives one row even when nothing matches. The joins leave out a loan whose book or
    // student record is gone.
    return rows.empty() ? 0 : rows.front().int_("n");
}

// Makes the checks, then the loan, then settles the student's other reservations for the title.
// Reservations may already be changed when a later check throws, so it must run inside a
// transaction that takes them back. Known records are used as given; missing ones are read here,
// and the local optionals keep them alive to the end.
Loan LibraryStore::Internals::performCheckOut(int64_t bookID, int64_t studentID, Date at, LendingOverrides overrides,
                                              Known known) {
    std::optional<Book> readBook;
    if (!known.book && (readBook = store.book(bookID))) known.book = &*readBook;
    if (!known.book) throw LibraryError::bookNotFound();
    std::optional<Student> readStudent;
    if (!known.student && (readStudent = store.student(studentID))) known.student = &*readStudent;
    if (!known.student) throw LibraryError::studentNotFound();
    const Book& book = *known.book;
    const Student& student = *known.student;
    std::string name = student.fullName();
    if (student.leftAt) throw LibraryError::studentHasLeft(name);
    // Checked before the reservation, and no override lifts it: a copy can be out to one student
    // at a time.
    if (auto loan = store.activeLoan(bookID)) throw LibraryError::bookOnLoan(book.title, loan->studentName);

    if (auto held = store.readyReservation(bookID)) {
        // The student's own hold is used up by this loan. Marked fulfilled here, it no longer
        // turns up among the others below.
        if (held->reservation.studentID == studentID) {
            db_.query("UPDATE reservations SET state = 'fulfilled' WHERE id = ?", {held->id()});
        } else if (overrides.overrideReservation) {
            // Back into the queue under its own id, so it keeps its place.
            db_.query("UPDATE reservations SET state = 'waiting', ready_at = NULL WHERE id = ?", {held->id()});
        } else {
            throw LibraryError::bookReserved(book.title, held->studentName);
        }
    }

    LibrarySettings settings = store.settings();
    // A block of 0 means none; without the test for at least 1, a student owing nothing would be
    // stopped, as 0 >= 0. With a block at 500, owing 499 still borrows and owing 500 doesn't.
    if (settings.finesEnabled && settings.fineBlockAt >= 1 && !overrides.overrideFines) {
        int64_t owed = store.fineBalance(studentID);
        if (owed >= settings.fineBlockAt)
            throw LibraryError::finesOutstanding(name, Money::shown(owed, settings.currencySymbol));
    }
    if (settings.limitByReadingLevel && !overrides.overrideLevel) {
        if (auto why = ReadingFit::note(book, student, settings.region))
            throw LibraryError::aboveReadingLevel(name, book.title, *why);
    }
    if (!overrides.overrideLimit && settings.maxLoansPerStudent >= 1) {
        // Counted before the new loan is written: with a limit of 3, two books out allow a third
        // and three refuse a fourth.
        if (openLoanCount(studentID) >= settings.maxLoansPerStudent)
            throw LibraryError::loanLimitReached(name, settings.maxLoansPerStudent);
    }

    Date due = settings.dueDate(at, calendar());
    db_.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES(?,?,?,?)",
              {bookID, studentID, at.databaseValue(), due.databaseValue()});
    // Read straight after the loan's insert, before another insert could change it.
    int64_t loanID = db_.lastInsertRowID();

    // Borrowing any copy answers the student's wish for the title, so their reservations on its
    // other copies end as well, found by title key and not by copy.
    auto others = db_.query(
        "SELECT reservations.id, reservations.book_id, reservations.state FROM reservations\n"
        "JOIN books ON books.id = reservations.book_id\n"
        "WHERE reservations.student_id = ? AND reservations.state IN ('waiting','ready') AND books.title_key = ?",
        {studentID, book.titleKey()});
    for (const auto& row : others) {
        db_.query("UPDATE reservations SET state = 'fulfilled' WHERE id = ?", {row.int_("id")});
        int64_t heldCopy = row.int_("book_id");
        // Another copy that was held for this student is free again and goes to the next in line.
        // The hold is ended first, since nextReservation passes over a copy that is still held.
        // The lent copy is left out, being on loan.
        if (row.string("state") == "ready" && heldCopy != bookID) nextReservation(heldCopy, at);
    }
    return Loan{.id = loanID, .bookID = bookID, .studentID = studentID, .loanedAt = at, .dueAt = due};
}

LoanDetail LibraryStore::checkIn(int64_t bookID, bool chargeFines, Date at) {
    if (remote_) return remoteCall(calls::checkIn, bookID, at, chargeFines);
    return internals().giveBack(bookID, chargeFines, at);
}

// The counterpart of lend, with the same order of stamp, journal and report. The student isn't
// known until the open loan is read, hence no student in the undo scopes.
LoanDetail LibraryStore::Internals::giveBack(int64_t bookID, bool chargeFines, Date at, Known known) {
    auto title = [&] {
        return returnTitle(known.book ? known.book->title : nameOrEmpty([&] {
            auto b = store.book(bookID);
            return b ? b->title : "";
        }));
    };
    auto before = readingStamp();
    const bool enclosed = journaling();  // as in lend
    LoanDetail returned = journaled(
        title, [&] { return undoScopes(bookID, std::nullopt); },
        [&] {
            auto change = [&] { return performCheckIn(bookID, chargeFines, at, known); };
            return enclosed ? change() : transaction(change);
        });
    readingChanged(
        before, [&] { return shelfChanged(bookID); }, &returned.loan);
    return returned;
}

// closeLoan writes the return time into the loan it is given, so the detail handed back already
// shows the book as returned.
LoanDetail LibraryStore::Internals::performCheckIn(int64_t bookID, bool chargeFines, Date at, Known known) {
    std::optional<Book> readBook;
    if (!known.book && (readBook = store.book(bookID))) known.book = &*readBook;
    if (!known.book) throw LibraryError::bookNotFound();
    auto loan = store.activeLoan(bookID);
    if (!loan) throw LibraryError::bookNotOnLoan(known.book->title);
    closeLoan(loan->loan, at, chargeFines);
    return *loan;
}

void LibraryStore::Internals::closeLoan(Loan& loan, Date at, bool chargeFines) {
    // A desk whose clock is behind, or a queued return replayed late, never dates a return before
    // its loan.
    if (at < loan.loanedAt) at = loan.loanedAt;
    // The return is written before nextReservation runs, which would otherwise still find the copy
    // on loan and offer it to nobody. The corrected time also serves for the fine and the hold: a
    // loan made at 10:00 and returned at 9:50 counts as returned at 10:00.
    db_.query("UPDATE loans SET returned_at = ? WHERE id = ?", {at.databaseValue(), loan.id});
    loan.returnedAt = at;
    if (chargeFines) chargeLateFine(loan, at);
    nextReservation(loan.bookID, at);
}

void LibraryStore::renew(int64_t loanID, Date at) {
    if (remote_) return remoteCall(calls::renew, loanID);
    // Counted from the moment of renewal and not from the old due date, so renewing early doesn't
    // add the days left.
    Date due = settings().dueDate(at, Calendar::current());
    // A due date is nothing the reading programme keeps: the readers fold a renewal in.
    auto before = internals().readingStamp();
    db_.query("UPDATE loans SET due_at = ? WHERE id = ? AND returned_at IS NULL", {due.databaseValue(), loanID});
    // SQLite counts a matched row as changed even when the date stays the same, so 0 means there
    // is no open loan with this id. Nothing was written then, and the throw skips the note to the
    // readers.
    if (db_.changes() == 0)
        throw RowNotFound("loanID", tr("That loan isn't out: its book is back, or it isn't in the library."));
    internals().readingUntouched(before);
}

Reservation LibraryStore::reserve(int64_t bookID, int64_t studentID, Date at) {
    if (remote_) return remoteCall(calls::reserve, bookID, studentID);
    // A waiting reservation changes no copy on the shelf, nor anything else the reading programme
    // keeps (the queues are read with each page): the readers fold it in.
    auto before = internals().readingStamp();
    // The checks and the insert share a transaction, so a refusal leaves nothing behind.
    Reservation made = transaction([&] {
        auto book = this->book(bookID);
        if (!book) throw LibraryError::bookNotFound();
        auto student = this->student(studentID);
        if (!student) throw LibraryError::studentNotFound();
        if (student->leftAt) throw LibraryError::studentHasLeft(student->fullName());
        auto titleCopies = copies(bookID);
        // Looks through all the copies before asking whether one is available: a student who has
        // the title out is told so, even if another copy stands on the shelf.
        for (const auto& copy : titleCopies) {
            auto loan = activeLoan(copy.id);
            if (loan && loan->loan.studentID == studentID) throw LibraryError::alreadyHaveBook(book->title);
        }
        for (const auto& copy : titleCopies)
            if (availability(copy.id).isAvailable()) throw LibraryError::bookAvailable(book->title);
        if (!reservations(bookID, studentID).empty()) throw LibraryError::alreadyReserved(book->title);
        // book_id is the copy asked for, and only for now: nextReservation replaces it with
        // whichever copy of the title comes free.
        db_.query("INSERT INTO reservations(book_id, student_id, reserved_at, state) VALUES(?,?,?,'waiting')",
                  {bookID, studentID, at.databaseValue()});
        return Reservation{.id = db_.lastInsertRowID(), .bookID = bookID, .studentID = studentID, .reservedAt = at};
    });
    internals().readingUntouched(before);
    return made;
}

void LibraryStore::cancelReservation(int64_t id, Date now) {
    if (remote_) return remoteCall(calls::cancelReservation, id);
    auto before = internals().readingStamp();
    // Set inside the transaction and read after it, because the readers may be told only once the
    // change has gone through.
    bool waited = false;
    transaction([&] {
        auto rows =
            db_.query("SELECT book_id, state FROM reservations WHERE id = ? AND state IN ('waiting','ready')", {id});
        if (rows.empty()) throw LibraryError::reservationNotFound();
        db_.query("UPDATE reservations SET state = 'cancelled' WHERE id = ?", {id});
        waited = rows.front().string("state") == "waiting";
        // A waiting place held no copy, so there is nothing to pass on. A ready one did, and its
        // cancellation is already written when the next in line is sought.
        if (!waited) internals().nextReservation(rows.front().int_("book_id"), now);
    });
    // As a reservation made: a held copy let go changes the shelf, a waiting place nothing kept.
    if (waited) internals().readingUntouched(before);
}

// Opens no transaction of its own, so its updates stand or fall together only inside the caller's.
void LibraryStore::Internals::cancelReservations(int64_t ofStudent, Date now) {
    auto held =
        db_.query("SELECT DISTINCT book_id FROM reservations WHERE student_id = ? AND state = 'ready'", {ofStudent});
    for (const auto& row : held) {
        int64_t copy = row.int_("book_id");
        // Ended before nextReservation is asked, which finds nobody for a copy still marked ready.
        db_.query(
            "UPDATE reservations SET state = 'cancelled' WHERE student_id = ? AND book_id = ? AND state IN "
            "('waiting','ready')",
            {ofStudent, copy});
        nextReservation(copy, now);
    }
    // Ends the reservations that the loop, going by held copies, didn't reach.
    db_.query("UPDATE reservations SET state = 'cancelled' WHERE student_id = ? AND state IN ('waiting','ready')",
              {ofStudent});
}

// Offers a free copy to the longest-waiting reservation for its title, and does nothing when the
// copy is out or held, or nobody waits. The lowest id goes first: if copy 7 comes back while
// reservations 12 and 15 wait, 12 becomes ready even if it was made for copy 9. Callers must have
// written the return or the ended hold already.
void LibraryStore::Internals::nextReservation(int64_t forTitleOf, Date at) {
    // One statement: the copy neither on loan nor held (as activeLoan and readyReservation find
    // them), then its title's copies by their index and their waiting queue by its own.
    static const std::string next =
        "SELECT reservations.id FROM books AS copy\n"
        "JOIN books ON books.title_key = copy.title_key\n"
        "JOIN reservations ON reservations.book_id = books.id AND reservations.state = 'waiting'\n"
        "WHERE copy.id = ?1\n"
        "  AND NOT EXISTS (SELECT 1 FROM loans JOIN books ON books.id = loans.book_id\n"
        "                  JOIN students ON students.id = loans.student_id\n"
        "                  WHERE loans.book_id = ?1 AND loans.returned_at IS NULL)\n"
        "  AND NOT EXISTS (SELECT 1 FROM reservations JOIN books ON books.id = reservations.book_id\n"
        "                  JOIN students ON students.id = reservations.student_id\n"
        "                  WHERE reservations.book_id = ?1 AND reservations.state = 'ready')\n"
        "ORDER BY reservations.id LIMIT 1";
    std::optional<int64_t> id;
    db_.forEachRowWhile(next, {SQLiteValue(forTitleOf)}, [&](const SQLiteDatabase::RowView& row) {
        id = row.int_(0);
        // Stops after the first row; the update waits until the reading is over.
        return false;
    });
    if (!id) return;
    // The reservation moves to the copy that is really there. Its book_id is what later marks that
    // copy as held, and ready_at records when the hold began.
    db_.query("UPDATE reservations SET state = 'ready', ready_at = ?, book_id = ? WHERE id = ?",
              {at.databaseValue(), forTitleOf, *id});
}

std::vector<ReservationDetail> LibraryStore::expireReservations(Date now) {
    if (remote_) return remoteCall(calls::expireReservations);
    return transaction([&] {
        std::vector<ReservationDetail> expired;
        int64_t holdDays = settings().reservationHoldDays;
        // The list is read once, before any change, so a reservation made ready along the way
        // isn't met again in this run.
        for (auto& detail : reservations()) {
            auto ends = detail.reservation.holdEnds(holdDays);
            // A reservation with no end to its hold is left alone. One that ends exactly at now
            // expires.
            if (!ends || *ends > now) continue;
            db_.query("UPDATE reservations SET state = 'expired' WHERE id = ?", {detail.id()});
            // After the update, so that the copy counts as free. The next student's hold starts at
            // now and not at the time the old one ran out.
            internals().nextReservation(detail.reservation.bookID, now);
            // The detail was read before the update, so its state is set by hand to match the row.
            detail.reservation.state = ReservationState::expired;
            expired.push_back(std::move(detail));
        }
        return expired;
    });
}

}  // namespace vevuvez
