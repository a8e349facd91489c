// The bulk edit panel behind the model: the records the list's search and filters find, the
// preview of one detail changed for them all, and the change in one undoable step.

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

// The preview of one change, or what refused it (said in the panel).
struct BulkPreviewRead {
    std::optional<BulkEditPreview> preview;
    std::exception_ptr failure;
};

BulkPreviewRead readBulkPreview(LibraryStore& on, const BulkEditState& state) {
    BulkPreviewRead read;
    try {
        read.preview = on.bulkPreview(state.target, state.field, state.value, state.ids);
    } catch (const std::exception&) {
        read.failure = std::current_exception();
    }
    return read;
}

std::string failureText(const std::exception_ptr& failure) {
    if (!failure) return std::string();
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return describe(error);
    }
}

}  // namespace

void AppModel::openBulkEdit(BulkTarget target) {
    if (!store) return;
    storeWork(
        [this, target, search = target == BulkTarget::students ? studentSearch.peek() : bookSearch.peek(),
         left = showLeftStudents.peek(), level = bookLevelFilter.peek(),
         age = ageFilterValue(bookAgeFilter.peek())](LibraryStore& on) -> DeskApply {
            BulkEditState state{target};
            // Every record found, not only the page the list shows.
            state.ids = on.bulkSelection(target, search, left, level, age);
            state.fields = on.bulkFields(target);
            if (state.fields.empty()) return nullptr;
            state.field = state.fields.front();
            BulkPreviewRead read = readBulkPreview(on, state);
            return [this, state, read]() mutable {
                batchVisible = false;
                duplicates = std::nullopt;
                state.preview = std::move(read.preview);
                state.error = failureText(read.failure);
                // A preview still out for the panel shown before is not this one's.
                ++bulkPreviewAsked;
                bulkEdit = std::move(state);
            };
        },
        [this](const std::exception& error) { showError(error); });
}

void AppModel::refreshBulkPreview() {
    if (!store || !bulkEdit.peek()) return;
    ++bulkPreviewAsked;
    // Each key typed asks again; one waiting preview serves every ask before its turn.
    if (bulkPreviewWaiting) return;
    bulkPreviewWaiting = true;
    runAtDesk([this]() -> std::optional<DeskWork> {
        bulkPreviewWaiting = false;
        if (!bulkEdit.peek()) return std::nullopt;
        return DeskWork([this, state = *bulkEdit.peek(), asked = bulkPreviewAsked](LibraryStore& on) -> DeskApply {
            return [this, asked, read = readBulkPreview(on, state)] {
                if (asked != bulkPreviewAsked || !bulkEdit.peek()) return;
                bulkEdit.modify([&](std::optional<BulkEditState>& s) {
                    s->preview = read.preview;
                    s->error = failureText(read.failure);
                });
            };
        });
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
    // One change at a time: a second press while the server answers the first sends nothing.
    if (bulkApplyOut.lock() == store) return;
    bulkApplyOut = store;
    const bool students = bulkEdit.peek()->target == BulkTarget::students;
    const std::optional<int64_t> shown = students ? selectedStudentID.peek() : selectedBookID.peek();
    storeWork(
        [this, state = *bulkEdit.peek(), students, shown, staff = currentStaff.peek(),
         at = now()](LibraryStore& on) -> DeskApply {
            const int64_t changed = on.bulkApply(state.target, state.field, state.value, state.ids, at);
            const std::exception_ptr unlogged = thrownBy([&] {
                on.logActivity("Changed " + state.field.title + " for " + std::to_string(changed) +
                                   (students ? " students" : " books"),
                               "", staff, at);
            });
            // The record open, read again after the change.
            std::optional<Student> student;
            std::optional<Book> book;
            if (shown && students) student = readOrEmpty([&] { return on.student(*shown); });
            if (shown && !students) book = readOrEmpty([&] { return on.book(*shown); });
            return [this, shown, student, book, unlogged] {
                bulkApplyOut.reset();
                bulkEdit = std::nullopt;
                reloadEveryList();
                // Another record opened meanwhile stays open.
                if (student && selectedStudentID.peek() == shown) selectStudent(*student);
                if (book && selectedBookID.peek() == shown) selectBook(*book);
                if (settings.peek().soundsEnabled) ui::beep(ui::Beep::information);
                applyLists(ListsRead{{}, unlogged});
            };
        },
        [this](const std::exception& error) {
            bulkApplyOut.reset();
            // The panel closed meanwhile has nothing to say it in.
            if (bulkEdit.peek()) bulkEdit.modify([&](std::optional<BulkEditState>& s) { s->error = describe(error); });
        });
}

void AppModel::cancelBulkEdit() { bulkEdit = std::nullopt; }

}  // namespace vevuvez::desktop
