/*
 * Takes a page request from session to answer: routeOf() turns a PageRoute into a router entry
 * whose handler runs AppState::handle(). That finds the session, reads the sign-in mode and
 * account, parses body and query, and asks access() whether the session may go on; a POST must
 * also carry the session's form token. The first step to set an answer keeps the route's own
 * handler from running, but the finishing steps still follow.
 */
#include <string>

#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Database/SQLiteFailures.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/RequestLog.hpp"
#include "VevuvezWebServer/Core/Responses.hpp"
#include "VevuvezWebServer/Core/TaskLocals.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"

namespace vevuvez::web {

namespace {

bool isMultipart(const http::Request& request) {
    auto type = request.header("Content-Type");
    return type && type->starts_with("multipart/form-data");
}

}  // namespace

// Asked with the request's head through the route's bodyLimit, and by handle() again for a
// multipart body. The configured maximum is read at each call, while uploadLimit is fixed with the
// route. With maxUploadMB at 20, the limit is 20 times mebibyte, multiplied as size_t rather than
// int.
size_t PageRoute::bodyLimit(const http::Request& head) const {
    if (head.method == "POST" && isMultipart(head)) {
        return useDefaultLimit ? size_t(WebConfig::current().maxUploadMB) * mebibyte : uploadLimit;
    }
    return formBodyLimit;
}

namespace {

// Both closures share one PageRoute, which lives as long as either of them. The AppState is held
// by plain pointer, so it must outlive the routes.
http::Route routeOf(PageRoute page) {
    auto route = std::make_shared<PageRoute>(std::move(page));
    http::Route out;
    out.handler = [route](const http::Request& request) { return route->app->handle(request, *route); };
    out.bodyLimit = [route](const http::Request& head) { return route->bodyLimit(head); };
    out.info = PageRouteInfo{route->isPublic, route->useDefaultLimit, route->uploadLimit};
    return out;
}

}  // namespace

http::Route pageRoute(AppState& app, std::string method, size_t uploadLimit, bool useDefaultLimit, bool isPublic,
                      PageHandler handler) {
    return routeOf(PageRoute{&app, std::move(method), uploadLimit, useDefaultLimit, isPublic, std::move(handler)});
}

http::Route readingPageRoute(AppState& app, std::string method, size_t uploadLimit, bool useDefaultLimit,
                             PageHandler handler) {
    return routeOf(PageRoute{&app, std::move(method), uploadLimit, useDefaultLimit, true, std::move(handler), true});
}

std::optional<http::Response> AppState::access(const http::Request& request, const PageRoute& route,
                                               const Session& session, bool loginsOn) {
    bool staffPresent = session.staff.has_value();
    auto signInRedirect = [&] {
        std::string address = "/";
        // Coming back after sign-in is a GET, so only a GET's address is kept. For /books?q=a the
        // whole is encoded, which keeps its query inside the next parameter.
        if (request.method == "GET") address = request.path + (request.hasQuery ? "?" + request.query : "");
        return redirectResponse("/login?next=" + percentEncoded(address));
    };
    if (route.isPublic) return std::nullopt;
    if (loginsOn) {
        if (staffPresent) return std::nullopt;
        return signInRedirect();
    }
    // Sign-in is off from here on. The set-up check comes first, so a GET from another computer
    // also goes to /welcome while onboardingState() holds.
    if (request.method == "GET") {
        if (withStore([](LibraryStore& s) { return s.onboardingState(); })) return redirectResponse("/welcome");
    }
    if (!request.fromThisComputer()) return administratorNeededPage();
    return std::nullopt;
}

http::Response AppState::handle(const http::Request& request, const PageRoute& route) {
    // 1. Session.
    SessionLookup found = this->session(cookieValue(request, "lv_session"));

    // 2. Sign-in mode, the library's language, and the session's account, as they stand now.
    std::optional<StaffStanding> standing;
    const std::optional<int64_t> staffID = found.session.staff ? std::optional(found.session.staff->id) : std::nullopt;
    // One visit to the store answers for language, account and sign-in mode together. The standing
    // stays none when nobody is signed in.
    bool loginsOn = route.onReaders ? withPupilsReader([&](LibraryStore& s) {
        followLanguageOnReader(s);
        if (staffID) standing = s.staffStanding(*staffID);
        return s.loginsEnabled();
    })
                                    : withStore([&](LibraryStore& s) {
                                          followLanguage(s);
                                          if (staffID) standing = s.staffStanding(*staffID);
                                          return s.loginsEnabled();
                                      });
    // Must come before the session is read below: access(), the address note and the handler all
    // go by what it leaves in found.
    holdToAccount(found, standing);
    auto& [token, session, isNew] = found;
    if (session.staff) staffAddresses.note(request.clientAddress);

    // 3. Body. The server has already refused one over the route's limit; these checks only
    // repeat that limit for a caller that comes another way.
    Multipart body;
    bool isPost = request.method == "POST";
    if (isPost) {
        if (isMultipart(request)) {
            body = readMultipart(request, route.bodyLimit(request));
        } else {
            if (request.body.size() > formBodyLimit) throw http::PayloadTooLarge();
            body.form = parseForm(text::validUTF8(request.body));
        }
    }

    // 4. Query.
    Form query = parseQuery(request);

    // 5. Access, 6. form token, 7. request value, 8. handler.
    std::optional<http::Response> answer = access(request, route, session, loginsOn);
    // Public routes are checked too. A missing field fails like a wrong one, and so does a POST
    // without a live session, because the session just made for it has a new token.
    if (!answer && isPost) {
        auto sent = body.form.find("_csrf");
        if (sent == body.form.end() || !constantTimeEquals(sent->second, session.csrf)) {
            answer = messagePage(tr("Page expired"), tr("That page expired. Go back and try again."), 403, true);
        }
    }
    if (!answer) {
        // The form is moved out here, so the token check above has to be done with it by now.
        Req req{request,
                request.params,
                std::move(body.form),
                std::move(body.files),
                std::move(body.uploads),
                std::move(query),
                *this,
                token,
                session.csrf,
                session.staff,
                loginsOn};
        TaskLocalBinding bound(session.staff ? session.staff->id : 0,
                               cookieValue(request, "lv_appearance").value_or(""));
        try {
            answer = route.handler(req);
        } catch (const LibraryError& e) {
            req.flash(e.description(), true);
            answer = redirectResponse(refererPath(request));
        } catch (const InvalidArgument& e) {
            req.flash(e.description(), true);
            answer = redirectResponse(refererPath(request));
        } catch (const std::exception& e) {
            // A write that found the disk full or the library busy is told on the page it came
            // from, as any refusal is; a page that only shows gets the server's page for it.
            std::optional<std::string> refusal = isPost ? storageRefusal(e) : std::nullopt;
            // An error thrown on leaves handle() at once, so neither the revision nor the cookie
            // below is touched.
            if (!refusal) throw;
            req.flash(*refusal, true);
            answer = redirectResponse(refererPath(request));
        }
        // The policy has to name the nonce this handler's inline scripts were given, or the
        // browser won't run them.
        if (!answer->headers.contains("Content-Security-Policy")) {
            answer->headers.add("Content-Security-Policy", pageScriptPolicy(req.scriptNonce));
        }
    }

    // 9. Finishing.
    if (isPost) ++revision;
    if (isNew && !answer->headers.contains("Set-Cookie")) {
        answer->headers.add("Set-Cookie", WebConfig::sessionCookie(token));
    }
    return std::move(*answer);
}

}  // namespace vevuvez::web
