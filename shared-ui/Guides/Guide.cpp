/*
 * Passes tour calls to the installed hooks, testing each first because calling an empty
 * std::function throws; unset, they do nothing, report no tour or give an empty view.
 */
#include "shared-ui/Guides/Guide.hpp"

namespace toolkit {

void GuideCenter::start(const Guide& guide) {
    if (run) run(guide);
}

void GuideCenter::end() {
    if (stop) stop();
}

bool GuideCenter::tourIsRunning() { return isRunning ? isRunning() : false; }

ui::AnyView GuideCenter::targetView(const std::string& targetID) {
    if (makeTarget)
        if (auto v = makeTarget(targetID)) return *v;
    return ui::EmptyView();
}

ui::AnyView guideTarget(const ui::AnyView& view, const std::string& targetID) {
    return view.overlay(GuideCenter::targetView(targetID));
}

}  // namespace toolkit
