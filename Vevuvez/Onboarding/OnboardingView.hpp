#pragma once

// The first-run wizard in the main window: a card with the progress bar, the page of the current
// step and the navigation bar, and "Skip Setup" under it. It keeps nothing of its own: every
// redraw reads the model's wizard state and settings.

#include <string>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Books/BooksView.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct OnboardingView : ui::View<OnboardingView> {
    AppModel* model;
    ChooseFile chooseFile;
    explicit OnboardingView(AppModel& model, ChooseFile chooseFile = layerOpenDialog())
        : model(&model), chooseFile(std::move(chooseFile)) {}

    ui::AnyView body() const;
    // The school logo from a file the user picks; a cancelled dialog changes nothing.
    void chooseLogo() const;

    ui::AnyView welcomePage() const;
    ui::AnyView oldDataPage(const OnboardingState& state) const;
    ui::AnyView schoolPage() const;
    ui::AnyView loansPage() const;
    ui::AnyView tourPage() const;
    ui::AnyView finishPage() const;
    ui::AnyView colourRow() const;
    ui::AnyView logoRow() const;
    static ui::AnyView tourTopic(const std::string& title, const std::string& text);
};

}  // namespace vevuvez::desktop
