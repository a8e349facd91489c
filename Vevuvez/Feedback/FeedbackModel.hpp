#pragma once

// What the report-an-issue window holds: the form's texts and the state of a send. One model for
// the whole run, so the e-mail and order number stay filled in and a send carries on after the
// window closes.

#include <memory>
#include <string>

#include "VevuvezKit/Help/Feedback.hpp"
#include "platform/Preferences/Preferences.hpp"
#include "platform/ui/Observation.hpp"

namespace vevuvez::desktop {

class FeedbackModel {
public:
    struct Environment {
        std::shared_ptr<platform::Preferences> preferences;
        FeedbackConfig config = FeedbackConfig::fromEnvironment();
        FeedbackSender::Fetch fetch = HTTPClient::send;
        // The operating system's version text.
        std::function<std::string()> system = systemDescription;
    };

    // Made at the first call, with those preferences (the program's own); later calls return it.
    static FeedbackModel& shared(const std::shared_ptr<platform::Preferences>& preferences);
    explicit FeedbackModel(Environment environment);
    ~FeedbackModel() { *alive_ = false; }
    FeedbackModel(const FeedbackModel&) = delete;
    FeedbackModel& operator=(const FeedbackModel&) = delete;

    ui::Observed<bool> isFeatureRequest{false};
    ui::Observed<FeedbackKind> kind{FeedbackKind::problem};
    ui::Observed<std::string> email;
    ui::Observed<std::string> order;
    ui::Observed<std::string> subject;
    ui::Observed<std::string> details;
    ui::Observed<bool> isSending{false};
    ui::Observed<std::string> message;
    ui::Observed<bool> sent{false};

    // Before the window opens: a report still being sent keeps its summary and details.
    void start(bool featureRequest);
    void send(const std::string& school, const std::string& language);
    // The form's five texts; the rest empty.
    FeedbackReport report() const;
    bool isAvailable() const { return environment_.config.isAvailable(); }

    // "Desktop " and the program's version.
    static std::string versionText();
    // The distribution's name from /etc/os-release, then the kernel's name and release.
    static std::string systemDescription();

private:
    Environment environment_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vevuvez::desktop
