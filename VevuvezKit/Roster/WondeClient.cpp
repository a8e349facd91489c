#include "VevuvezKit/Roster/WondeClient.hpp"

#include <chrono>
#include <cmath>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezKit/Roster/SourceHTTP.hpp"

namespace vevuvez {

std::string WondeError::description() const {
    switch (case_) {
        case Case::server:
            return tr("Wonde had a problem (error %@). Try again later.", {detail_});
        case Case::unreachable:
            return tr("Couldn't reach Wonde: %@", {detail_});
        case Case::badResponse:
            return tr("Wonde sent something unexpected: %@", {detail_});
        case Case::invalidToken:
            return tr("Wonde didn't accept the access token. Check it, then try again.");
        case Case::notApproved:
            return tr("The school hasn't approved access in Wonde yet, or hasn't allowed Vevuvez to read students.");
        case Case::schoolInactive:
            return tr("Wonde says this school is not active.");
        case Case::notFound:
            return tr("Wonde couldn't find that school. Check the school ID and the region.");
        case Case::rateLimited:
            return tr("Wonde is limiting requests. Try again in a few minutes.");
    }
    return {};
}

std::string WondeError::caseName() const {
    static const char* names[] = {"server",      "unreachable",    "badResponse", "invalidToken",
                                  "notApproved", "schoolInactive", "notFound",    "rateLimited"};
    return names[size_t(case_)];
}

std::string displayName(WondeRegion region) {
    switch (region) {
        case WondeRegion::uk:
            return tr("United Kingdom");
        case WondeRegion::unitedStates:
            return tr("United States");
        case WondeRegion::australiaNewZealand:
            return tr("Australia and New Zealand");
        case WondeRegion::southAfrica:
            return tr("South Africa");
    }
    return {};
}

std::string apiHost(WondeRegion region) {
    switch (region) {
        case WondeRegion::uk:
            return "api.wonde.com";
        case WondeRegion::unitedStates:
            return "api-us.wonde.com";
        case WondeRegion::australiaNewZealand:
            return "api-au.wonde.com";
        case WondeRegion::southAfrica:
            return "api-za.wonde.com";
    }
    return {};
}

namespace {

// A string trimmed (none when blank) or a number's text; booleans and the rest are missing.
std::optional<std::string> wondeText(const Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_boolean()) return std::nullopt;
    return jsonText(&*found);
}

// An object, or its "data" member when that is an object itself.
Json wondeObject(const Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_object()) return Json();
    auto data = found->find("data");
    return data != found->end() && data->is_object() ? *data : *found;
}

