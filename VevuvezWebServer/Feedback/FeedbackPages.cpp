/*
 * Serves the feedback form and sends on what it posts. One pair of routes handles both problem
 * reports and feature requests, told apart by a "feature" field that travels from the query string
 * through a hidden input into the post and back into the redirect, so the user stays on the same
 * variant. The kind of report is worked out the same way for showing the form and for sending it.
 * A post handled here ends in a flash message and a redirect, not in a page of its own.
 */
#include "VevuvezWebServer/Feedback/FeedbackPages.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Translates first and escapes after, so characters such as & or < in a translation are escaped
// too. Takes the English text that tr looks up, not one already translated.
std::string text(std::string_view english) { return htmlEscape(tr(english)); }

bool isFeatureRequest(const Req& req) { return req.value("feature") == "1"; }

// A recognised kind in the request wins; otherwise the feature flag decides, so plain "/feedback"
// gives problem and "/feedback?feature=1" gives feature.
FeedbackKind requestedKind(const Req& req, bool isFeature) {
    return feedbackKind(req.value("kind")).value_or(isFeature ? FeedbackKind::feature : FeedbackKind::problem);
}

std::string pageTitle(bool isFeature) { return tr(isFeature ? "Feature Request" : "Report an Issue"); }

http::Response sendFeedback(AppState& app, const Req& req) {
    bool isFeature = isFeatureRequest(req);
    const std::string back = isFeature ? "/feedback?feature=1" : "/feedback";
    FeedbackReport report{.kind = requestedKind(req, isFeature),
                          .email = req.value("email"),
                          .order = req.value("order"),
                          .subject = req.value("subject"),
                          .details = req.value("details")};
    if (!report.isReady()) {
        req.flash(tr("Fill in your email, a summary and the details."), true);
        return redirectResponse(back);
    }
    // The store is held only to read the name. The lambda returns it by value, so nothing refers
    // into the store while the report is being sent.
    report.school = app.withStore([](LibraryStore& store) { return store.settings().schoolName; });
    report.version = "Web";
    report.system = "Vevuvez web server";
    report.language = pageLanguageCode();
    // A value comes back only on failure, and its text is what the user is shown; an empty result
    // means the report went out.
    if (auto failure = FeedbackSender::send(report)) {
        req.flash(failure->text, true);
        return redirectResponse(back);
    }
    req.flash(tr("Thank you. Your report has been sent to Ostrin and we will reply to %@ if we need to know more.",
                 {report.email}));
    return redirectResponse("/");
}

}  // namespace

std::string feedbackPageBody(const Req& req, bool isFeature, FeedbackKind kind, const FeedbackConfig& config) {
    std::string html = "<form method=\"post\" action=\"/feedback/send\" class=\"card\">" + csrfInput(req) +
                       hiddenInput("feature", isFeature ? "1" : "0") + "<p class=\"muted\" style=\"margin-top:0\">" +
                       text(isFeature ? "Tell us what would make Vevuvez better."
                                      : "Tell us what went wrong and we will look into it.") +
                       "</p>";
    if (isFeature) {
        // A feature request offers no choice of type: it posts the feature kind whatever `kind`
        // holds.
        html += hiddenInput("kind", rawValue(FeedbackKind::feature));
    } else {
        html += "<label for=\"f-kind\">" + text("Type") + "</label><select id=\"f-kind\" name=\"kind\">";
        for (auto option : allFeedbackKinds) html += optionTag(rawValue(option), title(option), option == kind);
        html += "</select>";
    }
    std::string placeholder = kind == FeedbackKind::translation ? "e.g. Untranslated text in Settings"
                              : isFeature                       ? "e.g. Print a class reading list"
                                                                : "A few words";
    html += "<div class=\"grid2\">" +
            labelledInput("email", tr("Your email"), "email", req.value("email"),
                          "required placeholder=\"" + text("librarian@school.example") + "\" autocomplete=\"email\"") +
            labelledInput("order", tr("Order number"), "text", req.value("order"),
                          "placeholder=\"" + text("Optional") + "\" autocomplete=\"off\"") +
            labelledInput("subject", tr("Summary"), "text", req.value("subject"),
                          "required placeholder=\"" + text(placeholder) + "\"") +
            "<label for=\"f-details\">" + text("Details") +
            "</label><textarea id=\"f-details\" name=\"details\" rows=\"8\" required>" +
            htmlEscape(req.value("details")) + "</textarea></div>";
    html += "<p class=\"muted\">" +
            text(kind == FeedbackKind::translation
                     ? "Say which language, where the text appears and what it should say."
                     : "The report includes your school's name, the Vevuvez version and your computer's system "
                       "version.") +
            "</p>";
    bool available = config.isAvailable();
    // Where sending is not available the form still appears, with this reason and a disabled
    // button.
    if (!available) html += "<p class=\"muted\">" + text("Reporting is not set up in this build.") + "</p>";
    return html + "<p><button" + (available ? "" : " disabled") + ">" + text("Send") + "</button></p></form>";
}

void registerFeedbackRoutes(AppState& app, http::Router& router) {
    // Both handlers keep a reference to app, so it must outlive the router.
    router.add("GET", "/feedback", pageRoute(app, "GET", 0, true, false, [&app](Req& req) {
                   bool isFeature = isFeatureRequest(req);
                   // The configuration is read again for each request. The body is built before
                   // the store is entered; only the frame around it needs the store.
                   std::string body = feedbackPageBody(req, isFeature, requestedKind(req, isFeature),
                                                       FeedbackConfig::fromEnvironment());
                   return htmlResponse(app.withStore([&](LibraryStore& store) {
                       return staffPage(pageTitle(isFeature), "/feedback", body, store, req);
                   }));
               }));
    router.add("POST", "/feedback/send",
               pageRoute(app, "POST", 0, true, false, [&app](Req& req) { return sendFeedback(app, req); }));
}

}  // namespace vevuvez::web
