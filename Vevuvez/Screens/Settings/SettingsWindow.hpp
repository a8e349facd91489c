#pragma once

// The settings window: the administrator gate, the sidebar of panes, the selected pane, and the
// six questions its panes raise through the model and the window asks. Also the small pieces the
// panes share.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct SettingsWindow : ui::View<SettingsWindow> {
    AppModel* model;
    explicit SettingsWindow(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

// The questions as the window asks them now; none while nothing raises them.
std::optional<std::string> returnAllQuestion(const AppModel& model);
std::optional<std::string> restoreQuestion(const AppModel& model);
std::optional<std::string> rolloverQuestion(const AppModel& model);
std::optional<std::string> undoRolloverQuestion(const AppModel& model);
std::optional<std::string> undoImportQuestion(const AppModel& model);
std::optional<std::string> deleteFieldQuestion(const AppModel& model);

// The system beep of that kind, only while the library's sounds are on.
void playBeepIfSoundsOn(const AppModel& model, ui::Beep kind);
// The translated title centred in a frame `width` points wide.
ui::AnyView fixedWidthLabel(const std::string& title, double width);
// A pane that is one titled group, without a divider.
ui::AnyView singleGroupPane(const std::string& title, const std::function<ui::AnyView()>& content);
// Shows the open-file (or folder) dialog on this thread's loop and hands a chosen one to `chosen`;
// `kinds` are the extensions it offers first.
void chooseFile(const std::string& title, const std::string& button,
                std::function<void(const std::filesystem::path&)> chosen,
                ui::FileDialogOptions::Kind kind = ui::FileDialogOptions::Kind::openFile,
                std::vector<std::string> kinds = {});

}  // namespace vevuvez::desktop
