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
    // One merge at a time: a second press while the server answers the first sends nothing.
    if (duplicatesOut.lock() == store) return;
    duplicatesOut = store;
    storeWork(
        [this, kept, members, staff = currentStaff.peek(), at = now()](LibraryStore& on) -> DeskApply {
            // Those merged before a failure stay merged; the panel keeps its groups.
            for (const DuplicateMember& member : members)
                if (member.id != kept.id) on.mergeStudents(member.id, kept.id, at);
            const std::exception_ptr unlogged =
                thrownBy([&] { on.logActivity("Merged duplicate students", kept.title, staff, at); });
            return [this, kept, unlogged] {
                duplicatesOut.reset();
                if (selectedStudentID.peek()) resetStudentDraft();
                refreshDuplicates(tr("Merged into %@. Edit › Undo Last Change can split them again.", {kept.title}));
                applyLists(ListsRead{{}, unlogged});
            };
        },
        [this](const std::exception& error) {
            duplicatesOut.reset();
            showError(error);
        });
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
    if (duplicatesOut.lock() == store) return;
    duplicatesOut = store;
    storeWork(
        [this, ids, chosen, title = members.empty() ? "" : members.front().title, staff = currentStaff.peek(),
         at = now()](LibraryStore& on) -> DeskApply {
            on.makeCopies(ids, chosen, at);
            const std::exception_ptr unlogged =
                thrownBy([&] { on.logActivity("Made duplicate books into copies", title, staff, at); });
            return [this, unlogged] {
                duplicatesOut.reset();
                refreshDuplicates(tr("They are now copies of one title. Edit › Undo Last Change can take it back."));
                applyLists(ListsRead{{}, unlogged});
            };
        },
        [this](const std::exception& error) {
            duplicatesOut.reset();
            showError(error);
        });
}

void AppModel::refreshDuplicates(const std::string& message) {
    if (!store || !duplicates.peek()) return;
    const BulkTarget target = duplicates.peek()->target;
    readAtDesk([this, target, message](LibraryStore& on) -> DeskApply {
        return [this, target, message, groups = readOrEmpty([&] { return on.findDuplicates(target); })] {
            // The panel closed meanwhile stays closed.
            if (!duplicates.peek()) return;
            duplicates = DuplicatesState{target, groups, message};
            reloadEveryList();
        };
    });
}

void AppModel::openDuplicate(const DuplicateMember& member, BulkTarget target) {
    if (!store) return;
    readAtDesk([this, id = member.id, target](LibraryStore& on) -> DeskApply {
        if (target == BulkTarget::students) {
            if (auto student = readOrEmpty([&] { return on.student(id); }))
                return [this, student = *student] { openStudent(student); };
        } else if (auto book = readOrEmpty([&] { return on.book(id); })) {
            return [this, book = *book] { openBook(book); };
        }
        return nullptr;
    });
}

void AppModel::closeDuplicates() { duplicates = std::nullopt; }

}  // namespace vevuvez::desktop
