/*
 * Builds pieces of HTML as strings: a table of loans with forms to renew and return them, and a
 * block showing one student. The caller passes in the records, the request and the settings, and
 * the forms post to routes under /loans. Names, titles and dates go through htmlEscape on their
 * way into the markup, so a title holding "<" shows as text. Where there is no photo, studentCard
 * falls back on initials, which is built on firstCharacter.
 */
#include "VevuvezWebServer/Desk/LoanRows.hpp"

#include "VevuvezKit/Circulation/Fine.hpp"
#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// The first character of a name, whole even when it takes several bytes.
std::string firstCharacter(std::string_view name) {
    if (name.empty()) return "";
    // A UTF-8 continuation byte has 10 as its top two bits, so the loop runs to the next lead
    // byte: "Éva" starts with C3 89 and gives length 2, "Ana" gives 1.
    size_t length = 1;
    while (length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) ++length;
    return std::string(name.substr(0, length));
}

}  // namespace

std::string loanRows(const std::vector<LoanDetail>& loans, const Req& req, const LibrarySettings& settings,
                     bool showStudent, std::string_view back, Date now) {
    // An empty list still gives a table, one without rows.
    std::string html = "<table>";
    for (const auto& detail : loans) {
        const Loan& loan = detail.loan;
        bool overdue = loan.isOverdue(now);
        // A returned loan shows no running fine; an open one is charged as if it came back at
        // `now`.
        int64_t fineSoFar = loan.returnedAt ? 0 : settings.lateFine(loan.dueAt, now).amount;
        std::string due = tr("Due %@", {text::trimmed(AppFormat::dateText(loan.dueAt))});
        if (fineSoFar >= 1)
            due += " \u00B7 " + tr("fine so far %@", {Money::shown(fineSoFar, settings.currencySymbol)});

        html += "<tr><td><b>" + htmlEscape(detail.bookTitle) + "</b>";
        if (showStudent) {
            html += "<br><span class=\"muted\">" + htmlEscape(detail.studentName) + " \u00B7 " +
                    htmlEscape(detail.admissionNumber) + "</span>";
        }
        html += "</td><td class=\"" + std::string(overdue ? "" : "muted") + "\" style=\"" +
                (overdue ? "color:var(--bad)" : "") + "\">" + htmlEscape(due) + "</td>";
        std::string id = std::to_string(loan.id);
        // Both forms of the row carry the same hidden fields; they differ in the action, such as
        // /loans/7/renew and /loans/7/return.
        std::string fields = csrfInput(req) + hiddenInput("back", back);
        html +=
            "<td style=\"text-align:right;white-space:nowrap\">"
            "<form method=\"post\" action=\"/loans/" +
            id + "/renew\" style=\"display:inline\">" + fields + "<button class=\"plain small\">" +
            htmlEscape(tr("Renew")) +
            "</button></form> "
            "<form method=\"post\" action=\"/loans/" +
            id + "/return\" style=\"display:inline\">" + fields + "<button class=\"small\">" +
            htmlEscape(tr("Return")) + "</button></form></td></tr>";
    }
    return html + "</table>";
}

std::string initials(const Student& student) {
    // "ana" and "Ruiz" give "aR", then "AR"; a missing last name leaves "A".
    std::string letters = firstCharacter(student.firstName) + firstCharacter(student.lastName);
    if (letters.empty()) return "?";
    return text::uppercased(letters);
}

std::string studentCard(const Student& student, bool hasPhoto) {
    std::string html = "<div class=\"who\">";
    if (hasPhoto) {
        html += "<img class=\"photo\" alt=\"\" src=\"/students/" + std::to_string(student.id) + "/photo\">";
    } else {
        html += "<span class=\"photo ini\" aria-hidden=\"true\">" + htmlEscape(initials(student)) + "</span>";
    }
    html += "<div><div class=\"name\">" + htmlEscape(student.fullName()) + "</div>";
    std::string line;
    // The separator goes in only once something stands before it, so an empty year group with form
    // "9B" gives "9B" with no leading dot.
    for (const std::string* part : {&student.yearGroup, &student.form}) {
        if (part->empty()) continue;
        if (!line.empty()) line += " \u00B7 ";
        line += *part;
    }
    if (!line.empty()) html += "<div class=\"muted\">" + htmlEscape(line) + "</div>";
    return html + "</div></div>";
}

}  // namespace vevuvez::web
