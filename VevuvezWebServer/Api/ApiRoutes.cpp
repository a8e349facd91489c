#include "VevuvezWebServer/Api/ApiRoutes.hpp"

#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezWebServer/Api/ServerCalls.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"

namespace vevuvez::web {

namespace {

constexpr double day = 86400;

std::string written(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

double tokenLifetime() { return double(WebConfig::current().apiTokenDays) * day; }

}  // namespace

http::Response jsonResponse(std::string body, int status) {
    http::Response response(status, std::move(body), "application/json; charset=utf-8");
    response.headers.set("Cache-Control", "no-store");
    return response;
}

http::Response apiError(int status, const std::string& message, const std::optional<LibraryError>& library) {
    return jsonResponse(LibraryAPI::errorBody(message, library), status);
}

std::optional<std::string> bearerToken(const http::Request& request) {
    auto value = request.header("Authorization");
    constexpr std::string_view scheme = "Bearer ";
    if (!value || !value->starts_with(scheme)) return std::nullopt;
    std::string_view token = std::string_view(*value).substr(scheme.size());
    size_t first = token.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    size_t last = token.find_last_not_of(" \t");
    return std::string(token.substr(first, last - first + 1));
}

std::string AppState::issueAPIToken(const StaffMember& staff, Date now) {
    std::lock_guard guard(lock);
    pruneExpired(apiTokens, now);
    std::string token = randomHex(32);
    apiTokens[token] = ApiToken{.staffID = staff.id, .expires = now.adding(tokenLifetime())};
    return token;
}

std::optional<StaffMember> AppState::staffForAPIToken(const std::string& token, Date now) {
    int64_t staffID = 0;
    {
        std::lock_guard guard(lock);
        auto found = apiTokens.find(token);
        if (found == apiTokens.end()) return std::nullopt;
        if (!(found->second.expires > now)) {
            apiTokens.erase(found);
            return std::nullopt;
        }
        found->second.expires = now.adding(tokenLifetime());
        staffID = found->second.staffID;
    }
    std::optional<StaffMember> caller;
    try {
        for (auto& member : withStore([](LibraryStore& s) { return s.staffMembers(); })) {
            if (member.id == staffID && !member.disabled) {
                caller = member;
                break;
            }
        }
    } catch (const std::exception&) {
        // An unreadable staff table turns the caller away without ending the token.
        return std::nullopt;
    }
    if (!caller) {
        std::lock_guard guard(lock);
        apiTokens.erase(token);
    }
    return caller;
}

void AppState::registerApiRoutes(http::Router& router) {
    router.add("GET", "api/v1/info", http::Route{[this](const http::Request&) {
                                                      ServerInfo info{.schemaVersion = LibraryStore::schemaVersion};
                                                      {
                                                          std::lock_guard storeGuard(storeLock);
                                                          store->undoActor = actingStaffID();
                                                          info.loginsEnabled = store->loginsEnabled();
                                                          info.schoolName = store->settings().schoolName;
                                                          {
                                                              std::lock_guard stateGuard(lock);
                                                              info.revision = revision;
                                                          }
                                                          info.revision += store->dataVersion();
                                                      }
                                                      return jsonResponse(written(info.toJson()));
                                                  },
                                                  {}, {}, {}});

    // A body that can't be taken whole is no sign-in request either.
    auto unreadableLogin = [](int) { return apiError(400, "Send a user name and password."); };
    router.add(
        "POST", "api/v1/login",
        http::Route{[this](const http::Request& request) {
                        LibraryAPI::Login login;
                        try {
                            login = LibraryAPI::Login::fromJson(Json::parse(request.body));
                        } catch (const std::exception&) {
                            return apiError(400, "Send a user name and password.");
                        }
                        if (!withStore([](LibraryStore& s) { return s.loginsEnabled(); })) {
                            return apiError(403, "Turn on staff logins (Settings › Staff, create an administrator) "
                                                 "before connecting other apps.");
                        }
                        StaffMember staff;
                        try {
                            staff = withStore(
                                [&](LibraryStore& s) { return s.signIn(login.username, login.password, Date::now()); });
                        } catch (const LibraryError& refusal) {
                            return apiError(401, refusal.description(), refusal);
                        } catch (const std::exception& refusal) {
                            return apiError(401, refusal.what());
                        }
                        withStore([&](LibraryStore& s) { s.logActivity("Signed in (app)", "", staff, Date::now()); });
                        std::string token = issueAPIToken(staff);
                        return jsonResponse(written(LibraryAPI::LoginReply{.token = token, .staff = staff}.toJson()));
                    },
                    [](const http::Request&) { return loginBodyLimit; }, {}, unreadableLogin});

    router.add("POST", "api/v1/logout", http::Route{[this](const http::Request& request) {
                                                         if (auto token = bearerToken(request)) {
                                                             std::lock_guard guard(lock);
                                                             apiTokens.erase(*token);
                                                         }
                                                         return jsonResponse("{}");
                                                     },
                                                     {}, {}, {}});

    const size_t callLimit = size_t(std::max(WebConfig::current().maxUploadMB, 0)) * mebibyte;
    // Never dispatched: an empty body would run the call without the arguments that were sent.
    auto unreadableCall = [](int status) {
        if (status == 413) return apiError(413, "The call's arguments are larger than this server accepts.");
        return apiError(400, "The call's arguments could not be read.");
    };
    router.add("POST", "api/v1/call/:method",
               http::Route{[this](const http::Request& request) { return apiCall(request); },
                           [callLimit](const http::Request&) { return callLimit; }, {}, unreadableCall});
}

http::Response AppState::apiCall(const http::Request& request) {
    if (!withStore([](LibraryStore& s) { return s.loginsEnabled(); })) {
        return apiError(403, "Turn on staff logins before connecting other apps.");
    }
    auto token = bearerToken(request);
    std::optional<StaffMember> caller = token ? staffForAPIToken(*token) : std::nullopt;
    if (!caller) return apiError(401, "Sign in first.");

    std::string name;
    if (auto found = request.params.find("method"); found != request.params.end()) name = found->second;
    LibraryAPI::Reply reply = withStore(
        [&](LibraryStore& s) { return LibraryAPI::handle(serverCallTable(), name, request.body, s, caller); });
    if (reply.changed) {
        std::lock_guard guard(lock);
        ++revision;
    }
    return jsonResponse(std::move(reply.body), reply.status);
}

}  // namespace vevuvez::web
