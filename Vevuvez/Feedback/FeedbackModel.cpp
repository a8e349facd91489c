/*
 * Carries a feedback report from the form's observed fields to FeedbackSender and brings the
 * outcome back into them. start prepares the form, send copies it into a report and hands that to
 * a background worker, and the completion sets either message or sent. isSending is set from the
 * hand-over until the completion, and both start and send consult it.
 */
#include "Vevuvez/Feedback/FeedbackModel.hpp"

#include <sys/utsname.h>

#include <fstream>

#include "Vevuvez/Shell/Updater.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

// The value of `key` in an os-release file, its quotes taken off; empty when absent.
std::string osReleaseValue(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // The match must begin the line and include "=", so asking for NAME doesn't find
        // PRETTY_NAME.
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string value = line.substr(key.size() + 1);
        // The length test keeps a lone quote mark from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

}  // namespace

FeedbackModel& FeedbackModel::shared(const std::shared_ptr<platform::Preferences>& preferences) {
    static FeedbackModel model(Environment{.preferences = preferences});
    return model;
}

FeedbackModel::FeedbackModel(Environment environment) : environment_(std::move(environment)) {
    if (environment_.preferences) {
        email = environment_.preferences->stringValue("LVFeedbackEmail", "");
        order = environment_.preferences->stringValue("LVFeedbackOrder", "");
    }
}

void FeedbackModel::start(bool featureRequest) {
    isFeatureRequest = featureRequest;
    kind = featureRequest ? FeedbackKind::feature : FeedbackKind::problem;
    // Must run before sent is reset below. After a failed send neither flag is set, so opening the
    // form again clears those texts too.
    if (sent.peek() || !isSending.peek()) {
        subject = std::string();
        details = std::string();
    }
    sent = false;
    message = std::string();
}

FeedbackReport FeedbackModel::report() const {
    FeedbackReport r;
    r.kind = kind.peek();
    r.email = email.peek();
    r.order = order.peek();
    r.subject = subject.peek();
    r.details = details.peek();
    return r;
}

void FeedbackModel::send(const std::string& school, const std::string& language) {
    if (!isAvailable() || isSending.peek() || !report().isReady()) return;
    // Saved before the sending, so both are remembered even if it fails.
    if (environment_.preferences) {
        environment_.preferences->set("LVFeedbackEmail", email.peek());
        environment_.preferences->set("LVFeedbackOrder", order.peek());
    }
    FeedbackReport r = report();
    r.school = school;
    r.language = language;
    r.version = versionText();
    r.system = environment_.system ? environment_.system() : std::string();
    isSending = true;
    message = std::string();
    ui::runInBackground<std::optional<FeedbackSendError>>(
        [r, config = environment_.config, fetch = environment_.fetch] {
            // The worker uses its own copies and no member, so later typing can't alter the report
            // under way.
            return FeedbackSender::send(r, config, fetch);
        },
        [this, alive = alive_](std::optional<FeedbackSendError> failure) {
            // The model may be destroyed during a send. The flag is shared with this function and
            // outlives the model, so it has to be tested before any member is touched.
            if (!*alive) return;
            isSending = false;
            // On failure the summary and details stay in the form, ready for another try.
            if (failure) {
                message = failure->text;
                return;
            }
            sent = true;
            subject = std::string();
            details = std::string();
        });
}

std::string FeedbackModel::versionText() { return std::string("Desktop ") + Updater::currentVersion; }

std::string FeedbackModel::systemDescription() {
    std::string name = osReleaseValue("/etc/os-release", "PRETTY_NAME");
    if (name.empty()) name = osReleaseValue("/usr/lib/os-release", "PRETTY_NAME");
    std::string kernel;
    struct utsname u {};
    if (uname(&u) == 0) kernel = std::string(u.sysname) + " " + u.release;
    // With both parts the result reads like "Some Linux 1 (Linux 6.1.0)"; if one is missing the
    // other stands alone, and if both are it is empty.
    if (name.empty()) return kernel;
    if (kernel.empty()) return name;
    return name + " (" + kernel + ")";
}

}  // namespace vevuvez::desktop
