/*
 * Draws the staff settings page and carries out the posts of its forms. The page shows the
 * accounts, each with its own small forms, then the form for adding one and the latest activity. A
 * post that succeeds changes the store, logs the action and redirects back to the page, so a
 * reload does not post again. An add that the store refuses is answered with the same page, the
 * typed names and role still filled in. The add that turns logins on also signs the browser in,
 * with a new session whose cookie goes out on the redirect.
 */
#include "VevuvezWebServer/Settings/StaffPages.hpp"

#include <algorithm>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Desk/DeskPages.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

constexpr int64_t activityShown = 50;

// A missing, empty or unknown role falls to librarian, the one with fewer rights, so a garbled
// post cannot make an administrator.
StaffRole postedRole(const Req& req) { return req.value("role") == "admin" ? StaffRole::admin : StaffRole::librarian; }

// None when the form has no id field; otherwise the result is whatever wholeNumber makes of the
// text, so callers test it before use.
std::optional<int64_t> postedID(const Req& req) {
    auto it = req.form.find("id");
    if (it == req.form.end()) return std::nullopt;
    return wholeNumber(it->second);
}

// What is posted is the rawValue, which postedRole reads back; the title is only for the reader,
// so its wording can change freely.
std::string roleOptions(StaffRole chosen) {
    std::string html;
    for (auto role : {StaffRole::admin, StaffRole::librarian})
        html += optionTag(std::string(rawValue(role)), title(role), role == chosen);
    return html;
}

// With no type attribute the button submits the form it stands in, so it belongs inside one. The
// text is escaped here and must come in plain.
std::string smallButton(std::string_view text) {
    return "<button class=\"plain small\">" + htmlEscape(text) + "</button>";
}

// Four cells: the names, the role form, the password form and the disable form; the colspan of 4
// in staffAccountsPage depends on that number. Each form repeats the CSRF field and the account's
// id, because a browser posts only the fields of the form that was submitted.
std::string accountRow(const StaffMember& m, const Req& req) {
    std::string id = std::to_string(m.id);
    std::string html = "<tr><td><strong>" + htmlEscape(m.displayName) + "</strong>";
    if (m.disabled) html += " <span class=\"pill warn\">" + htmlEscape(tr("disabled")) + "</span>";
    html += "<br><span class=\"muted\">" + htmlEscape(m.username) + "</span></td>";
    html += "<td><form method=\"post\" action=\"/settings/staff/role\" class=\"row\">" + csrfInput(req) +
            hiddenInput("id", id) + "<select name=\"role\" aria-label=\"" + htmlEscape(tr("Role")) + "\">" +
            roleOptions(m.role) + "</select>" + smallButton(tr("Save")) + "</form></td>";
    html += "<td><form method=\"post\" action=\"/settings/staff/password\" class=\"row\">" + csrfInput(req) +
            hiddenInput("id", id) + "<input type=\"password\" name=\"password\" placeholder=\"" +
            htmlEscape(tr("New password")) + "\" aria-label=\"" + htmlEscape(tr("New password")) +
            "\" autocomplete=\"new-password\" style=\"width:150px\">" + smallButton(tr("Password…")) +
            "</form></td><td>";
    // The signed-in member's own row keeps its last cell empty, so nobody is offered a button that
    // would shut them out. When nobody is signed in, req.staff is unset and every row gets the
    // button.
    bool own = req.staff && req.staff->id == m.id;
    if (!own) {
        // The hidden field holds the state wanted, not the present one: an enabled account posts
        // 1, a disabled one 0. Pressing the button again on a stale page therefore asks for the
        // same state and does not flip it back.
        html += "<form method=\"post\" action=\"/settings/staff/disable\">" + csrfInput(req) + hiddenInput("id", id) +
                hiddenInput("disable", m.disabled ? "0" : "1") +
                smallButton(m.disabled ? tr("Enable") : tr("Disable")) + "</form>";
    }
    return html + "</td></tr>";
}

// The store's current record of the account, which changes of role and state leave behind.
http::Response staffPageRoute(Req& req) {
    // The gate gives a response when the request must stop here, and nothing when it may go on.
    if (auto away = administratorGate(req)) return *away;
    return htmlResponse(req.app.withStore([&](LibraryStore& s) { return staffAccountsPage(s, req); }));
}

