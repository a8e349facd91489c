/*
 * Runs real programs to check how a child process is started, fed, read, timed out and reported.
 * Most tests pass a small shell script through runProcess and compare the output, the error output
 * and the status it returns. The others cover the search of PATH and starting a program without
 * waiting for it. Temporary names carry the process id, so test programs running side by side
 * don't meet.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process/Process.hpp"

using platform::ProcessRequest;
using platform::runProcess;

namespace {

ProcessRequest shell(const std::string& script, std::string input = "") {
    // The tests use a shell as the child; the layer itself never does.
    return {.program = "/bin/sh", .arguments = {"-c", script}, .input = std::move(input), .captureOutput = true};
}

}  // namespace

TEST(Process, ArgumentsReachTheProgramAsTheyAre) {
    // A shell in between would split, expand or run most of these.
    std::vector<std::string> arguments = {"two words", "$HOME", "`id`", "a\"b'c\\", "", "; rm -rf x", "é\n"};
    auto run = runProcess({.program = "/usr/bin/printf", .arguments = {"[%s]"}, .captureOutput = true});
    EXPECT_EQ(run.output, "[]");
    std::vector<std::string> all = {"[%s]"};
    // printf repeats its format until the arguments run out, so each one shows in its own brackets
    // and the empty one as [].
    all.insert(all.end(), arguments.begin(), arguments.end());
    run = runProcess({.program = "/usr/bin/printf", .arguments = all, .captureOutput = true});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, "[two words][$HOME][`id`][a\"b'c\\][][; rm -rf x][é\n]");
}

TEST(Process, InputOutputErrorAndStatusAreKeptApart) {
    // cat writes back while it is still being fed, so input and output must be served in turn.
    // Writing all 3 MiB before reading would leave both sides waiting on full pipes.
    std::string big(3 << 20, 'x');  // far beyond a pipe's buffer both ways
    auto run = runProcess(shell("cat; echo problem >&2; exit 3", big));
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.output.size(), big.size());
    EXPECT_EQ(run.errorOutput, "problem\n");

    auto discarded = shell("echo hidden; echo shown >&2");
    discarded.captureOutput = false;
    auto quiet = runProcess(discarded);
    EXPECT_EQ(quiet.output, "");
    EXPECT_EQ(quiet.errorOutput, "shown\n");
}

// The program exits without reading its 4 MiB of input, so the write into the broken pipe must not
// count as a failure.
TEST(Process, AChildThatStopsReadingEndsCleanly) {
    // Without SIGPIPE ignored this test program would die here.
    auto run = runProcess({.program = "/bin/true", .input = std::string(4 << 20, 'y')});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(Process, TheChildGetsOnlyItsStandardDescriptorsAndDefaultSIGPIPE) {
    // Opened without O_CLOEXEC, at a number the shell's own descriptors don't reach.
    int opened = ::open("/dev/null", O_RDONLY);
    // F_DUPFD takes the lowest free number from 57 up and leaves close-on-exec off, so a plain
    // exec would pass it on.
    int leaked = ::fcntl(opened, F_DUPFD, 57);
    ::close(opened);
    ASSERT_GE(leaked, 57);
    auto run = runProcess(shell("for fd in /proc/$$/fd/*; do echo ${fd##*/}; done; grep SigIgn /proc/$$/status"));
    ::close(leaked);
    EXPECT_EQ(run.output.find(std::to_string(leaked) + "\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("0\n1\n2\n"), std::string::npos) << run.output;
    // SIGPIPE (13) is bit 12 of the ignored-signal mask.
    auto line = run.output.substr(run.output.find("SigIgn:"));
    // Skips the 7 characters of "SigIgn:". stoull passes over the white space and reads the mask
    // as hexadecimal.
    unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    // Ignored signals stay ignored across exec, so the child needs SIGPIPE set back. A mask of
    // 1000 in hexadecimal would mean it was still ignored.
    EXPECT_EQ(ignored & (1ull << 12), 0u) << line;
}

TEST(Process, AProgramThatCantStartIsNeverSearchedFor) {
    auto missing = runProcess({.program = "/no/such/program"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.startError, ENOENT);
    // A bare name is not looked up on PATH.
    auto bare = runProcess({.program = "true"});
    EXPECT_FALSE(bare.started);
}

TEST(Process, AProgramIsStoppedAtTheTimeLimit) {
    // The second script closes its output and lives on, so the end of the output must not be taken
    // for the end of the program.
    for (std::string script : {"sleep 30", "exec >&- 2>&-; sleep 30"}) {
        auto request = shell(script);
        request.timeLimit = std::chrono::milliseconds(300);
        auto start = std::chrono::steady_clock::now();
        auto run = runProcess(request);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(run.started);
        EXPECT_TRUE(run.timedOut) << script;
        EXPECT_EQ(run.exitStatus, -1);
        // Well under the 30 second sleep, so coming back in time shows that the child was not
        // simply waited for.
        EXPECT_LT(took, std::chrono::seconds(10)) << script;
    }
}

TEST(FindProgram, OnlyExecutableFilesInAbsoluteFoldersOfThePathAreFound) {
    auto root = std::filesystem::temp_directory_path() / ("vv-path-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "plain");
    std::filesystem::create_directories(root / "tools");
    // Folders usually carry execute bits too, so that permission alone must not make one a
    // program.
    std::filesystem::create_directories(root / "tools" / "folder-tool");
    std::ofstream(root / "plain" / "tool") << "#!/bin/sh\n";  // not executable
    std::ofstream(root / "tools" / "tool") << "#!/bin/sh\n";
    ::chmod((root / "tools" / "tool").c_str(), 0755);
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    // A relative entry would mean the working folder: never searched, even holding the program.
    std::filesystem::create_directories(root / "here");
    std::ofstream(root / "here" / "tool") << "#!/bin/sh\n";
    ::chmod((root / "here" / "tool").c_str(), 0755);
    // From here "here/tool" and "tools/tool" do exist as relative paths, so refusing them is a
    // rule and not a failed lookup.
    std::filesystem::current_path(root);
    ::setenv("PATH", ("here::" + (root / "plain").string() + ":" + (root / "tools").string()).c_str(), 1);
    // The search passes the relative entry, the empty one and the file without execute permission
    // before it finds this.
    EXPECT_EQ(platform::findProgram("tool"), root / "tools" / "tool");
    EXPECT_FALSE(platform::findProgram("folder-tool"));
    EXPECT_FALSE(platform::findProgram("tools/tool"));
    EXPECT_FALSE(platform::findProgram(""));
    ::setenv("PATH", "here", 1);
    EXPECT_FALSE(platform::findProgram("tool"));
    ::setenv("PATH", saved.c_str(), 1);
    // Leaves the folder before it is deleted, so later tests have a working folder that exists.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(root);
}

TEST(StartDetached, StartsWithoutWaitingAndTellsWhenItCannot) {
    const auto base = std::filesystem::temp_directory_path() / ("vv-detached-" + std::to_string(::getpid()));
    // After the script, sh -c takes its arguments from $0 on: the marker is $0 and the go file $1.
    const auto marker = base.string() + ".done", go = base.string() + ".go";
    // The child writes its marker only once told to (or after 60 s): a start that waited for it
    // would come back late, with the marker already there.
    ASSERT_EQ(platform::startDetached("/bin/sh", {"-c",
                                                  "i=0; while [ ! -e \"$1\" ] && [ $i -lt 1200 ]; do sleep 0.05; "
                                                  "i=$((i+1)); done; : > \"$0\"",
                                                  marker, go}),
              0);
    EXPECT_FALSE(std::filesystem::exists(marker));
    // Braces make this a temporary that creates the empty file. With parentheses it would declare
    // a variable named go.
    std::ofstream{go};
    for (int i = 0; i < 3000 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the detached child runs on its own";
    std::filesystem::remove(marker);
    std::filesystem::remove(go);
    // The failure to start is returned to the caller, although a started program is not waited
    // for.
    EXPECT_EQ(platform::startDetached("/nonexistent/program", {}), ENOENT);
}
