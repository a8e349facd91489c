// Staff sign-in on the desktop: who is signed in, signing in and out.

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

bool AppModel::needsSignIn() const { return loginsEnabled.peek() && !currentStaff.peek(); }

void AppModel::signOut() {
    if (store) store->logActivity(tr("Signed out"), "", currentStaff.peek(), now());
    currentStaff = std::nullopt;
    reloadUndoItems();
    loginMessage = std::string();
    navigationHistory.set({});
    clearDeskStudent();
    clearSuggestions();
}

}  // namespace vevuvez::desktop
