#include "Vevuvez/Screens/ClassSetLoanList.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

AnyView ClassSetLoanList::body() const {
    const auto& loans = model->classSetLoans.get();
    if (loans.empty()) return AnyView(EmptyView());
    const Date at = model->now();
    Views rows;
    rows.push_back(
        Text(tr("%@ book(s) out:", {std::to_string(loans.size())})).font(Font::system(13, Font::Weight::semibold)));
    rows.push_back(ForEach(
        loans, [](const LoanDetail& l) { return l.id(); },
        [at](const LoanDetail& l) {
            const bool late = l.loan.isOverdue(at);
            return HStack(VerticalAlignment::center, 8,
                          {
                              VStack(HorizontalAlignment::leading, 2,
                                     {
                                         Text(l.bookTitle).font(Font::system(13, Font::Weight::semibold)),
                                         Text(l.bookBarcode).foregroundColor(Theme::secondaryText()),
                                     }),
                              Spacer(),
                              Text(tr("Due %@", {AppFormat::dateText(l.loan.dueAt)}))
                                  .foregroundColor(late ? Theme::red() : Theme::secondaryText()),
                          })
                .padding(EdgeInsets{4, 0, 4, 0});
        }));
    return VStack(HorizontalAlignment::leading, 4, std::move(rows))
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()});
}

}  // namespace vevuvez::desktop
