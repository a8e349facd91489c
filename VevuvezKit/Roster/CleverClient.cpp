/*
 * Reads a district's students from Clever page by page and turns each record into a SyncedStudent.
 * students follows the "next" links that come with each reply and passes each record to student,
 * which does no requests of its own. The small helpers at the top treat a missing or wrongly typed
 * member as empty, so an incomplete record gives blank fields rather than an exception. The client
 * keeps nothing between calls but its options, token and HTTP helper, so each read starts again
 * from the first page.
 */
#include "VevuvezKit/Roster/CleverClient.hpp"

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

namespace {
const std::string service = "Clever";

// Gives back a shared empty object when the member is missing, which lets calls be nested without
// checks between them. Otherwise the reference points into `object`, so that must outlive it.
const Json& objectMember(const Json& object, std::string_view key) {
    static const Json empty = Json::object();
    auto found = object.find(key);
    return found != object.end() && found->is_object() ? *found : empty;
}

// The pointers lead into `reply`, so it must stay alive and unchanged while they are used.
std::vector<const Json*> objectsIn(const Json& reply, std::string_view key) {
    std::vector<const Json*> out;
    auto found = reply.find(key);
    if (found == reply.end() || !found->is_array()) return out;
    for (const Json& item : *found)
        if (item.is_object()) out.push_back(&item);
    return out;
}
}  // namespace

CleverClient::CleverClient(std::string token, Options options, roster::Transport transport, roster::Sleep sleep)
    : options_(options),
      token_(std::move(token)),
      http_(service, {std::string(apiHost)}, std::move(transport), std::move(sleep)) {}

std::string CleverClient::title(IDField field) {
    switch (field) {
        case IDField::studentNumber:
            return tr("Student number");
        case IDField::sisID:
            return tr("SIS ID");
        case IDField::stateID:
            return tr("State ID");
    }
    return {};
}

std::string CleverClient::apiURL(const std::string& path, const roster::QueryItems& query) const {
    return roster::withQuery("https://" + std::string(apiHost) + path, query);
}

// Asks for a single student, which is enough to try the token. The reply is dropped, so a failure
// can show only as an exception.
void CleverClient::testConnection() const {
    (void)http_.json(apiURL("/v3.0/users", {{"role", "student"}, {"limit", "1"}}),
                     {{"Authorization", "Bearer " + token_}});
}

// A reply without a "next" link ends the read, however many students it held. An exception on a
// later page loses the students already gathered, so a caller gets a full list or none.
std::vector<SyncedStudent> CleverClient::students() const {
    std::string url = apiURL("/v3.0/users", {{"role", "student"}, {"limit", std::to_string(pageSize)}});
    const std::string root = "https://" + std::string(apiHost) + "/";
    std::vector<SyncedStudent> out;
    for (int page = 1;; ++page) {
        Json reply = http_.json(url, {{"Authorization", "Bearer " + token_}});
        for (const Json* item : objectsIn(reply, "data")) {
            // Accepts a record wrapped in its own "data" object as well as a bare one.
            auto inner = item->find("data");
            const Json& record = inner != item->end() && inner->is_object() ? *inner : *item;
            if (auto s = student(record)) out.push_back(std::move(*s));
        }
        std::optional<std::string> next;
        for (const Json* link : objectsIn(reply, "links")) {
            auto rel = link->find("rel"), uri = link->find("uri");
            if (rel == link->end() || *rel != "next" || uri == link->end() || !uri->is_string()) continue;
            // The link may be a bare path, so it is resolved against the root of the API's host.
            if (auto resolved = roster::resolveURL(root, uri->get<std::string>())) next = resolved->url;
        }
        if (!next) return out;
        // Checked only after a further link is found: a list of exactly 2,000 pages is returned
        // whole, and one that goes on past them throws. This also ends a chain of links that leads
        // round in a circle.
        if (page == mostPages) throw SourceError::badResponse("too many pages", service);
        url = *next;
    }
}

// Only a missing id drops a record. The other fields fall back to blank, so the caller may receive
// students without a name or number.
std::optional<SyncedStudent> CleverClient::student(const Json& record) const {
    auto id = jsonText(record, "id");
    if (!id) return std::nullopt;
    const Json& roleStudent = objectMember(objectMember(record, "roles"), "student");
    const Json& name = objectMember(record, "name");
    SyncedStudent s;
    s.externalID = *id;
    // The chosen field comes first and the other two stand in for it. With sisID chosen and a
    // record holding only a student number and a state ID, the loop passes over sis_id and takes
    // the student number.
    const char* order[3] = {"student_number", "sis_id", "state_id"};
    switch (options_.idField) {
        case IDField::studentNumber:
            order[0] = "student_number", order[1] = "sis_id", order[2] = "state_id";
            break;
        case IDField::sisID:
            order[0] = "sis_id", order[1] = "student_number", order[2] = "state_id";
            break;
        case IDField::stateID:
            order[0] = "state_id", order[1] = "student_number", order[2] = "sis_id";
            break;
    }
    for (const char* key : order)
        if (auto v = jsonText(roleStudent, key)) {
            s.admissionNumber = *v;
            break;
        }
    s.firstName = jsonText(name, "first").value_or("");
    s.lastName = jsonText(name, "last").value_or("");
    s.yearGroup = GradeLabel::label(jsonText(roleStudent, "grade"));
    // Without the option the address is not copied from the record at all.
    if (options_.includeEmails) s.email = jsonText(record, "email").value_or("");
    return s;
}

}  // namespace vevuvez
