/*
 * Turns a filled-in report into one JSON object, posts it once and gives back either nothing or a
 * translated sentence for the user. send checks the configuration first, then calls body and hands
 * the request to the fetch function it was given, so a report without a usable endpoint is never
 * even built. Whether the form is complete is a separate question: isReady answers it, and send
 * does not ask it. Nothing is kept between calls.
 */
#include "VevuvezKit/Help/Feedback.hpp"

#include <cstdlib>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

namespace {

// getenv gives null for an unset variable, and a string must not be built from null. Unset and
// blank variables both come out empty.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? text::trimmed(value) : std::string();
}

}  // namespace

std::string rawValue(FeedbackKind kind) {
    switch (kind) {
        case FeedbackKind::problem:
            return "Problem";
        case FeedbackKind::translation:
            return "Translation issue";
        case FeedbackKind::question:
            return "Question";
        case FeedbackKind::feature:
            return "Feature request";
    }
    // Reached only by a value outside the four enumerators, as each case above returns.
    return "Problem";
}

// Goes through rawValue, so each spelling is written in one place. The comparison is exact:
// "Question" is found, "question" is not.
std::optional<FeedbackKind> feedbackKind(std::string_view raw) {
    for (auto kind : allFeedbackKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

std::string title(FeedbackKind kind) { return tr(rawValue(kind)); }

bool FeedbackReport::hasValidEmail() const {
    if (email.find(' ') != std::string::npos) return false;
    std::string trimmed = text::trimmedSpacesAndTabs(email);
    auto at = trimmed.find('@');
    if (at == std::string::npos || trimmed.find('@', at + 1) != std::string::npos) return false;
    return at > 0 && trimmed.find('.', at + 1) != std::string::npos;
}

bool FeedbackReport::isReady() const {
    return hasValidEmail() && !text::trimmed(subject).empty() && !text::trimmed(details).empty();
}

FeedbackConfig FeedbackConfig::fromEnvironment() {
    return {.endpoint = environment("VEVUVEZ_FEEDBACK_URL"),
            .key = environment("VEVUVEZ_FEEDBACK_KEY"),
            .supportEmail = environment("VEVUVEZ_SUPPORT_EMAIL")};
}

bool FeedbackConfig::isAvailable() const { return mayCarryKey(endpoint); }

std::string FeedbackSender::body(const FeedbackReport& report, const FeedbackConfig& config) {
    // The key is part of the object, so the finished text is as secret as the key itself.
    Json object = {{"key", config.key},
                   {"type", rawValue(report.kind)},
                   {"email", text::trimmedSpacesAndTabs(report.email)},
                   {"order", text::trimmedSpacesAndTabs(report.order)},
                   {"subject", text::trimmed(report.subject)},
                   {"details", text::trimmed(report.details)},
                   {"school", report.school},
                   {"version", report.version},
                   {"system", report.system},
                   {"language", report.language}};
    return object.dump();
}

std::optional<FeedbackSendError> FeedbackSender::send(const FeedbackReport& report, const FeedbackConfig& config,
                                                      const Fetch& fetch) {
    if (!config.isAvailable()) return FeedbackSendError(tr("Reporting is not set up in this build."));
    HTTPRequest request{.method = "POST", .url = config.endpoint};
    // Text that is not UTF-8 makes the dump throw. It is caught here because callers expect an
    // answer, not an exception.
    try {
        request.body = body(report, config);
    } catch (const std::exception&) {
        return FeedbackSendError(tr("The report could not be prepared."));
    }
    request.headers.emplace_back("Content-Type", "application/json");
    request.timeoutSeconds = 30;
    request.maxResponseBytes = 1024 * 1024;
    HTTPResponse response;
    try {
        response = fetch(request);
    } catch (const std::exception&) {
        return FeedbackSendError(tr("The report could not be sent. Check your internet connection and try again."));
    }
    // Only the status decides. A 302 that reaches this line counts as refused, like a 404 or a
    // 500.
    if (response.status >= 200 && response.status <= 299) return std::nullopt;
    // Left open at its end, so that the address and a full stop can be added below.
    std::string refused = tr("The server did not accept the report (error %d). Please try again later, or email ",
                             {int64_t(response.status)});
    // Without a support address the sentence ends after "later".
    if (config.supportEmail.empty()) {
        // Searched from the end, as a translation may have other commas earlier in the sentence.
        auto comma = refused.rfind(',');
        return FeedbackSendError(comma == std::string::npos ? refused : refused.substr(0, comma) + ".");
    }
    return FeedbackSendError(refused + config.supportEmail + ".");
}

}  // namespace vevuvez
