/*
 * Draws one form control for each custom field of an entity and turns the posted form back into
 * values. Both directions load the field list from the store and name controls through formKey. A
 * field deleted between drawing and posting is therefore ignored, and one added meanwhile gets no
 * entry.
 */
#include "VevuvezWebServer/Settings/CustomFieldControls.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Built from the id, not the name, so field 7 is "cf7" and a rename while a form is open loses
// nothing.
std::string formKey(const CustomField& field) { return "cf" + std::to_string(field.id); }

// The fields of the entity; a failed read counts as none, as the form is drawn without them.
std::vector<CustomField> fieldsOf(LibraryStore& store, CustomFieldEntity entity) {
    try {
        return store.customFields(entity);
    } catch (const vevuvez::Error&) {
        return {};
    }
}

std::string control(const CustomField& field, const std::string& value) {
    std::string key = formKey(field);
    std::string id = "f-" + key;
    std::string name = htmlEscape(field.name);
    switch (field.kind) {
        case CustomFieldKind::text:
            return labelledInput(key, field.name, "text", value);
        case CustomFieldKind::number:
            return labelledInput(key, field.name, "number", value, "step=\"any\"");
        case CustomFieldKind::date:
            return labelledInput(key, field.name, "date", value);
        case CustomFieldKind::choice: {
            // The blank option comes first and is selected for an empty value, so a choice can
            // also be cleared.
            std::string html = "<div><label for=\"" + id + "\">" + name + "</label><select id=\"" + id + "\" name=\"" +
                               key + "\">" + optionTag("", "—", value.empty());
            for (const auto& choice : field.choices) html += optionTag(choice, choice, choice == value);
            return html + "</select></div>";
        }
        case CustomFieldKind::checkbox:
            // Browsers post nothing for an unticked box, so the hidden input sends "no" in its
            // place; without it, clearing a box would look like a missing field. A ticked box
            // posts "no" and then "yes".
            return "<div><label>" + name +
                   "</label><label class=\"row\" style=\"color:var(--text);font-size:15px\"><input type=\"hidden\" "
                   "name=\"" +
                   key + "\" value=\"no\"><input type=\"checkbox\" name=\"" + key + "\" value=\"yes\"" +
                   (value == "yes" ? " checked" : "") + "> " + htmlEscape(tr("Yes / No")) + "</label></div>";
    }
    return "";
}

}  // namespace

std::string renderCustomFieldInputs(LibraryStore& store, CustomFieldEntity entity, const CustomValues& values) {
    auto fields = fieldsOf(store, entity);
    if (fields.empty()) return "";
    std::string html = "<div class=\"grid2\">";
    for (const auto& field : fields) {
        auto it = values.find(field.id);
        html += control(field, it == values.end() ? std::string() : it->second);
    }
    return html + "</div>";
}

CustomValues readCustomFieldValues(const Req& req, LibraryStore& store, CustomFieldEntity entity) {
    CustomValues values;
    for (const auto& field : fieldsOf(store, entity)) {
        // An entry with an empty value means the control was cleared; no entry means the form
        // never carried it.
        if (auto it = req.form.find(formKey(field)); it != req.form.end()) values[field.id] = text::trimmed(it->second);
    }
    return values;
}

}  // namespace vevuvez::web
