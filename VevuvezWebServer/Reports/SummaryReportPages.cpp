/*
 * Shows, prints and emails reading summaries for one choice of period, group, dates and note.
 * Nothing is kept between requests: the form, the print link and the mailing form each carry the
 * whole choice, and every handler turns it back into ReportOptions with summaryOptions. The page
 * works from counts alone, while the print builds the full summaries. The mailing runs through
 * emailReadingSummaries, takes the store here just for its activity entry, and then redirects to
 * the page with the same choice.
 */
#include "VevuvezWebServer/Reports/SummaryReportPages.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/RawValue.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Mail/MailMessage.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Mail/ReadingSummaryEmailer.hpp"
#include "VevuvezKit/Mail/ReadingSummaryRenderer.hpp"
#include "VevuvezKit/Records/DateParsing.hpp"
#include "VevuvezKit/Reports/ReportKind.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Core/Responses.hpp"
#include "VevuvezWebServer/Mail/SummaryRuns.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Gives a whole attribute, translated and escaped, because labelledInput takes its last argument
// as ready-made attributes.
std::string placeholder(std::string_view text) { return "placeholder=\"" + htmlEscape(tr(text)) + "\""; }

std::string finishedCount(size_t count) {
    return VevuvezLocalisation::plural(int64_t(count), "1 book finished", "%@ books finished");
}

// A GET form, so the choice ends up in the page's address. The dates are filled in again from the
// request's own text and not from the options, which hold parsed dates for the custom period
// alone; a mistyped date therefore stays in its box to be corrected.
std::string optionsForm(const Req& req, const ReportOptions& options) {
    std::string periods;
    for (auto period : allCases<ReportPeriod>())
        periods += optionTag(rawValue(period), Reports::title(period), period == options.period);
    // The page's title heads the form: a heading of its own would say it again.
    return "<form method=\"get\" action=\"/reports/summaries\" class=\"card\"><label for=\"period\">" +
           htmlEscape(tr("Period")) + "</label><select name=\"period\" id=\"period\">" + periods +
           "</select><div class=\"grid2\"><div>" +
           labelledInput("from", tr("From"), "text", req.value("from"), placeholder("dd/mm/yyyy")) + "</div><div>" +
           labelledInput("to", tr("To"), "text", req.value("to"), placeholder("dd/mm/yyyy")) + "</div></div>" +
           labelledInput("group", tr("Year or form"), "text", options.group,
                         placeholder("Leave empty for everyone, or type a year or form.")) +
           labelledInput("note", tr("Note for families"), "text", req.value("note"),
                         placeholder("Added to the bottom of every summary (optional)")) +
           "<p><button>" + htmlEscape(tr("Show")) + "</button></p><p class=\"muted\">" +
           htmlEscape(tr("A page for each student: the books they finished, what they are reading now, the kinds of "
                         "book they explored and a few to try next. It uses only the library's records, and never "
                         "compares a child to others.")) +
           "</p></form>";
}

// The count is used for the question asked before sending and isn't posted. The hidden fields
// carry the choice, not a list of pupils, so who gets an email is worked out afresh when the form
// arrives.
std::string emailForm(const Req& req, const ReportOptions& options, size_t emailable) {
    std::string question =
        VevuvezLocalisation::plural(int64_t(emailable), "Send %@ email to parents?", "Send %@ emails to parents?");
    return "<form method=\"post\" action=\"/reports/summaries/email\"" + confirmBeforeSending(question) + ">" +
           csrfInput(req) + hiddenInput("period", rawValue(options.period)) + hiddenInput("group", options.group) +
           hiddenInput("from", req.value("from")) + hiddenInput("to", req.value("to")) +
           hiddenInput("note", req.value("note")) + "<button class=\"plain\">" + htmlEscape(tr("Email Parents…")) +
           "</button></form>";
}

