/*
 * Handles the work at the end of a school year: returning all books, and the rollover that moves
 * students up and archives leavers. A rollover passes from the plan form, with an optional
 * preview, through a confirm page to the post that applies it. No plan is kept on the server
 * between these steps: each page carries it in its fields, and rolloverPlan lays them over a fresh
 * suggestion from the store. The routes are wrapped by gated, which asks administratorGate before
 * a handler runs. The posts that change the library log it, leave a message and redirect, so a
 * reload does not run them twice.
 */
#include "VevuvezWebServer/Settings/YearEndPages.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Roster/YearEndTexts.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Limits only the rows of the preview table; the counts above it and the rollover itself take in
// every change.
constexpr size_t changesShown = 60;

std::string number(int64_t n) { return std::to_string(n); }

std::string paragraph(std::string_view text) { return "<p>" + htmlEscape(text) + "</p>"; }

// Keeps a missing field apart from an empty one, which takeName relies on. The result can be
// compared with a text directly, as a missing field equals none.
std::optional<std::string> postedField(const Req& req, const std::string& name) {
    auto it = req.form.find(name);
    if (it == req.form.end()) return std::nullopt;
    return it->second;
}

// A posted new name without its outer blanks; empty or missing keeps the name it had.
void takeName(const Req& req, const std::string& field, RolloverRule& rule) {
    // A missing field leaves the store's suggestion standing, while a blank one empties it and the
    // next line puts the old name back. For a rule from 7 to 8, no field gives 8, a field of
    // blanks gives 7, and 9 with blanks around it gives 9.
    if (auto posted = postedField(req, field)) rule.to = text::trimmedSpacesAndTabs(*posted);
    if (rule.to.empty()) rule.to = rule.from;
}

std::string yearEndPage(LibraryStore& store, const Req& req) {
    int64_t out = 0;
    try {
        out = store.openLoanCount();
    } catch (const std::exception&) {
        // Drawn as if no book were out.
    }
    // In English a count of 1 asks about the 1 book that is out, and 12 asks about all 12 books.
    // It is also built for 0, when the button that carries it is disabled.
    std::string question = VevuvezLocalisation::plural(int64_t(out), "Return the 1 book that is out?",
                                                       "Return all %@ books that are out?");
    // Both boxes are drawn unticked whatever was chosen before, so fines and cancelled
    // reservations have to be asked for each time. If the count above could not be read, out is
    // still 0 and the button stays disabled.
    std::string body =
        "<form method=\"post\" action=\"/settings/yearend/returnall\" class=\"card\">" + csrfInput(req) +
        "<h2 style=\"margin-top:0\">" + htmlEscape(tr("Return all books")) + "</h2>" +
        paragraph(out > 0 ? VevuvezLocalisation::plural(out, "%@ book is out.", "%@ books are out.")
                          : tr("No books are out.")) +
        settingsCheckbox("chargeFines", tr("Charge late fines for them"), false) +
        settingsCheckbox("cancelReservations", tr("Cancel all reservations"), false) + "<p><button class=\"danger\"" +
        (out == 0 ? " disabled" : "") + " data-q=\"" + htmlEscape(question) + "\">" +
        htmlEscape(tr("Return All Books…")) + "</button></p>" +
        helpText(tr("For the end of term or year. Fines are not charged unless you tick the box. Reservations are kept "
                    "unless you cancel them; a returned book is then kept for the first student waiting for it.")) +
        "</form>";
    // This form sends no plan fields, not even planned, so rolloverPlan answers it with the
    // store's plain suggestion.
    body += "<form method=\"post\" action=\"/settings/yearend/plan\" class=\"card\">" + csrfInput(req) +
            "<h2 style=\"margin-top:0\">" + htmlEscape(tr("Year-end rollover")) + "</h2>" +
            helpText(tr("Moves every student up a year group and updates their form, and archives the students who "
                        "are leaving. You review every change before anything happens, and a backup is made first.")) +
            "<p><button>" + htmlEscape(tr("Plan the Rollover…")) + "</button></p></form>";
    // The card appears only while the store has a rollover to undo. Undoing is a link to the
    // restore page for the backup that belongs to it. Only the file name goes into the link,
    // percent-encoded for the query first and then escaped for the attribute.
    if (auto undo = store.rolloverUndo()) {
        body += "<div class=\"card\">" +
                paragraph(tr("The last rollover was run on %@.", {AppFormat::dateTimeText(undo->date)})) +
                helpText(tr("Puts the library back as it was just before the last rollover.")) +
                "<p><a class=\"button plain\" href=\"/settings/backups/restore?name=" +
                htmlEscape(percentEncoded(undo->backup.filename().string())) + "\">" +
                htmlEscape(tr("Undo Last Rollover…")) + "</a></p></div>";
    }
    return staffPage(tr("section|Year End"), "/settings/yearend", body, store, req);
}

