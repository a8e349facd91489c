/*
 * Gives the school-system tests a running site whose outgoing roster requests are answered by a
 * local peer with replies set beforehand. A test passes its routes to the site, fills in the
 * OneRoster settings and secret, posts the form to start a sync, and then reads the status, the
 * waiting plan and the students. The server works on other threads, so the sync state is read
 * under app.lock. Stored secrets can outlast a site, so they are cleared both when it is built and
 * when it goes.
 */
#pragma once

// The page site with the loopback HTTPS roster peer playing the school systems behind a test CA,
// and OneRoster's student lists as the peer answers them.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "VevuvezKit/Roster/StudentSource.hpp"
#include "VevuvezKit/tests/Roster/RosterPeer.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

namespace vvtest {

using vevuvez::testing::RosterPeer;
using Fields = std::vector<std::pair<std::string, std::string>>;

inline std::string encoded(const Fields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + percentEncoded(value);
    return body;
}

// Saving an empty secret removes the stored one, after which reading that kind gives an empty
// text.
inline void clearSecrets() {
    for (auto kind : allCases<StudentSourceKind>()) SyncSecrets::save("", kind);
}

inline const std::string school = "/v1.0/schools/A1930499544/";
// The query is part of the target and requestsTo() compares the whole text, so the escapes and the
// order of the parameters have to be just as they are sent. The filter reads role='student' once
// unescaped.
inline const std::string usersPage = "/ims/oneroster/v1p1/users?limit=1000&offset=0&filter=role%3D%27student%27";
inline const std::string usersProbe = "/ims/oneroster/v1p1/users?limit=1&filter=role%3D%27student%27";

// OneRoster users u<from>… with identifiers 5000+n; `names` in place of the generated first names.
inline std::string users(int from, int count, const std::vector<std::string>& names = {}) {
    Json list = Json::array();
    for (int i = from; i < from + count; ++i) {
        // Position in this list, not the user's number: users(3, 2, {"Ann"}) gives u3 the name Ann
        // and u4 the name Pupil4, with identifiers 5003 and 5004.
        size_t n = size_t(i - from);
        list.push_back({{"sourcedId", "u" + std::to_string(i)},
                        {"role", "student"},
                        {"givenName", n < names.size() ? names[n] : "Pupil" + std::to_string(i)},
                        {"familyName", "Roster"},
                        {"identifier", std::to_string(5000 + i)}});
    }
    return Json{{"users", list}}.dump();
}

inline Json tokenRoute() {
    return RosterPeer::route("POST", "/oauth/token",
                             {RosterPeer::reply(200, R"({"access_token":"tok-9","token_type":"bearer"})")});
}

// The page site with the roster peer playing the services, every stored secret cleared before and
// after.
struct SchoolSite : PageSite {
    // With no routes there is no peer and the app keeps its own transport. Such a test must not
    // call requestsTo() or read from the peer, because the pointer is null.
    explicit SchoolSite(const std::vector<Json>& routes = {}) {
        clearSecrets();
        if (!routes.empty()) {
            peer = std::make_unique<RosterPeer>(routes);
            app.rosterTransport = peer->transport();
        }
    }
    ~SchoolSite() { clearSecrets(); }

    // Writes the settings straight to the store and adds the secret, so a sync can connect without
    // a save through the page first.
    void oneRoster() {
        store().updateSettings([](LibrarySettings& s) {
            s.studentSyncSource = "oneroster";
            s.oneRosterBaseURL = "https://sis.example.org/ims/oneroster/v1p1";
            s.oneRosterTokenURL = "https://auth.example.org/oauth/token";
            s.oneRosterClientID = "vevuvez-library";
        });
        SyncSecrets::save("client secret", StudentSourceKind::oneroster);
    }
    // The form as the OneRoster page posts it.
    Fields oneRosterForm() const {
        // Holds no secret field, so a post relies on the stored secret.
        return {{"studentSyncSource", "oneroster"},
                {"oneRosterBaseURL", "https://sis.example.org/ims/oneroster/v1p1"},
                {"oneRosterTokenURL", "https://auth.example.org/oauth/token"},
                {"oneRosterClientID", "vevuvez-library"},
                {"syncIntervalHours", "24"}};
    }
    // The route can also be "preview", which leaves the plan waiting to be applied or discarded.
    RawResponse sync(const std::string& route = "sync") {
        return post("/settings/schoolsystem/" + route, encoded(oneRosterForm()));
    }
    std::pair<std::string, bool> status() {
        std::lock_guard guard(app.lock);
        return {app.syncStatus, app.syncStatusIsError};
    }
    bool planWaiting() {
        std::lock_guard guard(app.lock);
        return app.syncPlan.has_value();
    }
    size_t studentCount() { return store().searchStudents("", std::nullopt, true).size(); }
    // Counts requests with exactly this target; comparing gives true or false, which adds one or
    // nothing.
    size_t requestsTo(const std::string& target) const {
        size_t n = 0;
        for (const auto& r : peer->received()) n += r["target"] == target;
        return n;
    }

    std::unique_ptr<RosterPeer> peer;
};

}  // namespace vvtest
