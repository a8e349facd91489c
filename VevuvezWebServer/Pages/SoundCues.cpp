#include "VevuvezWebServer/Pages/SoundCues.hpp"

#include "VevuvezWebServer/Core/WebResources.hpp"

namespace vevuvez::web {

std::string soundScript(std::optional<SoundCue> cue, const LibrarySettings& settings) {
    if (!settings.soundsEnabled) return "";
    // Browsers start audio only after a click, key or touch, so a cue may wait in lvWait for one.
    std::string out = "<script>\n" + webResourceText("Resources/Scripts/sounds.js");
    if (cue) out += "lvSound('" + rawValue(*cue) + "'," + std::to_string(settings.soundVolume) + ");";
    out += "</script>";
    return out;
}

}  // namespace vevuvez::web
