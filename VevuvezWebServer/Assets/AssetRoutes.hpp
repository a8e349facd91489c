#pragma once

// The pictures and scripts the pages refer to, served outside the request wrapper, and the
// light/dark switch of the page frame.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The mascot's animation script (Resources/Scripts/wibbet.js), served at /mascot/wibbet.js.
// Every element with the class "wibbet" and a data-pose holds a still picture of the pose, which
// stays when anything in the script fails.
const std::string& wibbetScript();

struct AppearanceRoutes {
    // GET /appearance: remembers the browser's choice in the lv_appearance cookie and goes back.
    static http::Response setAppearance(Req& req);
};

// "<name>.png" in the folder; else the first file, in the order of their names' bytes, whose
// lower-cased name equals it lower-cased. None for a name that is empty once ".png" is removed
// or holds anything but letters, digits and "-".
std::optional<std::filesystem::path> spriteFile(const std::filesystem::path& folder, std::string_view name);

// Covers, the logo, the mascot's script, scenes and pictures, and the rating faces: outside the
// request wrapper, with no session.
void registerAssetRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
