/*
 * Draws and handles the custom report editor. A GET shows a stored report or a new empty one; a
 * POST rebuilds the definition from the form with customReportDraft, then saves it, deletes it,
 * downloads it, prints it or draws the editor again. Edits are held in the form between requests,
 * so the field names the editor writes and those the draft reads have to change together. The two
 * route handlers do their store work inside withStore, and the editor runs the definition each
 * time it is drawn to show the result below the form.
 */
#include "VevuvezWebServer/Reports/CustomReportPages.hpp"

#include <algorithm>
#include <charconv>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/UUID.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Reports/ReportPages.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Used three times in resultCard: as the limit asked of the store, as the bound of the drawing
// loop and as the number in the note, so the three cannot drift apart.
constexpr size_t shownRows = 300;
// A form body of a mebibyte holds far fewer rule rows; past this the count is only a loop.
constexpr int64_t mostRules = 100'000;

// Translates first and escapes after, so a translation holding & or < is covered as well. The
// result is finished HTML and must not be escaped again.
std::string text(std::string_view english) { return htmlEscape(tr(english)); }

// Reads a whole number, or gives nothing for empty text, stray characters or a number too large
// for 64 bits. "12" gives 12 and "-3" gives -3, while "3a" and " 3" give nothing.
std::optional<int64_t> signedNumber(std::string_view text) {
    // from_chars accepts a leading minus but not a plus, so the plus has to go first.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    // from_chars stops quietly at the first character that is not a digit, so without this check
    // "3a" would be read as 3.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int64_t n = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), n).ec != std::errc()) return std::nullopt;
    return n;
}

// Returns null when the form has no such field, which lets callers tell an absent field from one
// posted empty. The pointer leads into req.form and lasts only as long as that entry does.
const std::string* posted(const Req& req, const std::string& name) {
    auto found = req.form.find(name);
    return found == req.form.end() ? nullptr : &found->second;
}

