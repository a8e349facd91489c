#pragma once

// The sign-in screen, which is also the lock screen after a staff member signs out: the program
// keeps running behind it. An administrator who has forgotten the password sets a new one with
// the recovery code; the new code is shown once on a card of its own.

#include <string>

#include "platform/ui/Menu.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

struct LoginView : ui::View<LoginView> {
    AppModel* model;
    explicit LoginView(AppModel& model) : model(&model) {}

    ui::AnyView body() const;
    // The screen's column: logo, school, the sign-in card and what goes with it.
    ui::AnyView lockScreen() const;
    // The card's content: the two fields, then the sign-in buttons or the recovery-code path.
    ui::AnyView signInForm() const;
    // Enter signs in when both the user name and the password are there; true when it did.
    bool handleKey(const ui::KeyPress& press) const;
    // Switches the card between signing in and the recovery-code path, clearing the message line.
    void setForgotPassword(bool on) const;
};

// A new administrator recovery code, shown until "I've Saved It".
struct RecoveryCodeCard : ui::View<RecoveryCodeCard> {
    AppModel* model;
    std::string code;
    RecoveryCodeCard(AppModel& model, std::string code) : model(&model), code(std::move(code)) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
