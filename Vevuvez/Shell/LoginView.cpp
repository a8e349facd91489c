/*
 * Builds the sign-in column and turns clicks and the Enter key into calls on the shared model,
 * which holds the typed fields, the message line and the switch between signing in and resetting a
 * password. The body wraps the column, the column embeds the form, and the form shows one of two
 * sets of controls depending on that switch. Enter is handled in two places, the user-name field's
 * own action and the column's key handler, and both hold back a sign-in that lacks a user name or
 * password.
 */
#include "Vevuvez/Shell/LoginView.hpp"

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Settings/GeneralSettings.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Clipboard.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

namespace {

constexpr double fieldWidth = 280;

// A model without a store counts as local; the null test has to come first because the second half
// follows the pointer.
bool onServer(const AppModel& m) { return m.store && m.store->isRemote(); }

AnyView secondary(const std::string& text) { return Text(text).foregroundColor(Theme::secondaryText()); }

// Focus is off unless the caller asks for it, so the two new-password fields leave the keyboard
// where it is.
AnyView masked(const std::string& placeholder, Binding<std::string> text, const std::string& id,
               bool autofocus = false) {
    return SecureField(placeholder, std::move(text)).focusedOnAppear(autofocus).frame(fieldWidth, std::nullopt).id(id);
}

}  // namespace

AnyView LoginView::body() const {
    return VStack(HorizontalAlignment::center, 18, {lockScreen()})
        .frame({.maxWidth = infinity, .maxHeight = infinity})
        .background(Theme::windowBackground())
        .id("login");
}

AnyView LoginView::lockScreen() const {
    AppModel& m = *model;
    const bool remote = onServer(m);
    Views column;
    // The image is read from a file, so the logo's bytes go through a preview file in the data
    // folder first. Fitting keeps the proportions: a 200 × 100 logo is drawn 72 × 36 inside the
    // square. Without a logo the column starts at the name.
    if (const std::optional<Bytes>& logo = m.logoData.get())
        column.push_back(Image(ImageSource::fromFile(logoPreviewFile(m.environment().dataFolder, *logo)))
                             .aspectRatio(ContentMode::fit)
                             .frame(72, 72)
                             .id("login.logo"));
    const std::string& school = m.settings.get().schoolName;
    column.push_back(Text(school.empty() ? "Vevuvez" : school)
                         .font(Font::system(24, Font::Weight::bold))
                         .foregroundColor(Theme::text()));
    column.push_back(secondary(tr("Sign in to use the library")));
    if (remote) column.push_back(secondary(tr("Using the library on %@.", {m.serverLabel()})).id("login.server"));
    column.push_back(VStack(HorizontalAlignment::leading, 10, {signInForm()})
                         .padding(20)
                         .background(Theme::cardBackground())
                         .cornerRadius(12)
                         .id("login.card"));
    // The card depends only on the model holding a code, so it disappears once its last button
    // clears that value.
    if (const std::optional<std::string>& code = m.recoveryCodeShown.get())
        column.push_back(RecoveryCodeCard(m, *code));
    column.push_back(secondary(tr("The student window can stay open while this is locked.")));
    if (remote)
        column.push_back(Button(tr("Use This Computer's Library"), [&m] {
                             m.useThisComputersLibrary();
                         }).help(tr("Goes back to the library kept on this computer.")));
    // The key handler can run after this view value is gone, so it holds a copy. The copy carries
    // just the model pointer and therefore acts on the same model.
    LoginView self = *this;
    return VStack(HorizontalAlignment::center, 18, column).onKeyPress([self](const KeyPress& press) {
        return self.handleKey(press);
    });
}

