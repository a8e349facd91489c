#pragma once

// The desk's small views: the book last entered with its cover, and the rows of one loan and one
// reservation with their buttons. The rows can name the borrower, so lists of many students can
// use them too.

#include <string>

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct DeskBookCard : ui::View<DeskBookCard> {
    AppModel& model;
    Book book;
    DeskBookCard(AppModel& model, Book book) : model(model), book(std::move(book)) {}
    ui::AnyView body() const;
};

struct LoanRow : ui::View<LoanRow> {
    AppModel& model;
    LoanDetail loan;
    bool showStudent = false;
    LoanRow(AppModel& model, LoanDetail loan, bool showStudent)
        : model(model), loan(std::move(loan)), showStudent(showStudent) {}
    ui::AnyView body() const;
};

// A book the offline copy holds for the pupil, lent before or waiting to be sent: its title and
// barcode, and nothing to press until the server is back.
struct OfflineLoanRow : ui::View<OfflineLoanRow> {
    OfflineDesk::BookEntry book;
    explicit OfflineLoanRow(OfflineDesk::BookEntry book) : book(std::move(book)) {}
    ui::AnyView body() const;
};

struct ReservationRow : ui::View<ReservationRow> {
    AppModel& model;
    ReservationDetail reservation;
    bool showStudent = false;
    ReservationRow(AppModel& model, ReservationDetail reservation, bool showStudent)
        : model(model), reservation(std::move(reservation)), showStudent(showStudent) {}
    ui::AnyView body() const;
};

// Open and past its due time at the model's now.
bool isOverdue(const AppModel& model, const LoanDetail& loan);
// "Due …" or "Overdue · …" with the fine so far, after the borrower's name when asked.
std::string loanDetailLine(const AppModel& model, const LoanDetail& loan, bool showStudent);
// "Ready to collect (until …)" or the place in the queue, after the borrower's name when asked.
std::string reservationStateLine(const AppModel& model, const ReservationDetail& reservation, bool showStudent);
// Cancels in the store and reloads the lists that show it; a refusal goes to the alert.
void cancelReservation(AppModel& model, const ReservationDetail& reservation);

// The book's cover file from the cover cache when it has one (fetched in the background when it
// isn't here yet), else its drawn cover.
ui::AnyView bookCover(AppModel& model, std::optional<int64_t> bookID, bool hasCover, const std::string& title,
                      const std::string& author, double width, double height);

}  // namespace vevuvez::desktop
