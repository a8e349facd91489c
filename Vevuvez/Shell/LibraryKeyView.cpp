/*
 * Builds a centred column that takes a recovery key and leaves the opening of the library to the
 * model. The view keeps no state of its own: the field writes the draft through a binding, the
 * button calls the model, and the line under the heading shows the problem text the model holds.
 */
#include "Vevuvez/Shell/LibraryKeyView.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

namespace {

constexpr double columnWidth = 420;

AnyView wrapped(const std::string& text) {
    return Text(text)
        .foregroundColor(Theme::secondaryText())
        .multilineTextAlignment(HorizontalAlignment::center)
        .frame(columnWidth, std::nullopt);
}

}  // namespace

AnyView LibraryKeyView::body() const {
    // The button's handler captures this reference to the model, not the view, so the model has to
    // outlive the page.
    AppModel& m = *model;
    // Only blankness is tested: three spaces trim to nothing and disable the button, while a
    // single letter enables it.
    const bool blank = text::trimmed(m.recoveryKeyDraft.get()).empty();
    return VStack(HorizontalAlignment::center, 14,
                  {
                      Text(tr("Enter the recovery key")).font(Font::system(22, Font::Weight::bold)),
                      wrapped(m.libraryKeyProblem.get().value_or("")).id("libraryKey.problem"),
                      toolkit::TextInput(tr("Recovery key"), m.recoveryKeyDraft.binding(), columnWidth)
                          .id("libraryKey.field"),
                      Button(tr("Open Library"), [&m] { m.openWithRecoveryKey(); })
                          .help(tr("Opens the library with the recovery key and keeps the key on this computer."))
                          .disabled(blank)
                          .id("libraryKey.open"),
                      wrapped(tr("The recovery key was shown in Settings › Data Protection on the computer the "
                                 "library came from. It has 64 letters and numbers in groups of eight.")),
                  })
        .frame({.maxWidth = infinity, .maxHeight = infinity})
        .background(Theme::windowBackground());
}

}  // namespace vevuvez::desktop