http::Response addAccount(Req& req) {
    if (auto away = administratorGate(req)) return *away;
    // Built before the store is asked, because both the change and the page drawn after a refusal
    // use it.
    const TypedAccount typed{req.value("displayName"), req.value("username"), postedRole(req)};
    // Kept out of typed, so a refused form comes back with its password box empty.
    std::string password = rawFormValue(req, "password");
    std::optional<std::string> signedIn;
    // refusedAsTyped gets the change first and then the page to draw if the store refuses it. Its
    // result is set only on a refusal, so the redirect below is reached only when the account was
    // added.
    if (auto refused = refusedAsTyped(
            req,
            [&](LibraryStore& s) {
                // Read before addStaff, since only the comparison of before and after shows that
                // this add turned logins on. For the first administrator wasOn is false and
                // loginsEnabled is then true, so the browser is signed in; for a later account
                // both are true and the session of whoever added it stays as it is.
                bool wasOn = s.loginsEnabled();
                StaffMember added = s.addStaff(typed.username, typed.displayName, password, typed.role);
                s.logActivity("Added an account", added.username, req.staff);
                // As a sign-in does: a new session, so that an id known before names no signed-in browser.
                if (!wasOn && s.loginsEnabled())
                    signedIn = req.app.signInAnew(req.token, s.staffStanding(added.id).value());
            },
            [&](LibraryStore& s) { return staffAccountsPage(s, req, typed); }))
        return *refused;
    http::Response res = redirectResponse("/settings/staff");
    if (signedIn) {
        // The message goes into the session just made, because that is the one the browser will
        // present when it follows the redirect.
        req.app.sessions.update(*signedIn, [](Session& session) {
            session.flash = Flash{tr("Logins are now on. From now on Vevuvez asks for a user name and password.")};
        });
        // Without this header the browser would go on with its earlier cookie and arrive signed
        // out, right after logins came on.
        res.headers.add("Set-Cookie", WebConfig::sessionCookie(*signedIn));
    }
    return res;
}

// Role and password: the same steps around a different change.
template <class Change>
http::Response changeAccount(Req& req, Change&& change) {
    if (auto away = administratorGate(req)) return *away;
    auto id = postedID(req);
    if (!id) return redirectResponse("/");
    // The callers' lambdas make the change and log it within one hold of the store. A change that
    // throws never reaches the Saved message.
    req.app.withStore([&](LibraryStore& s) { change(s, *id); });
    req.flash(tr("Saved."));
    return redirectResponse("/settings/staff");
}

http::Response changeRole(Req& req) {
    return changeAccount(req, [&](LibraryStore& s, int64_t id) {
        // Every browser and token of the account holds the new role from its next request on.
        s.setStaffRole(id, postedRole(req));
        s.logActivity("Changed a role", "", req.staff);
    });
}

http::Response changePassword(Req& req) {
    return changeAccount(req, [&](LibraryStore& s, int64_t id) {
        s.setStaffPassword(id, rawFormValue(req, "password"));
        s.logActivity("Changed a password", "", req.staff);
        // Whoever knew the old password signs in again (at their next request); the browser that
        // set it stays.
        if (req.staff && req.staff->id == id) {
            // Asked for after setStaffPassword, so the stamp put into this session is the one that
            // goes with the new password. A stamp read earlier would be out of date, and this
            // browser would have to sign in again like the others.
            if (auto standing = s.staffStanding(id))
                req.app.sessions.setStaff(req.token, standing->member, standing->stamp);
        }
    });
}

http::Response disableAccount(Req& req) {
    if (req.staff && !req.staff->isAdministrator()) return redirectResponse("/settings/staff");
    auto id = postedID(req);
    // One's own account: the store refuses it, in words, whatever road asks.
    if (!id) return redirectResponse("/settings/staff");
    bool disable = req.value("disable") == "1";
    req.app.withStore([&](LibraryStore& s) {
        // The account's browsers and tokens end at their next request.
        s.setStaffDisabled(*id, disable);
        s.logActivity(disable ? "Disabled an account" : "Enabled an account", "", req.staff);
    });
    req.flash(tr("Saved."));
    return redirectResponse("/settings/staff");
}

}  // namespace