// Writes a plan as form fields, to be edited on the plan page or carried along hidden on the
// confirm page. The names are a contract with rolloverPlan: yto: and yleave: with the old year,
// fto: with the form rule's id, and planned to say that a plan is there at all.
std::string planFields(const RolloverPlan& plan, bool editable) {
    std::string html = hiddenInput("planned", "1");
    if (!editable) {
        // Nothing is shown for editing here, so the values travel hidden under the same names. A
        // choice that is off is left out, just as a browser leaves out an unticked box. A year 11
        // that leaves sends yleave:11 as 1, and one that stays sends no such field.
        for (const auto& rule : plan.years) {
            html += hiddenInput("yto:" + rule.from, rule.to);
            if (rule.leaves) html += hiddenInput("yleave:" + rule.from, "1");
        }
        for (const auto& rule : plan.forms) html += hiddenInput("fto:" + rule.id(), rule.to);
        if (plan.returnLeaversBooks) html += hiddenInput("returnLeaversBooks", "1");
        return html;
    }
    // The label, field name, value and aria text are escaped here, but extra goes in as it is, so
    // callers pass finished markup for it.
    auto row = [](std::string_view width, std::string_view label, const std::string& field, const RolloverRule& rule,
                  std::string_view aria, std::string_view extra) {
        return "<div class=\"row\" style=\"margin:6px 0\"><span style=\"width:" + std::string(width) + "\">" +
               htmlEscape(label) + "</span><span>→</span><input type=\"text\" name=\"" + htmlEscape(field) +
               "\" value=\"" + htmlEscape(rule.to) + "\" aria-label=\"" + htmlEscape(aria) +
               "\" style=\"width:130px\">" + std::string(extra) + "<span class=\"muted\">" + number(rule.count) +
               "</span></div>";
    };
    html += "<h3>" + htmlEscape(tr("Year groups")) + "</h3>";
    for (const auto& rule : plan.years) {
        // The old year's name is part of the field's name and comes from the records, so it is
        // escaped before it goes into the markup. The browser posts it unescaped again, and the
        // lookup in rolloverPlan still finds it.
        html += row("110px", rule.from, "yto:" + rule.from, rule, tr("New year"),
                    settingsCheckbox(htmlEscape("yleave:" + rule.from), tr("Leaves"), rule.leaves));
    }
    if (plan.years.empty()) html += helpText(tr("No students have a year group yet."));
    if (!plan.forms.empty()) {
        html += "<h3>" + htmlEscape(tr("Forms / classes")) + "</h3>";
        for (const auto& rule : plan.forms) {
            // A rule for form B in year 7 is labelled 7 · B, and one without a year just B, so
            // equal form names in different years can be told apart.
            std::string label = rule.year.empty() ? rule.from : rule.year + " · " + rule.from;
            html += row("190px", label, "fto:" + rule.id(), rule, tr("New form"), "");
        }
    }
    return html + "<p>" +
           settingsCheckbox("returnLeaversBooks", tr("Return books that leavers still have out"),
                            plan.returnLeaversBooks) +
           "</p>";
}

