#pragma once

// The toolkit's colours and fonts, and the accent colour with its sources. Colours adapt to the
// appearance: each holds a light and a dark value that the view system picks when drawing.

#include <functional>
#include <optional>

#include "platform/ui/Color.hpp"
#include "platform/ui/Font.hpp"
#include "shared-ui/Theme/ColourValue.hpp"

namespace toolkit {

// Where the accent comes from. Set and read on the user-interface thread only.
struct SystemAccent {
    // The school colour; when present it wins over everything else.
    static inline std::optional<ColourValue> override;
    // The platform's accent colour, installed by the desktop program.
    static inline std::function<std::optional<ColourValue>()> provider;
    // Registers a callback for changes of the platform accent.
    static inline std::function<void(std::function<void()>)> onChange;

    static ColourValue value();
    // The accent without the school colour.
    static ColourValue platformValue();
    static void observe(std::function<void()> callback);

    static constexpr ColourValue fallback() { return {0.62, 0.32, 0.70, 1}; }
};

struct Theme {
    static const ui::Color& windowBackground();
    static const ui::Color& panelBackground();
    static const ui::Color& cardBackground();
    static const ui::Color& popupBackground();
    static const ui::Color& text();
    static const ui::Color& secondaryText();
    static const ui::Color& hairline();
    static const ui::Color& red();
    static const ui::Color& orange();
    static const ui::Color& green();
    static const ui::Color& blue();

    static const ui::Font& smallFont();
    static const ui::Font& smallBoldFont();

    // Worked out afresh at every call, so a new school colour shows at the next redraw.
    static ui::Color accent();
    static ui::Color accentTint();
    // Black or white, whichever reads on the accent.
    static ui::Color onAccent();
};

}  // namespace toolkit
