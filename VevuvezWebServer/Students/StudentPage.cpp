/*
 * Builds the student page out of cards and handles opening a blank form, opening a record and
 * saving one. studentPage serves a new student, a stored one and a refused post alike, since it
 * draws whatever Student it is given; an id of 0 marks a new student, who gets the form alone.
 * Saving lays the posted fields over the stored record, asks about duplicates, checks the
 * addresses and then stores. Success redirects to the student's own address, while a refusal draws
 * the page again with the typed values. Reads that only decorate the page go through orNothing, so
 * their failure doesn't take the form away.
 */
#include "VevuvezWebServer/Students/StudentPage.hpp"

#include <regex>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Records/StudentAddresses.hpp"
#include "VevuvezWebServer/Books/HistoryCard.hpp"
#include "VevuvezWebServer/Desk/LoanRows.hpp"
#include "VevuvezWebServer/Pages/DecoratingReads.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/CustomFieldControls.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"
#include "VevuvezWebServer/Students/StudentPages.hpp"

namespace vevuvez::web {

namespace {

constexpr int64_t historyLimit = 20;
constexpr int64_t suggestionLimit = 6;
// formCard writes this tag and formAgain searches the finished page for it, so both must use this
// constant. If they differed, the duplicate confirmation would never reach the form and the
// question would come up at every Save.
constexpr std::string_view studentFormTag = "<form method=\"post\" action=\"/students/save\" class=\"card\">";

// Translated and already escaped, ready for markup. Helpers that escape for themselves are given
// tr() instead.
std::string text(std::string_view english, const FormatArgs& args = {}) { return htmlEscape(tr(english, args)); }

// Plain text, not escaped: callers wrap it in htmlEscape.
std::string dateShown(Date date) { return text::trimmed(AppFormat::dateText(date)); }

// Both are needed: the setting switched on and a record that has an external ID. A student just
// being added by hand has none, so their fields stay open.
bool isLocked(const Student& student, const LibrarySettings& settings) {
    return settings.syncLocksFields && !student.externalID.empty();
}

// Nothing is escaped here. The action is built from studentURL, and the attributes follow its
// closing quote directly, so those written by hand begin with a space.
std::string postForm(const Req& req, const std::string& action, std::string_view attributes, std::string_view inner) {
    return "<form method=\"post\" action=\"" + action + "\"" + std::string(attributes) + ">" + csrfInput(req) +
           std::string(inner) + "</form>";
}

// Draws the form from `s`, which may hold stored values or ones just typed and refused. Locking
// covers the ID, names, year group, form and the student's email; the parent's email, reading
// level, reading age, custom fields and notes are drawn without it.
std::string formCard(const Student& s, const Req& req, LibraryStore& store, bool locked) {
    // Read-only rather than disabled, because browsers leave disabled fields out of a post and
    // saveStudentAction would then read them as empty. The leading space lets it follow other
    // attributes.
    std::string readOnly = locked ? " readonly" : "";
    // The empty div takes the cell beside the Student ID, so the two names share the next row. A
    // reading age of 0 means none is set: it is shown as a blank box, and a blank box is read back
    // as 0 on saving.
    std::string html =
        std::string(studentFormTag) + csrfInput(req) + hiddenInput("id", std::to_string(s.id)) +
        "<div class=\"grid2\">" +
        labelledInput("admissionNumber", tr("Student ID"), "text", s.admissionNumber,
                      "required autocomplete=\"off\"" + readOnly) +
        "<div></div>" + labelledInput("firstName", tr("First name"), "text", s.firstName, readOnly) +
        labelledInput("lastName", tr("Last name"), "text", s.lastName, readOnly) +
        labelledInput("yearGroup", tr("Year group"), "text", s.yearGroup, readOnly) +
        labelledInput("form", tr("Form / class"), "text", s.form, readOnly) +
        labelledInput("email", tr("Email"), "email", s.email, readOnly) +
        labelledInput("parentEmail", tr("Parent or carer's email"), "email", s.parentEmail, "autocomplete=\"off\"") +
        labelledInput("readingLevel", tr("Reading level"), "text", s.readingLevel,
                      "placeholder=\"" + text("Lexile 650L, AR 3.2, Gold band…") + "\"") +
        labelledInput("readingAge", tr("Reading age"), "number", s.readingAge == 0 ? "" : std::to_string(s.readingAge),
                      "min=\"0\" max=\"19\" placeholder=\"" + text("From their year group") + "\"") +
        "</div><p class=\"muted\">" + text("The Student ID is what's scanned from the student's card at the desk.") +
        "</p>";
    if (locked) {
        html += "<p class=\"muted\">" +
                text(
                    "These details come from the school's system and are kept up to date by the sync. Change "
                    "them there.") +
                "</p>";
    }
    html += renderCustomFieldInputs(store, CustomFieldEntity::student, s.custom);
    return html + "<label for=\"f-notes\">" + text("Notes") +
           "</label><textarea id=\"f-notes\" name=\"notes\" rows=\"3\">" + htmlEscape(s.notes) +
           "</textarea><p><button>" + text("Save") + "</button></p></form>";
}

// Shows the photo, or a plain block of the same 60 by 74 size so that the layout doesn't move when
// one is added or removed.
std::string photoCard(const Student& s, const Req& req, LibraryStore& store) {
    bool hasPhoto = orNothing([&] { return store.hasStudentPhoto(s.id); });
    std::string url = studentURL(s.id);
    std::string html = "<div class=\"card\"><div class=\"row\" style=\"align-items:center\">";
    html += hasPhoto ? "<img src=\"" + url +
                           "/photo\" alt=\"\" style=\"flex:0 0 auto;width:60px;height:74px;object-fit:cover;"
                           "border-radius:4px\">"
                     : "<div style=\"flex:0 0 auto;width:60px;height:74px;border-radius:4px;background:color-mix(in "
                       "srgb, var(--text) 12%, transparent)\"></div>";
    // The multipart encoding is required for a file: without it a browser posts only the file's
    // name.
    html += "<div><p class=\"muted\" style=\"margin-top:0\">" + text("Photo for the student's card") + "</p>" +
            postForm(req, url + "/photo", " enctype=\"multipart/form-data\" class=\"row\"",
                     "<input type=\"file\" name=\"file\" required accept=\"image/png,image/jpeg,image/webp\" "
                     "aria-label=\"" +
                         text("Choose a photo") + "\"><button class=\"plain small\">" +
                         text(hasPhoto ? "Change Photo…" : "Choose Photo…") + "</button>");
    // Removing has a form of its own, placed after the upload form has closed, since HTML forms
    // can't be nested and the file box there is required.
    if (hasPhoto) {
        html += postForm(req, url + "/photo/remove", " style=\"margin-top:6px\"",
                         "<button class=\"plain small\">" + text("Remove") + "</button>");
    }
    return html + "</div></div></div>";
}

// `now` is handed down from studentPage so that the loans and the suggestions are judged at the
// same moment.
std::string loansCard(const Student& s, const Req& req, LibraryStore& store, Date now) {
    auto loans = orNothing([&] { return store.currentLoans(s.id); });
    std::string heading =
        loans.empty() ? text("No books out.")
                      : htmlEscape(VevuvezLocalisation::plural(int64_t(loans.size()), "%@ book out:", "%@ books out:"));
    std::string html = "<div class=\"card\"><h2 style=\"margin-top:0\">" + heading + "</h2>";
    if (!loans.empty()) {
        // Settings matter only to the loan rows, so they are read only when there are some.
        // Wrapping them in an optional gives a failed read an empty value, which is then replaced
        // by the defaults.
        LibrarySettings settings =
            orNothing([&] { return std::optional(store.settings()); }).value_or(LibrarySettings());
        html += loanRows(loans, req, settings, false, studentURL(s.id), now);
    }
    return html + "</div>";
}

// At most historyLimit loans, and no card at all when there are none. A loan with no return date
// is still running and shows "Out" in that column.
std::string borrowingCard(const Student& s, LibraryStore& store) {
    auto history = orNothing([&] { return store.loanHistory(s.id, std::nullopt, historyLimit); });
    if (history.empty()) return "";
    std::string html = "<div class=\"card\"><h2 style=\"margin-top:0\">" + text("Borrowing history") + "</h2><table>";
    for (const auto& d : history) {
        html += "<tr><td>" + htmlEscape(d.bookTitle) + "</td><td class=\"muted\">" +
                htmlEscape(dateShown(d.loan.loanedAt)) + "</td><td class=\"muted\">" +
                (d.loan.returnedAt ? htmlEscape(dateShown(*d.loan.returnedAt)) : text("Out")) + "</td></tr>";
    }
    return html + "</table></div>";
}

std::string actionRow(const Student& s, const Req& req, LibraryStore& store, const LibrarySettings& settings) {
    std::string url = studentURL(s.id);
    std::string html = "<div class=\"row\" style=\"flex-wrap:wrap\">";
    // Family links need the setting switched on and a student who hasn't left. The email button
    // also needs a parent's address of the right shape, while the link's own page is offered
    // without one.
    if (settings.familyLinks && !s.hasLeft()) {
        if (looksLikeAddress(s.parentEmail)) {
            html += postForm(req, url + "/family/email", "",
                             "<button class=\"plain\">" + text("Email Family Link to Parent") + "</button>");
        }
        html += "<a class=\"button plain\" href=\"" + url + "/family\">" + text("Family Link…") + "</a>";
    }
    // The button posts the opposite of the present state: "start" when the emails are stopped,
    // "stop" when they are running.
    bool stopped = orNothing([&] { return store.summaryOptedOut(s.id); });
    html += postForm(req, url + "/summaries", "",
                     hiddenInput("action", stopped ? "start" : "stop") + "<button class=\"plain\" title=\"" +
                         text("Reading summary emails go to the parent or carer at the end of each term unless the "
                              "family asks to stop.") +
                         "\">" + text(stopped ? "Resume Reading Summary Emails" : "Stop Reading Summary Emails") +
                         "</button>");
    // A student who has left can be restored and one still here can be marked as left, so only one
    // of the two buttons appears.
    if (s.hasLeft()) {
        html += postForm(req, url + "/restore", "", "<button class=\"plain\">" + text("Restore Student") + "</button>");
    } else {
        html += postForm(req, url + "/left", confirmBeforeSending(tr("Mark as Left School…")),
                         "<button class=\"plain\">" + text("Mark as Left") + "</button>");
    }
    // With logins off there is no staff member on the request, and the button is shown to anyone;
    // otherwise only to administrators.
    if (!req.staff || req.staff->isAdministrator())
        html += postForm(req, url + "/delete", "", "<button class=\"danger\">" + text("Delete") + "</button>");
    return html + "</div>";
}

// The page of the student as posted, its message already flashed.
http::Response formAgain(const Student& student, const Req& req, LibraryStore& store, bool confirming) {
    std::string page = studentPage(student, req, store);
    // Puts the answer to the duplicate question just inside the student form, so the next Save
    // posts confirmDuplicate = 1 and saveStudentAction doesn't ask again.
    if (confirming) {
        auto at = page.find(studentFormTag);
        if (at != std::string::npos) page.insert(at + studentFormTag.size(), hiddenInput("confirmDuplicate", "1"));
    }
    return htmlResponse(page);
}

}  // namespace

bool looksLikeAddress(const std::string& email) {
    // Static, so the pattern is compiled once, at the first call, and only read after that.
    static const std::regex pattern(R"(^[^\s@<>",;]+@[^\s@<>",;]+\.[^\s@<>",;]+$)");
    return std::regex_match(email, pattern);
}

