#include "VevuvezWebServer/Api/ApiRoutes.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/API/RemoteBackend.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Mail/MailRuns.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Reports/ReportOptions.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"

namespace vevuvez::web {

namespace {

constexpr double day = 86400;

std::string written(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

http::Response result(const Json& value) { return jsonResponse(LibraryAPI::resultBody(value)); }

double tokenLifetime() { return double(WebConfig::current().apiTokenDays) * day; }

// What the server answers when a mail run can't take place.
const char* const mailNotSetUp = "Email isn't set up yet.";

// The body of emailReadingSummaries; throws when it is not one.
struct Args {
    ReportOptions options;
    std::string note;
    std::vector<int64_t> studentIDs;

    static Args fromJson(const Json& j) {
        json::requireObject(j);
        return {.options = json::readRecord<ReportOptions>(j, "options"),
                .note = json::read<std::string>(j, "note"),
                .studentIDs = json::readArray(j, "studentIDs", [](const Json& v, std::string_view path) {
                    return json::toInt64(v, path);
                })};
    }
};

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
                                                          LibraryStore::ActingAs acting(*store, actingStaffID());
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
    const std::string& body = request.body;
    auto administratorsOnly = [&] { return caller->isAdministrator(); };
    const char* const notAdministrator = "Only an administrator can do that.";

    if (name == "sendReminders") {
        // The mail runs come with the mail jobs; until then no run takes place.
        return result(ReminderRunResult{.lastError = mailNotSetUp, .nothingDue = false}.toJson());
    }
    if (name == "emailReadingSummaries") {
        try {
            (void)Args::fromJson(Json::parse(body));
        } catch (const std::exception&) {
            return apiError(400, "Send the period, note and students.");
        }
        return result(ReadingSummaryRun{.lastError = mailNotSetUp}.toJson());
    }
    if (name == "mailPasswordSet") {
        if (!administratorsOnly()) return apiError(403, notAdministrator);
        return result(Json(!Mailer::savedPassword().empty()));
    }
    if (name == "setMailPassword") {
        if (!administratorsOnly()) return apiError(403, notAdministrator);
        std::string password;
        try {
            Json values = Json::parse(body);
            if (!values.is_object()) throw std::invalid_argument("not an object");
            for (const auto& [key, value] : values.items()) {
                if (!value.is_string()) throw std::invalid_argument("not text");
            }
            if (!values.contains("password")) throw std::invalid_argument("no password");
            password = values["password"].get<std::string>();
        } catch (const std::exception&) {
            return apiError(400, "Send a password.");
        }
        Mailer::savePassword(password);
        withStore([&](LibraryStore& s) { s.logActivity("Changed the email settings", "", caller, Date::now()); });
        return result(Json::object());
    }
    if (name == "sendTestEmail") {
        if (!administratorsOnly()) return apiError(403, notAdministrator);
        LibrarySettings settings = withStore([](LibraryStore& s) { return s.settings(); });
        MailTestResult outcome{.to = settings.fromAddress};
        if (!Mailer::isConfigured(settings)) {
            outcome.error = tr("Fill in the mail server and From address first.");
        } else {
            // Sending comes with the mail subsystem; say so rather than pretend it was sent.
            outcome.error = tr("This server can't send email yet.");
        }
        return result(outcome.toJson());
    }

    LibraryAPI::Reply reply = withStore([&](LibraryStore& s) { return LibraryAPI::handle(name, body, s, caller); });
    if (reply.changed) {
        std::lock_guard guard(lock);
        ++revision;
    }
    return jsonResponse(std::move(reply.body), reply.status);
}

}  // namespace vevuvez::web
