#pragma once

// The Fines screen: what is owed, one card per student with the largest debt
// first, the library's fine rule and the fines settled lately; and the money
// field, an amount typed without its symbol.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Circulation/Fine.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

// The library's fine rule in one sentence, or that late fees are off.
std::string fineRuleText(const LibrarySettings& settings);
// "1 day late", "2 days late".
std::string daysLateText(int64_t days);

// One student's owed fines, in the order of the list they came from.
struct FineGroup {
    int64_t studentID = 0;
    std::string studentName;
    int64_t total = 0;
    std::vector<FineDetail> fines;
};
// Grouped by student; the largest total first, equal totals by name and then
// id, so the cards don't swap places between reloads.
std::vector<FineGroup> fineGroups(const std::vector<FineDetail>& fines);

struct FinesView : ui::View<FinesView> {
    AppModel* model;
    explicit FinesView(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

// An amount in minor units, shown and typed without the currency symbol. Text
// that reads as an amount sets the value; other text leaves it. A value changed
// elsewhere rewrites the text unless the text already reads as it, so "2.5" is
// not turned into "2.50" while it is typed.
struct MoneyField : ui::View<MoneyField> {
    ui::Binding<int64_t> value;
    int width;
    MoneyField(ui::Binding<int64_t> value, int width) : value(std::move(value)), width(width) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