// The reasons behind the student's suggestions, in a section that starts folded. They are an
// extra, so a failure to work them out gives an empty string and the page goes on without the
// card.
std::string suggestionsCard(int64_t studentID, LibraryStore& store, Date now) {
    SuggestionInsight insight;
    try {
        insight = store.suggestionInsight(studentID, suggestionLimit, now);
    } catch (const std::exception&) {
        return "";
    }
    std::string html = "<details class=\"card\"><summary><b>" + text("Why These Suggestions?") + "</b></summary>";
    for (const auto& line : insight.profile) html += "<p class=\"muted\">" + htmlEscape(line) + "</p>";
    // The profile lines above still show when nothing is picked, followed by this sentence.
    if (insight.picks.empty())
        html += "<p class=\"muted\">" + text("Nothing on the shelf scores well for this student yet.") + "</p>";
    for (const auto& pick : insight.picks) {
        html += "<p><b>" + htmlEscape(pick.book.title) + "</b>";
        for (const auto& detail : pick.details) html += "<br><span class=\"muted\">" + htmlEscape(detail) + "</span>";
        html += "</p>";
    }
    return html + "<p class=\"muted\">" +
           text(
               "Only the library's own records are used. Setting a reading level or reading age on the student's "
               "record changes these.") +
           "</p></details>";
}

