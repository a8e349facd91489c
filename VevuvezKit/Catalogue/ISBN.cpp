#include "VevuvezKit/Catalogue/ISBN.hpp"

namespace vevuvez::ISBN {

std::string normalised(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    // Bytes of multi-byte UTF-8 sequences are all 0x80 and above, so testing single bytes is safe.
    for (char c : text) {
        if (c >= '0' && c <= '9') kept.push_back(c);
        else if (c == 'x' || c == 'X') kept.push_back('X');
    }
    return kept;
}

}  // namespace vevuvez::ISBN
