#pragma once

// A library with an administrator served by the real VevuvezWeb program, its JSON API on, on a
// loopback port: the remote road of the desktop tests.

#include <fstream>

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
    bool prepared = prepare();
    vvtest::ServingWeb web{vvtest::ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                                              {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                                              {"XDG_DATA_HOME", (folder.path / "home").string()}},
                                              .folder = folder.path}};

private:
    bool prepare() {
        vevuvez::LibraryStore library(file.string(), key.bytes);
        library.setOnboardingDone();
        vvtest::addAdministrator(library);
        std::ofstream(folder.path / "vevuvez-web.json") << R"({"api": true})";
        return true;
    }
};

}  // namespace vvdesktop
