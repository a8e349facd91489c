/*
 * Converts custom values between the id-to-text map and a flat JSON array, and compares two such
 * maps. Reading steps through the array in pairs.
 */
#include "VevuvezKit/Records/CustomValues.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

namespace json {

Json fromCustomValues(const CustomValues& values) {
    Json out = Json::array();
    for (const auto& [id, value] : values) {
        out.push_back(id);
        out.push_back(value);
    }
    return out;
}

CustomValues toCustomValues(const Json& v, std::string_view path) {
    if (!v.is_array())
        throw DecodingError(std::string(path), std::string("expected an array, found ") + v.type_name(),
                            DecodingError::Kind::typeMismatch);
    // Checked before the loop, which reads v[i + 1] without a test of its own.
    if (v.size() % 2 != 0) throw DecodingError(std::string(path), "an id without its value (an array of odd length)");
    CustomValues out;
    for (size_t i = 0; i < v.size(); i += 2) {
        std::string at = std::string(path) + "[" + std::to_string(i) + "]";
        std::string next = std::string(path) + "[" + std::to_string(i + 1) + "]";
        // A repeated id keeps its last value: [3, "Red", 3, "Blue"] gives only "Blue".
        out[toInt64(v[i], at)] = toString(v[i + 1], next);
    }
    return out;
}

}  // namespace json

bool sameCustomValues(const CustomValues& a, const CustomValues& b) {
    if (a.size() != b.size()) return false;
    // Maps iterate in ascending id order, so equal ids line up; the size check above lets one end
    // test serve both iterators.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !text::canonicallyEqual(i->second, j->second)) return false;
    return true;
}

}  // namespace vevuvez
