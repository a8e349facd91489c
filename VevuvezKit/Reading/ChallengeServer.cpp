/*
 * Talks to the challenge service over HTTP. The public actions all go through `send`, which checks
 * the endpoint, builds the address, hands the request to the transport and judges the reply. The
 * actions then pick out the member they need, through `decodeObject`, `decodeList` or by hand. A
 * failed transport, a refusal and a reply of the wrong shape all end as a ChallengeError. Only the
 * endpoint and the transport are kept, both set at construction.
 */
#include "VevuvezKit/Reading/ChallengeServer.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

namespace {

// 8 MiB, or 8,388,608 bytes, passed with each request as its limit.
constexpr size_t largestReply = 8 * 1024 * 1024;

ChallengeError notSetUp() { return ChallengeError(tr("Challenges are not set up in this build.")); }
ChallengeError notUnderstood() {
    return ChallengeError(tr("The challenge server gave an answer that wasn't understood."));
}

// Owns one libcurl URL handle and frees it. `part` doesn't test the handle, so call it only after
// `parse` has returned true.
struct URLHandle {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url{curl_url(), &curl_url_cleanup};

    bool parse(std::string_view text) {
        // Copied to a std::string because curl needs a closing null character, which a string_view
        // doesn't promise.
        return url && curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) == CURLUE_OK;
    }
    std::optional<std::string> part(CURLUPart which) const {
        char* value = nullptr;
        if (curl_url_get(url.get(), which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
        // curl allocates the text, so it is copied and then released with `curl_free`. A part the
        // address lacks, such as a port, gives none.
        std::string out(value);
        curl_free(value);
        return out;
    }
};

// Percent-encodes one name or value so that it can't break up the query: "a b&c" becomes
// "a%20b%26c".
std::string queryEscaped(const std::string& text) {
    char* escaped = curl_easy_escape(nullptr, text.c_str(), int(text.size()));
    if (!escaped) throw notSetUp();
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

HTTPResponse builtInTransport(const HTTPRequest& request) { return HTTPClient::send(request); }

// The member an operation reads, as records; anything missing or of another shape was not understood.
template <class T>
T decodeObject(const Json& reply, std::string_view key) {
    auto member = reply.find(key);
    if (member == reply.end() || !member->is_object()) throw notUnderstood();
    // The record readers throw DecodingError and the JSON library its own exceptions; both become
    // the one text for staff.
    try {
        return T::fromJson(*member);
    } catch (const DecodingError&) {
        throw notUnderstood();
    } catch (const Json::exception&) {
        throw notUnderstood();
    }
}

template <class T>
std::vector<T> decodeList(const Json& reply, std::string_view key) {
    auto member = reply.find(key);
    if (member == reply.end() || !member->is_array()) throw notUnderstood();
    std::vector<T> out;
    try {
        // One unreadable element fails the whole list; no shortened list is returned.
        for (const Json& element : *member) out.push_back(T::fromJson(element));
    } catch (const DecodingError&) {
        throw notUnderstood();
    } catch (const Json::exception&) {
        throw notUnderstood();
    }
    return out;
}

Json accountMembers(const ChallengeAccount& account) {
    return {{"schoolID", account.schoolID}, {"secret", account.secret}};
}

}  // namespace

const std::string& ChallengeConfig::endpoint() {
    static const std::string value = [] {
        const char* set = std::getenv(variable);
        // `getenv` gives null for an unset variable, and a std::string must not be built from
        // null.
        return std::string(set ? set : "");
    }();
    return value;
}

std::string ChallengeConfig::website(std::string_view endpoint) {
    URLHandle url;
    if (!url.parse(endpoint)) return "";
    auto scheme = url.part(CURLUPART_SCHEME);
    auto host = url.part(CURLUPART_HOST);
    if (!scheme || !host) return "";
    auto port = url.part(CURLUPART_PORT);
    // Path and query are dropped, and the port appears only if the endpoint names one: port 8443
    // stays as ":8443".
    return *scheme + "://" + *host + (port ? ":" + *port : "") + "/challenges/";
}

ChallengeServer::ChallengeServer(std::string endpoint, Transport transport)
    : endpoint_(std::move(endpoint)), transport_(transport ? std::move(transport) : Transport(builtInTransport)) {}

bool ChallengeServer::isAcceptable(std::string_view address) {
    URLHandle url;
    if (!url.parse(address)) return false;
    auto scheme = url.part(CURLUPART_SCHEME);
    auto host = url.part(CURLUPART_HOST);
    if (!scheme || !host) return false;
    if (*scheme == "https") return true;
    // The host must match in full, so a longer name that begins with "localhost" is refused. `::1`
    // is listed twice because curl returns an IPv6 host in its brackets.
    return *scheme == "http" && (*host == "localhost" || *host == "127.0.0.1" || *host == "::1" || *host == "[::1]");
}

Json ChallengeServer::send(std::string_view action, const std::map<std::string, std::string>& query,
                           const std::optional<Json>& body) const {
    URLHandle url;
    if (!url.parse(endpoint_) || !isAcceptable(endpoint_)) throw notSetUp();
    // The endpoint's own query gives way to the action's; the map keeps the names in order.
    std::string text = "action=" + queryEscaped(std::string(action));
    for (const auto& [name, value] : query) text += "&" + queryEscaped(name) + "=" + queryEscaped(value);
    // Setting the part replaces the old query. The flags are 0 because the text is already
    // escaped; encoding it again would turn "%20" into "%2520".
    if (curl_url_set(url.url.get(), CURLUPART_QUERY, text.c_str(), 0) != CURLUE_OK) throw notSetUp();
    auto address = url.part(CURLUPART_URL);
    if (!address) throw notSetUp();

    HTTPRequest request{.url = *address,
                        .headers = {{"Accept", "application/json"}},
                        .timeoutSeconds = timeoutSeconds,
                        .maxResponseBytes = largestReply};
    // The body decides the method: without one, the request keeps its default.
    if (body) {
        request.method = "POST";
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = body->dump();
    }

    HTTPResponse response;
    try {
        response = transport_(request);
    } catch (const ChallengeError&) {
        // A transport's own ChallengeError passes unchanged, so its text reaches staff; any other
        // exception becomes the connection message.
        throw;
    } catch (...) {
        throw ChallengeError(tr("The challenge server can't be reached. Check the internet connection and try again."));
    }

    // With exceptions off, a body that isn't JSON gives a discarded value. This and any other
    // non-object become null, which the tests below treat as a refusal.
    Json reply = Json::parse(response.body, nullptr, false);
    if (!reply.is_object()) reply = Json();
    // Only a boolean true counts, not 1 or "true". `contains` comes first because `[]` would
    // insert a missing member.
    bool accepted = reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean() && reply["ok"].get<bool>();
    // Both signs must agree: status 200 with `ok` false is refused, and so is `ok` true with
    // status 500.
    if (accepted && response.status >= 200 && response.status <= 299) return reply;
    // The service's own words win over the general text: status 403 with the error "Closed" throws
    // "Closed". A missing or empty error falls through to the text with the status number.
    if (reply.is_object() && reply.contains("error") && reply["error"].is_string() &&
        !reply["error"].get<std::string>().empty())
        throw ChallengeError(reply["error"].get<std::string>());
    throw ChallengeError(
        tr("The challenge server did not accept that (error %d). Please try again later.", {int64_t(response.status)}));
}

std::vector<Challenge> ChallengeServer::challenges() const {
    return decodeList<Challenge>(send("list", {}, std::nullopt), "challenges");
}

ChallengeAccount ChallengeServer::registerSchool(const std::string& name, const std::string& country,
                                                 bool listed) const {
    Json reply = send("register", {}, Json{{"name", name}, {"country", country}, {"listed", listed}});
    auto schoolID = reply.find("schoolID");
    auto secret = reply.find("secret");
    // Both types are checked before `get`, which would otherwise throw the JSON library's
    // exception instead of a ChallengeError.
    if (schoolID == reply.end() || !schoolID->is_string() || secret == reply.end() || !secret->is_string())
        throw notUnderstood();
    return {.schoolID = schoolID->get<std::string>(), .secret = secret->get<std::string>()};
}

ChallengeStanding ChallengeServer::submit(const ChallengeAccount& account, int64_t challengeID,
                                          const ChallengeTotals& totals, const std::string& name, bool listed) const {
    Json body = accountMembers(account);
    // The rest joins the account's members in one flat object. All three totals are sent,
    // whichever metric the challenge uses.
    body["challengeID"] = challengeID;
    body["books"] = totals.books;
    body["pages"] = totals.pages;
    body["students"] = totals.students;
    body["name"] = name;
    body["listed"] = listed;
    return decodeObject<ChallengeStanding>(send("submit", {}, body), "standing");
}

std::vector<ChallengeRow> ChallengeServer::board(int64_t challengeID, int64_t limit, const std::string& school) const {
    // Board 7 with limit 10 and no school asks for "action=board&challengeID=7&limit=10&school=".
    return decodeList<ChallengeRow>(
        send("board",
             {{"challengeID", std::to_string(challengeID)}, {"limit", std::to_string(limit)}, {"school", school}},
             std::nullopt),
        "rows");
}

void ChallengeServer::leave(const ChallengeAccount& account, int64_t challengeID) const {
    Json body = accountMembers(account);
    body["challengeID"] = challengeID;
    // The reply isn't needed: `send` returns only when the service has accepted, and throws
    // otherwise.
    send("leave", {}, body);
}

void ChallengeServer::deleteSchool(const ChallengeAccount& account) const {
    // As with `leave`, returning means accepted; the caller's `account` is left unchanged.
    send("delete_school", {}, accountMembers(account));
}

}  // namespace vevuvez
