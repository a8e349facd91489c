/*
 * Gathers what a pupil's family is shown, in two forms: a short summary of current loans,
 * collections and fines, and a fuller shelf of the whole loan history with reading goals. Both
 * give nothing for an unknown pupil. The summary is put together from other store calls, while the
 * shelf reads the tables directly and so is forwarded whole when the store is remote.
 */
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/Calls/ReadingJourney.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

std::string familyName(const Student& student) {
    return student.firstName.empty() ? student.fullName() : student.firstName;
}

}  // namespace

std::optional<FamilySummary> LibraryStore::familySummary(int64_t studentID, Date now) {
    auto pupil = student(studentID);
    if (!pupil) return std::nullopt;
    LibrarySettings s = settings();
    FamilySummary summary;
    // A loan due exactly at `now` isn't overdue yet; the comparison is strict.
    for (const auto& loan : currentLoans(studentID))
        summary.books.push_back({.title = loan.bookTitle,
                                 .dueAt = loan.loan.dueAt,
                                 .isOverdue = !loan.loan.returnedAt && loan.loan.dueAt < now});
    for (const auto& reservation : reservations(std::nullopt, studentID))
        if (reservation.reservation.state == ReservationState::ready)
            summary.readyToCollect.push_back(reservation.bookTitle);
    // With fines switched off the family sees 0, whatever balance is recorded.
    summary.finesOwed = s.finesEnabled ? fineBalance(studentID) : 0;
    summary.firstName = familyName(*pupil);
    summary.schoolName = s.schoolName;
    if (s.readingJourney) summary.journey = readingJourney(studentID, now);
    return summary;
}

std::optional<FamilyShelf> LibraryStore::familyShelf(int64_t studentID, Date now) {
    if (remote_) return remoteCall(calls::familyShelf, studentID);
    auto pupil = student(studentID);
    if (!pupil) return std::nullopt;
    FamilyShelf shelf;
    // Returned loans are included, oldest first, and a book borrowed twice appears twice.
    for (const auto& row : db_.query(
             "SELECT loans.loaned_at, loans.returned_at, loans.due_at, books.title, books.authors, books.isbn, "
             "books.page_count, books.subjects, books.dewey\n"
             "FROM loans JOIN books ON books.id = loans.book_id WHERE loans.student_id = ? ORDER BY loans.loaned_at",
             {studentID}))
        shelf.books.push_back({.title = row.string("title"),
                               .authors = row.string("authors"),
                               .isbn = row.string("isbn"),
                               .pageCount = row.int_("page_count"),
                               .subjects = row.string("subjects"),
                               .dewey = row.string("dewey"),
                               .loanedAt = row.date("loaned_at"),
                               .returnedAt = row.optionalDate("returned_at"),
                               .dueAt = row.optionalDate("due_at")});
    // Keeps goals that haven't ended, `endsAt` itself still counting. A goal without a group is
    // for everyone; otherwise the group must equal the pupil's form or year group.
    for (auto& progress : readingGoals(false, now)) {
        // Refers into `progress`, so it mustn't be used after the move below.
        const ReadingGoal& goal = progress.goal;
        if (now > goal.endsAt) continue;
        if (!goal.group.empty() && !text::equalsIgnoringCase(goal.group, pupil->form) &&
            !text::equalsIgnoringCase(goal.group, pupil->yearGroup))
            continue;
        shelf.goals.push_back(std::move(progress));
    }
    LibrarySettings s = settings();
    shelf.firstName = familyName(*pupil);
    shelf.schoolName = s.schoolName;
    return shelf;
}

}  // namespace vevuvez
