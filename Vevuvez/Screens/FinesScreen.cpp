#include "Vevuvez/Screens/FinesScreen.hpp"

#include <algorithm>
#include <map>

#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

std::string fineRuleText(const LibrarySettings& settings) {
    if (!settings.finesEnabled) return tr("Late fees are switched off. Turn them on in Settings › Loans.");
    const std::string& symbol = settings.currencySymbol;
    std::string rule = tr("%@ a day for each day a book is late", {Money::format(settings.finePerDay, symbol)});
    if (settings.fineGraceDays >= 1) rule += tr(", after %@ days' grace", {std::to_string(settings.fineGraceDays)});
    if (settings.fineMaxPerLoan >= 1) rule += tr(", up to %@ a book", {Money::format(settings.fineMaxPerLoan, symbol)});
    rule += tr(". A fine is charged when the late book is returned.");
    return rule;
}

std::string daysLateText(int64_t days) {
    return tr(days == 1 ? "%@ day late" : "%@ days late", {std::to_string(days)});
}

std::vector<FineGroup> fineGroups(const std::vector<FineDetail>& fines) {
    std::map<int64_t, FineGroup> byStudent;
    for (const FineDetail& fine : fines) {
        FineGroup& group = byStudent[fine.fine.studentID];
        if (group.fines.empty()) {
            group.studentID = fine.fine.studentID;
            group.studentName = fine.studentName;
        }
        group.total += fine.fine.amount;
        group.fines.push_back(fine);
    }
    std::vector<FineGroup> groups;
    for (auto& [id, group] : byStudent) groups.push_back(std::move(group));
    std::sort(groups.begin(), groups.end(), [](const FineGroup& a, const FineGroup& b) {
        if (a.total != b.total) return a.total > b.total;
        if (a.studentName != b.studentName) return a.studentName < b.studentName;
        return a.studentID < b.studentID;
    });
    return groups;
}

ui::AnyView MoneyField::body() const {
    ui::Binding<int64_t> amount = value;
    const int64_t current = amount.get();
    ui::State<std::string> text = ui::localState(Money::format(current, ""), "text");
    ui::Binding<std::string> typed([text] { return text.get(); },
                                   [text, amount](std::string entered) {
                                       std::optional<int64_t> read = Money::parse(entered);
                                       text.set(std::move(entered));
                                       if (read && *read != amount.get()) amount.set(*read);
                                   });
    return ui::AnyView(toolkit::TextInput("0.00", typed, double(width)))
        .onChange<int64_t>(current, [text](const int64_t& changed) {
            if (Money::parse(text.get()) != changed) text.set(Money::format(changed, ""));
        });
}

}  // namespace vevuvez::desktop
