#pragma once

// An encrypted library file served by the real VevuvezWeb on a loopback port with its JSON API
// on, for the desktop tests that take the road over a server.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

namespace vvdesktop {

struct ServedLibrary {
    vvtest::TempFolder folder;
    std::filesystem::path file = folder.path / "Served.sqlite";
    vevuvez::LibraryKey key = vevuvez::LibraryKey::random();
    std::unique_ptr<vvtest::ServingWeb> web;

    // `prepare` fills the library before the server opens it; the administrator "head" (password
    // "correct horse") is there already, so staff sign in.
    explicit ServedLibrary(const std::function<void(vevuvez::LibraryStore&)>& prepare = {}) {
        {
            vevuvez::LibraryStore library(file.string(), key.bytes);
            library.setOnboardingDone();
            vvtest::addAdministrator(library);
            if (prepare) prepare(library);
        }
        std::ofstream(folder.path / "vevuvez-web.json") << R"({"api": true})";
        web = std::make_unique<vvtest::ServingWeb>(
            vvtest::ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                               {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                               {"XDG_DATA_HOME", (folder.path / "home").string()}},
                               .folder = folder.path});
    }
    std::string url() const { return web->url(); }
    // A second connection to the served file, past the server.
    vevuvez::LibraryStore direct() const { return vevuvez::LibraryStore(file.string(), key.bytes); }
};

}  // namespace vvdesktop
