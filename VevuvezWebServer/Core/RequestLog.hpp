#pragma once

// Every routed request as the server's log sees it: an answer of 5xx logged at error level with
// its method, path, status, time, client address and error; at debug level every request with its
// status, time and client address; a
// library file found damaged answered as such. Bodies, queries and headers are never logged, and
// path parameters that are secrets show as their name.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezWebServer/HTTP/Logger.hpp"
#include "VevuvezWebServer/HTTP/Router.hpp"

namespace vevuvez::web {

// The error behind the 5xx answer the running handler gives, for its log line; on the handler's
// thread.
void noteServerError(std::string error);
// The running handler answered a full disk in words of its own (a page's flash); logged once for a
// run of them, as 507 answers are.
void noteDiskFull();
// The running handler met the library busy (another connection's write past the busy timeout):
// logged once as a warning for a run of them, not as an error per request.
void noteBusy();
// For a write that met the library busy or its disk full: noted for the log, and what to tell
// the person who made it; none for any other failure.
std::optional<std::string> storageRefusal(const std::exception& e);

// Whether an error's text is SQLite's report of a damaged database file.
bool isDamagedLibrary(std::string_view error);
// What a page or API call says when the library file turns out damaged.
std::string damagedLibraryMessage();

// How long a caller told that the library is busy waits before trying again.
inline constexpr int busyRetrySeconds = 2;

// The same routes in the same order, each handler wrapped for the log.
http::Router loggedRoutes(const http::Router& routes, const Logger& logger);

}  // namespace vevuvez::web
