#pragma once

// The settings window's Students pane: what pupils may do in the student window, locking that
// window on this computer and how staff leave it, and the pupils' home page (library news, the
// automatic shelves and the staff's reading lists).

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct StudentWindowSettings : ui::View<StudentWindowSettings> {
    AppModel* model;
    explicit StudentWindowSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

struct StudentLockSettings : ui::View<StudentLockSettings> {
    AppModel* model;
    explicit StudentLockSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

struct StudentHomeSettings : ui::View<StudentHomeSettings> {
    AppModel* model;
    explicit StudentHomeSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

struct ReadingListSettings : ui::View<ReadingListSettings> {
    AppModel* model;
    explicit ReadingListSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

// "3 books" or "1 book", then " · " and the audience's groups joined with ", " when it has any.
std::string readingListSummary(const ReadingList& list);
// The news row's second line: when it was posted, and "Until …" when it ends.
std::string newsDates(const NewsItem& item);

}  // namespace vevuvez::desktop
