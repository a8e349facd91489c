/*
 * Prepares an encrypted library on disk, then lets the test and the served program open the same
 * file with the same key. The constructor seeds set-up and staff through a store it closes on
 * return; `run()` then describes the process to serve, and `signedIn()` needs that process already
 * running.
 */
#pragma once

// The students pages' tests against the real program: a library file with an administrator and a
// librarian, served by VevuvezWeb, and curl browsers signed in to it.

#include <gtest/gtest.h>

#include <memory>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

namespace vvtest {

struct StudentsSite {
    TempFolder folder;
    std::filesystem::path file = folder.path / "Library.sqlite";
    vevuvez::LibraryKey key = vevuvez::LibraryKey::random();

    StudentsSite() {
        auto s = store();
        s->setOnboardingDone();
        addAdministrator(*s);
        s->addStaff("lib", "Lib Rarian", "battery staple", vevuvez::StaffRole::librarian);
    }
    // Each call opens the file anew, and the caller owns that store.
    std::unique_ptr<vevuvez::LibraryStore> store() const {
        return std::make_unique<vevuvez::LibraryStore>(file.string(), key.bytes);
    }
    ProgramRun run() const {
        return ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                          {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                          {"XDG_DATA_HOME", (folder.path / "home").string()}},
                          .folder = folder.path};
    }
    CurlBrowser signedIn(const ServingWeb& web, const std::string& user, const std::string& password) const {
        // One jar per username keeps two users' cookies apart.
        CurlBrowser b(web.url(), folder.path / (user + ".jar"));
        b.get("/login");
        EXPECT_EQ(b.post("/login", {{"username", user}, {"password", password}}).location, "/");
        // Picks up the form token from this page, if it has one, for the next post.
        b.get("/students");
        return b;
    }
};

}  // namespace vvtest