AnyView LoginView::signInForm() const {
    AppModel& m = *model;
    // Enter in the user-name field with no password yet would only count a failed attempt.
    TextField user(tr("User name"), m.loginUsername.binding(), [&m] {
        // Three cases: no name sets the message, name and password sign in, and a name without a
        // password does nothing in this action.
        if (m.loginUsername.peek().empty())
            m.loginMessage = tr("Enter your user name and password.");
        else if (!m.loginPassword.peek().empty())
            m.signIn();
    });
    // The keyboard where the next key belongs: the password, when the user name is kept.
    const bool nameKept = !m.loginUsername.peek().empty();
    // The two focus flags are opposites, so just one field asks for the keyboard: an empty name
    // picks the user-name field, a kept name the password field.
    user.autofocus = !nameKept;
    Views form;
    form.push_back(
        toolkit::accessibleLabel(user.frame(fieldWidth, std::nullopt), tr("User name"), tr("Your Vevuvez user name."))
            .id("login.user"));
    form.push_back(
        toolkit::accessibleLabel(masked(tr("Password"), m.loginPassword.binding(), "login.password", nameKept),
                                 tr("Password"), tr("Your Vevuvez password.")));
    LoginView self = *this;
    // The user-name field above stays in both modes, which is why the text below can ask for the
    // administrator's name without adding a field for it.
    if (m.forgotPassword.get()) {
        form.push_back(secondary(tr("Enter the administrator's user name and the recovery code that was made when "
                                    "logins were turned on."))
                           .fixedSize(false, true)
                           .frame(fieldWidth, std::nullopt, Alignment::leading()));
        form.push_back(toolkit::accessibleLabel(
            toolkit::TextInput(tr("Recovery code"), m.recoveryCodeInput.binding(), fieldWidth).id("login.code"),
            tr("Recovery code"), tr("The code that was made when logins were turned on.")));
        // The two entries are not compared here; each goes into its own model field, and the
        // button below only tells the model to act.
        form.push_back(masked(tr("New password"), m.recoveryNewPassword.binding(), "login.newPassword"));
        form.push_back(masked(tr("Again"), m.recoveryNewPasswordAgain.binding(), "login.newPasswordAgain"));
        form.push_back(HStack(VerticalAlignment::center, 8,
                              {
                                  Button(tr("Set New Password"), [&m] { m.resetPasswordWithRecoveryCode(); }),
                                  Button(tr("Cancel"), [self] { self.setForgotPassword(false); }),
                              }));
    } else {
        form.push_back(
            Button(tr("Sign In"), [&m] { m.signIn(); }).help(tr("Signs in with the user name and password.")));
        // The recovery code works only on the computer that keeps the library.
        if (!onServer(m))
            form.push_back(Button(tr("Forgot Password?"), [self] { self.setForgotPassword(true); })
                               .buttonStyle(ButtonStyle::borderless)
                               .help(tr("Sets a new administrator password using the recovery code.")));
    }
    // The line is added only when there is text, so setting an empty message removes it from the
    // form altogether.
    if (const std::string& message = m.loginMessage.get(); !message.empty())
        form.push_back(Text(message)
                           .foregroundColor(Theme::red())
                           .fixedSize(false, true)
                           .frame(fieldWidth, std::nullopt, Alignment::leading())
                           .id("login.message"));
    return VStack(HorizontalAlignment::leading, 10, form);
}

// Returns true when it signs in and also when it only asks for the missing entry: a name with an
// empty password sets the message and gives true. Another key, or Enter in recovery-code mode,
// gives false and changes nothing.
bool LoginView::handleKey(const KeyPress& press) const {
    if (press.key != Key::enter) return false;
    AppModel& m = *model;
    if (m.forgotPassword.peek()) return false;
    if (m.loginUsername.peek().empty() || m.loginPassword.peek().empty()) {
        // Said rather than nothing happening; an attempt without both would only count as failed.
        m.loginMessage = tr("Enter your user name and password.");
        return true;
    }
    m.signIn();
    return true;
}

// The message is cleared in both directions, so a failed sign-in isn't shown above the recovery
// step or the reverse. Typed entries are left as they are.
void LoginView::setForgotPassword(bool on) const {
    model->forgotPassword = on;
    model->loginMessage = std::string();
}

// Copy uses its own copy of the string, because the handler can outlive this view value. Print
// passes no code and relies on the model, so it belongs before the last button, which empties the
// model's value.
AnyView RecoveryCodeCard::body() const {
    AppModel& m = *model;
    const std::string shown = code;
    return VStack(HorizontalAlignment::leading, 8,
                  {
                      Text(tr("Your recovery code")).font(Theme::smallBoldFont()).foregroundColor(Theme::text()),
                      Text(code)
                          .font(Font::system(20, Font::Weight::bold))
                          .foregroundColor(Theme::text())
                          .help(tr("Select and copy it, or use the buttons."))
                          .id("recovery.code"),
                      secondary(tr("Keep this somewhere safe, such as printed and in the school office. If every "
                                   "administrator password is forgotten, choose Forgot Password? on the sign-in "
                                   "screen and enter it. It is not shown again, and anyone who has it can set a new "
                                   "administrator password."))
                          .fixedSize(false, true),
                      HStack(VerticalAlignment::center, 8,
                             {
                                 Button(tr("Copy"), [shown] { copyToClipboard(shown); }),
                                 Button(tr("Print…"), [&m] { m.recoveryCodePage(); }),
                                 Button(tr("I've Saved It"), [&m] { m.recoveryCodeShown = std::nullopt; }),
                             }),
                  })
        .padding(16)
        .frame({.maxWidth = 420, .alignment = Alignment::leading()})
        .background(Theme::cardBackground())
        .cornerRadius(10)
        .id("recovery.card");
}

}  // namespace vevuvez::desktop
