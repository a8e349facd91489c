/*
 * Shows the staff sign-in page and handles signing in and out. The return path travels in a loop:
 * the GET reads it from the query and puts it in a hidden field, the POST reads it from there, and
 * a failed attempt sends it back in the query. Success stores a new session and hands its token to
 * the browser in a cookie; signing out erases that session and replaces the cookie.
 */
#include "VevuvezWebServer/Settings/SignInPages.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezWebServer/Core/RequestLog.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Form fields and query parameters as sent, untrimmed.
std::optional<std::string_view> rawField(const Form& fields, const std::string& name) {
    auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return std::string_view(it->second);
}

http::Response signIn(Req& req) {
    // Worked out before the try, because both failure branches also need it to keep the reader's
    // destination.
    std::string next = signInReturnPath(rawField(req.form, "next"));
    std::optional<StaffStanding> member;
    try {
        std::string username = req.value("username");
        // Read as sent, so spaces at either end stay part of the password; a missing field counts
        // as an empty one.
        std::string password(rawField(req.form, "password").value_or(""));
        member = signInStaff(req.app, username, password, req.request.clientAddress);
    } catch (const SignInRefused& refused) {
        // The return path is percent-encoded for the query, then escaped for the attribute.
        // Unencoded, the "&" in "/a?b=1&c=2" would end next early and "c=2" would be lost.
        http::Response res = htmlResponse("<!doctype html><html lang=\"" + htmlEscape(pageLanguageCode()) +
                                              "\"><head><meta charset=\"utf-8\"><title>" + htmlEscape(tr("Sign In")) +
                                              "</title></head><body><main><p>" + htmlEscape(refused.description()) +
                                              "</p><p><a href=\"/login?next=" + htmlEscape(percentEncoded(next)) +
                                              "\">" + htmlEscape(tr("Sign In")) + "</a></p></main></body></html>",
                                          refused.status());
        res.headers.add("Retry-After", std::to_string(refused.retryAfter()));
        if (refused.status() >= 500) noteServerError(refused.description());
        return res;
    } catch (const vevuvez::Error& e) {
        // A damaged library must not pass for a failed sign-in, so it goes on to the caller; other
        // errors become a flash that the redirected page shows.
        if (isDamagedLibrary(e.description())) throw;
        req.flash(e.description(), true);
        return redirectResponse("/login?next=" + percentEncoded(next));
    }

    // Every catch branch returns or throws, so member holds a value here. The cookie below must
    // carry the token returned by this call, not the request's own.
    std::string token = req.app.signInAnew(req.token, *member);
    req.app.withStore([&](LibraryStore& s) { s.logActivity("Signed in", "", member->member); });

    http::Response res = redirectResponse(next);
    res.headers.add("Set-Cookie", WebConfig::sessionCookie(token));
    return res;
}

http::Response signOut(Req& req) {
    req.app.withStore([&](LibraryStore& s) { s.logActivity("Signed out", "", req.staff); });
    // Erasing the entry ends the session on the server too, whatever the browser does with its
    // cookie.
    req.app.sessions.erase(req.token);
    http::Response res = redirectResponse("/login");
    res.headers.add("Set-Cookie", WebConfig::sessionCookie("", true));
    return res;
}

}  // namespace

std::string signInReturnPath(std::optional<std::string_view> next) {
    // Browsers read a backslash in a path as a slash, so "/\example" would lead to the host
    // "example" instead of a page here.
    if (!next || next->find('\\') != std::string_view::npos) return "/";
    return localRedirectTarget(*next);
}

std::string signInPage(LibraryStore& store, const Req& req, const std::string& next) {
    std::string flash;
    if (auto taken = req.takeFlash()) flash = "<div class=\"flash error\">" + htmlEscape(taken->text) + "</div>";
    std::string heading = store.settings().schoolName;
    if (heading.empty()) heading = "Vevuvez";

    std::string body =
        "<div class=\"card\" style=\"margin-top:12vh\"><h1 style=\"font-size:22px\">" + htmlEscape(heading) + "</h1>" +
        flash + "<br><form method=\"post\" action=\"/login\">" + csrfInput(req) + hiddenInput("next", next) + "<br>" +
        labelledInput("username", tr("User name"), "text", "",
                      "autofocus autocomplete=\"username\" autocapitalize=\"none\"") +
        "<br>" + labelledInput("password", tr("Password"), "password", "", "autocomplete=\"current-password\"") +
        "<br><p><button style=\"width:100%\">" + htmlEscape(tr("Sign In")) + "</button></p></form></div>";
    return plainPage(tr("Sign In"), body, false, store);
}

void registerSignInRoutes(AppState& app, http::Router& router) {
    router.add("GET", "/login", pageRoute(app, "GET", 0, true, true, [&app](Req& req) {
                   // Query and form values both come from the browser, so each handler passes its
                   // own through signInReturnPath.
                   std::string next = signInReturnPath(rawField(req.query, "next"));
                   return htmlResponse(app.withStore([&](LibraryStore& s) { return signInPage(s, req, next); }));
               }));
    // Forms without files: a body of upload size is refused before it is read.
    http::Route signing = pageRoute(app, "POST", formBodyLimit, false, true, signIn);
    signing.waitsLong = true;  // for its turn at the password checks
    router.add("POST", "/login", std::move(signing));
    router.add("POST", "/logout", pageRoute(app, "POST", formBodyLimit, false, true, signOut));
}

}  // namespace vevuvez::web