// The list of members is read once and settles three things: the rows, the explanation that
// replaces them when there are none, and the wording and starting role of the add form.
std::string staffAccountsPage(LibraryStore& store, const Req& req, const std::optional<TypedAccount>& typed) {
    auto members = store.staffMembers();
    std::string rows;
    for (const auto& m : members) rows += accountRow(m, req);
    if (members.empty()) {
        rows = "<tr><td colspan=\"4\" class=\"muted\">" +
               htmlEscape(tr("Right now anyone using this computer can do everything. Create the first administrator "
                             "account to turn on logins: Vevuvez will then ask for a user name and password, "
                             "administrators can use Settings, and librarians can't delete records, import, or "
                             "waive fines.")) +
               "</td></tr>";
    }
    std::string body =
        "<div class=\"card\"><table>" + rows + "</table>" +
        helpText(tr("Administrators can do everything. Librarians can use the desk, books, students, reservations, "
                    "fines (taking payment), reports, labels and reminders, but not Settings, deleting books or "
                    "students, importing, or waiving fines. There must always be one administrator.")) +
        "</div>";

    std::string firstTitle = tr("Create Administrator and Turn On Logins");
    bool first = members.empty();
    body += "<div class=\"card\"><h2 style=\"margin-top:0\">" +
            htmlEscape(first ? firstTitle : tr("Add a staff account")) +
            "</h2><form method=\"post\" action=\"/settings/staff/add\">" + csrfInput(req) + "<div class=\"grid2\">" +
            labelledInput("displayName", tr("Name"), "text", typed ? typed->displayName : "") +
            labelledInput("username", tr("User name"), "text", typed ? typed->username : "",
                          "autocapitalize=\"none\" autocomplete=\"off\"") +
            labelledInput("password", tr("Password"), "password", "", "autocomplete=\"new-password\"") +
            "<div><label for=\"f-role\">" + htmlEscape(tr("Role")) + "</label><select id=\"f-role\" name=\"role\">" +
            roleOptions(typed   ? typed->role
                        : first ? StaffRole::admin
                                : StaffRole::librarian) +
            "</select></div></div><p><button>" + htmlEscape(first ? firstTitle : tr("Add")) + "</button></p></form>" +
            helpText(tr("Logins control what people can do in Vevuvez; they don't encrypt the library file. If every "
                        "administrator password is lost, restoring an older backup from before logins were turned on "
                        "gets you back in.")) +
            "</div>";

    // A library with no activity yet gets no card at all, not an empty table.
    auto entries = store.recentActivity(activityShown);
    if (!entries.empty()) {
        std::string lines;
        for (const auto& e : entries) {
            // Each cell is escaped, the detail too, since it can hold a user name somebody typed
            // into the add form.
            lines += "<tr><td class=\"muted\">" + htmlEscape(AppFormat::dateTimeText(e.at)) + "</td><td>" +
                     htmlEscape(e.who) + "</td><td>" + htmlEscape(e.shownAction()) + "</td><td class=\"muted\">" +
                     htmlEscape(e.detail) + "</td></tr>";
        }
        body += "<div class=\"card\"><h2 style=\"margin-top:0\">" + htmlEscape(tr("Recent activity")) + "</h2><table>" +
                lines + "</table></div>";
    }
    return staffPage(tr("section|Staff"), "/settings/staff", body, store, req);
}

// These paths are written again as form actions in accountRow and staffAccountsPage, so a path has
// to change in both places.
void registerStaffAccountRoutes(AppState& app, http::Router& router) {
    router.add("GET", "/settings/staff", pageRoute(app, "GET", 0, true, false, staffPageRoute));
    router.add("POST", "/settings/staff/add", pageRoute(app, "POST", 0, true, false, addAccount));
    router.add("POST", "/settings/staff/role", pageRoute(app, "POST", 0, true, false, changeRole));
    router.add("POST", "/settings/staff/password", pageRoute(app, "POST", 0, true, false, changePassword));
    router.add("POST", "/settings/staff/disable", pageRoute(app, "POST", 0, true, false, disableAccount));
}

}  // namespace vevuvez::web
