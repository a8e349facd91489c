/*
 * Shows groups of likely duplicates and carries out the two ways of settling them. Students are
 * merged: each row offers to keep that record, and its form posts the kept id with the ids of the
 * rest. Books are never merged here; one form for the group posts all its ids with a shared ISBN.
 * The ids travel as comma-separated text written by joinedIDs and read back by idList. Both
 * actions work in the store, log what was done and redirect to the same kind of list.
 */
#include "VevuvezWebServer/Catalogue/DuplicatePages.hpp"

#include <algorithm>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezWebServer/Core/Forms.hpp"
#include "VevuvezWebServer/Pages/DecoratingReads.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

std::string text(std::string_view english, const FormatArgs& args = {}) { return htmlEscape(tr(english, args)); }

// Ids 4, 7 and 9 become "4,7,9", the form idList takes apart again.
std::string joinedIDs(const std::vector<int64_t>& ids) {
    std::string joined;
    for (int64_t id : ids) joined += (joined.empty() ? "" : ",") + std::to_string(id);
    return joined;
}

// The loan count is always among the parts, so the line is never empty. In English, a detail of
// "Year 4" with 3 loans, 2 of them out, reads "Year 4 · 3 loans · 2 out now". The parts are joined
// raw and escaped once at the end.
std::string memberDetail(const DuplicateMember& m) {
    std::vector<std::string> parts;
    if (!m.detail.empty()) parts.push_back(m.detail);
    if (!m.isbn.empty()) parts.push_back("ISBN " + m.isbn);
    parts.push_back(VevuvezLocalisation::plural(m.loanCount, "1 loan", "%@ loans"));
    if (m.loansOut >= 1) parts.push_back(VevuvezLocalisation::plural(m.loansOut, "one|%@ out now", "%@ out now"));
    std::string joined;
    for (const auto& p : parts) joined += (joined.empty() ? "" : " · ") + p;
    return htmlEscape(joined);
}

// `kept` must be a reference to an element of `group.members`, since it is told apart by address;
// a copy would land in the removal list as well. In a group of 4, 7 and 9, the row of 7 posts keep
// "7" and remove "4,9".
std::string mergeForm(const Req& req, const DuplicateGroup& group, const DuplicateMember& kept) {
    std::vector<int64_t> others;
    for (const auto& m : group.members)
        if (&m != &kept) others.push_back(m.id);
    return "<form method=\"post\" action=\"/duplicates/merge\"" +
           confirmBeforeSending(tr("Merge the other records into this one?")) + ">" + csrfInput(req) +
           hiddenInput("keep", std::to_string(kept.id)) + hiddenInput("remove", joinedIDs(others)) +
           "<button class=\"plain small\">" + text("Keep This One") + "</button></form>";
}

std::string copiesForm(const Req& req, const DuplicateGroup& group) {
    std::string isbn;
    std::vector<int64_t> ids;
    for (const auto& m : group.members) {
        // The first ISBN found in member order is taken for the whole group: "", "111" and "222"
        // give "111". When no member has one, there is nothing to share and the form is left out.
        if (isbn.empty()) isbn = m.isbn;
        ids.push_back(m.id);
    }
    if (isbn.empty()) return "";
    return "<form method=\"post\" action=\"/duplicates/copies\" style=\"margin-top:8px\">" + csrfInput(req) +
           hiddenInput("isbn", isbn) + hiddenInput("ids", joinedIDs(ids)) + "<button class=\"plain small\">" +
           text("Make Copies of One Title") + "</button></form>";
}

std::string groupCard(const Req& req, const DuplicateGroup& group, bool books, bool mayMerge) {
    std::string html = "<div class=\"card\"><h3 style=\"margin-top:0\">" + htmlEscape(group.reason) + "</h3><table>";
    for (const auto& m : group.members) {
        html += "<tr><td><a href=\"" + std::string(books ? "/books/" : "/students/") + std::to_string(m.id) + "\"><b>" +
                htmlEscape(m.title) + "</b></a>";
        if (m.hasLeft) html += " <span class=\"pill info\">" + text("left school") + "</span>";
        html += "<div class=\"muted\">" + memberDetail(m) + "</div></td><td style=\"text-align:right\">";
        // The choice of which student to keep is made per row, so the form sits in the row. Books
        // need no such choice and get one form under the table.
        if (!books && mayMerge) html += mergeForm(req, group, m);
        html += "</td></tr>";
    }
    html += "</table>";
    if (books) html += copiesForm(req, group);
    return html + "</div>";
}

