/*
 * Builds the Reservations screen from the model's reservation list, its latest notice and the hold
 * period in settings. The explanation text comes from a free function that takes just the number
 * of days, so it needs no model. body() reads the shared state afresh whenever it runs, keeps no
 * copy in the view, and hands the finished content to ScreenPage under the translated title.
 */
#include "Vevuvez/Screens/ReservationsScreen.hpp"

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Desk/DeskBookCard.hpp"
#include "Vevuvez/Shell/Components.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

// Zero means no time limit, so it needs a sentence of its own and never reaches plural(): 3 gives
// "for 3 days", 0 gives "for as long as it takes".
std::string reservationsExplanation(int64_t holdDays) {
    std::string hold = holdDays != 0
                           ? VevuvezLocalisation::plural(holdDays,
                                                         "When a reserved book is returned it is kept for the first "
                                                         "student in line for %@ day, then it moves on; change "
                                                         "this in Settings › Loans.",
                                                         "When a reserved book is returned it is kept for the first "
                                                         "student in line for %@ days, then it moves on; change "
                                                         "this in Settings › Loans.")
                           : tr("When a reserved book is returned it is kept for the first "
                                "student in line for as long as it "
                                "takes, then it moves on; change this in Settings › Loans.");
    return hold + " " +
           tr("Reserve a book that is out by scanning it at the Desk with a "
              "student chosen, or from the student window.");
}

ui::AnyView ReservationsView::body() const {
    AppModel* m = model;
    const std::vector<ReservationDetail>& list = m->reservations.get();
    const std::string& notice = m->reservationNotice.get();
    // Both arguments of when() are evaluated before the call, so the notice text is built even
    // while the notice is empty. Nothing that needs its condition to be true may be worked out
    // there.
    ui::Views content{
        ui::Text(reservationsExplanation(m->settings->reservationHoldDays)).id("reservations.explanation"),
        ui::when(!notice.empty(), ui::Text(notice)
                                      .font(ui::Font::system(13, ui::Font::Weight::medium))
                                      .foregroundColor(Theme::orange())
                                      .id("reservations.notice")),
        ui::when(list.empty(), ui::Text(tr("Nothing is reserved.")).foregroundColor(Theme::secondaryText())),
        ui::LazyVStack(
            list, [](const ReservationDetail& r) { return r.reservation.id; },
            [m](const ReservationDetail& r) {
                // The row builder captures the model pointer by value, so it doesn't depend on
                // this view object. Reservation 42 gets the id "reservation.42".
                return ui::AnyView(ReservationRow(*m, r, true)).id("reservation." + std::to_string(r.reservation.id));
            })
            .spacedBy(6)
            .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()}),
    };
    return ScreenPage(*m, tr("Reservations"), 14, {}, content);
}

}  // namespace vevuvez::desktop
