#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez::VevuvezLocalisation {

const std::filesystem::path& bundle() {
    static const std::filesystem::path folder = ostrin::resourceBundle("VevuvezKit_VevuvezKit");
    return folder;
}

ostrin::Translator::Source source() { return {bundle(), std::string(subdirectory)}; }

std::string translate(std::string_view text, const FormatArgs& args) {
    return ostrin::Translator::translate(text, args);
}

std::string plural(int64_t count, std::string_view one, std::string_view other) {
    return ostrin::Translator::translate(count == 1 ? one : other, {FormatArg(std::to_string(count))});
}

}  // namespace vevuvez::VevuvezLocalisation
