// The bulk edit panel behind the model: the records the list's search and filters find, the
// preview of one detail changed for them all, and the change in one undoable step.

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

void AppModel::openBulkEdit(BulkTarget target) {
    if (!store) return;
    BulkEditState state{target};
    try {
        // Every record found, not only the page the list shows.
        state.ids =
            store->bulkSelection(target, target == BulkTarget::students ? studentSearch.peek() : bookSearch.peek(),
                                 showLeftStudents.peek(), bookLevelFilter.peek(), ageFilterValue(bookAgeFilter.peek()));
        state.fields = store->bulkFields(target);
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    if (state.fields.empty()) return;
    state.field = state.fields.front();
    batchVisible = false;
    duplicates = std::nullopt;
    bulkEdit = std::move(state);
    refreshBulkPreview();
}

void AppModel::refreshBulkPreview() {
    if (!store || !bulkEdit.peek()) return;
    const BulkEditState& state = *bulkEdit.peek();
    std::optional<BulkEditPreview> preview;
    std::string error;
    try {
        preview = store->bulkPreview(state.target, state.field, state.value, state.ids);
    } catch (const std::exception& failure) {
        error = describe(failure);
    }
    bulkEdit.modify([&](std::optional<BulkEditState>& s) {
        s->preview = std::move(preview);
        s->error = std::move(error);
    });
}

void AppModel::chooseBulkField(const BulkField& field) {
    if (!bulkEdit.peek()) return;
    bulkEdit.modify([&](std::optional<BulkEditState>& s) {
        s->field = field;
        s->value.clear();
    });
    refreshBulkPreview();
}

void AppModel::setBulkValue(const std::string& value) {
    if (!bulkEdit.peek()) return;
    bulkEdit.modify([&](std::optional<BulkEditState>& s) { s->value = value; });
    refreshBulkPreview();
}

void AppModel::applyBulkEdit() {
    if (!store || !bulkEdit.peek()) return;
    const BulkEditState state = *bulkEdit.peek();
    int64_t changed = 0;
    try {
        changed = store->bulkApply(state.target, state.field, state.value, state.ids, now());
    } catch (const std::exception& error) {
        bulkEdit.modify([&](std::optional<BulkEditState>& s) { s->error = describe(error); });
        return;
    }
    const bool students = state.target == BulkTarget::students;
    store->logActivity(
        "Changed " + state.field.title + " for " + std::to_string(changed) + (students ? " students" : " books"), "",
        currentStaff.peek(), now());
    bulkEdit = std::nullopt;
    reloadEveryList();
    if (students) {
        if (auto id = selectedStudentID.peek())
            if (auto fresh = readOrEmpty([&] { return store->student(*id); })) selectStudent(*fresh);
    } else if (auto id = selectedBookID.peek()) {
        if (auto fresh = readOrEmpty([&] { return store->book(*id); })) selectBook(*fresh);
    }
    if (settings.peek().soundsEnabled) ui::beep(ui::Beep::information);
}

void AppModel::cancelBulkEdit() { bulkEdit = std::nullopt; }

}  // namespace vevuvez::desktop
