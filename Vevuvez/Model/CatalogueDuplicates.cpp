// The duplicates panel behind the model: merging a group of students into the one kept, making a
// group of books copies of one title, and finding the groups again afterwards.

#include <map>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

void AppModel::keepDuplicateStudent(const DuplicateMember& kept, const std::vector<DuplicateMember>& members) {
    if (!isAdministrator() || !store) return;
    for (const DuplicateMember& member : members) {
        if (member.id == kept.id) continue;
        try {
            store->mergeStudents(member.id, kept.id, now());
        } catch (const std::exception& error) {
            // Those merged before stay merged; the panel keeps its groups.
            showError(error);
            return;
        }
    }
    store->logActivity("Merged duplicate students", kept.title, currentStaff.peek(), now());
    if (selectedStudentID.peek()) resetStudentDraft();
    refreshDuplicates(tr("Merged into %@. Edit › Undo Last Change can split them again.", {kept.title}));
}

void AppModel::makeDuplicateCopies(const std::vector<DuplicateMember>& members) {
    if (!store) return;
    // The ISBN most members carry; of equally common ones, the first met.
    std::map<std::string, int64_t> counts;
    std::string chosen;
    std::vector<int64_t> ids;
    for (const DuplicateMember& member : members) {
        ids.push_back(member.id);
        if (member.isbn.empty()) continue;
        const int64_t n = ++counts[member.isbn];
        if (chosen.empty() || n > counts[chosen]) chosen = member.isbn;
    }
    if (chosen.empty()) return;
    try {
        store->makeCopies(ids, chosen, now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    store->logActivity("Made duplicate books into copies", members.empty() ? "" : members.front().title,
                       currentStaff.peek(), now());
    refreshDuplicates(tr("They are now copies of one title. Edit › Undo Last Change can take it back."));
}

void AppModel::refreshDuplicates(const std::string& message) {
    if (!store || !duplicates.peek()) return;
    const BulkTarget target = duplicates.peek()->target;
    duplicates = DuplicatesState{target, readOrEmpty([&] { return store->findDuplicates(target); }), message};
    reloadEveryList();
}

void AppModel::openDuplicate(const DuplicateMember& member, BulkTarget target) {
    if (!store) return;
    if (target == BulkTarget::students) {
        if (auto student = readOrEmpty([&] { return store->student(member.id); })) openStudent(*student);
    } else if (auto book = readOrEmpty([&] { return store->book(member.id); })) {
        openBook(*book);
    }
}

void AppModel::closeDuplicates() { duplicates = std::nullopt; }

}  // namespace vevuvez::desktop
