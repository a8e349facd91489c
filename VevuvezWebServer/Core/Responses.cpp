/*
 * Builds the answers pages give and the values that go into them. HTML passes through
 * htmlResponse(), which adds the appearance, content type and cache headers; messagePage() writes
 * a small page on top of it, and the not-found and administrator pages are messages of that kind.
 * Script policy and inline scripts belong together through a nonce shared by one answer. Redirect
 * targets read from a request are cut down to a local path by refererPath() and
 * localRedirectTarget().
 */
#include "VevuvezWebServer/Core/Responses.hpp"

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Printing/PrintScript.hpp"
#include "VevuvezKit/Security/Hashes.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Core/TaskLocals.hpp"

namespace vevuvez::web {

http::Response assetResponse(std::string bytes, std::string type, std::string cache) {
    http::Response res(200, std::move(bytes), std::move(type));
    res.headers.add("Cache-Control", std::move(cache));
    return res;
}

http::Response htmlResponse(std::string_view html, int status, http::Headers headers) {
    std::string body(html);
    const std::string& appearance = pageAppearance();
    // Only these two words ever reach the markup; any other value leaves the page as it is. The
    // mark goes in front of the root element's first attribute, so a root element without
    // attributes stays unmarked.
    if (appearance == "light" || appearance == "dark") {
        auto at = body.find("<html ");
        if (at != std::string::npos) body.replace(at, 6, "<html data-theme=\"" + appearance + "\" ");
    }
    http::Response res;
    res.status = status;
    res.headers = std::move(headers);
    res.headers.add("Content-Type", "text/html; charset=utf-8");
    res.headers.add("Cache-Control", "no-store");
    res.body = std::move(body);
    return res;
}

namespace {

// The browser hashes the script's exact text, so a change of even one space in it needs a new
// hash.
std::string hashSource(std::string_view code) {
    return "'sha256-" + base64Encode(sha256(ByteView(reinterpret_cast<const uint8_t*>(code.data()), code.size()))) +
           "'";
}

}  // namespace

// The hashes are worked out once, at the first call, and only the nonce differs between answers.
// Each print delay has its own hash because the hash covers the whole script text.
std::string pageScriptPolicy(std::string_view nonce) {
    // The print button's handler is the one inline handler any page has; 'unsafe-hashes' lets that
    // exact text run and no other.
    static const std::string printing = hashSource(printOnLoadScript(documentPrintDelay)) + " " +
                                        hashSource(printOnLoadScript(sheetPrintDelay)) + " 'unsafe-hashes' " +
                                        hashSource(printButtonAction);
    return std::string(scriptPolicy) + " 'nonce-" + std::string(nonce) + "' " + printing;
}

std::string newScriptNonce() { return hexString(randomBytes(16)); }

std::string inlineScript(std::string_view nonce, std::string_view code) {
    return "<script nonce=\"" + std::string(nonce) + "\">" + std::string(code) + "</script>";
}

http::Response downloadResponse(std::string_view text, std::string type, std::optional<std::string> name) {
    http::Response res(200, std::string(text), std::move(type));
    if (name) {
        std::string clean;
        // Read as unsigned: as signed char, the bytes of a letter such as ü would be negative and
        // be dropped as control characters.
        for (unsigned char c : *name) {
            if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') continue;
            clean += char(c);
        }
        res.headers.add("Content-Disposition",
                        "attachment; filename=\"" + clean + "\"; filename*=UTF-8''" + percentEncoded(clean));
    }
    return res;
}

// A browser follows a 303 with a GET, so reloading the page it lands on doesn't send the form
// again.
http::Response redirectResponse(const std::string& location) {
    http::Response res;
    res.status = 303;
    res.headers.add("Location", location);
    return res;
}

std::string localRedirectTarget(std::string_view target) {
    if (target.empty() || target[0] != '/') return "/";
    // Browsers read two leading slashes as the start of a host name, and take a backslash for a
    // slash.
    if (target.size() > 1 && (target[1] == '/' || target[1] == '\\')) return "/";
    for (unsigned char c : target) {
        if (c < 0x20 || c == 0x7f) return "/";
    }
    return std::string(target);
}

std::string refererPath(const http::Request& request) {
    auto referer = request.header("Referer");
    if (!referer) return "/";
    std::string_view url(*referer);
    // Only the characters a URL may hold; anything else is no URL.
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}') {
            return "/";
        }
    }
    size_t at = 0;
    auto colon = url.find(':');
    auto firstDelimiter = url.find_first_of("/?#");
    // A colon after the first delimiter belongs to the path, as in /a:b. With no delimiter at all,
    // npos is larger than any position, so the colon still ends a scheme.
    if (colon != std::string_view::npos && colon > 0 && colon < firstDelimiter) {
        at = colon + 1;  // after the scheme
    }
    if (url.substr(at, 2) == "//") {
        at = url.find_first_of("/?#", at + 2);
        if (at == std::string_view::npos) return "/";
    }
    auto end = url.find_first_of("?#", at);
    return localRedirectTarget(url.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
}

// Heading and message are escaped here, so callers pass plain text. The lang attribute also gives
// htmlResponse() the place where it puts the appearance.
http::Response messagePage(const std::string& heading, const std::string& message, int status, bool homeLink) {
    std::string title = htmlEscape(heading);
    return htmlResponse("<!doctype html><html lang=\"" + htmlEscape(VevuvezLocalisation::languageCode()) +
                            "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                            "content=\"width=device-width, initial-scale=1\"><title>" +
                            title + "</title></head><body><main><h1>" + title + "</h1><p>" + htmlEscape(message) +
                            "</p>" + (homeLink ? "<p><a href=\"/\">" + htmlEscape(tr("Home")) + "</a></p>" : "") +
                            "</main></body></html>",
                        status);
}

http::Response pageNotFound() {
    return messagePage(tr("Page not found"),
                       tr("There is no page at this address. Check the address, or start again from the home page."),
                       404, true);
}

// Escaping in messagePage() makes the command's angle brackets show as typed instead of being read
// as tags.
http::Response administratorNeededPage() {
    return messagePage(
        tr("An administrator account is needed"),
        tr("This library has no administrator account yet, so its staff pages open only on the computer that runs "
           "the server. Make one there: in the desktop program under Settings › Staff, or with the command "
           "VevuvezWeb add-staff <username> \"<Display Name>\" admin. Then sign in here."),
        403);
}

}  // namespace vevuvez::web
