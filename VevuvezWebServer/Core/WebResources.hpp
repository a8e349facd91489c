#pragma once

// The web module's resource folder and the text files in it (stylesheets, scripts) that the pages
// and assets serve.

#include <filesystem>
#include <string>
#include <string_view>

namespace vevuvez::web {

// The web module's resource folder beside the program, else the build's; stops the program when
// neither exists.
const std::filesystem::path& webResourceBundle();

// The whole file at that path below the resource folder ("Resources/Styles/page.css"), read once
// and kept for the life of the process; throws std::runtime_error when it can't be read.
const std::string& webResourceText(std::string_view relativePath);

}  // namespace vevuvez::web
