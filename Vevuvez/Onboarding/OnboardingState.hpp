#pragma once

// The first-run wizard's state, held by the model while the wizard shows; the import page opens
// it reduced to the older library's step. Nothing of it is stored: that set-up was done is kept
// in the library itself.

#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Legacy/LegacyImport.hpp"
#include "VevuvezKit/Legacy/LegacyLibrary.hpp"

namespace vevuvez::desktop {

struct OnboardingState {
    enum class Step { welcome, oldData, school, loans, tour, finish };
    Step step = Step::welcome;
    std::optional<LegacyLibrary> legacy;
    std::optional<LegacyData> legacyData;
    std::string legacyStatus;
    std::optional<LegacyImportResult> legacyResult;
    bool legacyWorking = false;
    bool useOldSettings = true;
    bool oldDataOnly = false;

    // The steps this state walks through: the older library's alone when reduced to it, the
    // older library's after the welcome only when one was found.
    std::vector<Step> steps() const;
    // Where `step` stands in steps(); a step not in the list counts as the first.
    size_t position() const;
    bool isLastStep() const;
};

}  // namespace vevuvez::desktop
