/*
 * Serves the challenges settings page, carries its posts to the challenge server and keeps the
 * last answer in AppState for the next view. The overview, error text, refresh time and busy mark
 * are guarded by app.lock; settings, account and joins live in the store and are reached through
 * withStore. A refresh marks itself busy, asks the server, then hands the outcome to
 * finishChallengeRefresh, which clears the mark. Page views, the update button, joins, leaves and
 * the housekeeping step share that one path.
 */
#include "VevuvezWebServer/Settings/ChallengePages.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// In seconds. A page view refreshes only beyond this age: at exactly 3,600 it still shows what is
// kept, at 3,601 it asks the server.
constexpr double pageRefreshAfter = 3'600;
// Also in seconds, for the housekeeping step, where reaching the limit is enough: 21,599 waits,
// 21,600 refreshes.
constexpr double loopRefreshAfter = 21'600;
constexpr size_t boardRowsShown = 5;
const std::string dot = " \u00B7 ";

// Made anew for each use. Callers keep the data object in a local of their own, so it outlives the
// service built on it.
ChallengeService service(WebChallengeData& data) {
    return ChallengeService(data, ChallengeServer(ChallengeConfig::endpoint()));
}

// Call this only inside a catch block: elsewhere std::current_exception gives a null pointer and
// there is no failure to describe.
std::string failureText() { return describedFailure(std::current_exception(), "Unknown error"); }

std::string e(std::string_view text) { return htmlEscape(text); }

// Action and label are escaped here, so pass them as plain text. buttonClass goes into the markup
// unchanged, so keep it a literal.
std::string postButton(const Req& req, const std::string& action, const std::string& buttonClass,
                       const std::string& label) {
    return "<form method=\"post\" action=\"" + e(action) + "\">" + csrfInput(req) +
           (buttonClass.empty() ? "<button>" : "<button class=\"" + buttonClass + "\">") + e(label) +
           "</button></form>";
}

std::string challengeCard(const Req& req, const ChallengeStatus& status, Date now) {
    const Challenge& c = status.challenge;
    // The end is tested before the start, because a finished challenge has started too and would
    // otherwise read "Until".
    const std::string when = c.hasEnded(now)     ? tr("Finished %@", {c.ends})
                             : c.hasStarted(now) ? tr("Until %@", {c.ends})
                                                 : tr("Starts %@", {c.starts});
    const std::string path = "/settings/challenges/" + std::to_string(c.id);
    std::string action;
    // A joined challenge can be left even after its end. One not joined can be joined before and
    // during its dates; once it has ended the card carries no button.
    if (status.joined)
        action = postButton(req, path + "/leave", "plain small", tr("Leave"));
    else if (!c.hasEnded(now))
        action = postButton(req, path + "/join", "plain", tr("Join"));
    std::string card =
        "<div class=\"card\"><div class=\"row\" style=\"justify-content:space-between;flex-wrap:nowrap\">"
        "<div><h2 style=\"margin:0\">" +
        e(c.title) + "</h2><div class=\"muted\">" + e(when) + e(dot) +
        e(tr("Goal: %@ %@", {challengeNumberText(c.goal), c.metricLabel()})) + "</div></div>" + action + "</div>";
    if (!c.details.empty()) card += "<p>" + e(c.details) + "</p>";
    card += "<p class=\"muted\">" +
            e(VevuvezLocalisation::plural(c.schools, "%@ school taking part", "%@ schools taking part")) + e(dot) +
            e(VevuvezLocalisation::plural(c.completed, "%@ has completed it", "%@ have completed it")) + "</p>";
    if (status.mine) {
        const ChallengeStanding& mine = *status.mine;
        card += "<p style=\"font-size:18px\"><b>" +
                e(tr("Your score: %@ %@", {challengeNumberText(mine.score), c.metricLabel()})) + "</b>" + e(dot) +
                e(tr("Place %@ of %@", {std::to_string(mine.rank), std::to_string(mine.of)}));
        if (mine.completed) card += e(dot) + "\u2705 " + e(tr("Complete"));
        card += "</p>";
    }
    if (!status.top.empty()) {
        card += "<table>";
        // Stops at five rows or at the end of a shorter board: 3 rows show 3, 12 show 5. A school
        // outside these rows still sees its place in the line above the table.
        for (size_t i = 0; i < status.top.size() && i < boardRowsShown; ++i) {
            const ChallengeRow& row = status.top[i];
            card += row.you ? "<tr style=\"font-weight:700\">" : "<tr>";
            card += "<td style=\"width:40px\">" + std::to_string(row.rank) + "</td><td>" +
                    e(row.you ? tr("%@ (you)", {row.name}) : row.name) + "</td><td style=\"text-align:right\">" +
                    e(challengeNumberText(row.score)) + (row.completed ? " \u2705" : "") + "</td></tr>";
        }
        card += "</table>";
    }
    return card + "</div>";
}