// The day (midnight UTC, seconds since 1970) of a "yyyy-MM-dd…" string or {"date": …}.
std::optional<int64_t> wondeDay(const Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    const Json* value = &*found;
    if (value->is_object()) {
        auto date = value->find("date");
        if (date == value->end()) return std::nullopt;
        value = &*date;
    }
    if (!value->is_string()) return std::nullopt;
    const std::string& s = value->get_ref<const std::string&>();
    if (s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    auto digits = [&](size_t from, size_t n) -> std::optional<int> {
        int v = 0;
        for (size_t i = from; i < from + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return std::nullopt;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
    if (!y || !m || !d) return std::nullopt;
    std::chrono::year_month_day day{std::chrono::year(*y), std::chrono::month(unsigned(*m)),
                                    std::chrono::day(unsigned(*d))};
    if (!day.ok()) return std::nullopt;
    return int64_t(std::chrono::sys_days(day).time_since_epoch().count()) * 86400;
}

}  // namespace

WondeClient::WondeClient(std::string schoolID, WondeRegion region, Options options, std::string token,
                         roster::Transport transport, roster::Sleep sleep, roster::Clock now)
    : schoolID_(std::move(schoolID)),
      region_(region),
      options_(options),
      token_(std::move(token)),
      transport_(transport ? std::move(transport) : roster::defaultTransport()),
      sleep_(sleep ? std::move(sleep) : roster::Sleep(roster::defaultSleep)),
      now_(now ? std::move(now) : roster::Clock(Date::now)) {}

std::optional<WondeClient> WondeClient::fromSettings(const LibrarySettings& settings, const std::string& token,
                                                     roster::Transport transport) {
    std::string school = text::trimmed(settings.wondeSchoolID);
    if (school.empty() || token.empty()) return std::nullopt;
    return WondeClient(school, settings.wondeRegion,
                       {settings.wondeIDField, settings.wondeLegalNames, settings.wondeIncludeEmails}, token,
                       std::move(transport));
}

std::string WondeClient::title(IDField field) {
    switch (field) {
        case IDField::admissionNumber:
            return tr("Admission number");
        case IDField::misID:
            return tr("The school's own ID (MIS ID)");
        case IDField::upn:
            return tr("Unique pupil number (UPN)");
    }
    return {};
}

std::string WondeClient::baseURL() const {
    return "https://" + apiHost(region_) + "/v1.0/schools/" + roster::percentEncoded(schoolID_) + "/";
}

Json WondeClient::request(const std::string& url, const std::string& method,
                          const std::optional<std::string>& body) const {
    auto parts = roster::parseURL(url);
    if (!parts || parts->scheme != "https" || !url.starts_with("https:") || parts->host != apiHost(region_))
        throw WondeError::badResponse("an address outside Wonde");
    HTTPRequest request;
    request.method = method;
    request.url = parts->url;
    request.timeoutSeconds = roster::requestTimeoutSeconds;
    request.headers = {
        {"Authorization", "Bearer " + token_}, {"Accept", "application/json"}, {"Accept-Encoding", "gzip"}};
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = *body;
    }
    HTTPResponse reply;
    try {
        reply = roster::sendRetrying(transport_, sleep_, request);
    } catch (const WondeError&) {
        throw;
    } catch (const Error& e) {
        throw WondeError::unreachable(e.description());
    } catch (const std::exception& e) {
        throw WondeError::unreachable(e.what());
    }
    switch (reply.status) {
        case 401:
            throw WondeError::plain(WondeError::Case::invalidToken);
        case 403:
            throw WondeError::plain(WondeError::Case::notApproved);
        case 404:
            throw WondeError::plain(WondeError::Case::notFound);
        case 423:
            throw WondeError::plain(WondeError::Case::schoolInactive);
        case 429:
            throw WondeError::plain(WondeError::Case::rateLimited);
        default:
            break;
    }
    if (reply.status < 200 || reply.status > 299) throw WondeError::server(reply.status);
    if (reply.body.empty()) return Json::object();
    Json parsed = Json::parse(reply.body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) throw WondeError::badResponse("not JSON");
    return parsed;
}

std::vector<Json> WondeClient::fetchAll(const std::string& path, roster::QueryItems query) const {
    query.emplace_back("per_page", std::to_string(pageSize));
    query.emplace_back("cursor", "true");
    std::string url = roster::withQuery(baseURL() + path, query);
    std::vector<Json> out;
    for (int pages = 1;; ++pages) {
        Json page = request(url);
        if (auto data = page.find("data"); data != page.end() && data->is_array())
            for (const Json& item : *data)
                if (item.is_object()) out.push_back(item);
        Json pagination = Json::object();
        if (auto meta = page.find("meta"); meta != page.end() && meta->is_object())
            if (auto p = meta->find("pagination"); p != meta->end() && p->is_object()) pagination = *p;
        auto more = pagination.find("more");
        auto next = pagination.find("next");
        if (more == pagination.end() || *more != true || next == pagination.end() || !next->is_string() ||
            !roster::parseURL(next->get<std::string>()))
            return out;
        if (pages == mostPages) throw WondeError::badResponse("too many pages");
        url = next->get<std::string>();
    }
}

std::string WondeClient::includeList() const {
    return options_.includeEmails ? "education_details,year,registration,contact_details"
                                  : "education_details,year,registration";
}

std::vector<SyncedStudent> WondeClient::students() const {
    std::vector<SyncedStudent> out;
    for (const Json& object : fetchAll("students", {{"include", includeList()}}))
        if (auto s = syncedStudent(object)) out.push_back(std::move(*s));
    return out;
}

StudentChanges WondeClient::changes(Date since) const {
    std::string stamp = roster::utcStamp(since, false);
    StudentChanges result;
    for (const Json& object : fetchAll("students", {{"include", includeList()}, {"updated_after", stamp}}))
        if (auto s = syncedStudent(object)) result.changed.push_back(std::move(*s));
    for (const Json& entry : fetchAll("deletions", {{"updated_after", stamp}}))
        if (auto id = removedStudentID(entry)) result.removed.push_back(std::move(*id));
    return result;
}

void WondeClient::requestAccess(const std::string& firstName, const std::string& lastName,
                                const std::string& email) const {
    Json body = {{"first_name", firstName}, {"last_name", lastName}, {"email_address", email}};
    (void)request(baseURL() + "request-access", "POST", body.dump());
}

void WondeClient::checkConnection() const {
    (void)request(roster::withQuery(baseURL() + "students", {{"per_page", "1"}}));
}

std::optional<SyncedStudent> WondeClient::syncedStudent(const Json& object) const {
    auto id = wondeText(object, "id");
    if (!id) return std::nullopt;
    Json details = wondeObject(object, "education_details");
    if (!details.is_object()) details = Json::object();
    auto misID = wondeText(object, "mis_id");
    auto admission = wondeText(details, "admission_number");
    auto upn = wondeText(details, "upn");
    if (!upn) upn = wondeText(object, "upi");
    std::optional<std::string> order[3];
    switch (options_.idField) {
        case IDField::admissionNumber:
            order[0] = admission, order[1] = misID, order[2] = upn;
            break;
        case IDField::misID:
            order[0] = misID, order[1] = admission, order[2] = upn;
            break;
        case IDField::upn:
            order[0] = upn, order[1] = admission, order[2] = misID;
            break;
    }
    SyncedStudent s;
    s.externalID = *id;
    for (const auto& candidate : order)
        if (candidate) {
            s.admissionNumber = *candidate;
            break;
        }
    auto name = [&](const char* first, const char* second) {
        return wondeText(object, first).value_or(wondeText(object, second).value_or(""));
    };
    s.firstName = options_.useLegalNames ? name("legal_forename", "forename") : name("forename", "legal_forename");
    s.lastName = options_.useLegalNames ? name("legal_surname", "surname") : name("surname", "legal_surname");
    Json year = wondeObject(object, "year"), registration = wondeObject(object, "registration");
    if (year.is_object()) s.yearGroup = wondeText(year, "name").value_or("");
    if (registration.is_object()) s.form = wondeText(registration, "name").value_or("");
    Json contact = wondeObject(object, "contact_details");
    if (contact.is_object())
        if (auto emails = contact.find("emails"); emails != contact.end() && emails->is_object())
            for (const char* key : {"email", "primary", "work"})
                if (auto e = wondeText(*emails, key)) {
                    s.email = *e;
                    break;
                }
    if (auto leaving = wondeDay(details, "leaving_date")) {
        double today = std::floor(now_().secondsSince1970 / 86400) * 86400;
        s.isLeaver = double(*leaving) < today;
    }
    return s;
}

std::optional<std::string> WondeClient::removedStudentID(const Json& entry) {
    auto type = entry.find("type");
    if (type == entry.end() || *type != "student") return std::nullopt;
    if (auto restored = entry.find("restored_at"); restored != entry.end() && !restored->is_null()) return std::nullopt;
    return wondeText(entry, "id");
}

namespace WondeCredentials {
std::filesystem::path fileURL() { return SyncSecrets::fileURL(StudentSourceKind::wonde); }
std::string load() noexcept { return SyncSecrets::read(StudentSourceKind::wonde); }
void save(const std::string& token) noexcept { SyncSecrets::save(token, StudentSourceKind::wonde); }
}  // namespace WondeCredentials

}  // namespace vevuvez
