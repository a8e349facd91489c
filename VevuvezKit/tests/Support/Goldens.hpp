#pragma once

// Golden files: what the code makes, compared with a file kept beside the tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vevuvez::testing {

// With VV_UPDATE_GOLDENS set (never under CI; ./run.sh test refuses it), writes `content` as the
// golden file and fails the test saying so, so that a rewrite is never taken for a pass.
inline void rewriteGolden(const std::filesystem::path& path, const std::string& content) {
    if (!std::getenv("VV_UPDATE_GOLDENS")) return;
    if (std::getenv("CI")) {
        ADD_FAILURE() << "VV_UPDATE_GOLDENS is refused under CI: rewrite goldens by running the test program by hand";
        return;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ADD_FAILURE() << path.string() << " was rewritten from what the code makes now (VV_UPDATE_GOLDENS): "
                  << "look at the difference before committing it";
}

}  // namespace vevuvez::testing
