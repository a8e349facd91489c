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
    try {
        store->saveCustomField(field);
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    fieldDraft = std::nullopt;
    customFields = readOrEmpty([&] { return store->customFields(std::nullopt); });
    // The open records show the new or changed field.
    if (const std::optional<int64_t> id = selectedBookID.peek())
        if (std::optional<Book> book = readOrEmpty([&] { return store->book(*id); })) selectBook(*book);
    if (const std::optional<int64_t> id = selectedStudentID.peek())
        if (std::optional<Student> student = readOrEmpty([&] { return store->student(*id); })) selectStudent(*student);
}

void AppModel::deleteCustomField(const CustomField& field) {
    if (store) {
        try {
            store->deleteCustomField(field.id);
        } catch (const std::exception& error) {
            showError(error);
            return;
        }
    }
    fieldToDelete = std::nullopt;
    customFields = store ? readOrEmpty([&] { return store->customFields(std::nullopt); }) : std::vector<CustomField>{};
    // The value is gone from the library, so it is gone from the baselines too: the edit guard
    // doesn't ask to save a change nobody made.
    bookDraft.modify([&](Book& book) { book.custom.erase(field.id); });
    bookBaseline.custom.erase(field.id);
    studentDraft.modify([&](Student& student) { student.custom.erase(field.id); });
    studentBaseline.custom.erase(field.id);
}

}  // namespace vevuvez::desktop
