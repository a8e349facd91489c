#pragma once

// Who the borrower is (photo or initials, name, year group and form), what matters about them at
// the counter (fines, books out, loans, reservations), and the question after a return.

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Reading/RatingIcon.hpp"
#include "VevuvezKit/Reading/BookRating.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct DeskStudentCard : ui::View<DeskStudentCard> {
    AppModel& model;
    Student student;
    DeskStudentCard(AppModel& model, Student student) : model(model), student(std::move(student)) {}
    ui::AnyView body() const;
};

// Shown in Check Out while a borrower is chosen.
struct DeskStudentPanel : ui::View<DeskStudentPanel> {
    AppModel& model;
    explicit DeskStudentPanel(AppModel& model) : model(model) {}
    ui::AnyView body() const;
};

// "Ask … did you like …?" with the three faces and Skip.
struct RatingPrompt : ui::View<RatingPrompt> {
    AppModel& model;
    RatePrompt prompt;
    RatingPrompt(AppModel& model, RatePrompt prompt) : model(model), prompt(std::move(prompt)) {}
    ui::AnyView body() const;
};

// The faces left to right.
inline constexpr BookRating ratingFaceOrder[] = {BookRating::loved, BookRating::okay, BookRating::notForMe};

// "Owes … in fines" with the sum of the owed amounts, or none without owed fines.
std::optional<std::string> finesOwedLine(const AppModel& model);
// The books the offline copy holds for the pupil chosen from it; none while on the server.
std::vector<OfflineDesk::BookEntry> offlineBooksOut(const AppModel& model);
// "%@ books out:" or "No books out.", counting those the offline copy holds.
std::string booksOutLine(const AppModel& model);

}  // namespace vevuvez::desktop
