#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One run of another program, started directly from its full path with an argument vector:
// no shell ever reads the arguments and the search path is never consulted.
struct ProcessRequest {
    std::filesystem::path program;
    std::vector<std::string> arguments;  // after the program's own name
    std::string input;                   // written to the standard input, which is then closed
    bool captureOutput = false;          // the standard output; otherwise it goes to /dev/null
    std::chrono::milliseconds timeLimit{60'000};
};

struct ProcessResult {
    bool started = false;
    int startError = 0;   // errno when it could not be started
    int exitStatus = -1;  // -1 when it ended by a signal or was stopped at the time limit
    bool timedOut = false;
    std::string output;       // when captured
    std::string errorOutput;  // always captured
};

// Blocks until the program has ended, or kills it at the time limit. The child gets only its
// three standard descriptors, the default SIGPIPE handling and no blocked signals; this process
// ignores SIGPIPE from the first run on, so a child that stops reading can't kill it.
ProcessResult runProcess(const ProcessRequest& request);

// Starts the program and returns at once: its three standard descriptors are /dev/null, its exit
// is reaped on a thread of its own and never looked at. 0 when started, else the errno.
int startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// The first executable file of this name in the directories of $PATH; none when no directory
// holds one. The name is taken as a plain file name: one with a slash finds nothing.
std::optional<std::filesystem::path> findProgram(const std::string& name);

}  // namespace platform
