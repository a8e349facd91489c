// The first-run wizard's steps and what its buttons do to the library.

#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"
#include "shared-ui/Guides/Guide.hpp"

namespace vevuvez::desktop {

using Step = OnboardingState::Step;

// Built afresh on each call from oldDataOnly and legacy, so the order is kept nowhere. oldDataOnly
// is tested first and wins even when a legacy library is set.
std::vector<Step> OnboardingState::steps() const {
    if (oldDataOnly) return {Step::oldData};
    if (legacy) return {Step::welcome, Step::oldData, Step::school, Step::loans, Step::tour, Step::finish};
    return {Step::welcome, Step::school, Step::loans, Step::tour, Step::finish};
}

// An unlisted step, such as oldData once legacy is unset, gives 0.
size_t OnboardingState::position() const {
    const std::vector<Step> all = steps();
    const auto found = std::find(all.begin(), all.end(), step);
    return found == all.end() ? 0 : size_t(found - all.begin());
}

// With five steps, finish stands at 4 and 4 + 1 == 5. Reduced to the older library, the single
// step is at once first and last.
bool OnboardingState::isLastStep() const { return position() + 1 == steps().size(); }

void AppModel::startOnboardingIfNeeded() {
    if (!store || store->isRemote()) return;
    if (!store->onboardingState()) return;
    OnboardingState fresh;
    // Looked up before the state is published, because its presence decides whether steps()
    // includes the old-data page.
    fresh.legacy = LegacyLibrary::find();
    onboarding = std::move(fresh);
}

void AppModel::onboardingNext() {
    // The wizard's actions share this pattern: copy the state, change the copy, then assign it
    // back whole.
    std::optional<OnboardingState> state = onboarding.peek();
    if (!state) return;
    const std::vector<Step> all = state->steps();
    const size_t at = state->position();
    // On the last step nothing moves; leaving the wizard is finishOnboarding's work.
    if (at + 1 < all.size()) state->step = all[at + 1];
    onboarding = std::move(state);
}

void AppModel::onboardingBack() {
    std::optional<OnboardingState> state = onboarding.peek();
    if (!state) return;
    const std::vector<Step> all = state->steps();
    // Searches for itself instead of using position(), which cannot tell an unlisted step from the
    // first one.
    const auto found = std::find(all.begin(), all.end(), state->step);
    if (found == all.end() || found == all.begin()) return;
    state->step = *(found - 1);
    onboarding = std::move(state);
}

void AppModel::lookInsideLegacyLibrary() {
    std::optional<OnboardingState> state = onboarding.peek();
    if (!state || !state->legacy || state->legacyWorking) return;
    state->legacyWorking = true;
    state->legacyStatus = tr("Looking inside the old library…");
    // Copied out before the state is moved away on the next line. The reader works on this copy,
    // and the callback compares it with the library the wizard then holds.
    const LegacyLibrary library = *state->legacy;
    onboarding = std::move(state);

    // Carries one of two results back to the callback: the data, or the message of the exception
    // that stopped the read.
    struct Outcome {
        std::optional<LegacyData> data;
        std::string failure;
    };
    // A reader supplied by the environment replaces LegacyReader.
    std::function<LegacyData(const LegacyLibrary&)> read = environment_.readLegacyLibrary;
    if (!read) read = [](const LegacyLibrary& at) { return LegacyReader::read(at); };
    std::weak_ptr<AppModel*> weak = self_;
    ui::runInBackground<std::shared_ptr<Outcome>>(
        [read, library] {
            auto outcome = std::make_shared<Outcome>();
            try {
                outcome->data = read(library);
            } catch (const std::exception& error) {
                outcome->failure = describe(error);
            }
            return outcome;
        },
        [weak, library](std::shared_ptr<Outcome> outcome) {
            // The model may be gone by the time the read ends, so it is reached through a weak
            // pointer.
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            std::optional<OnboardingState> now = m.onboarding.peek();
            // A wizard closed, or opened afresh, while the files were read has not asked for this.
            if (!now || !now->legacyWorking || now->legacy != library) return;
            now->legacyWorking = false;
            if (outcome->data) {
                // Loans don't count here: 0 books, 0 students and 3 loans still gives the message.
                const bool empty = outcome->data->books.empty() && outcome->data->students.empty();
                now->legacyStatus = empty ? tr("The old library has no books or students in it.") : std::string();
                now->legacyData = std::move(outcome->data);
            } else {
                // legacyData stays as it was, so after a failed first look the page offers Look
                // Inside again.
                now->legacyStatus = outcome->failure;
            }
            m.onboarding = std::move(now);
        });
}

void AppModel::bringOverLegacyLibrary() {
    std::optional<OnboardingState> state = onboarding.peek();
    if (!state || !store || !state->legacyData) return;
    LegacyImportResult result;
    try {
        result = store->importLegacy(*state->legacyData);
    } catch (const std::exception& error) {
        // No result is set, so the data and its button stay on the page for another try.
        state->legacyStatus = describe(error);
        onboarding = std::move(state);
        return;
    }
    if (state->useOldSettings && !state->legacyData->settings.isEmpty()) {
        // Starts from the current settings and lets the old ones be applied on top, then saves the
        // whole.
        LibrarySettings taken = store->settings();
        state->legacyData->settings.apply(taken);
        try {
            store->saveSettings(taken);
            settings = store->settings();
            applyLanguageSetting();
        } catch (const std::exception& error) {
            // The records are in; only the settings could not follow them.
            state->legacyStatus = describe(error);
            state->legacyResult = std::move(result);
            onboarding = std::move(state);
            reloadAfterYearEndChange();
            return;
        }
    }
    state->legacyResult = std::move(result);
    state->legacyStatus.clear();
    onboarding = std::move(state);
    reloadAfterYearEndChange();
}

void AppModel::finishOnboarding(std::optional<Section> to, std::optional<std::string> guide) {
    if (store) {
        // Marked done first, since startOnboardingIfNeeded asks the store whether to show the
        // wizard.
        store->setOnboardingDone();
        settings = store->settings();
    }
    onboarding = std::nullopt;
    reloadAfterYearEndChange();
    if (to) {
        clearSuggestions();
        // A section already showing is loaded again in place; another one is opened.
        if (section.peek() == *to)
            loadSection(*to);
        else
            open(*to);
    }
    if (!guide) return;
    std::weak_ptr<AppModel*> weak = self_;
    // Posted, so the guide starts after this call has returned. The id is copied into the closure
    // and looked up in customGuides at that moment; an unknown id starts nothing.
    ui::post([weak, id = *guide] {
        auto model = weak.lock();
        if (!model) return;
        const std::vector<toolkit::Guide>& custom = (*model)->customGuides.peek();
        auto found = std::find_if(custom.begin(), custom.end(), [&](const toolkit::Guide& g) { return g.id == id; });
        if (found != custom.end() && toolkit::GuideCenter::run) toolkit::GuideCenter::run(*found);
    });
}

}  // namespace vevuvez::desktop
