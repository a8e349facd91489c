#pragma once

// The generated library (bench/LibraryGenerator; VV_BENCH_LOANS sets the number of old loans) in a
// folder of its own under the temporary folder, removed with the object.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "LibraryGenerator.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::bench {

struct GeneratedLibraryFolder {
    std::filesystem::path folder;
    GeneratedLibrary library;
    // `loans` old loans unless VV_BENCH_LOANS says otherwise.
    explicit GeneratedLibraryFolder(const std::string& name, int loans = LibraryShape{}.historicalLoans)
        : folder(std::filesystem::temp_directory_path() / ("vv-bench-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder);
        LibraryShape shape;
        shape.historicalLoans = loans;
        if (const char* asked = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(asked);
        library = generateLibrary(folder / "Library.sqlite", shape);
    }
    ~GeneratedLibraryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// The generated library open in the store, and on a connection of its own for the floors; both
// are closed before the folder goes.
struct GeneratedStore : GeneratedLibraryFolder {
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<SQLiteDatabase> floorConnection;
    explicit GeneratedStore(const std::string& name, int loans = LibraryShape{}.historicalLoans)
        : GeneratedLibraryFolder(name, loans),
          store(std::make_unique<LibraryStore>(library.path.string(), library.key)),
          floorConnection(std::make_unique<SQLiteDatabase>(library.path.string(), library.key)) {}
};

}  // namespace vevuvez::bench
