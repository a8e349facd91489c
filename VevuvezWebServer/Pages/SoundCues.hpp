#pragma once

// The script that plays a page's sound cue through Web Audio, made of short tones.

#include <optional>
#include <string>

#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// One script element that defines lvSound(e,v) and, with a cue, plays it at the library's volume;
// the empty text while the library's sounds are off. It carries the page answer's nonce.
std::string soundScript(std::optional<SoundCue> cue, const LibrarySettings& settings, std::string_view nonce);

}  // namespace vevuvez::web