std::string mailingMessage(const ReadingSummaryRun& run) {
    std::string message = VevuvezLocalisation::plural(run.sent, "%@ email sent.", "%@ emails sent.");
    // Both wordings begin with a space because they follow the first sentence. With 3 sent and 1
    // failed, the message is the sent sentence followed by the failed count and the last error;
    // earlier errors aren't shown.
    if (run.failed > 0)
        message += VevuvezLocalisation::plural(run.failed, "one| %@ failed: %@", " %@ failed: %@", {run.lastError});
    return message;
}

http::Response emailSummaries(Req& req) {
    const ReportOptions options = summaryOptions(req);
    // Made before the mailing, so both outcomes lead back to the page with the same period, group,
    // dates and note.
    const std::string target = "/reports/summaries?" + summaryQuery(req, options);
    SummaryRunAnswer answer = emailReadingSummaries(req.app, options, req.value("note"), std::nullopt);
    // No run means the mailing didn't take place: the reason is shown as an error and nothing is
    // logged.
    if (!answer.run) {
        req.flash(answer.reason(), true);
        return redirectResponse(target);
    }
    const ReadingSummaryRun& run = *answer.run;
    req.app.withStore([&](LibraryStore& store) {
        store.logActivity("Emailed reading summaries", std::to_string(run.sent), req.staff, Date::now());
    });
    // Shown as an error only when nothing went out and something failed. With 5 sent and 2 failed
    // it is an ordinary notice that names the failures, and with none sent and none failed it is
    // an ordinary notice too.
    req.flash(mailingMessage(run), run.sent == 0 && run.failed > 0);
    return redirectResponse(target);
}

}  // namespace

// Works in two steps: isoDate turns the typed form into year-month-day text, then the three
// numbers are read from it, so "2025-03-09" gives 2025, 3 and 9. Text isoDate doesn't recognise,
// or a day dayNumber refuses, ends as none.
std::optional<Date> parseDay(std::string_view text) {
    auto iso = DateParsing::isoDate(text::trimmed(text));
    if (!iso) return std::nullopt;
    int year = 0, month = 0, day = 0;
    if (std::sscanf(iso->c_str(), "%d-%d-%d", &year, &month, &day) != 3) return std::nullopt;
    auto number = Calendar::dayNumber(year, month, day);
    if (!number) return std::nullopt;
    return Calendar::current().startOfDay(*number);
}

ReportOptions summaryOptions(const Req& req) {
    ReportOptions options{.period = fromRawValue<ReportPeriod>(req.value("period")).value_or(ReportPeriod::term),
                          .group = req.value("group")};
    // Dates left in the boxes from an earlier custom choice are ignored for the other periods. A
    // custom date parseDay can't read stays none.
    if (options.period == ReportPeriod::custom) {
        options.from = parseDay(req.value("from"));
        options.to = parseDay(req.value("to"));
    }
    return options;
}

// Each value is percent-encoded by itself, so an "&" or "=" typed in the note can't be taken for
// the start of another field. The dates come from the request because the options lack them
// outside the custom period.
std::string summaryQuery(const Req& req, const ReportOptions& options) {
    return "period=" + percentEncoded(rawValue(options.period)) + "&group=" + percentEncoded(options.group) +
           "&from=" + percentEncoded(req.value("from")) + "&to=" + percentEncoded(req.value("to")) +
           "&note=" + percentEncoded(req.value("note"));
}

std::string summaryRow(const SummaryCounts& summary) {
    std::string line = finishedCount(size_t(summary.finished));
    // A pupil in group 7B with three books reads "7B · 3 books finished"; without a group the
    // separator goes too.
    if (!summary.group.empty()) line = summary.group + " · " + line;
    // The order matters: an opted-out family shows as unsubscribed even when its address is valid.
    std::string address = summary.optedOut                           ? tr("Unsubscribed")
                          : isValidEmailAddress(summary.parentEmail) ? summary.parentEmail
                                                                     : tr("No parent email");
    return "<tr><td><strong>" + htmlEscape(summary.studentName) + "</strong><br><span class=\"muted\">" +
           htmlEscape(line) + "</span></td><td class=\"muted\">" + htmlEscape(address) + "</td></tr>";
}

