#include "VevuvezWebServer/Core/StoreSeams.hpp"

#include <cstdlib>

#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez::web::seam {

std::optional<std::filesystem::path> supportFolder() { return std::nullopt; }

std::filesystem::path defaultLibraryURL() {
    const char* db = std::getenv("VEVUVEZ_DB");
    if (db && *db) return db;
    return "Library.sqlite";
}

std::string normalisedColour(std::string_view colour) {
    std::string t = text::trimmed(colour);
    if (!t.empty() && t[0] == '#') t.erase(0, 1);
    if (t.size() != 6) return "";
    for (char& c : t) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return "";
        if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
    }
    return "#" + t;
}

std::optional<std::tuple<double, double, double>> schoolColourRGB(std::string_view schoolColour) {
    std::string c = normalisedColour(schoolColour);
    if (c.empty()) return std::nullopt;
    auto component = [&](size_t at) { return double(std::stoi(c.substr(at, 2), nullptr, 16)) / 255.0; };
    return std::tuple{component(1), component(3), component(5)};
}

}  // namespace vevuvez::web::seam
