#include <charconv>

#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

namespace vevuvez {

std::optional<Date> LibraryStore::lastSync(const std::string& source) {
    if (source.empty()) return std::nullopt;
    auto text = setting("sync." + source + ".last");
    if (!text) return std::nullopt;
    double seconds = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), seconds);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return Date(seconds);
}

}  // namespace vevuvez
