#include "VevuvezWebServer/Api/ApiRoutes.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"

#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Mail/TestEmail.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Reports/ReportOptions.hpp"
#include "VevuvezKit/Store/Calls/Administration.hpp"
#include "VevuvezKit/Store/Calls/Challenges.hpp"
#include "VevuvezKit/Store/Calls/Mail.hpp"
#include "VevuvezKit/Store/Calls/People.hpp"
#include "VevuvezWebServer/Api/ServerCalls.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/RequestLog.hpp"
#include "VevuvezWebServer/Core/Responses.hpp"
#include "VevuvezWebServer/Core/TaskLocals.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Mail/ReminderRuns.hpp"
#include "VevuvezWebServer/Mail/SummaryRuns.hpp"
#include "VevuvezWebServer/Settings/ChallengePages.hpp"

namespace vevuvez::web {

namespace {

constexpr double day = 86400;

std::string written(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

double tokenLifetime() { return double(WebConfig::current().apiTokenDays) * day; }

bool isJsonBody(const http::Request& request) {
    auto type = request.header("Content-Type");
    if (!type) return false;
    std::string media = text::lowercased(std::string(type->substr(0, type->find(';'))));
    return text::trimmedSpacesAndTabs(media) == "application/json";
}

}  // namespace

http::Response jsonResponse(std::string body, int status) {
    http::Response response(status, std::move(body), "application/json; charset=utf-8");
    response.headers.set("Cache-Control", "no-store");
    return response;
}

http::Response apiError(int status, const std::string& message, const std::optional<LibraryError>& library) {
    return jsonResponse(LibraryAPI::errorBody(message, library), status);
}

http::Response answerWithoutAPI(const http::Request& request) {
    std::string_view path = request.path;
    while (path.starts_with("/")) path.remove_prefix(1);
    if (path == "api/v1" || path.starts_with("api/v1/")) return http::Response(404, "");
    return pageNotFound();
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

std::string AppState::issueAPIToken(const StaffStanding& signedIn, Date now) {
    return apiTokens.issue({.staffID = signedIn.member.id, .accountStamp = signedIn.stamp}, now, tokenLifetime());
}

std::optional<StaffMember> AppState::staffForAPIToken(const std::string& token, Date now) {
    std::optional<ApiTokens::Holder> holder = apiTokens.use(token, now, tokenLifetime());
    if (!holder) return std::nullopt;
    std::optional<StaffStanding> standing;
    try {
        standing = withDeskReadStore([&](LibraryStore& s) { return s.staffStanding(holder->staffID); });  // read path
    } catch (const std::exception&) {
        // An unreadable staff table turns the caller away without ending the token.
        return std::nullopt;
    }
    if (!standing || standing->member.disabled || standing->stamp != holder->accountStamp) {
        apiTokens.revoke(token);
        return std::nullopt;
    }
    return standing->member;
}

void registerApiRoutes(AppState& app, http::Router& router) {
    router.add("GET", "api/v1/info",
               http::Route{[&app](const http::Request&) {
                               ServerInfo info{.schemaVersion = LibraryStore::schemaVersion};
                               app.withStore([&](LibraryStore& s) {
                                   info.loginsEnabled = s.loginsEnabled();
                                   info.schoolName = s.settings().schoolName;
                                   info.revision = app.revision + s.dataVersion();
                               });
                               return jsonResponse(written(info.toJson()));
                           },
                           {},
                           {},
                           {}});

    // A body that can't be taken whole is no sign-in request either.
    auto unreadableLogin = [](int) { return apiError(400, "Send a user name and password."); };
    http::Route signing{
        [&app](const http::Request& request) {
            // A cross-site form can't send this type, so a page elsewhere can't sign in here.
            if (!isJsonBody(request)) return apiError(415, "Send the sign-in as application/json.");
            LibraryAPI::Login login;
            try {
                login = LibraryAPI::Login::fromJson(Json::parse(request.body));
            } catch (const std::exception&) {
                return apiError(400, "Send a user name and password.");
            }
            if (!app.withStore([&app](LibraryStore& s) {
                    app.followLanguage(s);
                    return s.loginsEnabled();
                })) {
                return apiError(403,
                                "Turn on staff logins (Settings › Staff, create an administrator) "
                                "before connecting other apps.");
            }
            StaffStanding signedIn;
            try {
                signedIn = signInStaff(app, login.username, login.password, request.clientAddress);
            } catch (const SignInRefused& refused) {
                http::Response res = apiError(refused.status(), refused.description());
                res.headers.add("Retry-After", std::to_string(refused.retryAfter()));
                if (refused.status() >= 500) noteServerError(refused.description());
                return res;
            } catch (const LibraryError& refusal) {
                return apiError(401, refusal.description(), refusal);
            } catch (const std::exception& refusal) {
                if (isDamagedLibrary(refusal.what())) throw;
                return apiError(401, refusal.what());
            }
            app.withStore([&](LibraryStore& s) { s.logActivity("Signed in (app)", "", signedIn.member, Date::now()); });
            std::string token = app.issueAPIToken(signedIn);
            return jsonResponse(written(LibraryAPI::LoginReply{.token = token, .staff = signedIn.member}.toJson()));
        },
        [](const http::Request&) { return loginBodyLimit; },
        {},
        unreadableLogin};
    signing.waitsLong = true;  // for its turn at the password checks
    router.add("POST", "api/v1/login", std::move(signing));

    router.add("POST", "api/v1/logout",
               http::Route{[&app](const http::Request& request) {
                               if (auto token = bearerToken(request)) app.apiTokens.revoke(*token);
                               return jsonResponse("{}");
                           },
                           {},
                           {},
                           {}});

    const size_t callLimit = size_t(std::max(WebConfig::current().maxUploadMB, 0)) * mebibyte;
    // Never dispatched: an empty body would run the call without the arguments that were sent.
    auto unreadableCall = [](int status) {
        if (status == 413) return apiError(413, "The call's arguments are larger than this server accepts.");
        return apiError(400, "The call's arguments could not be read.");
    };
    router.add("POST", "api/v1/call/:method",
               http::Route{[&app](const http::Request& request) { return apiCall(app, request); },
                           [callLimit](const http::Request&) { return callLimit; },
                           {},
                           unreadableCall});
}

http::Response apiCall(AppState& app, const http::Request& request) {
    // Answers, refusals, reports and mail are in the library's language as it stands now, whatever
    // page was loaded last.
    bool loginsOn = app.withDeskReadStore([&app](LibraryStore& s) {  // read path
        app.followLanguageOnReader(s);
        return s.loginsEnabled();
    });
    if (!loginsOn) {
        return apiError(403, "Turn on staff logins before connecting other apps.");
    }
    auto token = bearerToken(request);
    std::optional<StaffMember> caller = token ? app.staffForAPIToken(*token) : std::nullopt;
    if (!caller) return apiError(401, "Sign in first.");
    app.staffAddresses.note(request.clientAddress);

    std::string name;
    if (auto found = request.params.find("method"); found != request.params.end()) name = found->second;
    // The calls answered here read no arguments, but a garbled body runs nothing all the same.
    bool answeredHere = name == calls::sendTestEmail.name || name == calls::sendReminders.name ||
                        name == calls::emailReadingSummaries.name;
    if (answeredHere) {
        try {
            APIArgs::parse(request.body);
        } catch (const DecodingError&) {
            return apiError(400, LibraryAPI::unreadableBodyMessage());
        }
    }
    if (name == calls::sendTestEmail.name) {
        // The mail conversation may last as long as curl's time limit, so it runs once the
        // settings are read and the store lock is released; every desk goes on meanwhile.
        const LibraryAPI::Entry* entry = serverCallTable().find(name);
        if (!caller->isAdministrator()) return apiError(403, entry->refusals.notAdministrator);
        LibrarySettings settings = app.withDeskReadStore([](LibraryStore& s) { return s.settings(); });  // read path
        return jsonResponse(written(Json{{"result", sendTestEmail(settings, Mailer::savedPassword()).toJson()}}));
    }
    if (name == calls::sendReminders.name) {
        // A run holds no lock while it sends, and answers at once while another run is going.
        ReminderRunAnswer answer = runReminders(app, false, Date::now());
        if (!answer.run) {
            return jsonResponse(
                written(Json{{"result", ReminderRunResult{.lastError = "Email isn't set up yet."}.toJson()}}));
        }
        ++app.revision;
        return jsonResponse(written(Json{{"result", answer.run->toJson()}}));
    }
    if (name == calls::emailReadingSummaries.name) {
        // Sent like the reminders: no lock held while the mail goes out.
        ReportOptions options;
        std::vector<int64_t> students;
        std::string note;
        try {
            Json arguments = Json::parse(request.body);
            options = ReportOptions::fromJson(arguments.at("options"));
            students = arguments.at("studentIDs").get<std::vector<int64_t>>();
            note = arguments.at("note").get<std::string>();
        } catch (const std::exception&) {
            return apiError(400, serverCallTable().find(name)->refusals.unreadableArguments);
        }
        TaskLocalBinding acting(caller->id, "");
        SummaryRunAnswer answer = emailReadingSummaries(app, options, note, students);
        if (!answer.run) {
            return jsonResponse(written(Json{{"result", ReadingSummaryRun{.lastError = answer.reason()}.toJson()}}));
        }
        ++app.revision;
        return jsonResponse(written(Json{{"result", answer.run->toJson()}}));
    }
    // A challenge is a row of the challenge service: one it doesn't list is not found. Asked with
    // no lock held, and only of whoever may join one.
    if (name == calls::setChallengeJoined.name && caller->isAdministrator()) {
        std::optional<int64_t> id;
        try {
            Json arguments = Json::parse(request.body);
            if (arguments.at("joined").get<bool>()) id = arguments.at("id").get<int64_t>();
        } catch (const std::exception&) {
            // The call's own reading answers it.
        }
        // A service that can't be asked (none named, or no answer) can't say a challenge is missing.
        bool listed = true;
        try {
            if (id && !ChallengeConfig::endpoint().empty()) listed = challengeListed(*id);
        } catch (const std::exception&) {
        }
        if (!listed) return apiError(404, tr("The challenge service lists no challenge with that number."));
    }
    // Switching challenges off removes the school at the service, as the page does.
    const bool challengesWereOn = name == calls::setSettings.name && app.withDeskReadStore([](LibraryStore& s) {
        return s.settings().challengesOn;
    });  // read path
    auto dispatch = [&](LibraryStore& s) {
        LibraryAPI::Reply reply = LibraryAPI::handle(serverCallTable(), name, request.body, s, caller);
        // A new password ends the account's other tokens; the one that set it stays signed in.
        if (name == calls::setStaffPassword.name && reply.status == 200 &&
            APIArgs::parse(request.body).optional<int64_t>("id") == caller->id) {
            if (auto standing = s.staffStanding(caller->id)) app.apiTokens.restamp(*token, standing->stamp);
        }
        return reply;
    };
    // Read path: a call that changes nothing runs on a reader, beside the changing calls' lock.
    LibraryAPI::Reply reply = ReadStores::servesCall(name) ? app.withDeskReadStore(dispatch) : app.withStore(dispatch);
    if (reply.changed) ++app.revision;
    if (challengesWereOn && reply.status == 200 &&
        !app.withDeskReadStore([](LibraryStore& s) { return s.settings().challengesOn; }))  // read path
        leaveChallengeService(app);
    if (reply.status == LibraryAPI::busyStatus) {
        noteBusy();
        http::Response busy = jsonResponse(std::move(reply.body), reply.status);
        busy.headers.set("Retry-After", std::to_string(busyRetrySeconds));
        return busy;
    }
    if (reply.status >= 500) {
        std::string message;
        try {
            message = Json::parse(reply.body).at("error").at("message").get<std::string>();
        } catch (const std::exception&) {
            message = reply.body;
        }
        noteServerError(message);
        if (isDamagedLibrary(message)) return apiError(500, damagedLibraryMessage());
    }
    return jsonResponse(std::move(reply.body), reply.status);
}

}  // namespace vevuvez::web
