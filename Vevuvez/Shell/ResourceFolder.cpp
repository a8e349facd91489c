/*
 * Looks for the resource folder beside the running executable on the first request, keeps the path
 * for the life of the process, and ends the program when the folder is missing.
 */
#include "Vevuvez/Shell/ResourceFolder.hpp"

#include <cstdio>
#include <cstdlib>

#include "OstrinLocalisation/Translator.hpp"

namespace vevuvez::desktop {

namespace {
constexpr const char* folderName = "Vevuvez_Vevuvez.resources";
}

std::optional<std::filesystem::path> resourceFolderBeside(const std::filesystem::path& executableFolder) {
    std::filesystem::path beside = executableFolder / folderName;
    // Taking the error code keeps is_directory from throwing: a path that can't be examined counts
    // as not there and gives none, the same as a plain file of that name.
    std::error_code error;
    if (std::filesystem::is_directory(beside, error)) return beside;
    return std::nullopt;
}

const std::filesystem::path& resourceFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path executable = ostrin::executableFolder();
        if (auto found = resourceFolderBeside(executable)) return *found;
        std::fprintf(stderr, "could not load resource bundle: from %s\n", (executable / folderName).c_str());
        std::exit(1);
    }();
    return folder;
}

}  // namespace vevuvez::desktop
