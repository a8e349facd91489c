#pragma once

// The Labels & Cards section: book labels or student cards chosen, previewed sheet by sheet and
// printed. Every choice is the model's, so it outlives leaving the section.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Vevuvez/Shell/FileChoice.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

// "1 label on 1 page", "3 cards on 2 pages".
std::string labelCountLine(bool cards, int64_t count, int64_t pages);

// The photo file shown on a student's card: asked of the store once per reload, misses included.
std::optional<std::filesystem::path> cardPhotoFile(AppModel& model, int64_t studentID);

struct LabelPreview : ui::View<LabelPreview> {
    AppModel* model;
    explicit LabelPreview(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

struct CardPreview : ui::View<CardPreview> {
    AppModel* model;
    explicit CardPreview(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

struct LabelsView : ui::View<LabelsView> {
    AppModel* model;
    ChooseFile chooseFile;
    explicit LabelsView(AppModel& model, ChooseFile chooseFile = ui::showFileDialog)
        : model(&model), chooseFile(std::move(chooseFile)) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
