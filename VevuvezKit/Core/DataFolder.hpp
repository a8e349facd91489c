#pragma once

// Where the library's files live on this computer.

#include <filesystem>
#include <string>

namespace vevuvez {

// The data folder, worked out afresh on every call and created (missing folders with mode 0700,
// failures ignored): the folder of the file $VEVUVEZ_DB names; under a test host
// "Vevuvez-Tests-<pid>" in the temporary folder; otherwise "Ostrin/Vevuvez For Vavoduv" in the
// user's data home ($XDG_DATA_HOME or ~/.local/share).
std::filesystem::path supportFolder();
// $VEVUVEZ_DB as given when set and not empty, else "Library.sqlite" in the data folder.
std::string defaultLibraryURL();
// Whether any of CTEST_INTERACTIVE_DEBUG_MODE (set by ctest for every test), VEVUVEZ_TEST_HOST
// (set by our test programs) or GTEST_SHARD_INDEX (set by sharding test runners) is present.
bool runsUnderTestHost();

}  // namespace vevuvez
