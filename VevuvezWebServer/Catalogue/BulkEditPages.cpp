/*
 * Lets staff set one field to one value on all the books or students a list search finds. The GET
 * page runs the search, shows a form for field and value, and previews the result below it; the
 * preview's own form posts the same search, field and value back. The POST doesn't receive the
 * ids: it runs the search again through the same bulkSelection, so both steps depend on the hidden
 * inputs carrying every filter. The store does the preview and the change, and the POST ends in a
 * redirect to the list.
 */
#include "VevuvezWebServer/Catalogue/BulkEditPages.hpp"

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezWebServer/Core/Forms.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Translates, fills in the arguments and then escapes, so the result goes into markup as it is;
// escaping it again would show entities to the reader.
std::string text(std::string_view english, const FormatArgs& args = {}) { return htmlEscape(tr(english, args)); }

std::string listPath(BulkTarget target) { return target == BulkTarget::books ? "/books" : "/students"; }

// The selection travels with every form of the page, so that preview and apply find the same records.
std::string bulkHiddenInputs(const Req& req) {
    std::string html;
    // These are the names bulkTarget and bulkSelection read. A filter added there must be added
    // here too, or the posted form would search without it and change a wider group than the
    // preview showed.
    for (const char* name : {"target", "q", "left", "level", "age"}) html += hiddenInput(name, req.value(name));
    return html;
}

// The result points into `fields`, so that vector must outlive it and stay unchanged. An id that
// matches no field gives nullptr.
const BulkField* chosenField(const std::vector<BulkField>& fields, const std::string& id) {
    for (const auto& f : fields)
        if (f.id() == id) return &f;
    return nullptr;
}

std::string blankShown(const std::string& value) { return value.empty() ? tr("(blank)") : value; }

std::string bulkSampleRow(const BulkEditPreview::Sample& sample) {
    return "<tr><td>" + htmlEscape(sample.name) + "</td><td class=\"muted\">" +
           htmlEscape(blankShown(sample.from) + " → " + blankShown(sample.to)) + "</td></tr>";
}

// A field without choices gets a free text box, one with choices a list that starts with an empty
// option, so either control can clear the detail. A value that is none of the choices marks no
// option as selected, and the browser then shows the first, "(none)".
std::string valueControl(const BulkField& field, const std::string& value) {
    if (field.choices.empty()) {
        return "<input name=\"value\" value=\"" + htmlEscape(value) + "\" placeholder=\"" +
               text("Leave blank to clear") + "\" aria-label=\"" + text("New value") + "\">";
    }
    std::string html = "<select name=\"value\" aria-label=\"" + text("New value") + "\"><option value=\"\"" +
                       (value.empty() ? " selected" : "") + ">" + text("(none)") + "</option>";
    for (const auto& choice : field.choices) {
        html += "<option value=\"" + htmlEscape(choice) + "\"" + (choice == value ? " selected" : "") + ">" +
                htmlEscape(choice) + "</option>";
    }
    return html + "</select>";
}

std::string previewSection(const Req& req, LibraryStore& store, BulkTarget target, const BulkField& field,
                           const std::string& value, const std::vector<int64_t>& ids) {
    BulkEditPreview preview;
    try {
        preview = store.bulkPreview(target, field, value, ids);
    } catch (const std::exception&) {
        // A refused preview replaces only this section: the form above it stays for trying another
        // field or value, and no button to apply the change is drawn.
        return "<p class=\"flash error\">" + htmlEscape(describedFailure(std::current_exception(), tr("Failed"))) +
               "</p>";
    }
    std::string html = "<p><b>" +
                       (preview.changing >= 1 ? text("%@ of %@ would change.", {preview.changing, preview.total})
                                              : text("Nothing would change.")) +
                       "</b></p>";
    if (preview.locked >= 1) {
        html += "<p class=\"muted\">" +
                htmlEscape(VevuvezLocalisation::plural(
                    preview.locked, "%@ student is kept up to date by the school's system and is left alone.",
                    "%@ students are kept up to date by the school's system and are left alone.")) +
                "</p>";
    }
    if (!preview.samples.empty()) {
        html += "<table>";
        for (const auto& sample : preview.samples) html += bulkSampleRow(sample);
        html += "</table>";
    }
    // The button is offered only when something would change. Its form carries the previewed field
    // and value as hidden inputs, so typing in the box above after the preview doesn't alter what
    // is applied.
    if (preview.changing >= 1) {
        html += "<form method=\"post\" action=\"/bulk\" class=\"row\" style=\"margin-top:12px\">" + csrfInput(req) +
                bulkHiddenInputs(req) + hiddenInput("field", field.id()) + hiddenInput("value", value) + "<button>" +
                (target == BulkTarget::books ? text("Change %@ Books", {preview.changing})
                                             : text("Change %@ Students", {preview.changing})) +
                "</button></form>";
    }
    return html;
}

}  // namespace

