#pragma once

// The people calls: students, staff accounts, the activity log.

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::calls {

inline const auto students =
    describe<std::vector<Student>>("students", readsLibrary, arg<std::string>("search", ""),
                                   optionalArg<int64_t>("limit"), arg<bool>("includeLeft", false))
        .servedBy(&LibraryStore::searchStudents);
inline const auto student =
    describe<std::optional<Student>>("student", readsLibrary, arg<int64_t>("id")).servedBy(&LibraryStore::student);
// Numbers to avoid travel as a list; the same number twice is avoided once.
inline const auto nextStudentID =
    describe<std::string>("nextStudentID", readsLibrary, arg<std::vector<std::string>>("avoiding", {}));
inline const auto studentScanned =
    describe<std::optional<Student>>("studentScanned", readsLibrary, arg<std::string>("code"))
        .servedBy(&LibraryStore::studentScanned);
// Refuses what a person could not have meant as an address, as the forms do, by its own routine.
inline const auto saveStudent = describe<Student>("saveStudent", changesLibrary, arg<Student>("student"));
inline const auto deleteStudent =
    describe<EmptyResult>("deleteStudent", changesLibrary.needing(Permission::deleteRecords), arg<int64_t>("id"))
        .servedBy(&LibraryStore::deleteStudent);

// Passwords go straight to the store, which keeps only their hashes.
inline const auto staffMembers =
    describe<std::vector<StaffMember>>("staffMembers", readsLibrary).servedBy(&LibraryStore::staffMembers);
inline const auto addStaff =
    describe<StaffMember>("addStaff", changesLibrary.needing(Permission::manageSettings), arg<std::string>("username"),
                          arg<std::string>("displayName"), arg<std::string>("password"), arg<StaffRole>("role"))
        .servedBy(&LibraryStore::addStaff);
inline const auto setStaffPassword =
    describe<EmptyResult>("setStaffPassword", changesLibrary.needing(Permission::manageSettings), arg<int64_t>("id"),
                          arg<std::string>("password"))
        .servedBy(&LibraryStore::setStaffPassword);
inline const auto setStaffRole =
    describe<EmptyResult>("setStaffRole", changesLibrary.needing(Permission::manageSettings), arg<int64_t>("id"),
                          arg<StaffRole>("role"))
        .servedBy(&LibraryStore::setStaffRole);
inline const auto setStaffDisabled =
    describe<EmptyResult>("setStaffDisabled", changesLibrary.needing(Permission::manageSettings), arg<int64_t>("id"),
                          arg<bool>("disabled"))
        .servedBy(&LibraryStore::setStaffDisabled);

inline const auto recentActivity =
    describe<std::vector<ActivityEntry>>("recentActivity", readsLibrary, arg<int64_t>("limit", 50))
        .servedBy(&LibraryStore::recentActivity);
// Writes a row, yet a logged action is no change of the library: the revision stays. Logged as
// the caller, by its own routine.
inline const auto logActivity =
    describe<EmptyResult>("logActivity", readsLibrary, arg<std::string>("action"), arg<std::string>("detail", ""));

// Every call of this area, for the call table.
inline const auto people =
    std::tie(students, student, nextStudentID, studentScanned, saveStudent, deleteStudent, staffMembers, addStaff,
             setStaffPassword, setStaffRole, setStaffDisabled, recentActivity, logActivity);

}  // namespace vevuvez::calls
