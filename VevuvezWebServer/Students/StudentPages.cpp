/*
 * Draws the student list and answers the small actions on one student: showing, storing and
 * clearing a photo, marking as left, restoring and deleting. registerStudentRoutes ties the paths
 * to the handlers; the form page and its saving are called from StudentPage.hpp. A handler takes
 * the id from the path with studentPathID, reaches the store through app.withStore, and the POST
 * handlers written here end in a redirect, so reloading the page that follows doesn't send the
 * change again. Names and translated texts are escaped on their way into the HTML.
 */
#include "VevuvezWebServer/Students/StudentPages.hpp"

#include <charconv>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"
#include "VevuvezWebServer/Pages/DecoratingReads.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Students/StudentPage.hpp"

namespace vevuvez::web {

namespace {

// The most rows drawn on the page. The search itself isn't cut to it, so the full number of
// matches stays known.
constexpr size_t listLimit = 300;

// Escapes after translating, so arguments filled into the sentence are escaped along with it. Text
// that is already escaped must not be passed in, or it would be escaped twice.
std::string text(std::string_view english, const FormatArgs& args = {}) { return htmlEscape(tr(english, args)); }

http::Response emptyNotFound() {
    http::Response res;
    res.status = 404;
    res.reason = "Not Found";
    return res;
}

// ─── The list ───

std::string searchCard(const std::string& search, bool withLeavers, bool anyListed) {
    // The form is a GET, so the search and the tick box end up in the page's address and survive a
    // reload. An unticked box sends no "left" at all, which studentListPage reads as leavers
    // hidden.
    std::string html =
        "<div class=\"card\"><form method=\"get\" action=\"/students\" class=\"row\">"
        "<input type=\"search\" name=\"q\" value=\"" +
        htmlEscape(search) + "\" placeholder=\"" + text("Search name, ID, form…") + "\" aria-label=\"" +
        text("Search name, ID, form…") +
        "\" style=\"flex:1\" autofocus>"
        "<label class=\"row\"><input type=\"checkbox\" name=\"left\" value=\"1\"" +
        (withLeavers ? " checked" : "") + "> " + text("Show students who have left") + "</label><button>" +
        text("Search") + "</button><a class=\"button plain\" href=\"/students/new\">" + text("Add Student") +
        "</a><a class=\"button plain\" href=\"/duplicates?target=students\">" + text("Find Duplicates") + "</a>";
    if (anyListed) {
        // Encoded for two readers in turn: percentEncoded keeps a "&" in the search from starting
        // a new parameter, so "a&b" travels as a%26b, and htmlEscape on the next line makes the
        // finished address fit for the attribute.
        std::string bulk = "/bulk?target=students&q=" + percentEncoded(search) + "&left=" + (withLeavers ? "1" : "");
        html += "<a class=\"button plain\" href=\"" + htmlEscape(bulk) + "\">" + text("Change All…") + "</a>";
    }
    return html + "</form></div>";
}

std::string resultsCard(const std::vector<Student>& students, size_t total) {
    std::string html = "<div class=\"card\"><table><tr><th>" + text("Name") + "</th><th>" + text("Student ID") +
                       "</th><th>" + text("Year group") + "</th><th>" + text("Form / class") + "</th></tr>";
    for (const auto& s : students) {
        html += "<tr><td><a href=\"" + studentURL(s.id) + "\"><b>" + htmlEscape(s.fullName()) + "</b></a>";
        if (s.hasLeft()) html += " <span class=\"pill info\">" + text("left the school") + "</span>";
        html += "</td><td class=\"muted\">" + htmlEscape(s.admissionNumber) + "</td><td class=\"muted\">" +
                htmlEscape(s.yearGroup) + "</td><td class=\"muted\">" + htmlEscape(s.form) + "</td></tr>";
    }
    if (students.empty()) html += "<tr><td colspan=\"4\" class=\"muted\">" + text("Nothing to show.") + "</td></tr>";
    html += "</table>";
    // The total was counted before the list was cut, so the two differ only when rows were left
    // out: 412 matches draw 300 rows and a note naming both numbers, while 300 matches draw no
    // note.
    if (total > students.size()) {
        html += listLimitNote(
            VevuvezLocalisation::plural(int64_t(total), "%@ student matches; the first %@ are shown.",
                                        "%@ students match; the first %@ are shown.", {int64_t(students.size())}),
            tr("Search by name, student ID, year group or form to find the others."));
    }
    return html + "</div>";
}

// ─── Photos ───

http::Response photo(AppState& app, const Req& req) {
    auto id = studentPathID(req);
    if (!id) return emptyNotFound();
    // Only the bytes are fetched inside withStore; the checks and the copying into the response
    // come after it has returned.
    auto bytes = app.withStore([&](LibraryStore& store) { return store.studentPhoto(*id); });
    if (!bytes) return emptyNotFound();
    // The type is worked out from the stored bytes, so data that imageMIMEType doesn't recognise
    // gives a 404 and never a body with a made-up type.
    auto type = imageMIMEType(*bytes);
    if (!type) return emptyNotFound();
    // A browser may keep the photo but has to ask again before using it, so a replaced photo shows
    // on the next view; shared caches may not store it.
    return assetResponse(std::string(bytes->begin(), bytes->end()), *type, "private, no-cache");
}

http::Response uploadPhoto(AppState& app, const Req& req) {
    auto id = studentPathID(req);
    if (!id) return redirectResponse("/students");
    auto file = req.files.find("file");
    // A form sent without this field leaves the store untouched, so a photo already there stays.
    if (file == req.files.end()) {
        req.flash(tr("Choose a photo"), true);
        return redirectResponse(studentURL(*id));
    }
    app.withStore([&](LibraryStore& store) { store.setStudentPhoto(*id, file->second.data); });
    req.flash(tr("Saved."));
    return redirectResponse(studentURL(*id));
}

http::Response removePhoto(AppState& app, const Req& req) {
    auto id = studentPathID(req);
    if (!id) return redirectResponse("/students");
    // An empty optional tells the same setter the upload uses that there is to be no photo.
    app.withStore([&](LibraryStore& store) { store.setStudentPhoto(*id, std::nullopt); });
    return redirectResponse(studentURL(*id));
}

// ─── Leaving, restoring, deleting ───

http::Response markLeftAction(int64_t id, LibraryStore& store, const Req& req) {
    // Counted before markLeft, because the message tells how many books that step returned;
    // afterwards these loans would no longer be current.
    size_t out = orNothing([&] { return store.currentLoans(id); }).size();
    store.markLeft(id, true, Date::now());
    req.flash(out >= 1 ? tr("%@ of their books were returned.", {int64_t(out)}) : tr("Marked as Left"));
    return redirectResponse(studentURL(id));
}

http::Response deleteAction(int64_t id, LibraryStore& store, const Req& req) {
    // The route runs this whole function in one withStore call, so the lookup and the deletion
    // happen under the same hold of the lock.
    auto student = store.student(id);
    // Nothing to delete: no message and no activity row for a record that was never there.
    if (!student) return redirectResponse("/students");
    store.deleteStudent(id, Date::now());  // logged by the store
    req.flash(tr("Deleted a student"));
    return redirectResponse("/students");
}

// A POST on one student whose handler runs under the store lock; a path that names no number
// goes back to the list.
template <class Action>
PageHandler studentAction(AppState& app, Action action) {
    // The handler keeps app by reference and its own copy of the action, so the AppState must
    // outlive the router. The id is read before the lock is asked for, so a bad path never waits
    // for it.
    return [&app, action](Req& req) {
        auto id = studentPathID(req);
        if (!id) return redirectResponse("/students");
        return app.withStore([&](LibraryStore& store) { return action(*id, store, req); });
    };
}

}  // namespace

std::string studentURL(int64_t id) { return "/students/" + std::to_string(id); }

std::optional<int64_t> studentPathID(const Req& req) {
    auto found = req.params.find("id");
    if (found == req.params.end()) return std::nullopt;
    std::string_view digits = found->second;
    // std::from_chars accepts a leading "-" but no "+", so one plus is taken off by hand.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // Once a plus has gone, no second sign may follow: "+5" gives 5 and "-5" gives -5, but "++5",
    // "+-5" and a lone "+" give nothing.
    if (digits.empty() || digits.front() == '+' || (digits.size() != found->second.size() && digits.front() == '-'))
        return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Both tests are needed. The error covers text with no number and values beyond 64 bits; the
    // end pointer covers leftovers, as in "12a", where 12 is read without an error.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::string studentListPage(const Req& req, LibraryStore& store) {
    std::string search = req.value("q");
    bool withLeavers = req.value("left") == "1";
    // Read whole, so the page can say how many more there are.
    auto students = orNothing([&] { return store.searchStudents(search, std::nullopt, withLeavers); });
    // Must be taken before the resize below, or the page could no longer tell that matches were
    // left out.
    const size_t total = students.size();
    if (students.size() > listLimit) students.resize(listLimit);
    std::string body = searchCard(search, withLeavers, !students.empty()) + resultsCard(students, total);
    return staffPage(tr("Students"), "/students", body, store, req);
}

void registerStudentRoutes(AppState& app, http::Router& router) {
    // Each route below is wrapped here, so they share pageRoute's settings and differ in method
    // and handler. The method is given both to the router and to pageRoute, and the two have to
    // agree.
    auto page = [&app](std::string method, PageHandler handler) {
        return pageRoute(app, std::move(method), 0, true, false, std::move(handler));
    };
    router.add("GET", "/students", page("GET", [&app](Req& req) {
                   return htmlResponse(app.withStore([&](LibraryStore& store) { return studentListPage(req, store); }));
               }));
    // Added ahead of "/students/:id", whose pattern fits the word "new" as well.
    router.add("GET", "/students/new", page("GET", [&app](Req& req) { return newStudentAction(app, req); }));
    router.add("GET", "/students/:id", page("GET", [&app](Req& req) { return studentRecordAction(app, req); }));
    router.add("POST", "/students/save", page("POST", [&app](Req& req) { return saveStudentAction(app, req); }));
    router.add("GET", "/students/:id/photo", page("GET", [&app](Req& req) { return photo(app, req); }));
    router.add("POST", "/students/:id/photo", page("POST", [&app](Req& req) { return uploadPhoto(app, req); }));
    router.add("POST", "/students/:id/photo/remove", page("POST", [&app](Req& req) { return removePhoto(app, req); }));
    router.add("POST", "/students/:id/left", page("POST", studentAction(app, markLeftAction)));
    router.add("POST", "/students/:id/restore",
               page("POST", studentAction(app, [](int64_t id, LibraryStore& store, const Req&) {
                        store.restoreStudent(id, Date::now());
                        return redirectResponse(studentURL(id));
                    })));
    router.add("POST", "/students/:id/delete", page("POST", [&app](Req& req) {
                   // Written out instead of using studentAction, because the staff member is
                   // checked between reading the id and entering the store.
                   auto id = studentPathID(req);
                   if (!id) return redirectResponse("/students");
                   // Only administrators delete; a librarian's request is dropped without a word.
                   if (req.staff && !req.staff->isAdministrator()) return redirectResponse("/students");
                   return app.withStore([&](LibraryStore& store) { return deleteAction(*id, store, req); });
               }));
}

}  // namespace vevuvez::web