struct Stored {
    std::optional<ChallengeOverview> overview;
    std::string error;
    Date lastRefresh;
};

// Copies the three values under one hold of the lock. finishChallengeRefresh writes them under the
// same lock, so a copy never catches a refresh's outcome half stored. The returned value is built
// before the guard is destroyed, and the page can then be drawn from it without app.lock.
Stored stored(AppState& app) {
    std::lock_guard guard(app.lock);
    return {app.challengeOverview, app.challengeError, app.lastChallengeRefresh};
}

http::Response page(Req& req) {
    // The refresh takes the store lock itself, so the settings are read and the lock let go first.
    const LibrarySettings settings = req.app.withStore([](LibraryStore& s) { return s.settings(); });
    // The refresh runs within the request, so this view waits for the server. A failed refresh
    // also moves lastRefresh, which keeps an unreachable server from being asked again on each
    // view in the next 3,600 seconds.
    if (settings.challengesOn && Date::now().secondsSince(stored(req.app).lastRefresh) > pageRefreshAfter)
        refreshChallenges(req.app);
    // Read again, since the refresh may have replaced the values. If another refresh was already
    // running, the call above returned at once and the page shows the earlier state.
    const Stored now = stored(req.app);
    return htmlResponse(req.app.withStore([&](LibraryStore& store) {
        return staffPage(tr("section|Challenges"), "/settings/challenges",
                         challengesPage(req, settings, now.error, now.overview), store, req);
    }));
}

http::Response save(Req& req) {
    // Read before the change, because the steps after saving depend on what was switched, not only
    // on what was posted.
    const LibrarySettings old = req.app.withStore([](LibraryStore& s) { return s.settings(); });
    const bool on = postedCheckbox(req, "challengesOn"), listed = postedCheckbox(req, "challengesListed");
    // The settings are loaded again inside the change and only two members replaced, so the rest
    // are written back as the store holds them now, not as the earlier copy had them.
    if (auto refused = refusedChange(req, [&](LibraryStore& store) {
            LibrarySettings s = store.settings();
            s.challengesOn = on;
            s.challengesListed = listed;
            store.saveSettings(s);
        }))
        return *refused;
    // Only the step from on to off removes the school; posting off when already off just says
    // "Saved." The setting is stored by now, so a failing server changes the message but does not
    // switch challenges back on.
    if (old.challengesOn && !on) {
        if (auto failure = leaveChallengeService(req.app))
            req.flash(tr("Challenges are off, but the challenge server could not be told: %@", {*failure}), true);
        else
            req.flash(tr("Challenges are off. Your school's totals were removed from the challenge server."));
    } else {
        req.flash(tr("Saved."));
        // A changed listing choice refreshes at once, whatever the age of the overview. Otherwise
        // the page reached by the redirect decides by its own age check.
        if (on && listed != old.challengesListed) refreshChallenges(req.app);
    }
    return redirectResponse("/settings/challenges");
}

}  // namespace

// The lock is taken only after the request is over, so other pages can read the challenge state
// meanwhile. The overview is dropped even when the server failed, so standings from before the
// switch are not shown again.
std::optional<std::string> leaveChallengeService(AppState& app) {
    std::optional<std::string> failure;
    try {
        WebChallengeData data(app);
        service(data).deleteSchool();
    } catch (...) {
        failure = failureText();
    }
    std::lock_guard guard(app.lock);
    app.challengeOverview.reset();
    return failure;
}

bool challengeListed(int64_t challengeID) {
    // Asks the server afresh instead of looking in the kept overview, so the answer does not
    // depend on when the last refresh ran. An empty list gives false.
    const auto listed = ChallengeServer(ChallengeConfig::endpoint()).challenges();
    return std::any_of(listed.begin(), listed.end(), [&](const Challenge& c) { return c.id == challengeID; });
}

