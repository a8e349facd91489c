#pragma once

// The update model: whether and how often the program looks for a newer version, and when it
// last did, read from the bridge to the update checker. Without a bridge the program runs with no
// updater and every operation that needs one does nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "platform/Updater/UpdateFeed.hpp"
#include "platform/ui/Observation.hpp"

namespace vevuvez::desktop {

enum class UpdateInterval { daily, weekly, monthly };

double intervalSeconds(UpdateInterval interval);
std::string intervalTitle(UpdateInterval interval);
const std::vector<UpdateInterval>& allIntervals();
// The interval nearest to `seconds`; ties go to the shorter one.
UpdateInterval nearestInterval(double seconds);

// What the model asks of the update checker.
class UpdateBridge {
public:
    virtual ~UpdateBridge() = default;
    virtual void checkNow() = 0;
    virtual void setAutomatic(bool on) = 0;
    virtual bool automatic() const = 0;
    virtual void setInterval(int32_t seconds) = 0;
    virtual int32_t interval() const = 0;
    // Seconds since 1970; below 1 means never.
    virtual int64_t lastCheck() const = 0;

    // Set by the model: what a check found, on the user-interface thread.
    std::function<void(const platform::UpdateAnswer&)> answered;
};

class Updater {
public:
    static constexpr const char* currentVersion = "10.0.2";
    static Updater& shared();
    // Makes the platform's update checker, when the program has one; the main window's first
    // showing starts the shared updater with it.
    static inline std::function<std::unique_ptr<UpdateBridge>()> bridgeFactory;
    Updater() = default;
    ~Updater() { *alive_ = false; }
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    ui::Observed<bool> automaticallyChecks{false};
    ui::Observed<UpdateInterval> interval{UpdateInterval::daily};
    ui::Observed<std::optional<Date>> lastChecked;
    // What the last check found, shown in an alert until it is dismissed.
    ui::Observed<std::optional<platform::UpdateAnswer>> answer;

    bool hasBridge() const { return bridge_ != nullptr; }
    // Takes the bridge once and reads its state; a later bridge is not taken.
    void start(std::unique_ptr<UpdateBridge> bridge);
    void refresh();
    void setAutomaticallyChecks(bool on);
    void setInterval(UpdateInterval value);
    // Asks the bridge to check, then reads its state six times, 5 seconds apart by the layer's
    // clock, so the last-checked line catches up with a check that ends within that time.
    void checkNow();
    // "Not checked yet", or "Last checked" and the time in medium date and short time.
    std::string lastCheckedText() const;

private:
    void refreshAfterCheck(int roundsLeft);
    std::unique_ptr<UpdateBridge> bridge_;
    // Rounds still due when the model goes find it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vevuvez::desktop
