#pragma once

#include <filesystem>
#include <string>

namespace readers::files {

// The whole file; a failure to read it throws std::filesystem::filesystem_error.
std::string contents(const std::filesystem::path& file);
// The part of the last path component after its last dot, in lower case; empty without a dot.
std::string extension(const std::filesystem::path& file);
// The last path component without its last extension ("Books.2024.csv" gives "Books.2024").
std::string nameWithoutExtension(const std::filesystem::path& file);

}  // namespace readers::files
