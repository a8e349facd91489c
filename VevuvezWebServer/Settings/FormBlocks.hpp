#pragma once

// Pieces of the settings and administration pages: the administrator gate their handlers begin
// with, their markup, and the reading of posted checkboxes.

#include <optional>
#include <string>
#include <string_view>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/RequestLog.hpp"
#include "VevuvezWebServer/Core/Responses.hpp"

namespace vevuvez::web {

// The first step of every settings handler: a signed-in librarian is sent to "/" (nothing read,
// nothing changed); an administrator, and anyone while staff logins are off, goes on (none).
std::optional<http::Response> administratorGate(const Req& req);

// A label (translated text, escaped here) for the control with the id "f-<name>", then the input
// itself; `extra` holds further attributes written as they are.
std::string labelledInput(std::string_view name, std::string_view label, std::string_view type, std::string_view value,
                          std::string_view extra = "");
std::string hiddenInput(std::string_view name, std::string_view value);
// The form token of the request's session, for every form that posts.
std::string csrfInput(const Req& req);
// One checkbox row posting "1" when ticked; the label is translated text, escaped here.
std::string settingsCheckbox(std::string_view name, std::string_view label, bool checked);
// The form that posts one section of the settings to /settings/save, ending in its Save button.
std::string settingsSaveForm(const Req& req, std::string_view section, std::string_view inner);
// A card, with a heading (translated text, escaped here) when one is given.
std::string settingsCard(std::string_view heading, std::string_view inner);
// A muted help paragraph; the text is translated text, escaped here.
std::string helpText(std::string_view text);

// Ticked only when the posted form (never the query) holds the field with the value "1".
bool postedCheckbox(const Req& req, std::string_view name);
// The posted form's field exactly as sent (passwords are never trimmed); "" when absent.
std::string rawFormValue(const Req& req, std::string_view name);

// A change of the library: a failure other than a LibraryError (a write the database refused)
// becomes the error flash and the way back, as the request wrapper answers a LibraryError; a
// damaged library passes on to be logged.
template <class Change>
std::optional<http::Response> refusedChange(Req& req, Change&& change) {
    try {
        req.app.withStore(change);
    } catch (const LibraryError&) {
        throw;
    } catch (const vevuvez::Error& e) {
        if (isDamagedLibrary(e.description())) throw;
        req.flash(e.description(), true);
        return redirectResponse(refererPath(req.request));
    }
    return std::nullopt;
}

// Whether the store refused a value the form sent (a text past its bound, a missing or taken
// value), rather than failed to write it.
bool refusedValue(const vevuvez::Error& e);

// A change whose value the store refuses answers the form's page again, with the refusal in its
// flash: `typedAgain` draws it over the store showing what was typed (none for no such page),
// since the way back would lose it. Any other failure is as refusedChange's.
template <class Change, class Page>
std::optional<http::Response> refusedAsTyped(Req& req, Change&& change, Page&& typedAgain) {
    std::optional<std::string> page;
    if (auto refused = refusedChange(req, [&](LibraryStore& store) {
            try {
                change(store);
            } catch (const vevuvez::Error& e) {
                if (!refusedValue(e)) throw;
                req.flash(e.description(), true);
                page = typedAgain(store);
                if (!page) throw;
            }
        }))
        return refused;
    if (page) return htmlResponse(*page);
    return std::nullopt;
}

}  // namespace vevuvez::web
