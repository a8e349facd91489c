#pragma once

// A pupil's reading journey: the ID form, then the greeting, level, streak, stickers, goals,
// picked books and the form to ask the librarian for a book.

#include <string>

#include "Vevuvez/Model/KioskModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct ReadingSheet : ui::View<ReadingSheet> {
    KioskModel& kiosk;
    // False: a stand-alone sheet of bounded size, with "Back".
    bool embedded;
    ReadingSheet(KioskModel& kiosk, bool embedded) : kiosk(kiosk), embedded(embedded) {}
    ui::AnyView body() const;
};

struct ProgressBar : ui::View<ProgressBar> {
    double fraction;  // below 0 draws empty, above 1 full
    ui::Color colour;
    ProgressBar(double fraction, ui::Color colour) : fraction(fraction), colour(colour) {}
    ui::AnyView body() const;
};

// "3 books read · 2 more to be a …", or "… You are at the top. Amazing!".
std::string levelLine(const ReadingJourney& journey);
// "🎉 We did it!", "Finished" or "2 days left".
std::string goalLine(const GoalProgress& progress, Date now);

}  // namespace vevuvez::desktop
