// The Class Sets screen's list of what its borrower has out.

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

void AppModel::reloadClassSetLoans() {
    if (!store) return;
    const auto& borrower = classSetStudent.peek();
    if (!borrower) return;
    const int64_t id = borrower->id;
    // A server that can't be reached empties the list without an alert.
    readAtDesk([this, id](LibraryStore& on) -> DeskApply {
        return [this, id, loans = readOrEmpty([&] { return on.currentLoans(id); })] {
            // A pupil chosen since has the last word.
            const auto& shown = classSetStudent.peek();
            if (shown && shown->id == id) classSetLoans = loans;
        };
    });
}

}  // namespace vevuvez::desktop
