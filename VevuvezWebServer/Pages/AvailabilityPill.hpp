#pragma once

// The pill that tells whether a copy is in, kept for someone or out; the staff catalogue pages
// show it per copy, the pupils' pages build their copy-counting pill on its wording.

#include <string>

#include "VevuvezKit/Records/Availability.hpp"

namespace vevuvez::web {

// The kind word ("good", "warn" or "info") and the translated text of one copy's state.
struct PillFace {
    std::string kind;
    std::string text;
};
PillFace availabilityFace(const Availability& availability);

// `<span class="pill KIND">TEXT</span>`, the text escaped.
std::string pill(std::string_view kind, std::string_view text);

std::string availabilityPill(const Availability& availability);

}  // namespace vevuvez::web
