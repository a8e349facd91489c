// The desk scenarios of every road to a library, over the real VevuvezWeb program: a desk's store
// on HTTPRemoteBackend against the server serving the library file on a loopback port.

#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/tests/API/EquivalenceSuite.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

namespace {

// The server encrypts a plain library in place, which would pull the file from under the test's
// own connections: the fixture files are encrypted from the start.
const LibraryKey fixtureKey = [] {
    LibraryKey key = LibraryKey::random();
    QueryLibrary::fileKey = key.bytes;
    return key;
}();

DeskStore openOverWeb(ServedLibrary& library) {
    std::filesystem::path folder = std::filesystem::path(library.path).parent_path();
    writeFile(folder / "vevuvez-web.json", R"({"api": true})");
    auto web = std::make_shared<vvtest::ServingWeb>(
        vvtest::ProgramRun{.environment = {{"VEVUVEZ_DB", library.path},
                                           {"VEVUVEZ_DB_KEY", fixtureKey.recoveryText()},
                                           {"XDG_DATA_HOME", (folder / "home").string()}},
                           .folder = folder});
    auto store = std::make_shared<LibraryStore>(std::make_shared<HTTPRemoteBackend>(web->url()));
    store->signIn(ServedLibrary::librarian, ServedLibrary::librarianPassword);
    return {store, web};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Web, LibraryRoads, ::testing::Values(Road{"VevuvezWeb", openOverWeb}), roadName);
INSTANTIATE_TEST_SUITE_P(Web, RemoteRoads, ::testing::Values(Road{"VevuvezWeb", openOverWeb}), roadName);
