#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"

namespace {

using vevuvez::testing::ProgramResult;

// The peer's thread held past main's return and let go once the exit has run all it runs: the
// process still ends with 0 (no crash, no sanitizer report, which ends it with 1 or a signal).
ProgramResult runHeldPastTheEnd(const std::string& mode) {
    vvtest::TempFolder folder;
    std::vector<std::string> environment{"HOME=" + folder.path.string(),
                                         "XDG_DATA_HOME=" + (folder.path / "data").string(),
                                         "XDG_CONFIG_HOME=" + (folder.path / "config").string()};
    // The sanitizers' settings, so a report in the peer fails the test as it would fail the suite.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS", "PATH"})
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    return vevuvez::testing::runProgram({VV_PROGRAM_END_PEER, mode, (folder.path / "Library.sqlite").string()}, "",
                                        environment);
}

// The covers' prune task reads every book of a large library at idle priority, and may be inside
// that read when the program's end begins: it is stopped there, and what its next page needs was
// never torn down.
TEST(ProgramEnd, ThePruneTaskHeldInsideItsReadOfTheBooksPastMainEndsCleanly) {
    ProgramResult run = runHeldPastTheEnd("cover-read");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("error decrypting"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("held\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("let go\n"), std::string::npos) << run.out;
}

// A worker the desktop's end gave up waiting for counts itself ended after every static is gone.
TEST(ProgramEnd, AWorkerEndingAfterMainReturnsEndsCleanly) {
    ProgramResult run = runHeldPastTheEnd("worker-ends");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("let go\n"), std::string::npos) << run.out;
}

// ...and one that goes on to read the library then is refused, as the end has begun ("interrupted").
TEST(ProgramEnd, AWorkerReadingAfterMainReturnsIsRefusedAndEndsCleanly) {
    ProgramResult run = runHeldPastTheEnd("worker-reads");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("refused 9\n"), std::string::npos) << run.out;
}

}  // namespace