// Drops white space at both ends; a name of nothing but white space becomes empty. Inner spaces
// stay, so "  Late books " becomes "Late books".
std::string trimmedName(const std::string& name) {
    auto first = name.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return "";
    return name.substr(first, name.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// Prefers the description of the kit's own error type; other exceptions have only what() to offer.
std::string failureText(const std::exception& e) {
    if (const auto* known = dynamic_cast<const vevuvez::Error*>(&e)) return known->description();
    return e.what();
}

// Both arguments go into the tag as they stand, so the caller must pass attributes and options
// that are already valid HTML.
std::string select(std::string_view attributes, const std::string& options) {
    return "<select " + std::string(attributes) + ">" + options + "</select>";
}

// Draws one rule as fields named by its position: rule 2 posts rule2prev, rule2field, rule2test
// and, where the test needs one, rule2value. customReportDraft reads these names back. The list of
// fields must not be empty, since its first entry is the fallback.
std::string ruleRow(const CustomReportDefinition& definition, size_t i, const std::vector<ReportField>& fields) {
    const ReportRule& rule = definition.rules[i];
    const ReportField* shown = CustomReports::field(rule.field, definition.subject);
    // A rule can name a field that its subject does not have; the row then shows the subject's
    // first field instead of failing.
    if (!shown) shown = &fields.front();
    std::string n = "rule" + std::to_string(i);
    // The hidden "prev" holds the field this row was drawn with. On the next post, a difference
    // from the chosen field tells customReportDraft that the user switched fields.
    std::string html = "<div class=\"row\" style=\"margin-bottom:8px\">" + hiddenInput(n + "prev", shown->name);
    std::string options;
    // The selected option is found by address, not by name, so shown has to point into this same
    // list of fields.
    for (const auto& f : fields) options += optionTag(f.name, CustomReports::fieldTitle(f.name), &f == shown);
    html += select("name=\"" + n + "field\" aria-label=\"" + text("Rules") + "\"", options);
    options.clear();
    for (auto test : shown->kind.tests())
        options += optionTag(rawValue(test), CustomReports::title(test), test == rule.test);
    html += select("name=\"" + n + "test\" aria-label=\"" + text("Rules") + "\"", options);
    // Tests that need no value get no input at all, so such a row posts no value field.
    if (CustomReports::needsValue(rule.test)) {
        // A choice field offers its fixed choices. If the rule's value is not among them, no
        // option is marked and the browser shows the first one.
        if (shown->kind.isChoice()) {
            options.clear();
            for (const auto& choice : shown->kind.choices)
                options += optionTag(choice, CustomReports::choiceTitle(choice), choice == rule.value);
            html += select("name=\"" + n + "value\" aria-label=\"" + text("Value") + "\"", options);
        } else {
            using Kind = ReportFieldKind::Kind;
            std::string_view placeholder = shown->kind.kind == Kind::date ? "dd/mm/yyyy"
                                           : shown->kind.kind == Kind::number || shown->kind.kind == Kind::money
                                               ? "Number"
                                               : "Value";
            html += "<input type=\"text\" name=\"" + n + "value\" value=\"" + htmlEscape(rule.value) +
                    "\" aria-label=\"" + text("Value") + "\" autocomplete=\"off\" placeholder=\"" + text(placeholder) +
                    "\">";
        }
    }
    // The button carries the rule's position, so pressing it on the third row posts the action
    // "remove2".
    return html + "<button class=\"plain small\" name=\"action\" value=\"remove" + std::to_string(i) + "\">" +
           text("Remove") + "</button></div>";
}

// Runs the definition and draws at most its first 300 rows. A definition that cannot be run gives
// a card with the error text, so the form above it stays usable and the rule can be corrected.
std::string resultCard(LibraryStore& store, const CustomReportDefinition& definition, Date now) {
    Report report;
    try {
        report = store.customReportPage(definition, 0, int64_t(shownRows), now);
    } catch (const std::exception& e) {
        return "<div class=\"card\"><p style=\"color:var(--danger, #d33)\">" + htmlEscape(failureText(e)) +
               "</p></div>";
    }
    std::string html = "<div class=\"card\"><p><b>" + htmlEscape(report.summary) + "</b></p><table><tr>";
    for (const auto& column : report.columns) html += "<th>" + htmlEscape(column) + "</th>";
    html += "</tr>";
    // The full count comes from the store when it supplies one; otherwise the rows at hand are
    // taken to be the whole report.
    const int64_t all = report.allRows.value_or(int64_t(report.rows.size()));
    for (size_t r = 0; r < std::min(report.rows.size(), shownRows); ++r) {
        html += "<tr>";
        for (const auto& cell : report.rows[r]) html += "<td>" + htmlEscape(cell) + "</td>";
        html += "</tr>";
    }
    html += "</table>";
    if (report.rows.empty()) html += "<p class=\"muted\">" + text("Nothing to show.") + "</p>";
    // Appears only when rows were left out: 300 rows give no note, while 301 give one that names
    // both 301 and 300.
    if (all > int64_t(shownRows)) {
        html += listLimitNote(VevuvezLocalisation::plural(all, "%@ row; the first %@ are shown.",
                                                          "%@ rows; the first %@ are shown.", {int64_t(shownRows)}),
                              tr("Add a rule to narrow the report, or save it as CSV for every row."));
    }
    return html + "</div>";
}

std::string editorPage(LibraryStore& store, const Req& req, const CustomReportDefinition& definition, bool isSaved) {
    return staffPage(tr("Custom reports"), "/reports", customReportEditor(store, req, definition, isSaved, Date::now()),
                     store, req);
}

// An id that matches no stored report, or none at all, opens a new empty definition marked as not
// saved, which leaves out the Delete button.
http::Response customReportPage(LibraryStore& store, const Req& req) {
    std::string id = req.value("id");
    for (const auto& saved : store.customReports()) {
        if (saved.id == id) return htmlResponse(editorPage(store, req, saved, true));
    }
    return htmlResponse(editorPage(store, req, CustomReportDefinition::make(), false));
}

// Builds the draft first, whatever the action, so a page drawn again still holds what the user
// typed. Actions without a branch of their own, such as run, addrule and remove2, fall through to
// the last line, which draws the edited draft without storing it.
http::Response customReportAction(LibraryStore& store, Req& req, const std::string& action) {
    CustomReportDefinition draft = customReportDraft(req, action);
    auto saved = store.customReports();
    // Looked up before any change is made; it decides whether a page drawn again offers Delete.
    bool isSaved = std::any_of(saved.begin(), saved.end(), [&](const auto& d) { return d.id == draft.id; });
    if (action == "save") {
        try {
            store.saveCustomReport(draft);
        } catch (const std::exception& e) {
            // A LibraryError is shown to the user beside the draft. Another exception whose text
            // marks a damaged library is thrown on to the caller, because changing the form would
            // not cure it.
            if (!dynamic_cast<const LibraryError*>(&e) && isDamagedLibrary(failureText(e))) throw;
            req.flash(failureText(e), true);
            return htmlResponse(editorPage(store, req, draft, isSaved));
        }
        store.logActivity("Saved a custom report", draft.name, req.staff);
        req.flash(tr("Saved “%@”.", {trimmedName(draft.name)}));
        // Redirects instead of drawing the page, so reloading the browser does not post the save
        // again. The GET finds the report by this id and shows it as stored.
        return redirectResponse("/reports/custom?id=" + percentEncoded(draft.id));
    }
    if (action == "delete") {
        store.deleteCustomReport(draft.id);
        store.logActivity("Deleted a custom report", draft.name, req.staff);
        return redirectResponse("/reports");
    }
    // Both run the draft as posted, unsaved edits included, and ask for the report without the
    // 300-row limit of the page.
    if (action == "csv" || action == "print") {
        Report report;
        try {
            report = store.customReport(draft, Date::now());
        } catch (const std::exception& e) {
            if (!dynamic_cast<const LibraryError*>(&e) && isDamagedLibrary(failureText(e))) throw;
            req.flash(tr("Fix the rules first."), true);
            return htmlResponse(editorPage(store, req, draft, isSaved));
        }
        // A report without a name takes its file name from the raw value of its subject.
        if (action == "csv")
            return reportCSVDownload(report, draft.name.empty() ? std::string(rawValue(draft.subject)) : draft.name);
        return htmlResponse(printableReport(store, report, true, std::nullopt));
    }
    return htmlResponse(editorPage(store, req, draft, isSaved));
}

}  // namespace

// Rebuilds the definition in a fixed order: the posted state under the old subject, then field
// changes, then the button's edit, and the new subject last. The posted rules and columns were
// drawn for the old subject, so they have to be read against its fields.
CustomReportDefinition customReportDraft(const Req& req, std::string_view action) {
    CustomReportDefinition draft;
    draft.id = req.value("id");
    // A form without an id gets a fresh one here; the editor then carries it in a hidden input, so
    // later posts keep the same identity.
    if (draft.id.empty()) draft.id = UUID::random().uuidString();
    draft.name = req.value("name");
    // This is the subject the form was drawn with. The one now chosen in the list is held back in
    // a local variable until the end.
    draft.subject = fromRawValue<ReportSubject>(req.value("prevSubject")).value_or(ReportSubject::loans);
    draft.matchAll = req.value("matchAll") != "any";
    std::string subject = req.value("subject");
    draft.sortField = req.value("sortField");
    draft.descending = req.value("order") == "desc";

    // The count comes from the form, so it is bounded: missing or unreadable text gives 0, a
    // negative number never enters the loop, and 250000 is cut to 100000.
    int64_t count = std::min(signedNumber(req.value("ruleCount")).value_or(0), mostRules);
    for (int64_t i = 0; i < count; ++i) {
        std::string n = "rule" + std::to_string(i);
        const std::string* field = posted(req, n + "field");
        // A row without its field, or with a test text that is not known, is left out and the
        // remaining rows are still read.
        if (!field) continue;
        auto test = fromRawValue<ReportTest>(req.value(n + "test"));
        if (!test) continue;
        draft.rules.push_back({*field, *test, req.value(n + "value")});
    }
    const auto& fields = CustomReports::fields(draft.subject);
    // Columns are posted by position, so col0 is the first field of the old subject. They are
    // collected in list order, whatever order they were ticked in.
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string* ticked = posted(req, "col" + std::to_string(i));
        if (ticked && *ticked == "1") draft.columns.push_back(fields[i].name);
    }

    // A row whose field was changed on the page keeps its test only where the new field allows
    // it, and a choice field starts on its first choice.
    for (size_t i = 0; i < draft.rules.size(); ++i) {
        std::string previous = req.value("rule" + std::to_string(i) + "prev");
        std::string chosen = draft.rules[i].field;
        if (previous.empty() || previous == chosen) continue;
        // The rule goes back to its earlier field so that setRuleField sees a real change from old
        // to new; the chosen field is then written once more, so it holds whatever that call left.
        draft.rules[i].field = previous;
        draft.setRuleField(int64_t(i), chosen);
        draft.rules[i].field = chosen;
    }

    if (action == "addrule") draft.addRule();
    if (action.starts_with("remove")) {
        // Skips the six letters of "remove": "remove2" gives 2. Text that is no number, or a
        // position past the last rule, removes nothing.
        auto n = signedNumber(action.substr(6));
        if (n && *n >= 0 && *n < int64_t(draft.rules.size())) draft.rules.erase(draft.rules.begin() + *n);
    }
    // An unknown subject text keeps the old subject.
    draft.setSubject(fromRawValue<ReportSubject>(subject).value_or(draft.subject));
    return draft;
}