std::string previewBlock(const RolloverPreview& preview) {
    std::string html = "<p><strong>" +
                       htmlEscape(vevuvez::rolloverCounts(preview.movingUpCount(), preview.leavingCount())) +
                       "</strong></p>";
    if (preview.leaversBooksOut() > 0)
        html += helpText(VevuvezLocalisation::plural(preview.leaversBooksOut(), "%@ book of leavers will be returned.",
                                                     "%@ books of leavers will be returned."));
    if (preview.leaversOwingCount() > 0) html += helpText(vevuvez::leaversOwingText(preview.leaversOwingCount()));
    std::string rows;
    for (size_t i = 0; i < preview.changes.size() && i < changesShown; ++i) {
        const auto& c = preview.changes[i];
        // Other students show year and form on both sides, as in 7 B → 8 B; a leaver has no new
        // place to show.
        std::string change = c.leaves ? tr("%@ %@ → leaves", {c.oldYear, c.oldForm})
                                      : c.oldYear + " " + c.oldForm + " → " + c.newYear + " " + c.newForm;
        rows += "<tr><td>" + htmlEscape(c.name) + "</td><td class=\"muted\">" + htmlEscape(change) + "</td></tr>";
    }
    html += "<table>" + rows + "</table>";
    // With 75 changes, 60 rows are drawn and the line says 15 more; with exactly 60 there is no
    // line. The sizes are unsigned, so the subtraction is right only behind this test.
    if (preview.changes.size() > changesShown)
        html += helpText(tr("…and %@ more", {number(int64_t(preview.changes.size() - changesShown))}));
    return html;
}

// Serves the plan and the preview path, which differ only in whether the table of changes is added
// at the end. The preview is worked out for both, because it also decides whether the apply button
// is enabled.
http::Response planPage(Req& req, const std::string& path) {
    return req.app.withStore([&](LibraryStore& s) {
        RolloverPlan plan = rolloverPlan(req, s);
        RolloverPreview preview = s.previewRollover(plan);
        // Checking posts to the preview path and draws this form again with the edits kept;
        // applying overrides the form's action and goes to the confirm page. The apply button
        // reflects the plan as it was drawn, so when that had no changes, edits must be checked
        // before it can be pressed.
        std::string body =
            "<form method=\"post\" action=\"/settings/yearend/preview\" class=\"card\">" + csrfInput(req) +
            // The card's heading keeps the year groups' and forms' headings in order under the page's.
            "<h2 style=\"margin-top:0\">" + htmlEscape(tr("Moving up")) + "</h2>" + planFields(plan, true) +
            "<p class=\"row\"><button class=\"plain\">" + htmlEscape(tr("Check the Changes")) +
            "</button><button formnovalidate formaction=\"/settings/yearend/confirm\"" +
            (preview.changes.empty() ? " disabled" : "") + ">" + htmlEscape(tr("Apply Rollover…")) +
            "</button><a class=\"button plain\" href=\"/settings/yearend\">" + htmlEscape(tr("Cancel")) +
            "</a></p></form>";
        if (path.ends_with("preview")) body += "<div class=\"card\">" + previewBlock(preview) + "</div>";
        return htmlResponse(staffPage(tr("Year-end rollover"), "/settings/yearend", body, s, req));
    });
}

http::Response confirmPage(Req& req) {
    return req.app.withStore([&](LibraryStore& s) {
        RolloverPlan plan = rolloverPlan(req, s);
        RolloverPreview preview = s.previewRollover(plan);
        // Tested again because the fields may have been edited since the button was drawn. Setting
        // each name back to the old one with nobody leaving, for example, can leave nothing to
        // apply.
        if (preview.changes.empty()) return redirectResponse("/settings/yearend");
        // The hidden fields serve both buttons: applying sends the very plan the question is
        // about, and going back returns it to the preview page with the edits intact.
        std::string body = "<form method=\"post\" action=\"/settings/yearend/apply\" class=\"card\">" + csrfInput(req) +
                           planFields(plan, false) + "<p><strong>" +
                           htmlEscape(vevuvez::rolloverQuestion(preview.movingUpCount(), preview.leavingCount())) +
                           "</strong></p>" + previewBlock(preview) + "<p class=\"row\"><button class=\"danger\">" +
                           htmlEscape(tr("Apply Rollover")) +
                           "</button><button class=\"plain\" formnovalidate formaction=\"/settings/yearend/preview\">" +
                           htmlEscape(tr("Back")) + "</button></p></form>";
        return htmlResponse(staffPage(tr("Year-end rollover"), "/settings/yearend", body, s, req));
    });
}

