#pragma once

// The Reservations screen: how long a returned reserved book is kept, the
// latest notice about reservations, and every waiting and ready reservation.

#include <cstdint>
#include <string>

#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

// How long a returned reserved book waits for the first student in line (0: as
// long as it takes), then how to reserve one.
std::string reservationsExplanation(int64_t holdDays);

struct ReservationsView : ui::View<ReservationsView> {
    AppModel* model;
    explicit ReservationsView(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
