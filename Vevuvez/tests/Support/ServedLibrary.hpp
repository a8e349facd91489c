#pragma once

// A library with an administrator served by the real VevuvezWeb program, its JSON API on, on a
// loopback port: the remote road of the desktop tests.

#include <fstream>
#include <functional>
#include <string>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

namespace vvdesktop {

struct ServedLibrary {
    vvtest::TempFolder folder;
    std::filesystem::path file = folder.path / "Served.sqlite";
    vevuvez::LibraryKey key = vevuvez::LibraryKey::random();
    bool prepared;
    vvtest::ServingWeb web;

    // `fill` adds to the library before the server opens it; the administrator "head" (password
    // "correct horse") is there already, so staff sign in.
    explicit ServedLibrary(const std::function<void(vevuvez::LibraryStore&)>& fill = {})
        : prepared(prepare(fill)),
          web(vvtest::ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                                 {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                                 {"XDG_DATA_HOME", (folder.path / "home").string()}},
                                 .folder = folder.path}) {}

    std::string url() const { return web.url(); }
    // A second connection to the served file, past the server.
    vevuvez::LibraryStore direct() const { return vevuvez::LibraryStore(file.string(), key.bytes); }

private:
    bool prepare(const std::function<void(vevuvez::LibraryStore&)>& fill) {
        vevuvez::LibraryStore library(file.string(), key.bytes);
        library.setOnboardingDone();
        vvtest::addAdministrator(library);
        if (fill) fill(library);
        std::ofstream(folder.path / "vevuvez-web.json") << R"({"api": true})";
        return true;
    }
};

}  // namespace vvdesktop
