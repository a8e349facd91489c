#pragma once

// The guided tours that ship with the desktop program, in the order of the Help menu's Guides
// submenu. Titles stay English (whoever shows one translates it); step texts are translated when
// a guide starts, so a run keeps the language it began in.

#include <optional>
#include <string_view>
#include <vector>

#include "shared-ui/Guides/Guide.hpp"

namespace vevuvez::desktop {

class AppModel;

namespace BuiltInGuides {

// A new list on every call; each guide's steps are bound to `model`.
std::vector<toolkit::Guide> all(AppModel& model);

std::vector<toolkit::GuideStep> tour();
std::vector<toolkit::GuideStep> addBook(AppModel& model);
std::vector<toolkit::GuideStep> addStudent(AppModel& model);
std::vector<toolkit::GuideStep> lendABook(AppModel& model);
std::vector<toolkit::GuideStep> returnABook(AppModel& model);
std::vector<toolkit::GuideStep> setUpSchool(AppModel& model);
std::vector<toolkit::GuideStep> yearEnd(AppModel& model);
std::vector<toolkit::GuideStep> importData(AppModel& model);
std::vector<toolkit::GuideStep> labels(AppModel& model);
std::vector<toolkit::GuideStep> emailReminders(AppModel& model);
std::vector<toolkit::GuideStep> leaderboard(AppModel& model);

// The lending guide's second step: the desk lends; its message stays as it is.
void lendStepEnter(AppModel& model);
// The lending guide's third step is done once a student is shown at the desk.
bool lendStudentChosen(const AppModel& model);

}  // namespace BuiltInGuides

// The built-in guide with this id, else the school's own (`AppModel::customGuides`) with it.
std::optional<toolkit::Guide> guideWithID(AppModel& model, std::string_view id);

}  // namespace vevuvez::desktop
