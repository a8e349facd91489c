// The Fields pane's side of the model: saving and deleting the school's own field definitions, and
// the two lists the book and student editors show.

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

namespace {

std::vector<CustomField> fieldsOf(const std::vector<CustomField>& all, CustomFieldEntity entity) {
    std::vector<CustomField> kept;
    for (const CustomField& field : all)
        if (field.entity == entity) kept.push_back(field);
    return kept;
}

}  // namespace

std::vector<std::string> AppModel::choicePieces(const std::string& text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        if (c == ',' || c == '\n') {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

std::vector<CustomField> AppModel::bookCustomFields() const {
    return fieldsOf(customFields.get(), CustomFieldEntity::book);
}

std::vector<CustomField> AppModel::studentCustomFields() const {
    return fieldsOf(customFields.get(), CustomFieldEntity::student);
}

void AppModel::saveCustomField() {
    if (!store || !fieldDraft.peek()) return;
    CustomField field = *fieldDraft.peek();
    // The store trims the pieces and drops the blank ones.
    field.choices = choicePieces(fieldChoicesText.peek());
    storeWork(
        [this, field](LibraryStore& on) -> DeskApply {
            on.saveCustomField(field);
            return [this, fields = readOrEmpty([&] { return on.customFields(std::nullopt); })] {
                fieldDraft = std::nullopt;
                customFields = fields;
                reopenRecordsShown();
            };
        },
        [this](const std::exception& error) { showError(error); });
}

void AppModel::reopenRecordsShown() {
    // The open records show the new or changed field.
    const std::optional<int64_t> bookID = selectedBookID.peek();
    const std::optional<int64_t> studentID = selectedStudentID.peek();
    if (!bookID && !studentID) return;
    readAtDesk([this, bookID, studentID](LibraryStore& on) -> DeskApply {
        std::optional<Book> book = bookID ? readOrEmpty([&] { return on.book(*bookID); }) : std::nullopt;
        std::optional<Student> student = studentID ? readOrEmpty([&] { return on.student(*studentID); }) : std::nullopt;
        return [this, book, student] {
            // Only a record still open: one opened meanwhile stays as it is.
            if (book && selectedBookID.peek() == book->id) selectBook(*book);
            if (student && selectedStudentID.peek() == student->id) selectStudent(*student);
        };
    });
}

void AppModel::deleteCustomField(const CustomField& field) {
    auto removed = [this, id = field.id](std::vector<CustomField> fields) {
        fieldToDelete = std::nullopt;
        customFields = std::move(fields);
        // The value is gone from the library, so it is gone from the baselines too: the edit guard
        // doesn't ask to save a change nobody made.
        bookDraft.modify([&](Book& book) { book.custom.erase(id); });
        bookBaseline.custom.erase(id);
        studentDraft.modify([&](Student& student) { student.custom.erase(id); });
        studentBaseline.custom.erase(id);
    };
    if (!store) return removed({});
    storeWork(
        [id = field.id, removed](LibraryStore& on) -> DeskApply {
            on.deleteCustomField(id);
            return [removed, fields = readOrEmpty([&] { return on.customFields(std::nullopt); })] { removed(fields); };
        },
        [this](const std::exception& error) { showError(error); });
}

}  // namespace vevuvez::desktop
