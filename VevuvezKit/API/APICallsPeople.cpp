#include <set>

#include "VevuvezKit/API/APICalls.hpp"
#include "VevuvezKit/Store/Calls/People.hpp"

namespace vevuvez::api {

void servePeopleCalls(LibraryAPI::Table& t) {
    serve(t, calls::nextStudentID, [](const Call& c, const std::vector<std::string>& avoiding) {
        return c.store.nextStudentID(std::set<std::string>(avoiding.begin(), avoiding.end()));
    });
    serve(t, calls::logActivity, [](const Call& c, const std::string& action, const std::string& detail) {
        c.store.logActivity(action, detail, c.staff, now());
    });
}

}  // namespace vevuvez::api
