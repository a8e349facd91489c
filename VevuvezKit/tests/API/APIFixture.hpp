#pragma once

// A library file with an administrator, a librarian, two books and a pupil, and calls handed
// straight to the dispatcher.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/tests/Store/QueryFixture.hpp"

namespace vevuvez::testing {

struct APILibrary : QueryLibrary {
    StaffMember admin = store->addStaff("head", "Head Teacher", "correct horse", StaffRole::admin);
    StaffMember librarian = store->addStaff("desk", "Desk Librarian", "battery staple", StaffRole::librarian);
    int64_t owlHill = addBook("B1", "Owl Hill");
    int64_t foxWood = addBook("B2", "Fox Wood");
    int64_t ada = addStudent("S1", "Ada", "Lovelace");

    LibraryAPI::Reply reply;
    Json body;  // the reply's body, parsed (discarded when it is no JSON)

    const LibraryAPI::Reply& send(const std::string& name, const std::string& request,
                                  const std::optional<StaffMember>& staff) {
        reply = LibraryAPI::handle(name, request, *store, staff);
        body = Json::parse(reply.body, nullptr, false);
        return reply;
    }
    // The result of a call that must succeed.
    Json result(const std::string& name, const Json& args, const std::optional<StaffMember>& staff) {
        send(name, args.dump(), staff);
        EXPECT_EQ(reply.status, 200) << name << ": " << reply.body;
        return body.is_object() && body.contains("result") ? body["result"] : Json();
    }
    Json result(const std::string& name, const Json& args = Json::object()) { return result(name, args, librarian); }
    // The message of a failed call's error body.
    std::string message() const {
        if (!body.is_object() || !body.contains("error")) return "(no error body) " + reply.body;
        return body["error"].value("message", "");
    }
};

}  // namespace vevuvez::testing
