#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The user's data home: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share (the home
// folder from $HOME, else from the password database). None when no home folder can be found.
std::optional<std::filesystem::path> userDataHome();

// Creates every missing folder of `folder` with mode 0700; folders that exist keep their mode.
// Whether the folder exists afterwards.
bool makePrivateFolders(const std::filesystem::path& folder);

}  // namespace platform
