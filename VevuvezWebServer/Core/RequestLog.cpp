#include "VevuvezWebServer/Core/RequestLog.hpp"

#include <chrono>
#include <cstdio>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezWebServer/Api/ApiRoutes.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Core/Responses.hpp"

namespace vevuvez::web {

namespace {

thread_local std::string serverError;

// Sign-in tokens, family links and upload keys travel in paths.
bool isSecretParameter(std::string_view name) {
    return name.find("token") != std::string_view::npos || name.find("key") != std::string_view::npos;
}

// The route's pattern with each parameter's value put in, but a secret's name in its place.
std::string loggedPath(const std::string& pattern, const http::PathParameters& params) {
    std::string out;
    size_t at = 0;
    while (at < pattern.size()) {
        size_t end = pattern.find('/', at);
        if (end == std::string::npos) end = pattern.size();
        std::string_view segment(pattern.data() + at, end - at);
        if (!segment.empty() && segment[0] == ':') {
            std::string name(segment.substr(1));
            auto found = params.find(name);
            if (isSecretParameter(name) || found == params.end()) {
                out += segment;
            } else {
                // A decoded value may hold line breaks that would forge lines of the log.
                for (unsigned char c : found->second) out += c < 0x20 || c == 0x7f ? '?' : char(c);
            }
        } else {
            out += segment;
        }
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

bool isApiPath(std::string_view pattern) { return pattern.starts_with("api/") || pattern.starts_with("/api/"); }

http::Response damagedAnswer(std::string_view pattern) {
    if (isApiPath(pattern)) return apiError(500, damagedLibraryMessage());
    std::string title = htmlEscape(tr("The library file is damaged"));
    return htmlResponse(
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width, initial-scale=1\"><title>" +
            title + "</title></head><body><main><h1>" + title + "</h1><p>" + htmlEscape(damagedLibraryMessage()) +
            "</p></main></body></html>",
        500);
}

}  // namespace

void noteServerError(std::string error) { serverError = std::move(error); }

bool isDamagedLibrary(std::string_view error) {
    return error.find("database disk image is malformed") != std::string_view::npos;
}

std::string damagedLibraryMessage() {
    return tr(
        "The library file is damaged, so the server can't read it. Restore the library from a backup "
        "(Settings › Backups › Restore from a backup, here or in the desktop program).");
}

http::Router loggedRoutes(const http::Router& routes, const Logger& logger) {
    http::Router out;
    for (const auto& entry : routes.entries()) {
        http::Route route = entry.route;
        route.handler = [inner = entry.route.handler, logger, method = entry.method,
                         pattern = entry.pattern](const http::Request& request) -> http::Response {
            auto start = std::chrono::steady_clock::now();
            serverError.clear();
            http::Response answer;
            try {
                answer = inner(request);
            } catch (const http::PayloadTooLarge&) {
                throw;  // the server answers 413
            } catch (const std::exception& e) {
                serverError = errorText(e);
                answer = isDamagedLibrary(serverError) ? damagedAnswer(pattern)
                                                       : http::Response(500, "Internal Server Error");
            } catch (...) {
                serverError = "an unknown failure";
                answer = http::Response(500, "Internal Server Error");
            }
            bool failed = answer.status >= 500;
            if (failed || logger.enabled(LogLevel::debug)) {
                double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                char took[32];
                std::snprintf(took, sizeof took, "%.1f ms", ms);
                std::string line = method + " " + loggedPath(pattern, request.params) + " " +
                                   std::to_string(answer.status) + " " + took;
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
