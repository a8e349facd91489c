/*
 * Builds the Receipts and Sounds panes of the settings window, one group in each. The controls
 * keep no state of their own: a tick box, text field or slider reads the current setting through a
 * binding's getter and passes a change to a setter on AppModel, which the lambdas hold by
 * reference. The model therefore has to outlive the controls built here. Menu entries and buttons
 * call the model directly, and the test print reports back through receiptTestMessage.
 */
#include "Vevuvez/Screens/Settings/ReceiptSoundSettings.hpp"

#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/RawValue.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::CheckRow;
using toolkit::FormRow;
using toolkit::SettingsNote;
using toolkit::Theme;

namespace {

constexpr double paperMenuWidth = 200;
// Left padding for the test print row, which has no FormRow label to push its button in from the
// edge.
constexpr double underControls = 84;
constexpr double soundButtonWidth = 96;

// The raw value of the size doubles as the translation key, so renaming a raw value changes the
// text that is looked up for the menu.
std::string paperTitle(ReceiptSize size) { return tr(std::string(rawValue(size))); }

}  // namespace

AnyView ReceiptSettings::body() const {
    AppModel& m = *model;
    return singleGroupPane(tr("section|Receipts"), [&m] {
        Binding<bool> automatic([&m] { return m.settings.get().receiptsAuto; },
                                [&m](bool on) { m.setReceiptsAuto(on); });
        // The setter runs with the whole text of the field, not with the part that changed, so the
        // stored message is replaced on each call.
        Binding<std::string> footer([&m] { return m.settings.get().receiptFooter; },
                                    [&m](std::string typed) { m.setReceiptFooter(typed); });
        std::vector<toolkit::PopupEntry> sizes;
        // The menu shows the sizes in the order of this list. It is written by hand, so a new
        // ReceiptSize has to be added here before it can be picked.
        for (ReceiptSize size : {ReceiptSize::slip, ReceiptSize::page})
            sizes.emplace_back(paperTitle(size), [&m, size] { m.setReceiptSize(size); });
        return AnyView(VStack(
            HorizontalAlignment::leading, 8,
            {
                CheckRow(tr("Print a receipt each time a book is lent"), automatic),
                FormRow(tr("Paper"),
                        [&m, sizes] {
                            // The title is read from the settings when the row is built, while the
                            // entries are copied in from above and do not depend on the current
                            // choice.
                            return AnyView(toolkit::PopupMenu(paperTitle(m.settings.get().receiptSize), sizes,
                                                              paperMenuWidth))
                                .id("receiptPaper");
                        }),
                FormRow(tr("Message"),
                        [footer] {
                            // The default footer is only the field's placeholder. An empty
                            // receiptFooter stays empty in the settings and is not filled in from
                            // here.
                            return AnyView(toolkit::TextInput(LibrarySettings::defaultReceiptFooter(), footer))
                                .id("receiptFooter");
                        }),
                HStack(VerticalAlignment::center, 8,
                       {
                           Button(tr("Print Test Receipt"), [&m] { m.printTestReceipt(); })
                               .help(tr("Prints a sample receipt, to check the printer and layout.")),
                           Text(m.receiptTestMessage.get()).foregroundColor(Theme::secondaryText()),
                       })
                    .padding(Edges::leading, underControls),
                SettingsNote(tr("The receipt lists every book the student has out with its return date, anything "
                                "reserved for them, and any fines owed, under the school name and logo. You can also "
                                "print one any time with Print Receipt on the Desk.")),
                SettingsNote(tr("The receipt opens in your web browser with the print dialog showing, where you pick "
                                "the printer and paper.")),
            }));
    });
}

AnyView SoundSettings::body() const {
    AppModel& m = *model;
    return singleGroupPane(tr("section|Sounds"), [&m] {
        // A plain copy, used to grey out the slider and the try buttons. The tick box uses the
        // binding below instead, because it also has to write.
        const bool on = m.settings.get().soundsEnabled;
        Binding<bool> playing([&m] { return m.settings.get().soundsEnabled; },
                              [&m](bool chosen) { m.setSoundsEnabled(chosen); });
        // The slider works in doubles from 0 to 100, so the stored volume is converted on the way
        // out and the position goes to the model as the slider gives it.
        Binding<double> volume([&m] { return double(m.settings.get().soundVolume); },
                               [&m](double position) { m.setSoundVolume(position); });
        struct Trial {
            const char* title;
            const char* help;
            Beep kind;
        };
        // Three of the four buttons share Beep::information, as lending, returning and reserving
        // have one sound between them. Only Problem uses Beep::error.
        const Trial trials[] = {
            {"Book Out", "Plays the sound for lending a book.", Beep::information},
            {"Book In", "Plays the sound for returning a book.", Beep::information},
            {"Reserved", "Plays the sound for a reservation.", Beep::information},
            {"Problem", "Plays the sound for something going wrong.", Beep::error},
        };
        Views buttons;
        for (const Trial& trial : trials) {
            // Copied out of the table because trials is a local array, gone by the time the button
            // is pressed. Capturing trial by reference would leave the action reading dead memory.
            const Beep kind = trial.kind;
            buttons.push_back(Button(fixedWidthLabel(trial.title, soundButtonWidth), [&m, kind] {
                                  playBeepIfSoundsOn(m, kind);
                              }).help(tr(trial.help)));
        }
        return AnyView(VStack(
            HorizontalAlignment::leading, 8,
            {
                CheckRow(tr("Play sounds"), playing),
                FormRow(tr("Volume"),
                        [volume, on] { return AnyView(Slider(volume, 0, 100)).disabled(!on).id("soundVolume"); }),
                AnyView(HStack(VerticalAlignment::center, 8, buttons)).disabled(!on),
                SettingsNote(tr("A short sound plays when a book is booked out or in or reserved, and a different one "
                                "when something goes wrong, at the desk and in the student window.")),
            }));
    });
}

}  // namespace vevuvez::desktop
