#pragma once

// The one way this layer starts a program: from its full path with an argument vector and the
// caller's descriptor actions; the child gets no blocked signals and the default SIGPIPE handling.

#include <spawn.h>

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// `arguments` come after the program's own name. 0 when started, else the errno.
int spawnProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const posix_spawn_file_actions_t& actions, pid_t& pid);

}  // namespace platform
