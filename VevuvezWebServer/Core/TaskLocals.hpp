#pragma once

// Values bound by the request wrapper for one handler call and read by everything the handler
// calls on its thread: the acting staff member (stamped on undo entries) and the browser's
// light or dark choice.

#include <cstdint>
#include <string>

namespace vevuvez::web {

// 0 for none.
int64_t actingStaffID();
// "" when the browser made no choice.
const std::string& pageAppearance();

// Binds both for its lifetime and restores the values it found.
class TaskLocalBinding {
public:
    TaskLocalBinding(int64_t staffID, std::string appearance);
    ~TaskLocalBinding();
    TaskLocalBinding(const TaskLocalBinding&) = delete;
    TaskLocalBinding& operator=(const TaskLocalBinding&) = delete;

private:
    int64_t savedStaffID_;
    std::string savedAppearance_;
};

}  // namespace vevuvez::web
