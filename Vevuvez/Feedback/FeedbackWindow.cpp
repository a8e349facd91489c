/*
 * Draws the feedback window: a heading and introduction, then either the form or the thank-you,
 * chosen by the model's sent flag. The fields write straight into the FeedbackModel through
 * bindings, so what has been typed lives there and not in the view. Pressing Send hands the
 * school's name and language to the model, whose sending flag and message then decide what the
 * next drawing shows. To open the window, the shared model is started first and the window
 * requested second.
 */
#include "Vevuvez/Feedback/FeedbackWindow.hpp"

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Shell/RecordToolbar.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

namespace {

// The width follows the window while the height grows with the text, so a long or translated hint
// wraps instead of being cut off.
AnyView muted(const std::string& text, const std::string& id) {
    return AnyView(Text(text).foregroundColor(Theme::secondaryText()).fixedSize(false, true)).id(id);
}

// A label and its control; the label's column is wide enough for "Order number" on one line.
AnyView formRow(const std::string& label, AnyView control) {
    // The control is given the same label for assistive technology, because the visible text
    // beside it is a separate view. The Spacer takes the remaining width and keeps the rows to the
    // left.
    return HStack(VerticalAlignment::center, 8,
                  {
                      Text(label).frame({.width = 110, .alignment = Alignment::leading()}),
                      toolkit::accessibleLabel(control, label),
                      Spacer(),
                  });
}

// The button clears only the sent flag, which makes body() draw the form again; no field is
// touched here.
AnyView thankYou(FeedbackModel& f) {
    FeedbackModel* fp = &f;
    return VStack(HorizontalAlignment::leading, 12,
                  {
                      AnyView(Text(tr("Thank you. Your report has been sent to Ostrin and we will reply to %@ if we "
                                      "need to know more.",
                                      {f.email.get()}))
                                  .fixedSize(false, true))
                          .id("feedback.thanks"),
                      AnyView(Button(tr("Send Another"), [fp] { fp->sent = false; })).id("feedback.another"),
                  });
}

AnyView form(AppModel& m, FeedbackModel& f) {
    // The handlers run after this function has returned, so they capture plain pointers by value.
    // Both models must outlive the window.
    FeedbackModel* fp = &f;
    AppModel* mp = &m;
    const FeedbackKind kind = f.kind.get();
    Views rows;
    // The Type row is drawn for problem reports only. Each entry captures its own k by value, as
    // the loop variable is gone by the time an entry is picked.
    if (!f.isFeatureRequest.get()) {
        std::vector<toolkit::PopupEntry> entries;
        for (FeedbackKind k : problemKinds) entries.emplace_back(title(k), [fp, k] { fp->kind = k; });
        rows.push_back(
            formRow(tr("Type"), AnyView(toolkit::PopupMenu(title(kind), std::move(entries), 240))).id("feedback.type"));
    }
    rows.push_back(formRow(tr("Your email"),
                           AnyView(toolkit::TextInput("librarian@oakfield-primary.example", f.email.binding(), 300))
                               .id("feedback.email")));
    rows.push_back(formRow(tr("Order number"),
                           AnyView(toolkit::TextInput(tr("Optional"), f.order.binding(), 300)).id("feedback.order")));
    // The example follows the kind, so picking the translation kind in the Type menu changes this
    // placeholder and the hint under the details together.
    const std::string summaryPlaceholder = kind == FeedbackKind::feature ? tr("e.g. Print a class reading list")
                                           : kind == FeedbackKind::translation
                                               ? tr("e.g. Untranslated text in Settings")
                                               : tr("A few words");
    rows.push_back(
        formRow(tr("Summary"),
                AnyView(toolkit::TextInput(summaryPlaceholder, f.subject.binding(), 300)).id("feedback.subject")));
    rows.push_back(Text(tr("Details")).font(Font::system(13)));
    rows.push_back(AnyView(EditorBox(f.details.binding(), 120)).id("feedback.details"));
    rows.push_back(muted(kind == FeedbackKind::translation
                             ? tr("Say which language, where the text appears and what it should say.")
                             : tr("The report includes your school's name, the Vevuvez version and your computer's "
                                  "system version."),
                         "feedback.hint"));

    const bool sending = f.isSending.get();
    // Read, so the button follows every edit.
    f.email.get();
    f.subject.get();
    f.details.get();
    const bool ready = fp->report().isReady();
    // When reporting is not available, that notice takes the place of any message from the model.
    const std::string status = !f.isAvailable() ? tr("Reporting is not set up in this build.") : f.message.get();
    // Send needs three things at once: reporting available, no send under way and a report that is
    // ready. Staying disabled while sending keeps a second press from sending the report twice.
    Views sendRow{
        AnyView(Button(sending ? tr("Sending…") : tr("Send"),
                       [mp, fp] {
                           // Read at the press and not when the form is drawn, so the report
                           // carries the settings of that moment.
                           const LibrarySettings& s = mp->settings.peek();
                           fp->send(s.schoolName, s.language);
                       }))
            .disabled(!f.isAvailable() || sending || !ready)
            .id("feedback.send"),
    };
    if (!status.empty()) sendRow.push_back(muted(status, "feedback.message"));
    sendRow.push_back(Spacer());
    rows.push_back(HStack(VerticalAlignment::center, 12, sendRow));
    return VStack(HorizontalAlignment::leading, 10, rows);
}

}  // namespace

AnyView FeedbackWindow::body() const {
    FeedbackModel& f = *feedback;
    const bool feature = f.isFeatureRequest.get();
    return ScrollView(
        VStack(
            HorizontalAlignment::leading, 14,
            {
                VStack(HorizontalAlignment::leading, 4,
                       {
                           AnyView(Text(feature ? tr("Feature Request") : tr("Report an Issue")).font(Font::system(20)))
                               .id("feedback.heading"),
                           muted(feature ? tr("Tell us what would make Vevuvez better.")
                                         : tr("Tell us what went wrong and we will look into it."),
                                 "feedback.intro"),
                       }),
                f.sent.get() ? thankYou(f) : form(*model, f),
            })
            .padding(20)
            .frame({.maxWidth = infinity, .alignment = Alignment::topLeading()}));
}

// The model is prepared before the window is requested, so the first drawing already has the right
// heading and fields.
void openReportWindow(AppModel& model, bool featureRequest) {
    FeedbackModel::shared(model.environment().preferences).start(featureRequest);
    model.requestWindow("report");
}

}  // namespace vevuvez::desktop
