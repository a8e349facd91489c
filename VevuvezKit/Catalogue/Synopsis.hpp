#pragma once

#include <string>
#include <string_view>

namespace vevuvez {

// A synopsis as plain text for pupils' screens: character references decoded, line-break and
// block tags turned into line ends, list items into bullets, other tags dropped (repeated while
// that changes the text, at most three rounds, so doubly escaped markup goes too); white space
// tidied and trimmed; a text of more than 900 characters cut after its last sentence end within
// them, or at 900 characters followed by "…". Never fails.
std::string plainSynopsis(std::string_view synopsis);

}  // namespace vevuvez
