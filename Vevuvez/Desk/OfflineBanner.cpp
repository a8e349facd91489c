/*
 * Builds the banner as a column of rows from the AppModel's offline state: one heading at most,
 * then the waiting count, then a row for each refused loan or return. The buttons change nothing
 * here themselves; they call back into the model, whose updated values give the next rows. isShown
 * repeats the conditions body uses for its rows, so the two have to be changed together.
 */
#include "Vevuvez/Desk/OfflineBanner.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

bool OfflineBanner::isShown(const AppModel& model) {
    // Three waiting operations alone show the banner, but not while deskWaitsForServer is set;
    // being offline, a refusal or a notice shows it even then.
    return *model.isOffline || (*model.offlineWaiting > 0 && !*model.deskWaitsForServer) ||
           !model.offlineRefused->empty() || !model.offlineNotice->empty();
}

AnyView OfflineBanner::body() const {
    AppModel& m = model;
    Views rows;
    const Font heading = Font::system(13, Font::Weight::semibold);
    if (*m.isOffline) {
        rows.push_back(Text(tr("The server can't be reached, so the Desk is using the copy of the library on this "
                               "computer."))
                           .font(heading)
                           .foregroundColor(Theme::orange())
                           .fixedSize(false, true));
    } else if (!m.offlineNotice->empty()) {
        // The same green in light and dark.
        rows.push_back(Text(*m.offlineNotice).font(heading).foregroundColor(Color(0.05, 0.45, 0.22)));
    }
    // While the desk waits for the server its line counts these with its own.
    if (const int64_t waiting = *m.offlineWaiting; waiting > 0 && !*m.deskWaitsForServer) {
        Views line{Text(VevuvezLocalisation::plural(waiting, "one|%@ waiting to send", "%@ waiting to send"))
                       .foregroundColor(Theme::secondaryText())};
        // While offline there is no button. The store is tested again at the press because it may
        // have changed since the row was drawn, and a press during a sending does nothing, as
        // sendOfflineQueue returns at once.
        if (!*m.isOffline)
            line.push_back(Button(tr("Send Now"), [&m] {
                               if (m.store && m.store->isRemote()) m.sendOfflineQueue(m.store);
                           }).id("offline.send"));
        rows.push_back(HStack(VerticalAlignment::center, 8, line));
    }
    rows.push_back(ForEach(
        *m.offlineRefused, [](const OfflineDesk::Op& op) { return op.id; },
        [&m](const OfflineDesk::Op& op) {
            const bool lend = op.kind == OfflineDesk::Op::Kind::lend;
            Views row{Text((lend ? tr("Lent") : tr("Returned")) + " · " + op.book + " · " + op.error.value_or(""))
                          .foregroundColor(Theme::red())
                          .fixedSize(false, true)};
            // A refused lend is a book gone with a pupil: never only dismissed.
            if (lend)
                row.push_back(
                    Button(tr("Lend Anyway"), [&m, op] { m.lendRefusedAnyway(op); }).id("offline.lendAnyway." + op.id));
            // The buttons hold their own copy of op, since dismissing replaces the refused list
            // that the reference points into. If dismissing fails, the model shows the error and
            // the row stays.
            row.push_back(Button(tr("Dismiss"), [&m, op] { m.dismissOfflineOp(op); }).id("offline.dismiss." + op.id));
            return AnyView(HStack(VerticalAlignment::center, 8, row));
        }));
    return VStack(HorizontalAlignment::leading, 6, rows).id("offline.banner");
}

}  // namespace vevuvez::desktop
