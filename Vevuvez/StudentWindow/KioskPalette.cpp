/*
 * Makes each of the student window's four colours once, at its first use, and draws the large
 * button that its sheets and cards share.
 */
#include "Vevuvez/StudentWindow/KioskPalette.hpp"

#include "shared-ui/Accessibility/PlatformAccessibility.hpp"

namespace vevuvez::desktop {

using namespace ui;

const Color& kioskGreen() {
    static const Color c(0.05, 0.45, 0.22);
    return c;
}
const Color& kioskOrange() {
    static const Color c(0.66, 0.28, 0.00);
    return c;
}
const Color& kioskBlue() {
    static const Color c(0.15, 0.33, 0.75);
    return c;
}
const Color& kioskRed() {
    static const Color c(0.72, 0.16, 0.16);
    return c;
}

// Under the pointer the fill drops to 0.9 opacity, while the white title stays as it is. Tap and
// accessible button run the same action, and the visible title is also the spoken name.
AnyView BigButton::body() const {
    State<bool> hovering = localState(false, "hovering");
    const AnyView face = Text(title)
                             .font(Font::system(18, Font::Weight::bold))
                             .foregroundColor(Color::white())
                             .padding(Edges::vertical, 12)
                             .padding(Edges::horizontal, 22)
                             .background(RoundedRectangle(24).fill(colour.opacity(*hovering ? 0.9 : 1)))
                             .onHover([hovering](bool inside) { hovering.set(inside); })
                             .onTapGesture(action);
    return toolkit::accessibleButton(face, title, std::nullopt, action);
}

}  // namespace vevuvez::desktop
