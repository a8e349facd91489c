#include <set>

#include "VevuvezKit/API/APICalls.hpp"

namespace vevuvez::api {

namespace {

void studentRows(LibraryAPI::Table& t) {
    reads(t, "students", [](const Call& c) {
        auto search = c.args.optional<std::string>("search", "");
        auto limit = c.args.optional<int64_t>("limit");
        auto includeLeft = c.args.optional<bool>("includeLeft", false);
        return c.store.searchStudents(search, limit, includeLeft);
    });
    reads(t, "student", [](const Call& c) { return c.store.student(c.args.required<int64_t>("id")); });
    reads(t, "nextStudentID", [](const Call& c) {
        auto avoiding = c.args.optional<std::vector<std::string>>("avoiding", {});
        return c.store.nextStudentID(std::set<std::string>(avoiding.begin(), avoiding.end()));
    });
    reads(t, "studentScanned", [](const Call& c) { return c.store.studentScanned(c.args.required<std::string>("code")); });
    changes(t, "saveStudent",
            [](const Call& c) { return c.store.saveStudent(c.args.required<Student>("student"), now()); });
    changes(t, "deleteStudent", Permission::deleteRecords,
            [](const Call& c) { c.store.deleteStudent(c.args.required<int64_t>("id"), now()); });
}

// Passwords go straight to the store, which keeps only their hashes.
void staffRows(LibraryAPI::Table& t) {
    reads(t, "staffMembers", [](const Call& c) { return c.store.staffMembers(); });
    changes(t, "addStaff", Permission::manageSettings, [](const Call& c) {
        auto username = c.args.required<std::string>("username");
        auto displayName = c.args.required<std::string>("displayName");
        auto password = c.args.required<std::string>("password");
        auto role = c.args.required<StaffRole>("role");
        return c.store.addStaff(username, displayName, password, role, now());
    });
    changes(t, "setStaffPassword", Permission::manageSettings, [](const Call& c) {
        auto id = c.args.required<int64_t>("id");
        auto password = c.args.required<std::string>("password");
        c.store.setStaffPassword(id, password);
    });
    changes(t, "setStaffRole", Permission::manageSettings, [](const Call& c) {
        auto id = c.args.required<int64_t>("id");
        auto role = c.args.required<StaffRole>("role");
        c.store.setStaffRole(id, role);
    });
    changes(t, "setStaffDisabled", Permission::manageSettings, [](const Call& c) {
        auto id = c.args.required<int64_t>("id");
        auto disabled = c.args.required<bool>("disabled");
        c.store.setStaffDisabled(id, disabled);
    });
}

void activityRows(LibraryAPI::Table& t) {
    reads(t, "recentActivity", [](const Call& c) { return c.store.recentActivity(c.args.optional<int64_t>("limit", 50)); });
    // Writes a row, yet a logged action is no change of the library: the revision stays.
    reads(t, "logActivity", [](const Call& c) {
        auto action = c.args.required<std::string>("action");
        auto detail = c.args.optional<std::string>("detail", "");
        c.store.logActivity(action, detail, c.staff, now());
    });
}

}  // namespace

void registerPeopleCalls(LibraryAPI::Table& t) {
    studentRows(t);
    staffRows(t);
    activityRows(t);
}

}  // namespace vevuvez::api
