/*
 * Gives three of the calls about people a routine of their own: saving a student, proposing a
 * student ID and writing an activity-log entry. Each lambda does what the store call alone
 * doesn't, then passes the work on to the store.
 */
#include <set>

#include "VevuvezKit/API/APICalls.hpp"
#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Records/StudentAddresses.hpp"
#include "VevuvezKit/Store/Calls/People.hpp"

namespace vevuvez::api {

void servePeopleCalls(LibraryAPI::Table& t) {
    serve(t, calls::saveStudent, [](const Call& c, const Student& student) {
        // An id of 0 looks nothing up, so the check runs without an earlier record of the student.
        checkTypedAddresses(student, student.id != 0 ? c.store.student(student.id) : std::nullopt);
        return c.store.saveStudent(student, now());
    });
    serve(t, calls::nextStudentID, [](const Call& c, const std::vector<std::string>& avoiding) {
        return c.store.nextStudentID(std::set<std::string>(avoiding.begin(), avoiding.end()));
    });
    serve(t, calls::logActivity, [](const Call& c, const std::string& action, const std::string& detail) {
        // What the server itself records of signing in: a caller's entry must not pass for it.
        static const std::set<std::string> serversOwn = {"Signed in (app)", "Sign-in locked after wrong passwords",
                                                         "Reset the password with the recovery code"};
        // Trimming is for the comparison alone, so " Signed in (app) " is refused too, while an
        // accepted action is logged with its spaces as sent.
        if (serversOwn.contains(text::trimmed(action)) || action.find_first_of("\r\n") != std::string::npos)
            throw InvalidArgument("action", "That action can't be written to the activity log.");
        textBounds::check(action, textBounds::name, "Action", "action");
        textBounds::check(detail, textBounds::notes, "Detail", "detail");
        c.store.logActivity(action, detail, c.staff, now());
    });
}

}  // namespace vevuvez::api
