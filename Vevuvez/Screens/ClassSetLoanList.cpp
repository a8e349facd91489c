#include "Vevuvez/Screens/ClassSetLoanList.hpp"

#include "Vevuvez/Screens/Desk/DeskBookCard.hpp"
#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez::desktop {

using namespace ui;

AnyView ClassSetLoanList::body() const {
    const auto& loans = model->classSetLoans.get();
    if (loans.empty()) return AnyView(EmptyView());
    Views rows;
    rows.push_back(Text(VevuvezLocalisation::plural(int64_t(loans.size()), "%@ book out:", "%@ books out:"))
                       .font(Font::system(13, Font::Weight::semibold)));
    // The desk's loan rows, so a book of the set can be renewed or taken back from here too.
    AppModel* m = model;
    rows.push_back(ForEach(
        loans, [](const LoanDetail& l) { return l.id(); }, [m](const LoanDetail& l) { return LoanRow(*m, l, false); }));
    return VStack(HorizontalAlignment::leading, 4, std::move(rows))
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()});
}

}  // namespace vevuvez::desktop
