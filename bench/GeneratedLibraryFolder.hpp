#pragma once

// The generated library (bench/LibraryGenerator; VV_BENCH_LOANS sets the number of old loans) in a
// folder of its own under the temporary folder, removed with the object.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "LibraryGenerator.hpp"

namespace vevuvez::bench {

struct GeneratedLibraryFolder {
    std::filesystem::path folder;
    GeneratedLibrary library;
    explicit GeneratedLibraryFolder(const std::string& name)
        : folder(std::filesystem::temp_directory_path() / ("vv-bench-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder);
        LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = generateLibrary(folder / "Library.sqlite", shape);
    }
    ~GeneratedLibraryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace vevuvez::bench
