/*
 * Turns what goes wrong in a route's handler into an answer and a line of the log. loggedRoutes
 * wraps each handler: the wrapper clears the thread's notes, runs the handler, answers for an
 * exception it threw, then decides from the status and the notes what to log. Code called by a
 * handler leaves its notes through noteServerError, noteDiskFull and noteBusy; they are
 * thread-local, so they count only when left on the thread running the handler. A full disk and a
 * busy library are logged once per run of failures, by two flags that the wrapped routes share.
 */
#include "VevuvezWebServer/Core/RequestLog.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Database/SQLiteFailures.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezWebServer/Api/ApiRoutes.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Core/ReadStores.hpp"
#include "VevuvezWebServer/Core/Responses.hpp"

namespace vevuvez::web {

namespace {

thread_local std::string serverError;
thread_local bool diskFullNoted = false;
thread_local bool busyNoted = false;

// Sign-in tokens, family links and upload keys travel in paths.
bool isSecretParameter(std::string_view name) {
    // Matched anywhere in the name, so a harmless parameter that happens to contain either word is
    // hidden too.
    return name.find("token") != std::string_view::npos || name.find("key") != std::string_view::npos;
}

// The route's pattern with each parameter's value put in, but a secret's name in its place.
std::string loggedPath(const std::string& pattern, const http::PathParameters& params) {
    // With id 7, "books/:id/:token" becomes "/books/7/:token".
    std::string out;
    size_t at = 0;
    while (at < pattern.size()) {
        size_t end = pattern.find('/', at);
        if (end == std::string::npos) end = pattern.size();
        std::string_view segment(pattern.data() + at, end - at);
        if (!segment.empty() && segment[0] == ':') {
            std::string name(segment.substr(1));
            auto found = params.find(name);
            // A parameter without a value also keeps its name from the pattern.
            if (isSecretParameter(name) || found == params.end()) {
                out += segment;
            } else {
                // A decoded value may hold line breaks that would forge lines of the log.
                for (unsigned char c : found->second) out += c < 0x20 || c == 0x7f ? '?' : char(c);
            }
        } else {
            out += segment;
        }
        // A slash goes back only where the pattern had one. After the last segment `end` is the
        // pattern's size, so `at` passes it and the loop ends.
        if (end < pattern.size()) out += '/';
        at = end + 1;
    }
    if (out.empty() || out[0] != '/') out.insert(out.begin(), '/');
    return out;
}

std::string errorText(const std::exception& e) {
    if (auto* error = dynamic_cast<const vevuvez::Error*>(&e)) return error->description();
    return e.what();
}

// Patterns are accepted with or without their leading slash.
bool isApiPath(std::string_view pattern) { return pattern.starts_with("api/") || pattern.starts_with("/api/"); }

// A failure of the library file itself, told in words instead of a bare server error.
http::Response libraryAnswer(std::string_view pattern, int status, const std::string& heading,
                             const std::string& message) {
    if (isApiPath(pattern)) return apiError(status, message);
    return messagePage(heading, message, status);
}

http::Response damagedAnswer(std::string_view pattern) {
    return libraryAnswer(pattern, 500, tr("The library file is damaged"), damagedLibraryMessage());
}

// Busy and full are no faults of the request: answered with what to do about them.
std::optional<http::Response> storageAnswer(std::string_view pattern, const std::exception& e) {
    // Null when the exception is no SQLiteError; ReadersBusy is none, hence its own test below.
    auto* failure = dynamic_cast<const SQLiteError*>(&e);
    // Every reader busy for a pupil's page is answered as the library busy is.
    if (dynamic_cast<const ReadersBusy*>(&e) || (failure && isBusy(*failure))) {
        // The note makes the wrapper log a warning at most, whatever the status, rather than a
        // failure.
        noteBusy();
        http::Response busy =
            libraryAnswer(pattern, LibraryAPI::busyStatus, tr("The library is busy"), LibraryAPI::busyMessage());
        busy.headers.set("Retry-After", std::to_string(busyRetrySeconds));
        return busy;
    }
    // Needs no noteDiskFull: the wrapper knows this answer by its status.
    if (isDiskFull(e))
        return libraryAnswer(pattern, LibraryAPI::diskFullStatus, tr("The disk is full"),
                             LibraryAPI::diskFullMessage());
    return std::nullopt;
}

}  // namespace

void noteServerError(std::string error) { serverError = std::move(error); }

void noteDiskFull() { diskFullNoted = true; }

void noteBusy() { busyNoted = true; }

// For a caller that catches the exception and shows the message in an answer of its own. The
// wrapper then sees neither the exception nor the usual status, so the notes tell it what
// happened. Nothing is returned for a failure of another kind, which stays the caller's to handle.
std::optional<std::string> storageRefusal(const std::exception& e) {
    auto* sqlite = dynamic_cast<const SQLiteError*>(&e);
    if (sqlite && isBusy(*sqlite)) {
        noteBusy();
        return LibraryAPI::busyMessage();
    }
    if (!isDiskFull(e)) return std::nullopt;
    noteServerError(dynamic_cast<const Error&>(e).description());
    noteDiskFull();
    return LibraryAPI::diskFullMessage();
}

bool isDamagedLibrary(std::string_view error) {
    // SQLite's own wording for a corrupt file, searched for as a part because the error's text may
    // have more around it.
    return error.find("database disk image is malformed") != std::string_view::npos;
}

std::string damagedLibraryMessage() {
    return tr(
        "The library file is damaged, so the server can't read it. Restore the library from a backup "
        "(Settings › Backups › Restore from a backup, here or in the desktop program).");
}

http::Router loggedRoutes(const http::Router& routes, const Logger& logger) {
    http::Router out;
    // A full disk fails every write until there is room again: logged once for the whole run of
    // failures, until a write goes through.
    auto fullDiskLogged = std::make_shared<std::atomic<bool>>(false);
    // The library busy is another program's doing, over once its write ends: the same, as a warning.
    auto busyLogged = std::make_shared<std::atomic<bool>>(false);
    // Methods, patterns and order are kept; only the handlers change. The two flags are held by
    // shared pointers, so every copy of a handler sets and reads the same ones.
    for (const auto& entry : routes.entries()) {
        http::Route route = entry.route;
        route.handler = [inner = entry.route.handler, logger, method = entry.method, pattern = entry.pattern,
                         fullDiskLogged, busyLogged](const http::Request& request) -> http::Response {
            auto start = std::chrono::steady_clock::now();
            // A thread may serve many requests: a note left by an earlier one would be counted
            // against this one.
            serverError.clear();
            diskFullNoted = false;
            busyNoted = false;
            http::Response answer;
            try {
                answer = inner(request);
            } catch (const http::PayloadTooLarge&) {
                throw;  // the server answers 413
            } catch (const http::BodyMemoryBusy&) {
                throw;  // and 503
            } catch (const std::exception& e) {
                // The exception's text replaces any reason the handler had noted before it threw.
                serverError = errorText(e);
                if (auto told = storageAnswer(pattern, e))
                    answer = std::move(*told);
                else
                    answer = isDamagedLibrary(serverError) ? damagedAnswer(pattern)
                                                           : http::Response(500, "Internal Server Error");
            } catch (...) {
                serverError = "an unknown failure";
                answer = http::Response(500, "Internal Server Error");
            }
            // The status covers answers made here or by the handler itself; the note covers a page
            // that tells of the full disk under another status.
            bool diskFull = diskFullNoted || answer.status == LibraryAPI::diskFullStatus;
            diskFullNoted = false;
            if (diskFull) {
                // exchange returns the value before, so of several requests failing at once only
                // the first logs.
                if (!fullDiskLogged->exchange(true))
                    logger.error(
                        LibraryAPI::diskFullMessage() + " (" + method + " " + loggedPath(pattern, request.params) +
                        (serverError.empty() || serverError == LibraryAPI::diskFullMessage() ? std::string()
                                                                                             : ": " + serverError) +
                        ")");
            } else if (method == "POST" && answer.status < 400 && !busyNoted) {
                // Only a POST that went through ends the run, since a page merely read doesn't
                // show that there is room to write. One noted as busy doesn't count even with a
                // status below 400: its write may not have happened.
                fullDiskLogged->store(false);
            }
            const bool busy = busyNoted;
            busyNoted = false;
            if (busy) {
                // As for the full disk: the first busy request logs, and the rest stay quiet until
                // a POST succeeds.
                if (!busyLogged->exchange(true))
                    logger.warning(LibraryAPI::busyMessage() + " (" + method + " " +
                                   loggedPath(pattern, request.params) + ")");
            } else if (method == "POST" && answer.status < 400) {
                busyLogged->store(false);
            }
            // Full and busy were dealt with above, so their statuses of 500 and over don't bring a
            // second error line.
            bool failed = answer.status >= 500 && !diskFull && !busy;
            // At debug level every request gets a line; otherwise only failures do.
            if (failed || logger.enabled(LogLevel::debug)) {
                double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                char took[32];
                std::snprintf(took, sizeof took, "%.1f ms", ms);
                std::string line = method + " " + loggedPath(pattern, request.params) + " " +
                                   std::to_string(answer.status) + " " + took + " from " + request.clientAddress;
                if (failed) {
                    logger.error(line + ": " + (serverError.empty() ? std::string("no error given") : serverError));
                } else {
                    logger.debug(line);
                }
            }
            serverError.clear();
            return answer;
        };
        out.add(entry.method, entry.pattern, std::move(route));
    }
    return out;
}

}  // namespace vevuvez::web
