/*
 * Lists the changes that can be taken back and undoes the one whose button was pressed. Each row
 * is a small form of its own that posts a change's id to the same path, where undoChange has the
 * store undo it, logs that and redirects to the list. Both routes do their store work inside
 * withStore.
 */
#include "VevuvezWebServer/Undo/UndoPages.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

http::Response undoChange(LibraryStore& store, const Req& req) {
    // A missing or unreadable id leads back to the list with nothing undone.
    auto id = signedWholeNumber(req.value("id"));
    if (!id) return redirectResponse("/undo");
    // The log entry and the message both need the returned title, and neither is reached if the
    // store throws.
    UndoItem undone = store.undo(*id);
    // The log gets the title as stored; the message and the list show it through shownUndoTitle.
    store.logActivity("Undid a change", undone.title, req.staff);
    req.flash(tr("Undone: %@", {storedTexts::shownUndoTitle(undone.title)}));
    return redirectResponse("/undo");
}

}  // namespace

std::string undoPageBody(LibraryStore& store, const Req& req) {
    auto changes = store.undoList();
    std::string html = "<div class=\"card\">";
    if (changes.empty()) {
        html += "<p class=\"muted\">" + htmlEscape(tr("Nothing to undo.")) + "</p>";
    } else {
        html += "<table>";
        for (const auto& change : changes) {
            // The id travels in a hidden field beside the CSRF field, so no script is needed.
            html += "<tr><td>" + htmlEscape(storedTexts::shownUndoTitle(change.title)) + "</td><td class=\"muted\">" +
                    htmlEscape(AppFormat::dateTimeText(change.date)) +
                    "</td><td style=\"text-align:right\"><form method=\"post\" action=\"/undo\">" + csrfInput(req) +
                    hiddenInput("id", std::to_string(change.id)) + "<button class=\"plain small\">" +
                    htmlEscape(tr("Undo")) + "</button></form></td></tr>";
        }
        html += "</table>";
    }
    return html + "<p class=\"muted\">" +
           htmlEscape(tr("Your changes of the last ten minutes can be taken back, as long as nothing else has "
                         "touched those records since.")) +
           "</p></div>";
}

void registerUndoRoutes(AppState& app, http::Router& router) {
    router.add("GET", "/undo", pageRoute(app, "GET", 0, true, false, [&app](Req& req) {
                   return htmlResponse(app.withStore([&](LibraryStore& store) {
                       return staffPage(tr("Recent changes"), "/undo", undoPageBody(store, req), store, req);
                   }));
               }));
    router.add("POST", "/undo", pageRoute(app, "POST", 0, true, false, [&app](Req& req) {
                   return app.withStore([&](LibraryStore& store) { return undoChange(store, req); });
               }));
}

}  // namespace vevuvez::web
