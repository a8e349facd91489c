#pragma once

// Where the desktop program finds its own resource files: the folder "Vevuvez_Vevuvez.resources"
// beside its executable.

#include <filesystem>
#include <optional>

namespace vevuvez::desktop {

// The folder beside `executableFolder`, or none when it is not there.
std::optional<std::filesystem::path> resourceFolderBeside(const std::filesystem::path& executableFolder);

// Located once, on first use. Without the folder the program cannot run: it writes the paths it
// tried to standard error and exits with 1.
const std::filesystem::path& resourceFolder();

}  // namespace vevuvez::desktop
