#pragma once

// Older libraries for the first-run wizard's tests, made once per test program by the real tools
// (the sqlite3 shell and openssl), and a model over a library that still needs its set-up.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Legacy/LegacyLibrary.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/OlderFiles.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"

namespace vvdesktop {

// Three older libraries: `full` (two books, a student, one loan and two preferences), `loansOnly`
// (an empty book table and one loan) and `broken` (a book file that isn't one).
struct OlderLibraries {
    vvtest::TempFolder root;
    std::filesystem::path full = root.path / "full", loansOnly = root.path / "loansOnly", broken = root.path / "broken",
                          none = root.path / "none";

    OlderLibraries() {
        using vevuvez::testing::makeOlderFile;
        for (const auto& f : {full, loansOnly, broken, none}) std::filesystem::create_directories(f);
        std::filesystem::create_directories(full / "Preferences");
        makeOlderFile(full / "lorvitems.wdf",
                      "CREATE TABLE items(itemfield0, itemfield1, itemfield2, itemfield3);\n"
                      "INSERT INTO items(itemfield0, itemfield2) VALUES('B1', 'Holes'), ('B2', 'Wonder');");
        makeOlderFile(full / "lorvusers.wdf",
                      "CREATE TABLE users(userfield0, userfield2, userfield3);\n"
                      "INSERT INTO users VALUES('S1', 'Lovelace', 'Ada');");
        makeOlderFile(full / "lorvlog.wdf",
                      "CREATE TABLE curlist(itemid, userid, seconds, duesecs);\n"
                      "INSERT INTO curlist VALUES('B1', 'S1', 1772000000, 1773000000);");
        makeOlderFile(full / "Preferences" / "LVPrefsDB.prf",
                      "CREATE TABLE MainPreferences(Name TEXT, Value TEXT);\n"
                      "INSERT INTO MainPreferences VALUES('companyinfo(0)', 'Hill School'), ('loanperiod', '21');",
                      {.pageSize = 4096, .reserved = 0, .password = vevuvez::LegacyCipher::preferencesPassword});
        makeOlderFile(loansOnly / "lorvitems.wdf", "CREATE TABLE items(itemfield0, itemfield1, itemfield2);");
        makeOlderFile(loansOnly / "lorvlog.wdf",
                      "CREATE TABLE curlist(itemid, userid, seconds, duesecs);\n"
                      "INSERT INTO curlist VALUES('B1', 'S1', 1772000000, 1773000000);");
        vevuvez::testing::writeFile(broken / "lorvitems.wdf", "not an older file");
    }
    static const OlderLibraries& shared() {
        static const OlderLibraries made;
        return made;
    }
};

// A model over a new encrypted library with nothing in it, reading the older library through
// the real reader and counting the reads.
struct WizardFixture : ModelFixture {
    // No older library on this computer unless a test puts one there.
    std::unique_ptr<vevuvez::testing::ScopedEnv> older =
        std::make_unique<vevuvez::testing::ScopedEnv>("VEVUVEZ_LEGACY_DIR", OlderLibraries::shared().none.c_str());
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> readsEnded = std::make_shared<std::atomic<int>>(0);
    vvtest::LibraryFile library{false};
    vevuvez::desktop::AppModel model{countingEnvironment()};

    WizardFixture() {
        model.store = library.store;
        model.settings = library.store->settings();
    }
    vevuvez::desktop::AppModel::Environment countingEnvironment() {
        auto e = environment();
        e.readLegacyLibrary = [reads = reads, ended = readsEnded](const vevuvez::LegacyLibrary& at) {
            ++*reads;
            struct Ends {
                std::atomic<int>& count;
                ~Ends() { ++count; }
            } ends{*ended};
            return vevuvez::LegacyReader::read(at);
        };
        return e;
    }
    void olderLibraryIn(const std::filesystem::path& folder) {
        older.reset();
        older = std::make_unique<vevuvez::testing::ScopedEnv>("VEVUVEZ_LEGACY_DIR", folder.c_str());
    }
    // Runs the user-interface thread's queue until every read started has ended and its outcome
    // has been handed back.
    void finishReading() {
        for (int i = 0; i < 1000 && readsEnded->load() < reads->load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(readsEnded->load(), reads->load()) << "the read did not end";
        // The outcome is posted once the read has returned; a closed wizard shows no sign of it.
        for (int i = 0; i < 500; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ui::Application::shared().processEvents();
            const auto& state = model.onboarding.peek();
            if (state ? !state->legacyWorking : i >= 10) break;
        }
    }
};

}  // namespace vvdesktop