// Lays out the options form, any failure, the pupils' table and then the buttons.
std::string summariesPage(LibraryStore& store, const Req& req) {
    const ReportOptions options = summaryOptions(req);
    std::vector<SummaryCounts> summaries;
    std::optional<std::string> failure;
    // A failure is caught here so the options form is still drawn and the choice can be changed.
    // The list is then emptied, which also takes away the print link and the email form below.
    try {
        summaries = store.readingSummaryCounts(options, Date::now());
    } catch (...) {
        failure = describedFailure(std::current_exception(), "Unknown error");
        summaries.clear();
    }
    const bool ready = Mailer::isReady(store.settings());
    // Counts by canEmail, the pupil's own test, apart from whether the library's email is set up.
    const size_t emailable =
        size_t(std::count_if(summaries.begin(), summaries.end(), [](const SummaryCounts& s) { return s.canEmail(); }));

    std::string body = optionsForm(req, options);
    if (failure) body += "<div class=\"flash error\">" + htmlEscape(*failure) + "</div>";
    body += "<div class=\"card\">";
    if (summaries.empty()) {
        body += "<p class=\"muted\">" + htmlEscape(tr("No students to show.")) + "</p>";
    } else {
        body += "<table>";
        for (const auto& summary : summaries) body += summaryRow(summary);
        body += "</table>";
    }
    body += "<div class=\"row\" style=\"margin-top:12px\">";
    if (!summaries.empty()) {
        // The query is already percent-encoded; htmlEscape is still needed for the "&" between its
        // fields, as it sits in an attribute.
        body += "<a class=\"button\" href=\"/reports/summaries/print?" + htmlEscape(summaryQuery(req, options)) +
                "\" target=\"_blank\">" + htmlEscape(tr("Print Summaries")) + "</a>";
    }
    // Needs both a working email setup and at least one pupil who can be emailed, so the question
    // never asks about sending 0 emails.
    if (ready && emailable > 0) body += emailForm(req, options, emailable);
    body += "</div>";
    if (!ready)
        body += "<p class=\"muted\">" + htmlEscape(tr("Set up email in Settings › Email to send these to parents.")) +
                "</p>";
    body += "</div>";
    return staffPage(tr("Reading Summaries"), "/reports", body, store, req);
}

// Unlike summariesPage it doesn't catch a failure, so no half-made document is returned. The note
// is taken from the request as typed.
std::string summariesPrintPage(LibraryStore& store, const Req& req) {
    const auto summaries = store.readingSummaries(summaryOptions(req), Date::now());
    const LibrarySettings settings = store.settings();
    // An empty school colour falls back to the emailer's default, so paper and email share it.
    const std::string colour =
        settings.schoolColour.empty() ? std::string(ReadingSummaryEmailer::defaultColour) : settings.schoolColour;
    const auto paper = ReadingSummaryRenderer::Paper::forRegion(settings.region);
    return ReadingSummaryRenderer::page(summaries, settings.schoolName, store.schoolLogo(), colour, req.value("note"),
                                        paper.widthMM, paper.heightMM, true);
}

// The handlers keep a reference to app, so it must outlive the router.
void registerSummaryReportRoutes(AppState& app, http::Router& router) {
    router.add(
        "GET", "/reports/summaries", pageRoute(app, "GET", 0, true, false, [&app](Req& req) {
            return htmlResponse(app.withReadStore([&](LibraryStore& store) { return summariesPage(store, req); }));
        }));
    router.add(
        "GET", "/reports/summaries/print", pageRoute(app, "GET", 0, true, false, [&app](Req& req) {
            return htmlResponse(app.withStore([&](LibraryStore& store) { return summariesPrintPage(store, req); }));
        }));
    // Passed as it is, with no withStore around it: emailSummaries takes the store itself when it
    // logs.
    router.add("POST", "/reports/summaries/email", pageRoute(app, "POST", 0, true, false, emailSummaries));
}

}  // namespace vevuvez::web