// A browser posts nothing for an unticked box, so the reader has to treat an absent field as
// unticked. Name and label are escaped here and must be passed plain.
std::string customReportCheckbox(std::string_view name, std::string_view label, bool checked) {
    return "<label class=\"row\" style=\"color:var(--text);font-size:15px\"><input type=\"checkbox\" name=\"" +
           htmlEscape(name) + "\" value=\"1\"" + (checked ? " checked" : "") + "> " + htmlEscape(label) + "</label>";
}

// The hidden id, prevSubject and ruleCount are what customReportDraft needs to rebuild this
// definition: whose it is, which fields the rows belong to, and how many rows to look for.
std::string customReportEditor(LibraryStore& store, const Req& req, const CustomReportDefinition& definition,
                               bool isSaved, Date now) {
    const auto& fields = CustomReports::fields(definition.subject);
    std::string heading = trimmedName(definition.name);
    std::string html = "<form method=\"post\" action=\"/reports/custom\" class=\"card\">" + csrfInput(req) +
                       hiddenInput("id", definition.id) + hiddenInput("prevSubject", rawValue(definition.subject)) +
                       hiddenInput("ruleCount", std::to_string(definition.rules.size())) +
                       "<h2 style=\"margin-top:0\">" +
                       (heading.empty() ? text("New custom report") : htmlEscape(heading)) + "</h2>";
    html += labelledInput("name", tr("Name"), "text", definition.name,
                          "placeholder=\"" + text("For example Late books in Year 8") + "\"");

    std::string options;
    for (auto subject : allCases<ReportSubject>())
        options += optionTag(rawValue(subject), CustomReports::title(subject), subject == definition.subject);
    html += "<div class=\"grid2\"><div><label for=\"f-subject\">" + text("List") + "</label>" +
            select("id=\"f-subject\" name=\"subject\"", options) + "</div><div><label for=\"f-matchAll\">" +
            text("Show rows where") + "</label>" +
            select("id=\"f-matchAll\" name=\"matchAll\"",
                   optionTag("all", tr("all of these are true"), definition.matchAll) +
                       optionTag("any", tr("any of these is true"), !definition.matchAll)) +
            "</div></div>";

    html += "<h3>" + text("Rules") + "</h3>";
    for (size_t i = 0; i < definition.rules.size(); ++i) html += ruleRow(definition, i, fields);
    html += "<p><button class=\"plain small\" name=\"action\" value=\"addrule\">" + text("Add Rule") + "</button></p>";

    options.clear();
    const ReportField& sorting = definition.sortingField();
    for (const auto& f : fields)
        options += optionTag(f.name, CustomReports::fieldTitle(f.name), f.name == sorting.name);
    html += "<div class=\"grid2\"><div><label for=\"f-sortField\">" + text("Order by") + "</label>" +
            select("id=\"f-sortField\" name=\"sortField\"", options) + "</div><div><label for=\"f-order\">" +
            text("Highest first") + "</label>" +
            select("id=\"f-order\" name=\"order\"", optionTag("asc", tr("Lowest first"), !definition.descending) +
                                                        optionTag("desc", tr("Highest first"), definition.descending)) +
            "</div></div>";

    html += "<h3>" + text("Columns") + "</h3>";
    // Ticks follow the columns the definition really shows, not its raw list of chosen ones.
    auto shown = definition.shownColumns();
    for (size_t i = 0; i < fields.size(); ++i) {
        bool checked = std::find(shown.begin(), shown.end(), fields[i].name) != shown.end();
        html += customReportCheckbox("col" + std::to_string(i), CustomReports::fieldTitle(fields[i].name), checked);
    }

    // Only the label is translated and escaped; the value, classes and extra attributes are
    // written as given.
    auto button = [](std::string_view value, std::string_view classes, std::string_view label,
                     std::string_view extra = "") {
        return "<button" + (classes.empty() ? std::string() : " class=\"" + std::string(classes) + "\"") +
               " name=\"action\" value=\"" + std::string(value) + "\"" + std::string(extra) + ">" + text(label) +
               "</button>";
    };
    // The print buttons open a new tab, which leaves the editor and its unsaved edits in the old
    // one. Print and Save as PDF post the same action, since the PDF is made in the browser's
    // print window.
    html += "<p class=\"row\">" + button("run", "", "Update") + button("save", "", "Save Report") +
            "<span style=\"flex-basis:100%;height:0\"></span>" +
            button("print", "plain", "Print", " formtarget=\"_blank\"") + button("csv", "plain", "Save as CSV…") +
            button("print", "plain", "Save as PDF…",
                   " formtarget=\"_blank\" title=\"" +
                       text("Opens the print window: choose “Save as PDF” as the destination.") + "\"");
    if (isSaved) html += button("delete", "danger", "Delete");
    html += "</p><p class=\"muted\">" +
            text(
                "Choose what to list, then add rules to keep only the rows you want. The table below updates as "
                "you go. Save the report to use it again.") +
            "</p></form>";
    return html + resultCard(store, definition, now);
}

// The handlers keep a reference to app, so it must outlive the router.
void registerCustomReportRoutes(AppState& app, http::Router& router) {
    router.add("GET", "/reports/custom", pageRoute(app, "GET", 0, true, false, [&app](Req& req) {
                   return app.withStore([&](LibraryStore& store) { return customReportPage(store, req); });
               }));
    router.add("POST", "/reports/custom", pageRoute(app, "POST", 0, true, false, [&app](Req& req) {
                   std::string action = req.value("action");
                   return app.withStore([&](LibraryStore& store) { return customReportAction(store, req, action); });
               }));
}

}  // namespace vevuvez::web
