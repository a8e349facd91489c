#pragma once

// The Book Requests screen: the staff's own request form, then every request
// under its state, with buttons to move it on, delete it or start a catalogue
// book from it.

#include <string>

#include "VevuvezKit/Circulation/BookRequest.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

// The authors, how many children asked and the first four of their names,
// joined by " · ".
std::string requestDetailLine(const BookRequest& request);

struct RequestsView : ui::View<RequestsView> {
    AppModel* model;
    explicit RequestsView(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
