// The model's side of the main window: which screen it shows, the sidebar's counts and the
// questions its alerts answer.

#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

// Each condition here can hide the main screen by itself. The two problems are optionals, so a
// held text counts even when it is empty; openWithRecoveryKey clears its one with nullopt.
bool AppModel::showsMainScreen() const {
    return !isOpeningLibrary.get() && !isReachingSavedServer.get() && !libraryKeyProblem.get() &&
           !connectionProblem.get() && !needsSignIn() && !onboarding.get();
}

std::optional<std::string> AppModel::sectionBadge(Section of) const {
    size_t count = 0;
    switch (of) {
        case Section::loans:
            count = activeLoans.get().size();
            break;
        case Section::reservations:
            count = reservations.get().size();
            break;
        case Section::fines:
            count = fines.get().size();
            break;
        case Section::requests: {
            const auto& requests = bookRequests.get();
            // Requests in another state stay in the list but aren't counted: five requests with
            // two open give "2".
            count = size_t(std::count_if(requests.begin(), requests.end(),
                                         [](const BookRequest& r) { return r.state == RequestState::open; }));
            break;
        }
        default:
            return std::nullopt;
    }
    // An empty list gives no badge rather than a "0".
    if (count == 0) return std::nullopt;
    return std::to_string(count);
}

void AppModel::markStudentLeft() {
    // Lowered before the checks, so the question closes even when there is nothing to mark.
    confirmMarkLeft = false;
    if (!store || !selectedStudentID.peek()) return;
    // Copied, so the steps below keep the same student even if the selection changes.
    const int64_t id = *selectedStudentID.peek();
    try {
        store->markLeft(id, true, now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    // Done only after the store has accepted the change, so a failure leaves the desk's student in
    // place.
    if (const auto& borrower = deskStudent.peek(); borrower && borrower->id == id) clearDeskStudent();
    reloadAndReopenStudent(id);
}

}  // namespace vevuvez::desktop
