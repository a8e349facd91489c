/*
 * Runs update checks in the background and keeps one timer for the next automatic one. A check,
 * asked for or timed, stores its time, reports through the answered callback and then sets the
 * timer again. The schedule is worked out from the preferences, so it carries on after a restart.
 */
#include "Vevuvez/Shell/FeedUpdateBridge.hpp"

#include <algorithm>
#include <cmath>

#ifndef VV_UPDATE_FEED_URL
#define VV_UPDATE_FEED_URL ""
#endif
#ifndef VV_UPDATE_PUBLIC_KEY
#define VV_UPDATE_PUBLIC_KEY ""
#endif

namespace vevuvez::desktop {

namespace {
constexpr const char* automaticKey = "updates.automatic";
constexpr const char* intervalKey = "updates.interval";
constexpr const char* lastCheckKey = "updates.lastCheck";
constexpr double defaultInterval = 86400;
}  // namespace

UpdateConfig builtUpdateConfig() { return UpdateConfig{VV_UPDATE_FEED_URL, VV_UPDATE_PUBLIC_KEY, {}}; }

FeedUpdateBridge::FeedUpdateBridge(UpdateConfig config, std::filesystem::path preferencesFile)
    : config_(std::move(config)), preferences_(std::move(preferencesFile)) {
    scheduleAutomatic();
}

// The flag is cleared for closures that may still run later; they hold their own share of it and
// test it before touching the bridge.
FeedUpdateBridge::~FeedUpdateBridge() {
    *alive_ = false;
    next_.cancel();
}

void FeedUpdateBridge::checkNow() { check(true); }

// The preference is written first because scheduleAutomatic reads it back.
void FeedUpdateBridge::setAutomatic(bool on) {
    preferences_.set(automaticKey, on);
    scheduleAutomatic();
}

bool FeedUpdateBridge::automatic() const { return preferences_.boolValue(automaticKey, false); }

void FeedUpdateBridge::setInterval(int32_t seconds) {
    preferences_.set(intervalKey, double(seconds));
    scheduleAutomatic();
}

int32_t FeedUpdateBridge::interval() const {
    // Clamping comes before the cast, as converting a double outside the int32_t range is
    // undefined.
    return int32_t(std::clamp(preferences_.numberValue(intervalKey, defaultInterval), 0.0, 2147483647.0));
}

int64_t FeedUpdateBridge::lastCheck() const { return int64_t(preferences_.numberValue(lastCheckKey, 0)); }

void FeedUpdateBridge::check(bool asked) {
    std::shared_ptr<bool> alive = alive_;
    UpdateConfig config = config_;
    ui::runInBackground<platform::UpdateAnswer>(
        [config] { return platform::checkUpdateFeed(config.feedURL, Updater::currentVersion, config.feedOptions); },
        [this, alive, asked](platform::UpdateAnswer found) {
            if (!*alive) return;
            // The time is stored whatever the answer was, so a failed check also waits out the
            // interval.
            preferences_.set(lastCheckKey, std::floor(ui::Application::shared().clock().now()));
            if (answered && (asked || found.kind == platform::UpdateAnswer::Kind::newer)) answered(found);
            scheduleAutomatic();
        });
}

void FeedUpdateBridge::scheduleAutomatic() {
    next_.cancel();
    if (!automatic()) return;
    const double now = ui::Application::shared().clock().now();
    const int64_t last = lastCheck();
    // Never more often than hourly, whatever the preferences file says.
    const double due = last < 1 ? now : double(last) + std::max(interval(), 3600);
    std::shared_ptr<bool> alive = alive_;
    next_ = ui::after(std::max(0.0, due - now), [this, alive] {
        if (*alive) check(false);
    });
}

std::unique_ptr<UpdateBridge> makeUpdateBridge(UpdateConfig config, std::filesystem::path preferencesFile) {
    if (config.feedURL.empty() || config.publicKey.empty()) return nullptr;
    return std::make_unique<FeedUpdateBridge>(std::move(config), std::move(preferencesFile));
}

}  // namespace vevuvez::desktop
