/*
 * Keeps the books, the selection and an editable copy of one book in a model that the screen holds
 * by reference, so the model must outlive the screen and its callbacks.
 */
#pragma once

// A small screen made only from the layer: a searchable list of books beside a form.

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Controls.hpp"

namespace sample {

struct Book {
    // 0 is kept for «no book», so stored books need other, distinct ids.
    int id = 0;
    std::string title, author;
    bool available = true, featured = false;
};

struct SampleModel {
    ui::Observed<std::vector<Book>> books{std::vector<Book>{
        {1, "The Hobbit", "J. R. R. Tolkien", true, false},
        {2, "Matilda", "Roald Dahl", false, true},
        {3, "Wonder", "R. J. Palacio", true, false},
        {4, "Holes", "Louis Sachar", true, false},
    }};
    ui::Observed<std::string> search{""};
    ui::Observed<int> selectedID{0};
    ui::Observed<Book> draft{Book{}};
    ui::Observed<std::string> status{""};
    // Holds the question while a deletion awaits its answer, and is empty otherwise.
    ui::Observed<std::optional<std::string>> confirmDelete{std::nullopt};
    ui::Observed<bool> busy{false};
    std::vector<std::string> exported;

    std::vector<Book> visibleBooks() const;
    void select(int id);
    void save();
    void askToDelete();
    void deleteSelected();
};

struct SampleScreen {
    SampleModel& model;
    ui::AnyView body() const;
};

}  // namespace sample
