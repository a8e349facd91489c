/*
 * Reads students from a OneRoster server, fetching an access token with the client's ID and secret
 * first. make checks the settings and is where the base address gets the closing slash that the
 * rest relies on. Each read goes through fetchAll, which asks accessToken for a token before each
 * page, and the token is kept in a cache guarded by a lock. A full read and a read of changes
 * differ only in the filter they send; both may then read the homerooms to find each student's
 * form, and join the two by sourcedId.
 */
#include "VevuvezKit/Roster/OneRosterClient.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

namespace {
const std::string service = "OneRoster";

// Returns copies, so fetchAll can keep the records of many pages after each reply is gone.
std::vector<Json> objectsIn(const Json& page, const std::string& key) {
    std::vector<Json> out;
    auto found = page.find(key);
    if (found == page.end() || !found->is_array()) return out;
    for (const Json& item : *found)
        if (item.is_object()) out.push_back(item);
    return out;
}

// A class or member's "sourcedId": a non-blank string trimmed or a number's text.
std::optional<std::string> sourcedID(const Json& record) {
    // Booleans are turned away before jsonText sees them. The text given here for a class member
    // must equal the one student reads from the user, or the form isn't found.
    auto found = record.find("sourcedId");
    if (found == record.end() || found->is_boolean()) return std::nullopt;
    return jsonText(&*found);
}
}  // namespace

// The text itself must begin with lower-case "https:", so "HTTPS:" is refused even if the parser
// accepts it. The caller gets the parser's form of the address, not the text as typed.
std::optional<std::string> OneRosterClient::secureURL(const std::string& textValue) {
    std::string trimmed = text::trimmed(textValue);
    auto parts = roster::parseURL(trimmed);
    if (!parts || parts->scheme != "https" || !trimmed.starts_with("https:")) return std::nullopt;
    return parts->url;
}

std::string OneRosterClient::title(IDField field) {
    switch (field) {
        case IDField::identifier:
            return tr("Student number");
        case IDField::sourcedID:
            return tr("The system's own ID (sourcedId)");
        case IDField::username:
            return tr("User name");
    }
    return {};
}

// Gives none when either address is not https or the ID or secret is empty, so a client that
// exists has all four.
std::optional<OneRosterClient> OneRosterClient::make(const std::string& baseURL, const std::string& tokenURL,
                                                     const std::string& clientID, const std::string& clientSecret,
                                                     Options options, roster::Transport transport, roster::Sleep sleep,
                                                     roster::Clock now) {
    auto base = secureURL(baseURL), token = secureURL(tokenURL);
    if (!base || !token || clientID.empty() || clientSecret.empty()) return std::nullopt;
    // apiURL joins by plain concatenation: without the slash, a base ending in "v1p1" and the path
    // "users" would make "v1p1users". Relative links are resolved against this base too, and would
    // lose its last part.
    if (!base->ends_with("/")) *base += "/";
    // The token may come from another host than the data, so both go to the HTTP helper; when they
    // are the same the set holds one.
    std::set<std::string> hosts{roster::parseURL(*base)->host, roster::parseURL(*token)->host};
    return OneRosterClient(*base, *token, clientID, clientSecret, options,
                           SourceHTTP(service, std::move(hosts), std::move(transport), std::move(sleep)),
                           now ? std::move(now) : roster::Clock(Date::now));
}

OneRosterClient::OneRosterClient(std::string baseURL, std::string tokenURL, std::string clientID,
                                 std::string clientSecret, Options options, SourceHTTP http, roster::Clock now)
    : options_(options),
      baseURL_(std::move(baseURL)),
      tokenURL_(std::move(tokenURL)),
      clientID_(std::move(clientID)),
      clientSecret_(std::move(clientSecret)),
      http_(std::move(http)),
      cache_(std::make_shared<TokenCache>()),
      now_(std::move(now)) {}

