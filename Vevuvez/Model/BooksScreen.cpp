/*
 * Reads the reading lists, adds the drafted book to one, and finds duplicate records. The outer
 * lambda works on the store, and the one it returns changes the model's fields. Writes and the
 * duplicate search report errors through a handler.
 */
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

void AppModel::reloadReadingLists() {
    if (!store) {
        readingLists.set({});
        return;
    }
    readAtDesk([this](LibraryStore& on) -> DeskApply {
        // The capture runs the read while the store is at hand; the returned lambda only assigns.
        return [this, lists = readOrEmpty([&] { return on.readingLists(); })] { readingLists = lists; };
    });
}

void AppModel::addToReadingList(const ReadingList& list) {
    if (!store || bookDraft.peek().id == 0) return;
    // The book's id is taken now, so a draft changed before the work runs can't redirect the
    // addition.
    storeWork(
        [this, list, book = bookDraft.peek().id](LibraryStore& on) -> DeskApply {
            on.addToReadingList(list.id, book);
            return [this, list] {
                copiesMessage = tr("Added to “%@”.", {list.name});
                reloadReadingLists();
                if (kiosk) kiosk->reload();
            };
        },
        [this](const std::exception& error) { copiesMessage = describe(error); });
}

void AppModel::findDuplicates(BulkTarget target) {
    if (!store) return;
    storeWork(
        [this, target](LibraryStore& on) -> DeskApply {
            return [this, target, groups = on.findDuplicates(target)] {
                duplicates = DuplicatesState{target, groups, ""};
                bulkEdit = std::nullopt;
            };
        },
        [this](const std::exception& error) { showError(error); });
}

}  // namespace vevuvez::desktop