namespace {

http::Response joinOrLeave(Req& req, bool join) {
    auto found = req.params.find("id");
    auto id = found == req.params.end() ? std::nullopt : text::wholeNumber(found->second);
    // A missing or unreadable id never reaches the service. A readable one that names no challenge
    // is left for the service to judge.
    if (!id) return redirectResponse("/");
    try {
        WebChallengeData data(req.app);
        if (join)
            service(data).join(*id);
        else
            service(data).leave(*id);
    } catch (...) {
        req.flash(failureText(), true);
        return redirectResponse("/settings/challenges");
    }
    // Reached only when the service call threw nothing, so the activity log holds no failed
    // attempts. The refresh comes after the join or leave so that the next page can show its
    // effect.
    req.app.withStore([&](LibraryStore& store) {
        store.logActivity(join ? "Joined a reading challenge" : "Left a reading challenge", "", req.staff);
    });
    refreshChallenges(req.app);
    return redirectResponse("/settings/challenges");
}

}  // namespace

// ─── The store, one answer at a time ─────────────────────────────────────────────────────────

LibrarySettings WebChallengeData::settings() {
    // A lambda with no stated return type returns by value, so the answer is copied out and no
    // reference into the store outlives the call. The other readers here rely on the same.
    return app.withStore([](LibraryStore& s) { return s.settings(); });
}
std::optional<ChallengeAccount> WebChallengeData::challengeAccount() {
    return app.withStore([](LibraryStore& s) { return s.challengeAccount(); });
}
void WebChallengeData::saveChallengeAccount(const std::optional<ChallengeAccount>& account) {
    app.withStore([&](LibraryStore& s) { s.saveChallengeAccount(account); });
}
std::set<int64_t> WebChallengeData::joinedChallenges() {
    return app.withStore([](LibraryStore& s) { return s.joinedChallenges(); });
}
void WebChallengeData::setChallengeJoined(int64_t id, bool joined) {
    app.withStore([&](LibraryStore& s) { s.setChallengeJoined(id, joined); });
}
ChallengeTotals WebChallengeData::challengeTotals(Date from, Date to) {
    return app.withStore([&](LibraryStore& s) { return s.challengeTotals(from, to); });
}

// ─── Refreshing ──────────────────────────────────────────────────────────────────────────────

void refreshChallenges(AppState& app) {
    {
        std::lock_guard guard(app.lock);
        // Test and set share one hold of the lock, so two callers can't both find it free. The
        // block then ends to release app.lock before the slow request.
        if (app.challengeBusy) return;
        app.challengeBusy = true;
    }
    std::optional<ChallengeOverview> overview;
    std::string error;
    // Everything must be caught here: only finishChallengeRefresh clears challengeBusy, so an
    // exception escaping past it would leave the mark set and make each later refresh return at
    // once.
    try {
        WebChallengeData data(app);
        overview = service(data).refresh(true, Date::now());
    } catch (...) {
        error = failureText();
    }
    finishChallengeRefresh(app, overview, error);
}

void finishChallengeRefresh(AppState& app, const std::optional<ChallengeOverview>& overview, const std::string& error) {
    std::lock_guard guard(app.lock);
    app.challengeBusy = false;
    app.lastChallengeRefresh = Date::now();
    // A failed refresh passes no overview, so the old standings stay beside the new error text. A
    // successful one passes an empty error, which clears the earlier message.
    if (overview) app.challengeOverview = overview;
    app.challengeError = error;
}

void refreshChallengesIfDue(AppState& app, Date now) {
    bool on = false;
    std::set<int64_t> joined;
    app.withStore([&](LibraryStore& s) {
        on = s.settings().challengesOn;
        // Joins that can't be read count as none, which ends this step quietly below instead of
        // failing the housekeeping.
        try {
            joined = s.joinedChallenges();
        } catch (...) {
            joined.clear();
        }
    });
    if (!on || joined.empty()) return;
    const Stored state = stored(app);
    // Without an overview the age does not matter and each call tries again. lastRefresh is shared
    // with the page, so a refresh made by a page view puts this one off too.
    if (state.overview && now.secondsSince(state.lastRefresh) < loopRefreshAfter) return;
    refreshChallenges(app);
}

