/*
 * Draws the loans the model picks out, with a switch for overdue ones and a line for the model's
 * message. The body reads the switch, the loans and the message, builds one LoanRow per loan in a
 * lazy stack, and hands everything to ScreenPage. The view holds just a pointer to the model, so
 * moving the switch writes there.
 */
#include "Vevuvez/Screens/OnLoanScreen.hpp"

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Desk/DeskBookCard.hpp"
#include "Vevuvez/Shell/Components.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

ui::AnyView LoansView::body() const {
    AppModel* m = model;
    const bool overdueOnly = m->overdueOnly.get();
    const std::vector<LoanDetail> shown = m->shownLoans();
    const std::string& message = m->loansMessage.get();
    // The number comes from overdueCount, not from the size of the list below, so the label
    // doesn't rest on what is shown.
    ui::AnyView toggle = ui::Toggle(tr("Overdue only (%@)", {std::to_string(m->overdueCount())}),
                                    m->overdueOnly.binding(), ui::ToggleStyle::onOffSwitch)
                             .id("loans.overdueOnly");
    ui::Views content{
        ui::when(!message.empty(),
                 ui::Text(message).font(ui::Font::system(13, ui::Font::Weight::medium)).id("loans.message")),
        ui::when(shown.empty(), ui::Text(overdueOnly ? tr("Nothing is overdue.") : tr("No books are out."))
                                    .foregroundColor(Theme::secondaryText())
                                    .id("loans.empty")),
        // Built as they scroll into view: a whole school's loans can be out at
        // once.
        ui::LazyVStack(
            shown, [](const LoanDetail& l) { return l.loan.id; },
            [m](const LoanDetail& l) {
                // Tagged with the loan's id, as the stack's key is, so both follow the loan when
                // the switch changes its position.
                return ui::AnyView(LoanRow(*m, l, true)).id("loan." + std::to_string(l.loan.id));
            })
            .spacedBy(6)
            .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()})
            .accessibility({.label = tr("On Loan")}),
    };
    return ScreenPage(*m, tr("On Loan"), 14, toggle, content);
}

}  // namespace vevuvez::desktop
