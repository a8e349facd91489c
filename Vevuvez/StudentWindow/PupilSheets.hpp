#pragma once

// The pupil's steps around one action on a book (the ID step, the outcome with the rating
// question), one rating answer, and the top readers.

#include <functional>
#include <string>

#include "Vevuvez/Model/KioskModel.hpp"
#include "VevuvezKit/Reading/BookRating.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct EnterID : ui::View<EnterID> {
    KioskModel& kiosk;
    KioskAction action;
    EnterID(KioskModel& kiosk, KioskAction action) : kiosk(kiosk), action(action) {}
    ui::AnyView body() const;
};

struct Finished : ui::View<Finished> {
    KioskModel& kiosk;
    bool success;
    std::string message;
    Finished(KioskModel& kiosk, bool success, std::string message)
        : kiosk(kiosk), success(success), message(std::move(message)) {}
    ui::AnyView body() const;
    // Saves the answer when it can; the thanks are shown even when saving failed.
    void rate(BookRating rating) const;
};

struct RatingFace : ui::View<RatingFace> {
    BookRating rating;
    std::function<void()> action;
    RatingFace(BookRating rating, std::function<void()> action) : rating(rating), action(std::move(action)) {}
    ui::AnyView body() const;
};

struct LeadersSheet : ui::View<LeadersSheet> {
    KioskModel& kiosk;
    bool embedded;
    LeadersSheet(KioskModel& kiosk, bool embedded) : kiosk(kiosk), embedded(embedded) {}
    ui::AnyView body() const;
};

// "Waiting for the server…" while a pupil's action has waited for it a while; nothing otherwise.
ui::AnyView WaitingForServer(const KioskModel& kiosk);

// The medal for ranks 1 to 3, else the number.
std::string rankBadge(int64_t rank);

}  // namespace vevuvez::desktop
