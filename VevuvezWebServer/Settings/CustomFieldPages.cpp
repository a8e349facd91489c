/*
 * Lets administrators add, edit and delete the school's own book and student fields on a single
 * page. The query decides whether a form stands above the two lists: "edit" opens a stored field,
 * "new" a blank one. Saving and deleting are posts that change the store, write the activity log
 * and redirect to the page; a refused save redirects with the query that opens the form again. Id
 * 0 marks a field not yet stored throughout.
 */
#include "VevuvezWebServer/Settings/CustomFieldPages.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Arguments are filled in first and the whole is escaped after, so pass them unescaped.
std::string text(std::string_view english, const FormatArgs& args = {}) { return htmlEscape(tr(english, args)); }

// Gives the form that postedChoices splits again, so an edited field's choices survive a save
// unchanged once the store has trimmed the space after each comma.
std::string joined(const std::vector<std::string>& pieces) {
    std::string out;
    for (const auto& piece : pieces) out += (out.empty() ? "" : ", ") + piece;
    return out;
}

std::vector<CustomField> allFields(LibraryStore& store) {
    try {
        // No entity given means the fields of both, which entityCard later sorts out. A failed
        // read leaves the page with empty lists instead of an error.
        return store.customFields(std::nullopt);
    } catch (const vevuvez::Error&) {
        return {};
    }
}

// The field the query opens: `edit` when it is a number (one naming no field opens nothing), else
// a blank field of the entity `new` names exactly.
std::optional<CustomField> chosenField(const Req& req, const std::vector<CustomField>& fields) {
    if (auto id = signedWholeNumber(req.value("edit"))) {
        for (const auto& field : fields) {
            if (field.id == *id) return field;
        }
        return std::nullopt;
    }
    auto entity = req.query.find("new");
    if (entity == req.query.end()) return std::nullopt;
    // Only the entity is set; the other members keep their defaults, which is what makes the form
    // read "New field".
    if (auto chosen = fromRawValue<CustomFieldEntity>(entity->second)) return CustomField{.entity = *chosen};
    return std::nullopt;
}

// The hidden id and entity carry what the form does not let the user change. The choices input is
// shown for every kind, since the kind can still be switched before saving.
std::string fieldForm(const Req& req, const CustomField& field) {
    std::string kinds;
    for (auto kind : allCases<CustomFieldKind>())
        kinds += optionTag(rawValue(kind), CustomFieldKinds::title(kind), kind == field.kind);
    return "<form method=\"post\" action=\"/settings/fields/save\" class=\"card\">" + csrfInput(req) +
           "<h2 style=\"margin-top:0\">" + text(field.id != 0 ? "Edit field" : "New field") + "</h2>" +
           hiddenInput("id", std::to_string(field.id)) + hiddenInput("entity", rawValue(field.entity)) +
           "<p class=\"muted\">" + text("For") + ": " + htmlEscape(CustomFieldEntities::title(field.entity)) + "</p>" +
           labelledInput("name", tr("Name"), "text", field.name,
                         "required placeholder=\"" + text("For example Reading level") + "\"") +
           "<label for=\"f-kind\">" + text("Type") + "</label><select id=\"f-kind\" name=\"kind\">" + kinds +
           "</select>" +
           labelledInput("choices", tr("Choices"), "text", joined(field.choices),
                         "placeholder=\"" + text("Easy, Medium, Hard") + "\"") +
           helpText(tr("Separate the choices with commas.")) + "<p class=\"row\"><button>" + text("Save Field") +
           "</button><a class=\"button plain\" href=\"/settings/fields\">" + text("Cancel") + "</a></p></form>";
}

// Receives the fields of both entities and skips the other's, so one read of the store serves both
// cards. Deleting is a posted form with its own CSRF input and a question first, while Edit is a
// plain link because it changes nothing.
std::string entityCard(const Req& req, CustomFieldEntity entity, const std::vector<CustomField>& fields) {
    bool books = entity == CustomFieldEntity::book;
    std::string rows;
    for (const auto& field : fields) {
        if (field.entity != entity) continue;
        std::string kind = field.kind == CustomFieldKind::choice ? tr("Choice: ") + joined(field.choices)
                                                                 : CustomFieldKinds::title(field.kind);
        std::string id = std::to_string(field.id);
        rows +=
            "<tr><td><strong>" + htmlEscape(field.name) + "</strong><br><span class=\"muted\">" + htmlEscape(kind) +
            "</span></td><td class=\"row\" style=\"justify-content:flex-end\"><a class=\"button plain small\" "
            "href=\"/settings/fields?edit=" +
            id + "\">" + text("Edit") + "</a><form method=\"post\" action=\"/settings/fields/" + id + "/delete\"" +
            confirmBeforeSending(tr("Delete the field “%@”? Everything entered in it will be deleted.", {field.name})) +
            ">" + csrfInput(req) + "<button class=\"plain small\">" + text("Delete") + "</button></form></td></tr>";
    }
    if (rows.empty()) rows = "<tr><td class=\"muted\">" + text("None yet.") + "</td></tr>";
    return "<div class=\"card\"><h2 style=\"margin-top:0\">" + text(books ? "Book fields" : "Student fields") +
           "</h2><table>" + rows +
           "</table><p><a class=\"button plain\" href=\"/settings/fields?new=" + std::string(rawValue(entity)) + "\">" +
           text("Add %@ Field", {books ? "Book" : "Student"}) + "</a></p></div>";
}