BulkTarget bulkTarget(const Req& req) {
    return req.value("target") == "books" ? BulkTarget::books : BulkTarget::students;
}

// Both the page and the POST call this, and each call searches afresh: a record that starts or
// stops matching between preview and apply is taken in or left out accordingly. "left" counts as
// on only for exactly "1", and an age that isn't a whole number is passed on as no age.
std::vector<int64_t> bulkSelection(const Req& req, LibraryStore& store, BulkTarget target) {
    return store.bulkSelection(target, req.value("q"), req.value("left") == "1", req.value("level"),
                               signedWholeNumber(req.value("age")));
}

std::string bulkPage(const Req& req, LibraryStore& store) {
    BulkTarget target = bulkTarget(req);
    bool books = target == BulkTarget::books;
    auto ids = bulkSelection(req, store, target);
    auto fields = store.bulkFields(target);
    const BulkField* field = chosenField(fields, req.value("field"));
    // Opening the page without a field, or with an unknown one, falls back to the first. `field`
    // stays null only when the target has no fields at all, and then the value control and the
    // preview are left out.
    if (!field && !fields.empty()) field = &fields.front();
    std::string value = req.value("value");

    auto count = int64_t(ids.size());
    std::string body =
        "<div class=\"card\"><h2 style=\"margin-top:0\">" +
        (books ? htmlEscape(VevuvezLocalisation::plural(count, "Change a detail for the %@ book in the list",
                                                        "Change a detail for all %@ books in the list"))
               : htmlEscape(VevuvezLocalisation::plural(count, "Change a detail for the %@ student in the list",
                                                        "Change a detail for all %@ students in the list"))) +
        "</h2><p class=\"muted\">" +
        text(
            "This changes everyone the search and filters find, not only the ones shown. Search or "
            "filter first to pick the group, check the preview, then change them. You can undo it "
            "afterwards from Recent changes.") +
        "</p><form method=\"get\" action=\"/bulk\" class=\"row\">" + bulkHiddenInputs(req) +
        "<select name=\"field\" aria-label=\"" + text("Detail") + "\" style=\"width:auto\">";
    for (const auto& f : fields) {
        // Compares addresses, which works because `field` points into this same vector and the
        // loop takes references; a loop over copies would select nothing.
        body += "<option value=\"" + htmlEscape(f.id()) + "\"" + (&f == field ? " selected" : "") + ">" +
                htmlEscape(f.title) + "</option>";
    }
    body += "</select>";
    if (field) body += valueControl(*field, value);
    body += "<button class=\"plain\">" + text("Preview") + "</button></form>";
    // This also runs on the first visit, where the value is empty, so the page opens by showing
    // what clearing the first field would do.
    if (field) body += previewSection(req, store, target, *field, value, ids);
    body += "<a class=\"button plain\" href=\"" + listPath(target) + "\">" + text("Cancel") + "</a></div>";
    return staffPage(tr("Change All"), listPath(target), body, store, req);
}

int64_t applyBulkChange(const Req& req, LibraryStore& store, BulkTarget target) {
    auto fields = store.bulkFields(target);
    const BulkField* field = chosenField(fields, req.value("field"));
    // No fallback to the first field here, unlike on the page: a post with an unknown field must
    // not change some other detail.
    if (!field) return 0;
    auto ids = bulkSelection(req, store, target);
    int64_t changed = store.bulkApply(target, *field, req.value("value"), ids, Date::now());
    // The log line is built from the store's count, not from the size of the selection: 12 changed
    // out of 30 found reads "for 12 students".
    store.logActivity("Changed " + field->title + " for " + std::to_string(changed) +
                          (target == BulkTarget::books ? " books" : " students"),
                      "", req.staff);
    return changed;
}

void registerBulkEditRoutes(AppState& app, http::Router& router) {
    auto page = [&app](std::string method, PageHandler handler) {
        return pageRoute(app, std::move(method), 0, true, false, std::move(handler));
    };
    router.add("GET", "/bulk", page("GET", [&app](Req& req) {
                   return htmlResponse(app.withStore([&](LibraryStore& store) { return bulkPage(req, store); }));
               }));
    router.add("POST", "/bulk", page("POST", [&app](Req& req) {
                   // Read before the store is entered because the redirect needs it afterwards as
                   // well. Ending in a redirect means that reloading the list doesn't post the
                   // change again.
                   BulkTarget target = bulkTarget(req);
                   int64_t changed =
                       app.withStore([&](LibraryStore& store) { return applyBulkChange(req, store, target); });
                   req.flash(tr("Changed %@. Recent changes can take it back.", {changed}));
                   return redirectResponse(listPath(target));
               }));
}

}  // namespace vevuvez::web
