#pragma once

// The pupils' self-service window: the title strip, the header with the school's logo and name,
// the mascot and (while locked) the staff's way out, the tab row, the tab shown and the search
// tab itself; over it the book sheet or the staff exit sheet. It keeps no state of its own.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Vevuvez/Model/KioskModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

// Cards of the search results in one row of a window this wide: 170 each with gaps of 16 inside
// the padding of 24, never fewer than one.
int searchCardsPerRow(double windowWidth);
// The search field's width: what the box's 760 leaves beside the on-shelf check, at least 220.
double searchFieldWidth(double windowWidth);
// Whether a laid-out width is stored as the model's `windowWidth`: a real one, and more than a
// point away from the stored one.
bool storesWindowWidth(double laidOut, double stored);
// The file the header shows the logo from: "draft-<FNV-1a hex>.jpg" in the covers folder; none
// when it can't be written.
std::optional<std::filesystem::path> studentLogoFile(const Bytes& logo);

struct TabLabel : ui::View<TabLabel> {
    std::string title;  // translated
    bool selected;
    std::function<void()> action;
    TabLabel(std::string title, bool selected, std::function<void()> action)
        : title(std::move(title)), selected(selected), action(std::move(action)) {}
    ui::AnyView body() const;
};

struct ExitSheet : ui::View<ExitSheet> {
    KioskModel& kiosk;
    explicit ExitSheet(KioskModel& kiosk) : kiosk(kiosk) {}
    ui::AnyView body() const;
};

struct StudentWindow : ui::View<StudentWindow> {
    KioskModel& kiosk;
    explicit StudentWindow(KioskModel& kiosk) : kiosk(kiosk) {}
    ui::AnyView body() const;
    // Each time the window comes on screen: locked when this computer asks for it, the feed loaded.
    static void appeared(KioskModel& kiosk);
    // The sheet closed by the user rather than by its own buttons: the selection and the exit
    // sheet's fields go.
    static void sheetDismissed(KioskModel& kiosk);
};

}  // namespace vevuvez::desktop