// ─── The page ────────────────────────────────────────────────────────────────────────────────

std::string challengeNumberText(double number) {
    // Room for any ordinary score; snprintf cuts a longer result at 63 characters instead of
    // writing past the end.
    char text[64];
    // Below 9e15 a double holds whole numbers exactly and the cast to long long stays in range. So
    // 12.0 gives "12", 12.5 gives "12.50", and 2.999 is not whole and gives "3.00".
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9e15)
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(number));
    else
        std::snprintf(text, sizeof text, "%.2f", number);
    return text;
}

// Draws only from its arguments and takes no lock. The checkbox names must match those save()
// reads. An error and an overview can appear together, when the last refresh failed after an
// earlier one had succeeded.
std::string challengesPage(const Req& req, const LibrarySettings& settings, const std::string& error,
                           const std::optional<ChallengeOverview>& overview, Date now) {
    std::string body =
        "<form method=\"post\" action=\"/settings/challenges/save\">" + csrfInput(req) +
        settingsCard(tr("Challenges with other schools"),
                     settingsCheckbox("challengesOn", tr("Take part in reading challenges"), settings.challengesOn) +
                         "<br>" +
                         settingsCheckbox("challengesListed", tr("List our school's name on the website"),
                                          settings.challengesListed) +
                         helpText(tr("Join a challenge and the library sends the number of books read, pages read and "
                                     "students in your school for the challenge's dates, and gets back your score and "
                                     "place. Nothing else leaves the school: no student names, ID numbers or loans. A "
                                     "school's score is books (or pages) per student, so small schools can win too. "
                                     "Unless you ask to be listed, other schools see you as “A school in” your "
                                     "country. Switching this off removes your school and its totals from the "
                                     "challenge server.")) +
                         "<p><button>" + e(tr("Save")) + "</button></p>") +
        "</form>";
    if (!settings.challengesOn) return body;
    if (!error.empty()) body += "<div class=\"flash error\">" + e(error) + "</div>";
    body += "<div class=\"row\">" + postButton(req, "/settings/challenges/refresh", "plain", tr("Update Now"));
    if (overview)
        body += "<span class=\"muted\">" +
                e(tr("Updated %@", {AppFormat::dateText(overview->updated, AppFormat::interfaceLanguageCode())})) +
                "</span>";
    body += "<a class=\"button plain\" href=\"" + e(ChallengeConfig::website()) +
            "\" target=\"_blank\" rel=\"noopener\">" + e(tr("See the Website")) + "</a></div>";
    // No overview and an empty one are different answers: the first means none is kept, the second
    // that the server replied with no challenges.
    if (!overview)
        body += settingsCard("", helpText(tr("No challenges yet. They appear here when the challenge server can be "
                                             "reached.")));
    else if (overview->challenges.empty())
        body += settingsCard("", helpText(tr("No challenges are running right now. Check back soon.")));
    else
        for (const auto& status : overview->challenges) body += challengeCard(req, status, now);
    return body;
}

void registerChallengeRoutes(AppState& app, http::Router& router) {
    // Puts the administrator check before each handler, whose code runs only when the gate returns
    // nothing. The handler is moved into the inner lambda, which outlives this helper.
    auto gated = [&app](const char* method, std::function<http::Response(Req&)> handle) {
        return pageRoute(app, method, 0, true, false, [handle = std::move(handle)](Req& req) {
            if (auto away = administratorGate(req)) return *away;
            return handle(req);
        });
    };
    router.add("GET", "/settings/challenges", gated("GET", page));
    router.add("POST", "/settings/challenges/save", gated("POST", save));
    // Asks for a refresh without looking at its age; only one already running makes it do nothing.
    router.add("POST", "/settings/challenges/refresh", gated("POST", [](Req& req) {
                   refreshChallenges(req.app);
                   return redirectResponse("/settings/challenges");
               }));
    router.add("POST", "/settings/challenges/:id/join", gated("POST", [](Req& req) { return joinOrLeave(req, true); }));
    router.add("POST", "/settings/challenges/:id/leave",
               gated("POST", [](Req& req) { return joinOrLeave(req, false); }));
}

}  // namespace vevuvez::web
