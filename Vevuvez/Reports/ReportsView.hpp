#pragma once

// The Reports section: one menu of the built-in reports, the school's custom reports and the
// reading summaries; the period, dates and class where the report uses them; the report as a
// table 25 rows a page; and printing or saving it. Every choice is the model's.

#include <cstdint>
#include <functional>

#include "Vevuvez/Shell/FileChoice.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez {
struct Report;
}

namespace vevuvez::desktop {

class AppModel;

// The reading summaries' controls, list and loader belong to their own screen, which installs
// them here; while none is installed the Reports screen shows nothing in their place.
struct ReadingSummaryHooks {
    static inline std::function<ui::AnyView(AppModel&)> panel;
    static inline std::function<ui::AnyView(AppModel&)> list;
    static inline std::function<void(AppModel&)> load;
};

inline constexpr int64_t reportRowsPerPage = 25;

// 1 for an empty report, else the rows over 25 rounded up.
int64_t reportPageCount(int64_t rows);
// The page shown for a stored page number: held to the pages there are.
int64_t shownReportPage(int64_t stored, int64_t pages);
// What the report menu's button reads.
std::string selectedReportTitle(const AppModel& model);
// The file name the save dialog suggests, with its extension (".csv", ".pdf").
std::string suggestedReportFileName(const AppModel& model, const std::string& extension);

struct ReportsView : ui::View<ReportsView> {
    AppModel* model;
    ChooseFile chooseSave;
    explicit ReportsView(AppModel& model, ChooseFile chooseSave = ui::showFileDialog)
        : model(&model), chooseSave(std::move(chooseSave)) {}
    ui::AnyView body() const;
};

// The table of one page of a report: the headings, up to 25 rows, "Nothing to show." when empty.
struct ReportTable : ui::View<ReportTable> {
    const Report* report;
    int64_t page;
    ReportTable(const Report& report, int64_t page) : report(&report), page(page) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
