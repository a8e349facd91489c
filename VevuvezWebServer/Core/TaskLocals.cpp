/*
 * Keeps a staff ID and an appearance per thread, swapped in by a binding's constructor and put
 * back by its destructor. Nested bindings must end in reverse order, on the thread that made them.
 */
#include "VevuvezWebServer/Core/TaskLocals.hpp"

#include <utility>

namespace vevuvez::web {

namespace {
thread_local int64_t boundStaffID = 0;
thread_local std::string boundAppearance;
}  // namespace

int64_t actingStaffID() { return boundStaffID; }
const std::string& pageAppearance() { return boundAppearance; }

TaskLocalBinding::TaskLocalBinding(int64_t staffID, std::string appearance)
    : savedStaffID_(std::exchange(boundStaffID, staffID)),
      savedAppearance_(std::exchange(boundAppearance, std::move(appearance))) {}

TaskLocalBinding::~TaskLocalBinding() {
    boundStaffID = savedStaffID_;
    boundAppearance = std::move(savedAppearance_);
}

}  // namespace vevuvez::web
