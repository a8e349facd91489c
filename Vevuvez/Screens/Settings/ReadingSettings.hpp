#pragma once

// The settings window's Reading pane: the pupils' reading features and family links, the limit by
// reading level, the book of the week, the leaderboards, the class reading goals, and reading
// challenges with other schools.

#include <string>

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

// The whole tab: the reading settings with the challenges below them.
struct ReadingTab : ui::View<ReadingTab> {
    AppModel* model;
    explicit ReadingTab(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

struct ReadingSettings : ui::View<ReadingSettings> {
    AppModel* model;
    explicit ReadingSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

struct SuitableBooksSettings : ui::View<SuitableBooksSettings> {
    AppModel* model;
    explicit SuitableBooksSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

struct ChallengeSettings : ui::View<ChallengeSettings> {
    AppModel* model;
    explicit ChallengeSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

struct ChallengeList : ui::View<ChallengeList> {
    AppModel* model;
    explicit ChallengeList(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

struct ChallengeCard : ui::View<ChallengeCard> {
    AppModel* model;
    ChallengeStatus status;
    ChallengeCard(AppModel& model, ChallengeStatus status) : model(&model), status(std::move(status)) {}
    ui::AnyView body() const;
};

// A score as "%g" writes it (a goal is written as the web page writes it: "3", "2.50").
std::string challengeScoreText(double score);

}  // namespace vevuvez::desktop
