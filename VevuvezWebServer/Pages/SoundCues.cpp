#include "VevuvezWebServer/Pages/SoundCues.hpp"

#include "VevuvezWebServer/Core/Responses.hpp"
#include "VevuvezWebServer/Core/WebResources.hpp"

namespace vevuvez::web {

std::string soundScript(std::optional<SoundCue> cue, const LibrarySettings& settings, std::string_view nonce) {
    if (!settings.soundsEnabled) return "";
    // Browsers start audio only after a click, key or touch, so a cue may wait in lvWait for one.
    std::string code = "\n" + webResourceText("Resources/Scripts/sounds.js");
    if (cue) code += "lvSound('" + rawValue(*cue) + "'," + std::to_string(settings.soundVolume) + ");";
    return inlineScript(nonce, code);
}

}  // namespace vevuvez::web
