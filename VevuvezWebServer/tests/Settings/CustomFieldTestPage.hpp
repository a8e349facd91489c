#pragma once

// A page that holds only the custom field controls of one entity, and the route that answers what
// was read back from the posted form as JSON ({"<field id>": "<value>"}), beside the server's own
// routes, so that real browsers and curl can fill and send the controls.
//   GET  /test/fields?entity=book|student&multipart=1&book=<id>   (book: its values are drawn)
//   POST /test/fields/read   the form, with "entity"

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/CustomFieldControls.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vvtest {

inline vevuvez::CustomFieldEntity testPageEntity(const vevuvez::web::Req& req) {
    return req.value("entity") == "student" ? vevuvez::CustomFieldEntity::student : vevuvez::CustomFieldEntity::book;
}

inline void addCustomFieldTestRoutes(vevuvez::web::AppState& app, vevuvez::web::http::Router& router) {
    using namespace vevuvez;
    using namespace vevuvez::web;
    router.add("GET", "/test/fields", pageRoute(app, "GET", 0, true, false, [&app](Req& req) {
                   return htmlResponse(app.withStore([&](LibraryStore& store) {
                       CustomValues values;
                       if (auto id = signedWholeNumber(req.value("book"))) {
                           if (auto book = store.book(*id)) values = book->custom;
                       }
                       auto entity = testPageEntity(req);
                       std::string body =
                           "<h1>Fields</h1><form method=\"post\" action=\"/test/fields/read\"" +
                           std::string(req.value("multipart") == "1" ? " enctype=\"multipart/form-data\"" : "") + ">" +
                           csrfInput(req) + hiddenInput("entity", rawValue(entity)) +
                           renderCustomFieldInputs(store, entity, values) + "<p><button>Send</button></p></form>";
                       return plainPage("Fields", body, true, store);
                   }));
               }));
    router.add("POST", "/test/fields/read", pageRoute(app, "POST", 0, true, false, [&app](Req& req) {
                   auto values = app.withStore(
                       [&](LibraryStore& store) { return readCustomFieldValues(req, store, testPageEntity(req)); });
                   Json out = Json::object();
                   for (const auto& [id, value] : values) out[std::to_string(id)] = value;
                   return http::Response(200, out.dump(), "application/json");
               }));
}

}  // namespace vvtest
