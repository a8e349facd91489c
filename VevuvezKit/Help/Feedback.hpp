#pragma once

// Problem reports and feature requests to the maker, posted as one JSON object.
//
// Set up by the environment, never built in:
//   VEVUVEZ_FEEDBACK_URL    the feedback endpoint: https, or http to this computer only, as the
//                           key travels with every report
//   VEVUVEZ_FEEDBACK_KEY    the key the endpoint expects; a secret, never logged or shown
//   VEVUVEZ_SUPPORT_EMAIL   the address named when the endpoint refuses a report
// Without a usable endpoint reporting is not offered and sending fails with "not set up".

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Net/HTTPClient.hpp"

namespace vevuvez {

enum class FeedbackKind { problem, translation, question, feature };

inline constexpr std::array<FeedbackKind, 4> allFeedbackKinds{FeedbackKind::problem, FeedbackKind::translation,
                                                              FeedbackKind::question, FeedbackKind::feature};
// The kinds a report of an issue may have.
inline constexpr std::array<FeedbackKind, 3> problemKinds{FeedbackKind::problem, FeedbackKind::translation,
                                                          FeedbackKind::question};

// What is sent on the wire, never translated.
std::string rawValue(FeedbackKind kind);
// Exactly one of the four raw values.
std::optional<FeedbackKind> feedbackKind(std::string_view rawValue);
// The raw value translated.
std::string title(FeedbackKind kind);

struct FeedbackReport {
    FeedbackKind kind = FeedbackKind::problem;
    std::string email;
    std::string order;
    std::string subject;
    std::string details;
    std::string school;
    std::string version;
    std::string system;
    std::string language;

    // One "@" with a name before it and a "." after it, trimmed of spaces and tabs, and no space
    // anywhere in the text as typed.
    bool hasValidEmail() const;
    // A valid e-mail and a summary and details that are more than white space.
    bool isReady() const;
};

class FeedbackSendError : public Error {
public:
    explicit FeedbackSendError(std::string text) : text(std::move(text)) {}
    std::string text;  // translated, for the user as it is
    std::string description() const override { return text; }
    std::string caseName() const override { return "feedbackSend"; }
};

struct FeedbackConfig {
    std::string endpoint;
    std::string key;
    std::string supportEmail;

    // From the three variables above, each trimmed.
    static FeedbackConfig fromEnvironment();
    // An http(s) endpoint that the key may be sent to.
    bool isAvailable() const;
};

class FeedbackSender {
public:
    using Fetch = std::function<HTTPResponse(const HTTPRequest&)>;
    // The JSON object of a report, without extra white space. Throws on text that is not UTF-8.
    static std::string body(const FeedbackReport& report, const FeedbackConfig& config);
    // Blocks until the endpoint answers or 30 seconds pass, so callers keep it outside the store
    // lock. Never throws; any failure comes back as the message for the user. Not retried.
    static std::optional<FeedbackSendError> send(const FeedbackReport& report,
                                                 const FeedbackConfig& config = FeedbackConfig::fromEnvironment(),
                                                 const Fetch& fetch = HTTPClient::send);
};

}  // namespace vevuvez
