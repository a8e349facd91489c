#pragma once

// The server's mail runs: one at a time per server, each message sent off the request's thread
// with no lock held, so the pages keep answering during a long run.

#include <optional>
#include <string>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Mail/MailMessage.hpp"
#include "VevuvezKit/Mail/MailRuns.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"

namespace vevuvez::web {

class AppState;

// Holds the server's one mail run (AppState::sendingReminders) from its making to its end,
// however the run ends. Not held when another run already holds it.
class MailRunClaim {
public:
    explicit MailRunClaim(AppState& app);
    ~MailRunClaim();
    MailRunClaim(const MailRunClaim&) = delete;
    MailRunClaim& operator=(const MailRunClaim&) = delete;

    bool held() const { return held_; }

private:
    AppState& app_;
    bool held_ = false;
};

// Sends one message on a thread of its own and waits for it; none when the server took it, else
// the failure's text. Holds no lock.
std::optional<std::string> sendMail(const MailMessage& message, const LibrarySettings& settings,
                                    const std::string& password, const Mailer::Program& program = {});

// Why a reminder run didn't take place.
enum class NoReminderRun {
    busy,      // another mail run is going
    notSetUp,  // no mail server, or no valid From address
    notNow,    // a scheduled run with automatic sending off, or before its hour
};

struct ReminderRunAnswer {
    std::optional<ReminderRunResult> run;
    NoReminderRun why = NoReminderRun::notSetUp;  // when there is no run
};

// The reminders due at `now` sent one after another, each attempt logged under the store lock as
// it ends. A scheduled run goes only with automatic sending on and from remindFromHour (local
// time) on.
ReminderRunAnswer runReminders(AppState& app, bool scheduled, Date now, const Mailer::Program& program = {});

}  // namespace vevuvez::web
