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

void AppModel::settleFine(const FineDetail& fine, FineState state) {
    if (state == FineState::waived && !isAdministrator()) return;
    if (!store) {
        reloadCirculation();
        return;
    }
    try {
        store->settleFine(fine.fine.id, state, now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    // Written once the store has taken it, so a refused settlement leaves no entry.
    const std::string detail = fine.studentName + " · " + fine.bookTitle + " · " +
                               Money::shown(fine.fine.amount, settings.peek().currencySymbol);
    store->logActivity(state == FineState::waived ? "Waived a fine" : "Took payment of a fine", detail,
                       currentStaff.peek(), now());
    reloadCirculation();
}

void AppModel::settleStudentFines(int64_t studentID, FineState state) {
    if (state == FineState::waived && !isAdministrator()) return;
    if (!store) {
        reloadCirculation();
        return;
    }
    std::string detail;
    try {
        if (auto student = store->student(studentID)) detail = student->fullName();
    } catch (const std::exception&) {
    }
    try {
        store->settleAllFines(studentID, state, now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    store->logActivity(state == FineState::waived ? "Waived a student's fines" : "Took payment of a student's fines",
                       detail, currentStaff.peek(), now());
    reloadCirculation();
}

}  // namespace vevuvez::desktop