// `student` needn't match the stored record: after a refused save it holds what was typed, and the
// form and the lock are worked out from it, while the other cards look up their data by its id.
std::string studentPage(const Student& student, const Req& req, LibraryStore& store, Date now) {
    LibrarySettings settings = orNothing([&] { return std::optional(store.settings()); }).value_or(LibrarySettings());
    std::string body = formCard(student, req, store, isLocked(student, settings));
    // The remaining cards all work from a stored student's id, so a new one gets only the form.
    if (student.id == 0) return staffPage(tr("New Student"), "/students", body, store, req);
    body += photoCard(student, req, store) + loansCard(student, req, store, now) + borrowingCard(student, store) +
            suggestionsCard(student.id, store, now) + historyCard(HistoryKind::student, student.id, store) +
            actionRow(student, req, store, settings);
    return staffPage(student.fullName(), "/students", body, store, req);
}

// Offers the next student ID ready filled in. If it can't be worked out the box is blank, and as a
// required field it has to be typed.
http::Response newStudentAction(AppState& app, const Req& req) {
    return app.withStore([&](LibraryStore& store) {
        Student fresh;
        fresh.admissionNumber = orNothing([&] { return store.nextStudentID({}); });
        return htmlResponse(studentPage(fresh, req, store));
    });
}

