/*
 * Builds the desk's small cards and rows, together with the text lines they show. The loan and
 * reservation rows share one layout: a title over a line whose words and colour both come from the
 * state of the record, with the buttons at the right. Renewing and returning are handed to the
 * model, while cancelling a reservation goes to the store here and then reloads the lists. The
 * text functions are separate from the rows, so other views can use the same wording.
 */
#include "Vevuvez/Screens/Desk/DeskBookCard.hpp"

#include "Vevuvez/Covers/CoverCache.hpp"
#include "Vevuvez/Covers/CoverViews.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

namespace {

// The panel every desk row sits on.
AnyView onRowPanel(const AnyView& content) {
    return content.padding(EdgeInsets{6, 10, 6, 10}).background(RoundedRectangle(7).fill(Theme::panelBackground()));
}

// The caller picks the colour of the second line, as it carries the state: red for an overdue
// loan, green for a reservation that is ready, and the secondary colour otherwise.
AnyView titleAndLine(const std::string& title, const std::string& line, Color lineColour) {
    return VStack(HorizontalAlignment::leading, 2,
                  {
                      Text(title).font(Font::system(12, Font::Weight::semibold)),
                      Text(line).foregroundColor(lineColour),
                  });
}

}  // namespace

AnyView bookCover(AppModel& model, std::optional<int64_t> bookID, bool hasCover, const std::string& title,
                  const std::string& author, double width, double height) {
    // Read so that a cover arriving from the library redraws the views that wait for it.
    (void)*model.coverRevision;
    // Stays empty when there is no book, when its id is 0 or when it has no cover. CoverView gets
    // the title and author in every case, to have something to draw without a file.
    std::optional<std::filesystem::path> file;
    if (bookID && *bookID != 0 && hasCover) file = CoverCache::cachedCover(*bookID, model.store, false);
    return CoverView(file, width, height, title, author);
}

// The wording and the colour of a loan row both ask this function, so they follow the same rule.
bool isOverdue(const AppModel& model, const LoanDetail& loan) { return loan.loan.isOverdue(model.now()); }

// The translated words bring their own spacing, and the text about the fine is added straight
// after the date, so any separator before it has to be part of that text. With the borrower asked
// for, an overdue loan reads as the name, "Overdue" and the date, parted by dots.
std::string loanDetailLine(const AppModel& model, const LoanDetail& loan, bool showStudent) {
    std::string line = showStudent ? loan.studentName + " · " : std::string();
    line += isOverdue(model, loan) ? tr("Overdue · ") : tr("Due ");
    line += AppFormat::dateText(loan.loan.dueAt);
    return line + model.fineSoFarText(loan);
}

std::string reservationStateLine(const AppModel& model, const ReservationDetail& reservation, bool showStudent) {
    std::string line = showStudent ? reservation.studentName + " · " : std::string();
    // Every state other than ready is worded as waiting, with the place in line.
    if (reservation.reservation.state != ReservationState::ready)
        return line + tr("Waiting, number %@ in line", {std::to_string(reservation.position)});
    // The end of the hold is worked out from the number of days in the settings. There may be no
    // such date, and then the line says only that the book is ready.
    std::optional<Date> until = reservation.reservation.holdEnds(model.settings.peek().reservationHoldDays);
    return line + (until ? tr("Ready to collect until %@", {AppFormat::dateText(*until)}) : tr("Ready to collect"));
}

void cancelReservation(AppModel& model, const ReservationDetail& reservation) {
    // Without a store there is nothing to cancel in, and only the reload below is done.
    if (model.store) {
        try {
            model.store->cancelReservation(reservation.id(), model.now());
        } catch (const std::exception& error) {
            model.showError(error);
            // Leaves before the reload, so after a refusal the lists stay as they were and the
            // alert tells why.
            return;
        }
    }
    model.reloadCirculation();
}

// The authors' line is left out when it is empty, so the title doesn't stand over a blank line.
AnyView DeskBookCard::body() const {
    Views words{Text(book.title).font(Font::system(15, Font::Weight::bold))};
    if (!book.authors.empty()) words.push_back(Text(book.authors).foregroundColor(Theme::secondaryText()));
    return HStack(VerticalAlignment::center, 12,
                  {
                      bookCover(model, book.id, book.hasCover, book.title, book.authors, 52, 74),
                      VStack(HorizontalAlignment::leading, 2, words),
                  })
        .padding(Edges::leading, 84);
}

AnyView LoanRow::body() const {
    // The button actions capture the model through this reference and not through the row, so they
    // don't depend on the row still existing when they run. The model has to outlive them.
    AppModel& m = model;
    // A copy for the actions, which act on the loan as it was when the row was drawn.
    LoanDetail shown = loan;
    const Color lineColour = isOverdue(m, loan) ? Theme::red() : Theme::secondaryText();
    return onRowPanel(HStack(VerticalAlignment::center, 8,
                             {
                                 titleAndLine(loan.bookTitle, loanDetailLine(m, loan, showStudent), lineColour),
                                 Spacer(),
                                 // Named with their book: a list of them all read "Renew" otherwise.
                                 Button(tr("Renew"), [&m, shown] { m.renew(shown); })
                                     .accessibility({.label = tr("Renew “%@”", {loan.bookTitle}),
                                                     .isButton = true,
                                                     .role = Accessibility::Role::button})
                                     .help(tr("Gives the borrower another loan period from today.")),
                                 Button(tr("Return"), [&m, shown] { m.returnFromList(shown); })
                                     .accessibility({.label = tr("Return “%@”", {loan.bookTitle}),
                                                     .isButton = true,
                                                     .role = Accessibility::Role::button})
                                     .help(tr("Returns this book to the library.")),
                             }));
}

// A book without a title shows its barcode in the title's place, and so on both lines.
AnyView OfflineLoanRow::body() const {
    return onRowPanel(
        titleAndLine(book.title.empty() ? book.barcode : book.title, book.barcode, Theme::secondaryText()));
}

AnyView ReservationRow::body() const {
    AppModel& m = model;
    ReservationDetail shown = reservation;
    // Only the colour is chosen here; reservationStateLine checks the same state for the words.
    const bool ready = reservation.reservation.state == ReservationState::ready;
    return onRowPanel(HStack(VerticalAlignment::center, 8,
                             {
                                 titleAndLine(reservation.bookTitle, reservationStateLine(m, reservation, showStudent),
                                              ready ? Theme::green() : Theme::secondaryText()),
                                 Spacer(),
                                 Button(tr("Cancel"), [&m, shown] { cancelReservation(m, shown); }),
                             }));
}

}  // namespace vevuvez::desktop
