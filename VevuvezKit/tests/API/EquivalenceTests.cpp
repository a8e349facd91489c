/*
 * Runs two shared suites against a served library reached by different roads, so the same tests
 * must pass whichever way the calls travel. Each opener signs the librarian in and hands back the
 * store with whatever else must stay alive while it is used.
 */
#include "EquivalenceSuite.hpp"

#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/tests/Support/DispatcherServer.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

namespace {

DeskStore openLocally(ServedLibrary& library) {
    library.store->signIn(ServedLibrary::librarian, ServedLibrary::librarianPassword);
    return {library.shared, nullptr};
}

DeskStore openInProcess(ServedLibrary& library) {
    auto backend = std::make_shared<InProcessBackend>(library.shared);
    auto store = std::make_shared<LibraryStore>(backend);
    store->signIn(ServedLibrary::librarian, ServedLibrary::librarianPassword);
    return {store, backend};
}

DeskStore openOverHTTP(ServedLibrary& library) {
    auto server = std::make_shared<DispatcherServer>(library.shared);
    // The store knows the server by its URL alone, so the server goes back in the second member;
    // otherwise it would end with this function.
    auto store = std::make_shared<LibraryStore>(std::make_shared<HTTPRemoteBackend>(server->url()));
    store->signIn(ServedLibrary::librarian, ServedLibrary::librarianPassword);
    return {store, server};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Kit, LibraryRoads,
                         ::testing::Values(Road{"local", openLocally}, Road{"inProcess", openInProcess},
                                           Road{"http", openOverHTTP}),
                         roadName);
INSTANTIATE_TEST_SUITE_P(Kit, RemoteRoads,
                         ::testing::Values(Road{"inProcess", openInProcess}, Road{"http", openOverHTTP}), roadName);
