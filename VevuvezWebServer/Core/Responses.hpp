#pragma once

// The answers pages give: assets, HTML pages, downloads and redirects, and the checks that keep a
// redirect on this site.

#include <optional>
#include <string>
#include <string_view>

#include "VevuvezWebServer/HTTP/Message.hpp"

namespace vevuvez::web {

http::Response assetResponse(std::string bytes, std::string type, std::string cache);
// Marks the page with the browser's appearance choice; never cached.
http::Response htmlResponse(std::string_view html, int status = 200, http::Headers headers = {});
// An attachment when a name is given; the name loses line breaks, quotes, backslashes and other
// control characters, and is also given in its UTF-8 form.
http::Response downloadResponse(std::string_view text, std::string type, std::optional<std::string> name);

// A 303 "See Other" to the location, with an empty body.
http::Response redirectResponse(const std::string& location);
// A target taken from a request ("next", "back", a Referer) when it stays on this site: it begins
// with "/" but not "//" or "/\" and holds no control character; "/" otherwise.
std::string localRedirectTarget(std::string_view target);
// The path of the request's Referer read as a URL, as a local target ("/" when there is none).
std::string refererPath(const http::Request& request);

// What an answer lets run: only this server's own script files, nothing written into a page.
inline constexpr std::string_view scriptPolicy = "script-src 'self'";
// A page's own: the same, the inline scripts carrying this answer's nonce, and the printable
// documents' fixed print scripts by their hashes.
std::string pageScriptPolicy(std::string_view nonce);
// 128 random bits in hexadecimal, new for every page answer.
std::string newScriptNonce();
// The code in a <script> element that a page answer with this nonce runs.
std::string inlineScript(std::string_view nonce, std::string_view code);

// Until the library has an administrator, its staff pages and its first set-up are open without
// sign-in, so only the server's own computer may use them; this 403 page tells everyone else.
http::Response administratorNeededPage();
// A page of its own that says one thing: a heading and a paragraph (the texts translated already),
// in the interface language, with a link to the home page when asked.
http::Response messagePage(const std::string& heading, const std::string& message, int status, bool homeLink = false);
// The answer to a path no route serves: an API path answers as the API does, any other the page
// that says so.
http::Response pageNotFound();

}  // namespace vevuvez::web