// An address without a usable id and an id with no student both lead back to the list.
http::Response studentRecordAction(AppState& app, const Req& req) {
    auto id = studentPathID(req);
    if (!id) return redirectResponse("/students");
    return app.withStore([&](LibraryStore& store) {
        auto student = store.student(*id);
        if (!student) return redirectResponse("/students");
        return htmlResponse(studentPage(*student, req, store));
    });
}

// Handles both adding and editing, told apart by the posted id. Everything from reading the old
// record to saving happens in one withStore call.
http::Response saveStudentAction(AppState& app, Req& req) {
    return app.withStore([&](LibraryStore& store) {
        Student s;
        // A missing or unreadable id becomes 0, which means a new student.
        s.id = signedWholeNumber(req.value("id")).value_or(0);
        std::optional<Student> stored;
        if (s.id != 0) stored = store.student(s.id);
        // Starts from the stored record so that whatever the form doesn't carry, such as the
        // external ID, survives the save; the fields below then replace what it does carry.
        if (stored) s = *stored;
        // The store keeps what the school system locks.
        s.admissionNumber = req.value("admissionNumber");
        s.firstName = req.value("firstName");
        s.lastName = req.value("lastName");
        s.yearGroup = req.value("yearGroup");
        s.form = req.value("form");
        s.email = req.value("email");
        s.parentEmail = req.value("parentEmail");
        s.readingLevel = req.value("readingLevel");
        s.readingAge = signedWholeNumber(req.value("readingAge")).value_or(0);
        s.notes = req.value("notes");
        s.custom = readCustomFieldValues(req, store, CustomFieldEntity::student);

        // Asked only for a new student. The first Save finds a possible match, stores nothing and
        // returns the form with the hidden confirmation; the second Save carries "1" and skips
        // this block.
        if (s.id == 0 && req.value("confirmDuplicate") != "1") {
            auto duplicates = store.possibleStudentDuplicates(s);
            if (!duplicates.empty()) {
                // Only the first match is named, however many there are.
                const auto& other = duplicates.front();
                req.flash(
                    tr("There is already a student called %@ (%@). Add another one?", {other.title, other.detail}) +
                        " " + tr("Press Save again to add it anyway."),
                    true);
                return formAgain(s, req, store, true);
            }
        }
        Student saved;
        try {
            // Inside the try with the save, so a refused address and a record the store refuses
            // both bring the form back as typed. The stored record goes along because the check
            // takes the earlier values as well as the new ones.
            checkTypedAddresses(s, stored);
            saved = store.saveStudent(s, Date::now());
        } catch (const LibraryError& e) {
            req.flash(e.description(), true);
            // Returned without the duplicate confirmation, so the next Save of a new student goes
            // through that check again.
            return formAgain(s, req, store, false);
        } catch (const InvalidArgument& e) {  // a text past its bound: the form again, as typed
            req.flash(e.description(), true);
            return formAgain(s, req, store, false);
        }
        req.flash(tr("Saved."));
        // Uses the id from the saved record, because for a new student `s` still has 0.
        return redirectResponse(studentURL(saved.id));
    });
}

}  // namespace vevuvez::web
