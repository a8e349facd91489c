// Fines at the desk: what an open loan has built up so far, and paying or waiving what is owed.

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

std::string AppModel::fineSoFarText(const LoanDetail& loan) const {
    const LibrarySettings& current = settings.peek();
    if (!current.finesEnabled || !store || loan.loan.returnedAt) return {};
    const int64_t amount = current.lateFine(loan.loan.dueAt, now()).amount;
    if (amount < 1) return {};
    return tr(" · fine so far %@", {Money::shown(amount, current.currencySymbol)});
}

// Each writes its activity line once the store has taken it, so a refused settlement leaves no entry.
void AppModel::settleFine(const FineDetail& fine, FineState state) {
    if (state == FineState::waived && !isAdministrator()) return;
    const std::string detail = fine.studentName + " · " + fine.bookTitle + " · " +
                               Money::shown(fine.fine.amount, settings.peek().currencySymbol);
    settleAtDesk(
        [id = fine.fine.id, state, detail](LibraryStore& on, Date at, const std::optional<StaffMember>& staff) {
            on.settleFine(id, state, at);
            on.logActivity(state == FineState::waived ? "Waived a fine" : "Took payment of a fine", detail, staff, at);
        });
}

void AppModel::settleStudentFines(int64_t studentID, FineState state) {
    if (state == FineState::waived && !isAdministrator()) return;
    settleAtDesk([studentID, state](LibraryStore& on, Date at, const std::optional<StaffMember>& staff) {
        std::string name;
        try {
            if (auto student = on.student(studentID)) name = student->fullName();
        } catch (const std::exception&) {
        }
        on.settleAllFines(studentID, state, at);
        on.logActivity(state == FineState::waived ? "Waived a student's fines" : "Took payment of a student's fines",
                       name, staff, at);
    });
}

void AppModel::settleAtDesk(std::function<void(LibraryStore&, Date, const std::optional<StaffMember>&)> settle) {
    if (!store) {
        reloadCirculation();
        return;
    }
    // Over a server on the desk's worker, in turn with its scans.
    runAtDesk([this, settle = std::move(settle)]() -> std::optional<DeskWork> {
        return DeskWork([this, settle, staff = currentStaff.peek(), at = now()](LibraryStore& on) -> DeskApply {
            ListsRead failed;
            try {
                settle(on, at, staff);
            } catch (...) {
                failed.failure = std::current_exception();
                return [this, failed] { applyLists(failed); };
            }
            return [this] { reloadCirculation(); };
        });
    });
}

}  // namespace vevuvez::desktop
