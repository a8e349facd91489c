#include "VevuvezWebServer/Settings/FormBlocks.hpp"

#include "VevuvezWebServer/Core/Html.hpp"

namespace vevuvez::web {

std::string labelledInput(std::string_view name, std::string_view label, std::string_view type, std::string_view value,
                          std::string_view extra) {
    std::string id = "f-" + std::string(name);
    std::string html = "<label for=\"" + id + "\">" + htmlEscape(label) + "</label><input id=\"" + id + "\" type=\"" +
                       std::string(type) + "\" name=\"" + std::string(name) + "\" value=\"" + htmlEscape(value) + "\"";
    if (!extra.empty()) html += " " + std::string(extra);
    return html + " >";
}

}  // namespace vevuvez::web