// The lock is held while the cache is read or written but not during the request, so a slow token
// server doesn't block other threads on it. Two threads that both find the token expired may each
// fetch one; the later to finish is kept.
std::string OneRosterClient::accessToken() const {
    Date t = now_();
    {
        std::lock_guard guard(cache_->lock);
        if (cache_->token && cache_->token->expires > t) return cache_->token->value;
    }
    // The ID and secret may hold characters such as & or =, which would break the form apart if
    // they were not encoded.
    auto e = [](std::string_view v) { return roster::percentEncoded(v, false); };
    std::string form = "grant_type=client_credentials&client_id=" + e(clientID_) +
                       "&client_secret=" + e(clientSecret_) + "&scope=" + e(scope);
    HTTPResponse reply = http_.send("POST", tokenURL_, {{"Content-Type", "application/x-www-form-urlencoded"}}, form);
    // Parsed without exceptions: text that isn't JSON gives a value that is no object, and so ends
    // in the same error as a reply without a token.
    Json parsed = Json::parse(reply.body, nullptr, false);
    auto token = parsed.is_object() ? jsonText(parsed, "access_token") : std::nullopt;
    if (!token) throw SourceError::badResponse("no access token", service);
    // Used when the reply names no lifetime. Otherwise the token is dropped a minute early, so
    // that it doesn't run out during a request: 3600 gives 3540 seconds.
    double lifetime = 240;
    if (auto found = parsed.find("expires_in"); found != parsed.end() && found->is_number())
        lifetime = found->get<double>() - 60;
    // A short lifetime still keeps the token for 30 seconds: 60 less the minute would be 0, and
    // each page would fetch a new token. Written as a negation so that a value that is not a
    // number also ends up as 30.
    if (!(lifetime >= 30)) lifetime = 30;
    // The clock is read again, because t dates from before the request.
    Date expires = now_().adding(lifetime);
    std::lock_guard guard(cache_->lock);
    cache_->token = TokenCache::Token{*token, expires};
    return *token;
}

std::string OneRosterClient::apiURL(const std::string& path, const roster::QueryItems& query) const {
    return roster::withQuery(baseURL_ + path, query);
}

// Takes the header apart at its commas and returns the text between the angle brackets of the
// first piece marked as next, with or without quotes round the word. A header that lists the
// previous page first has that piece passed over. The link may be relative; fetchAll resolves it.
std::optional<std::string> OneRosterClient::nextLink(const std::optional<std::string>& header) {
    if (!header) return std::nullopt;
    size_t start = 0;
    while (start <= header->size()) {
        size_t comma = header->find(',', start);
        std::string piece = header->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // After the last piece start goes one past the size, which ends the loop. A comma at the
        // very end leaves start equal to the size, which gives an empty piece that is skipped.
        start = comma == std::string::npos ? header->size() + 1 : comma + 1;
        if (piece.empty()) continue;
        if (piece.find("rel=\"next\"") == std::string::npos && piece.find("rel=next") == std::string::npos) continue;
        size_t open = piece.find('<'), close = piece.find('>');
        if (open != std::string::npos && close != std::string::npos && open < close)
            return piece.substr(open + 1, close - open - 1);
    }
    return std::nullopt;
}