// Runs inside withStore and so works on the store it is given.
std::string fieldsPage(LibraryStore& store, const Req& req) {
    auto fields = allFields(store);
    std::string body;
    if (auto field = chosenField(req, fields)) body += fieldForm(req, *field);
    body += entityCard(req, CustomFieldEntity::book, fields) + entityCard(req, CustomFieldEntity::student, fields) +
            helpText(tr("Your own fields show at the bottom of each book's or student's details, are searchable, and "
                        "can be filled from an import."));
    return staffPage(tr("section|Fields"), "/settings/fields", body, store, req);
}

// Split at every comma and line break, empty pieces dropped; the store trims each.
std::vector<std::string> postedChoices(std::string_view posted) {
    std::vector<std::string> choices;
    size_t start = 0;
    // Traced for "A,,B": the piece from 0 to 1 is "A", the one at 2 is empty and dropped, the one
    // from 3 to 4 is "B", and start becomes 5, past the size of 4, which ends the loop. A "\r\n"
    // pair makes an empty piece in the same way.
    while (start <= posted.size()) {
        size_t end = posted.find_first_of(",\r\n", start);
        if (end == std::string_view::npos) end = posted.size();
        if (end > start) choices.emplace_back(posted.substr(start, end - start));
        start = end + 1;
    }
    return choices;
}

http::Response saveField(Req& req) {
    auto posted = req.form.find("entity");
    auto entity = posted == req.form.end() ? std::nullopt : fromRawValue<CustomFieldEntity>(posted->second);
    if (!entity) return redirectResponse("/");
    // An id that is missing or not a number counts as 0, a new field.
    int64_t id = signedWholeNumber(req.value("id")).value_or(0);
    try {
        req.app.withStore([&](LibraryStore& store) {
            CustomField field{.entity = *entity};
            // An edit starts from the stored field, so its entity and whatever the form does not
            // carry are kept, and the posted entity has no effect on it. Reading and saving share
            // one withStore call.
            if (id != 0) {
                for (const auto& stored : store.customFields(std::nullopt)) {
                    if (stored.id == id) field = stored;
                }
            }
            field.name = req.value("name");
            // A kind that is not recognised falls back to text.
            field.kind = fromRawValue<CustomFieldKind>(req.value("kind")).value_or(CustomFieldKind::text);
            field.choices = postedChoices(req.value("choices"));
            store.saveCustomField(field);
            // Comes after the save, so a refused field, which throws, leaves no line in the log.
            store.logActivity("Saved a custom field", field.name, req.staff);
        });
    } catch (const LibraryError& refusal) {
        // Only the store's refusals become a message; other exceptions pass on to the caller.
        // Field 7 returns to "?edit=7", a new one to "?new=" with its entity. The form is then
        // drawn from the store, not from what was typed.
        req.flash(refusal.description(), true);
        return redirectResponse(id != 0 ? "/settings/fields?edit=" + std::to_string(id)
                                        : "/settings/fields?new=" + std::string(rawValue(*entity)));
    }
    req.flash(tr("Saved."));
    return redirectResponse("/settings/fields");
}

http::Response deleteField(Req& req) {
    auto at = req.params.find("id");
    auto id = signedWholeNumber(at == req.params.end() ? "" : at->second);
    // Leaves before touching the store when the path holds no number.
    if (!id) return redirectResponse("/");
    req.app.withStore([&](LibraryStore& store) {
        store.deleteCustomField(*id);
        store.logActivity("Deleted a custom field", "", req.staff);
    });
    req.flash(tr("Saved."));
    return redirectResponse("/settings/fields");
}

}  // namespace

void registerCustomFieldRoutes(AppState& app, http::Router& router) {
    // The handler is a plain function pointer, so only functions and lambdas without captures fit.
    // It is copied into the inner lambda, which outlives this helper, and runs only when the
    // administrator gate returns nothing.
    auto gated = [&app](std::string method, http::Response (*handle)(Req&)) {
        return pageRoute(app, method, 0, true, false, [handle](Req& req) {
            if (auto away = administratorGate(req)) return *away;
            return handle(req);
        });
    };
    router.add("GET", "/settings/fields", gated("GET", [](Req& req) {
                   return htmlResponse(req.app.withStore([&](LibraryStore& s) { return fieldsPage(s, req); }));
               }));
    router.add("POST", "/settings/fields/save", gated("POST", saveField));
    router.add("POST", "/settings/fields/:id/delete", gated("POST", deleteField));
}

}  // namespace vevuvez::web