// Only administrators merge; anyone may when staff logins are off.
bool mayMerge(const Req& req) { return !req.staff || req.staff->isAdministrator(); }

http::Response mergeAction(AppState& app, Req& req) {
    // Checked again although the page leaves the button out for others, because a post can arrive
    // without the page having offered it.
    if (!mayMerge(req)) return redirectResponse("/students");
    auto keep = signedWholeNumber(req.value("keep"));
    // Without a readable id to keep there is nothing to merge into, so this returns before the
    // store is touched.
    if (!keep) return redirectResponse("/students");
    auto remove = idList(req.value("remove"));
    app.withStore([&](LibraryStore& store) {
        // Each merge is its own transaction: one that fails leaves the earlier ones done.
        for (int64_t id : remove) store.mergeStudents(id, *keep, Date::now());
        store.logActivity("Merged duplicate students", "", req.staff);
    });
    req.flash(tr("Merged. Recent changes can split them again."));
    return redirectResponse("/duplicates?target=students");
}

http::Response copiesAction(AppState& app, Req& req) {
    auto ids = idList(req.value("ids"));
    app.withStore([&](LibraryStore& store) {
        // One call takes the whole group, where merging goes record by record. The ISBN is the one
        // copiesForm put in the form.
        store.makeCopies(ids, req.value("isbn"), Date::now());
        store.logActivity("Made duplicate books into copies", "", req.staff);
    });
    req.flash(tr("They are now copies of one title. Recent changes can take it back."));
    return redirectResponse("/duplicates?target=books");
}

}  // namespace

std::vector<int64_t> idList(std::string_view text) {
    std::vector<int64_t> ids;
    for (size_t start = 0; start <= text.size();) {
        // After the last comma find gives npos, and npos + 1 would wrap `start` to 0 and loop
        // forever; capping at the size prevents that. For "4,7" the pieces end at 1 and 3, then
        // `start` is 4, past the size of 3, and the loop stops.
        size_t end = std::min(text.find(',', start), text.size());
        if (auto id = signedWholeNumber(text.substr(start, end - start))) ids.push_back(*id);
        start = end + 1;
    }
    return ids;
}

std::string duplicatesPage(const Req& req, LibraryStore& store) {
    bool books = req.value("target") == "books";
    // A failed search gives no groups, so the page then says that no duplicates were found.
    auto groups = orNothing([&] { return store.findDuplicates(books ? BulkTarget::books : BulkTarget::students); });
    bool merging = mayMerge(req);
    std::string body = "<div class=\"card\"><h2 style=\"margin-top:0\">" +
                       (books ? text("Possible duplicate books") : text("Possible duplicate students")) +
                       "</h2><p class=\"muted\">";
    if (groups.empty())
        body += text("No duplicates found.");
    else if (books)
        body += text(
            "Books with the same title and author that aren't entered as copies of one title. Make Copies gives "
            "them all the same ISBN, so they are treated as copies.");
    else
        body += text(
            "Records with the same name. Open one to check it. Keep This One moves the loans, fines, ratings and "
            "anything the kept record lacks across, and removes the others.");
    body += "</p></div>";
    for (const auto& group : groups) body += groupCard(req, group, books, merging);
    return staffPage(tr("Find Duplicates"), books ? "/books" : "/students", body, store, req);
}

void registerDuplicateRoutes(AppState& app, http::Router& router) {
    auto page = [&app](std::string method, PageHandler handler) {
        return pageRoute(app, std::move(method), 0, true, false, std::move(handler));
    };
    router.add("GET", "/duplicates", page("GET", [&app](Req& req) {
                   return htmlResponse(app.withStore([&](LibraryStore& store) { return duplicatesPage(req, store); }));
               }));
    router.add("POST", "/duplicates/merge", page("POST", [&app](Req& req) { return mergeAction(app, req); }));
    router.add("POST", "/duplicates/copies", page("POST", [&app](Req& req) { return copiesAction(app, req); }));
}

}  // namespace vevuvez::web
