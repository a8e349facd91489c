/*
 * Builds the settings forms as strings of HTML and reads their posted fields back. The pieces
 * nest: settingsSaveForm puts the form token and the section name ahead of the markup it is given,
 * and settingsCard can wrap the result. Labels, values and headings are escaped here, while markup
 * handed over as `inner` or `extra` goes out as it is, so the caller must have escaped whatever
 * text is in it.
 */
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezWebServer/Core/Html.hpp"

namespace vevuvez::web {

std::optional<http::Response> administratorGate(const Req& req) {
    if (req.staff && !req.staff->isAdministrator()) return redirectResponse("/");
    return std::nullopt;
}

std::string labelledInput(std::string_view name, std::string_view label, std::string_view type, std::string_view value,
                          std::string_view extra) {
    // `name` and `type` go into the tag unescaped, so they must be fixed words of the code, not
    // typed text. The name "title" gives the id "f-title".
    std::string id = "f-" + std::string(name);
    std::string html = "<label for=\"" + id + "\">" + htmlEscape(label) + "</label><input id=\"" + id + "\" type=\"" +
                       std::string(type) + "\" name=\"" + std::string(name) + "\" value=\"" + htmlEscape(value) + "\"";
    if (!extra.empty()) html += " " + std::string(extra);
    return html + " >";
}

std::string hiddenInput(std::string_view name, std::string_view value) {
    return "<input type=\"hidden\" name=\"" + htmlEscape(name) + "\" value=\"" + htmlEscape(value) + "\">";
}

std::string csrfInput(const Req& req) { return hiddenInput("_csrf", req.csrf); }

std::string settingsCheckbox(std::string_view name, std::string_view label, bool checked) {
    return "<label class=\"row\" style=\"color:var(--text);font-size:15px\"><input type=\"checkbox\" name=\"" +
           std::string(name) + "\" value=\"1\"" + (checked ? " checked" : "") + "> " + htmlEscape(label) + "</label>";
}

std::string settingsSaveForm(const Req& req, std::string_view section, std::string_view inner) {
    return "<form method=\"post\" action=\"/settings/save\">" + csrfInput(req) + hiddenInput("section", section) +
           std::string(inner) + "<p><button>" + htmlEscape(tr("Save")) + "</button></p></form>";
}

std::string settingsCard(std::string_view heading, std::string_view inner) {
    std::string html = "<div class=\"card\">";
    if (!heading.empty()) html += "<h2 style=\"margin-top:0\">" + htmlEscape(heading) + "</h2>";
    return html + std::string(inner) + "</div>";
}

std::string helpText(std::string_view text) { return "<p class=\"muted\">" + htmlEscape(text) + "</p>"; }

bool postedCheckbox(const Req& req, std::string_view name) {
    // A browser leaves an unticked box out of the form, so a missing field means off.
    auto it = req.form.find(std::string(name));
    return it != req.form.end() && it->second == "1";
}

std::string rawFormValue(const Req& req, std::string_view name) {
    auto it = req.form.find(std::string(name));
    return it == req.form.end() ? "" : it->second;
}

bool refusedValue(const vevuvez::Error& e) {
    // On pointers dynamic_cast gives null instead of throwing, so an error of another kind yields
    // false and refusedAsTyped throws it on.
    return dynamic_cast<const LibraryError*>(&e) || dynamic_cast<const InvalidArgument*>(&e);
}

}  // namespace vevuvez::web