// Works with servers that send a Link header and with those that only understand limit and offset.
// An exception on any page loses what was gathered, so callers get no partial list from a failed
// request.
std::vector<Json> OneRosterClient::fetchAll(const std::string& path, const std::string& key,
                                            const roster::QueryItems& query) const {
    auto itemsAt = [&](int64_t offset) {
        roster::QueryItems items{{"limit", std::to_string(pageSize)}, {"offset", std::to_string(offset)}};
        items.insert(items.end(), query.begin(), query.end());
        return items;
    };
    std::string url = apiURL(path, itemsAt(0));
    int64_t offset = 0;
    std::vector<Json> records;
    for (int page = 1;; ++page) {
        // Asked for on each page because a long read can outlast a token. While the cached one is
        // valid this costs no request.
        std::string token = accessToken();
        HTTPResponse reply = http_.send("GET", url, {{"Authorization", "Bearer " + token}}, std::nullopt);
        std::vector<Json> found = objectsIn(http_.objectOf(reply.body), key);
        // Counted also while links are followed, so the offset is still right if a later full page
        // comes without one.
        offset += int64_t(found.size());
        records.insert(records.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        if (auto link = nextLink(reply.header("Link"))) {
            auto next = roster::resolveURL(baseURL_, *link);
            if (!next) return records;
            url = next->url;
        } else if (found.size() >= size_t(pageSize)) {
            url = apiURL(path, itemsAt(offset));
        } else {
            return records;
        }
        // Reached only when another page is due, so a list of exactly mostPages pages is still
        // returned.
        if (page == mostPages) throw SourceError::badResponse("too many pages", service);
    }
}

// Maps each student's sourcedId to the title of their homeroom. It costs at least one request for
// each homeroom on top of the class list, which is why it runs only when the option is on.
std::map<std::string, std::string> OneRosterClient::homeroomForms() const {
    std::map<std::string, std::string> forms;
    for (const Json& klass : fetchAll("classes", "classes", {{"filter", "classType='homeroom'"}})) {
        auto id = sourcedID(klass);
        auto title = jsonText(klass, "title");
        if (!id || !title) continue;
        for (const Json& member : fetchAll("classes/" + *id + "/students", "users", {}))
            if (auto memberID = sourcedID(member)) forms.emplace(*memberID, *title);
    }
    return forms;
}

std::optional<SyncedStudent> OneRosterClient::student(const Json& user,
                                                      const std::map<std::string, std::string>& homerooms) const {
    auto sid = jsonText(user, "sourcedId");
    if (!sid) return std::nullopt;
    // The role is tested again although the requests filter by it. A user without a role is
    // accepted; only a different one is refused.
    if (auto role = jsonText(user, "role"); role && *role != "student") return std::nullopt;
    SyncedStudent s;
    s.externalID = *sid;
    // The chosen field is tried first, then the other two. As the sourcedId is known to exist by
    // now and is in each order, an admission number is always found.
    const char* order[3] = {"identifier", "username", "sourcedId"};
    switch (options_.idField) {
        case IDField::identifier:
            order[0] = "identifier", order[1] = "username", order[2] = "sourcedId";
            break;
        case IDField::sourcedID:
            order[0] = "sourcedId", order[1] = "identifier", order[2] = "username";
            break;
        case IDField::username:
            order[0] = "username", order[1] = "identifier", order[2] = "sourcedId";
            break;
    }
    for (const char* key : order)
        if (auto v = jsonText(user, key)) {
            s.admissionNumber = *v;
            break;
        }
    s.firstName = jsonText(user, "givenName").value_or("");
    s.lastName = jsonText(user, "familyName").value_or("");
    std::optional<std::string> grade;
    // Only the first grade counts: a user listed under 10 and 11 is given the label for 10.
    if (auto g = user.find("grades"); g != user.end() && g->is_array() && !g->empty()) grade = jsonText(&(*g)[0]);
    s.yearGroup = GradeLabel::label(grade);
    if (auto f = homerooms.find(*sid); f != homerooms.end()) s.form = f->second;
    if (options_.includeEmails) s.email = jsonText(user, "email").value_or("");
    // A record without a status counts as active. A student is a leaver when the status is
    // "tobedeleted" in any mix of capitals, or when enabledUser is the Boolean false; a missing
    // enabledUser changes nothing.
    std::string status = text::lowercased(jsonText(user, "status").value_or("active"));
    auto enabled = user.find("enabledUser");
    s.isLeaver = status == "tobedeleted" || (enabled != user.end() && enabled->is_boolean() && !enabled->get<bool>());
    return s;
}

// The filter reaches only the users; the homerooms are read whole, so even a short list of changes
// takes all the homeroom requests when the option is on.
std::vector<SyncedStudent> OneRosterClient::students(const std::string& filter) const {
    std::vector<Json> users = fetchAll("users", "users", {{"filter", filter}});
    auto forms = options_.homerooms ? homeroomForms() : std::map<std::string, std::string>{};
    std::vector<SyncedStudent> out;
    for (const Json& user : users)
        if (auto s = student(user, forms)) out.push_back(std::move(*s));
    return out;
}

std::vector<SyncedStudent> OneRosterClient::students() const { return students("role='student'"); }

// The second member stays empty. Students who have left come among the records, marked isLeaver by
// student.
StudentChanges OneRosterClient::changes(Date since) const {
    return {students("role='student' AND dateLastModified>'" + roster::utcStamp(since, true) + "'"), {}};
}

void OneRosterClient::testConnection() const {
    // Fetching the token first tries the ID and secret, and the request after it tries the base
    // address. A token still in the cache is used again, so the token server isn't asked each
    // time.
    std::string token = accessToken();
    (void)http_.json(apiURL("users", {{"limit", "1"}, {"filter", "role='student'"}}),
                     {{"Authorization", "Bearer " + token}});
}

}  // namespace vevuvez