http::Response returnAll(Req& req) {
    req.app.withStore([&](LibraryStore& s) {
        // An unticked box is not posted, so fines are charged and reservations cancelled only on
        // request. The log entry and the message follow the return, and neither is made if it
        // throws.
        ReturnAllResult result =
            s.returnAllBooks(postedCheckbox(req, "chargeFines"), postedCheckbox(req, "cancelReservations"));
        s.logActivity("Returned all books", "", req.staff);
        std::string message = vevuvez::returnAllOutcome(result);
        req.flash(message);
    });
    return redirectResponse("/settings/yearend");
}

http::Response apply(Req& req) {
    req.app.withStore([&](LibraryStore& s) {
        // The plan is rebuilt from the confirm page's fields in the same hold of the store that
        // applies it, so nothing else can use the store between the two.
        RolloverResult result = s.applyRollover(rolloverPlan(req, s));
        s.logActivity("Ran the year-end rollover", "", req.staff);
        // The message starts with the counts and grows by one sentence for each further thing that
        // happened. Those sentences begin with a space because they are joined on directly.
        std::string message = vevuvez::rolloverMovedText(result.moved, result.left);
        if (result.booksReturned > 0)
            message += tr(" %@ of their books were returned.", {number(result.booksReturned)});
        if (!result.heldBack.empty()) {
            std::string names;
            // The comma goes before each name but the first, so one name stands alone and two read
            // as A, B.
            for (const auto& name : result.heldBack) names += (names.empty() ? "" : ", ") + name;
            message += tr(" Not archived because they still have books out: %@.", {names});
        }
        // Names the backup by its file name alone, without its folder, and says nothing when the
        // result holds none.
        if (result.backup) message += tr(" A backup was made first (%@).", {result.backup->filename().string()});
        req.flash(message);
    });
    return redirectResponse("/settings/yearend");
}

// Puts the administrator check in front of a handler, so the handlers here do not make it
// themselves. The route outlives this call, which is why the lambda holds its own copy of handle.
template <class Handle>
http::Route gated(AppState& app, const char* method, Handle handle) {
    return pageRoute(app, method, 0, true, false, [handle](Req& req) {
        if (auto away = administratorGate(req)) return *away;
        return handle(req);
    });
}

}  // namespace

// The store decides which years and forms there are, and the post only fills them in. A posted
// field for a year group that the store no longer suggests is never looked up.
RolloverPlan rolloverPlan(const Req& req, LibraryStore& store) {
    RolloverPlan plan = store.suggestRollover();
    // Without this mark the request comes from the year-end page and holds no plan. Going on would
    // read the absent boxes as unticked and undo the leavers the store suggested.
    if (postedField(req, "planned") != "1") return plan;
    for (auto& rule : plan.years) {
        takeName(req, "yto:" + rule.from, rule);
        // Absent means not leaving, as for any unticked box. A year group that appeared after the
        // form was drawn therefore keeps its suggested name but does not leave.
        rule.leaves = postedField(req, "yleave:" + rule.from) == "1";
    }
    for (auto& rule : plan.forms) takeName(req, "fto:" + rule.id(), rule);
    plan.returnLeaversBooks = postedCheckbox(req, "returnLeaversBooks");
    return plan;
}

void registerYearEndRoutes(AppState& app, http::Router& router) {
    router.add("GET", "/settings/yearend", gated(app, "GET", [](Req& req) {
                   return htmlResponse(req.app.withStore([&](LibraryStore& s) { return yearEndPage(s, req); }));
               }));
    router.add("POST", "/settings/yearend/returnall", gated(app, "POST", returnAll));
    // The path is captured by copy, since the handler runs long after the loop variable is gone.
    // planPage needs it to tell the two routes apart.
    for (std::string path : {"/settings/yearend/plan", "/settings/yearend/preview"})
        router.add("POST", path, gated(app, "POST", [path](Req& req) { return planPage(req, path); }));
    router.add("POST", "/settings/yearend/confirm", gated(app, "POST", confirmPage));
    router.add("POST", "/settings/yearend/apply", gated(app, "POST", apply));
}

}  // namespace vevuvez::web
