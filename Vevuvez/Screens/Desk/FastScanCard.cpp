/*
 * Draws the fast-scan desk around a single field whose text lives in the model and whose Return
 * key calls submitFastScan. What appears below follows from the model: the card if a student is
 * chosen, then either a waiting question or the latest status, then older log entries. The body
 * changes nothing itself, so the result of a scan shows only once the model's values change and
 * the view is built again.
 */
#include "Vevuvez/Screens/Desk/FastScanCard.hpp"

#include "Vevuvez/Screens/Desk/DeskStudentCard.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

AnyView FastScanCard::body() const {
    AppModel& m = model;
    const std::optional<Student>& current = *m.deskStudent;
    // The layer's own field: the toolkit's input leaves out the size and the
    // focus this one needs.
    TextField input(current ? tr("Scan a book (or the next student's card)") : tr("Scan a student card"),
                    m.fastCode.binding(), [&m] { m.submitFastScan(); });
    input.fontSize = 22;
    input.autofocus = true;
    input.selectAllRequest = *m.fastCodeSelect;
    AnyView field = toolkit::accessibleLabel(input, tr("Scan field"),
                                             tr("Scan a student's card, then their books. Press Return on its own to "
                                                "finish with the student."));
    Views parts{toolkit::guideTarget(field, "desk.fastfield").id("desk.fastfield")};
    // Both arguments are worked out before the condition is applied, so the student is tested
    // again here; without that, an empty optional would be dereferenced.
    parts.push_back(when(current.has_value(), current ? AnyView(DeskStudentCard(m, *current)) : AnyView()));
    // A waiting question takes the place of the status line, so the two are never shown together.
    if (const std::optional<std::string>& prompt = *m.fastPrompt) {
        parts.push_back(Text(*prompt)
                            .font(Font::system(15, Font::Weight::semibold))
                            .foregroundColor(Theme::orange())
                            .fixedSize(false, true)
                            .id("desk.fastprompt"));
    } else {
        // An empty message gives way to the standing hint, so the line always has text.
        const std::string& message = *m.deskMessage;
        parts.push_back(Text(message.empty() ? tr("Scan a student card, then their books. A "
                                                  "book that is out is taken back.")
                                             : message)
                            .font(Font::system(18, Font::Weight::semibold))
                            .foregroundColor(*m.deskMessageIsError ? Theme::red() : Theme::text())
                            .fixedSize(false, true)
                            .id("desk.faststatus"));
    }
    const std::vector<FastScanEntry>& log = *m.fastLog;
    // Entry 0 is left out, as the loop starts at 1: a log of three shows entries 1 and 2, and a
    // log of one or none adds no column.
    if (log.size() >= 2) {
        Views earlier;
        for (size_t i = 1; i < log.size(); ++i)
            earlier.push_back(Text(log[i].text)
                                  .lineLimit(1)
                                  .foregroundColor(log[i].isError ? Theme::red() : Theme::secondaryText())
                                  .id("fastlog." + log[i].id));
        parts.push_back(VStack(HorizontalAlignment::leading, 3, earlier));
    }
    return VStack(HorizontalAlignment::leading, 12, parts);
}

}  // namespace vevuvez::desktop
