#pragma once

// Guides a school adds as files: the names a file may use on this desktop, and the steps a loaded
// file becomes for the guide runner. The folder, the import and the loading are AppModel's
// (Guides written by the school).

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Vevuvez/Model/ModelTypes.hpp"
#include "VevuvezKit/Guides/GuideSpec.hpp"
#include "shared-ui/Guides/Guide.hpp"

namespace vevuvez::desktop {

class AppModel;

namespace CustomGuides {

// Every control a guide file may point at: the marked controls, the sidebar rows
// ("section." + English title), the Settings tabs ("settings." + title) and the short forms.
std::set<std::string> knownTargets();
// Short forms a file may use, and the control ids the runner looks for instead.
const std::map<std::string, std::string>& targetAliases();
// The screens a step may bring up; classSets, stocktake and requests have none.
const std::map<std::string, Section>& screenSections();
// The Settings pages' English titles.
std::set<std::string> settingsPages();

// GuideSpecs::parse against this desktop's names.
GuideSpec parse(std::string_view bytes);
// Made afresh each time the guide starts, in the guide language of that moment.
std::vector<toolkit::GuideStep> steps(const GuideSpec& spec, AppModel& model);
// What the step brings up when it starts: its screen, its Settings page, its desk mode.
void enterStep(const GuideSpec::Step& step, AppModel& model);
void insertAll(const std::vector<std::string>& names, std::set<std::string>& into);

}  // namespace CustomGuides

}  // namespace vevuvez::desktop
