/*
 * Keeps the observed update state in step with the bridge, which is the authority: setters write
 * to the bridge and then refresh() copies its values back. start() has to come first, because
 * without a bridge there is nothing to read and the values keep their defaults. Answers arrive
 * through the bridge's callback, while timed rounds pick up the time of the last check.
 */
#include "Vevuvez/Shell/Updater.hpp"

#include <cmath>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

double intervalSeconds(UpdateInterval interval) {
    switch (interval) {
        case UpdateInterval::daily:
            return 86400;
        case UpdateInterval::weekly:
            return 604800;
        // A month counts as 30 days: 30 × 86400.
        case UpdateInterval::monthly:
            return 2592000;
    }
    return 86400;
}

std::string intervalTitle(UpdateInterval interval) {
    switch (interval) {
        case UpdateInterval::daily:
            return tr("Daily");
        case UpdateInterval::weekly:
            return tr("Weekly");
        case UpdateInterval::monthly:
            return tr("Monthly");
    }
    return tr("Daily");
}

const std::vector<UpdateInterval>& allIntervals() {
    static const std::vector<UpdateInterval> all = {UpdateInterval::daily, UpdateInterval::weekly,
                                                    UpdateInterval::monthly};
    return all;
}

UpdateInterval nearestInterval(double s) {
    auto distance = [s](UpdateInterval i) { return std::abs(intervalSeconds(i) - s); };
    // The strict comparisons settle ties. 345600 seconds, four days, lies 259200 from both daily
    // and weekly and stays daily; 1598400 lies 993600 from both weekly and monthly and stays
    // weekly.
    UpdateInterval choice = distance(UpdateInterval::weekly) < distance(UpdateInterval::daily) ? UpdateInterval::weekly
                                                                                               : UpdateInterval::daily;
    if (distance(UpdateInterval::monthly) < distance(choice)) choice = UpdateInterval::monthly;
    return choice;
}

Updater& Updater::shared() {
    static Updater updater;
    return updater;
}

void Updater::start(std::unique_ptr<UpdateBridge> bridge) {
    if (bridge_ || !bridge) return;
    bridge_ = std::move(bridge);
    // Set before the first read, so the bridge can report from then on. The refresh after storing
    // the answer brings the last-checked time up to date along with the alert.
    bridge_->answered = [this](const platform::UpdateAnswer& found) {
        answer = found;
        refresh();
    };
    refresh();
}

void Updater::refresh() {
    if (!bridge_) return;
    automaticallyChecks = bridge_->automatic();
    interval = nearestInterval(bridge_->interval());
    int64_t last = bridge_->lastCheck();
    lastChecked = last < 1 ? std::nullopt : std::optional<Date>(Date{double(last)});
}

void Updater::setAutomaticallyChecks(bool on) {
    if (bridge_) bridge_->setAutomatic(on);
    // Reads back what the bridge now holds instead of assuming that it took the value.
    refresh();
}

void Updater::setInterval(UpdateInterval value) {
    if (bridge_) bridge_->setInterval(int32_t(intervalSeconds(value)));
    refresh();
}

void Updater::checkNow() {
    if (bridge_) bridge_->checkNow();
    refreshAfterCheck(6);
}

void Updater::refreshAfterCheck(int roundsLeft) {
    if (roundsLeft <= 0) return;
    // Six rounds read at 5, 10 and so on up to 30 seconds. The closure shares ownership of the
    // flag, so the flag outlives the model and must be tested before anything reached through
    // this.
    ui::after(5, [this, roundsLeft, alive = alive_] {
        if (!*alive) return;
        refresh();
        refreshAfterCheck(roundsLeft - 1);
    });
}

std::string Updater::lastCheckedText() const {
    const std::optional<Date>& last = lastChecked.get();
    if (!last) return tr("Not checked yet");
    return tr("Last checked %@", {AppFormat::dateTimeText(*last)});
}

}  // namespace vevuvez::desktop
