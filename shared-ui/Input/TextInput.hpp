#pragma once

// Single-line text input and the in-place rename field.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/Controls.hpp"

namespace toolkit {

// Every keystroke writes `text`; Return runs `onSubmit` when there is one. The text is drawn at
// `fontSize` when one is given; with `autofocus` the field takes the keyboard focus when it is
// first shown. `keepFocus` is accepted and not applied: a field keeps the focus after Return
// unless something else asks for it.
struct TextInput : ui::View<TextInput> {
    std::string placeholder;
    ui::Binding<std::string> text;
    std::optional<double> width;
    std::optional<double> fontSize;
    bool autofocus = false;
    bool keepFocus = false;
    std::function<void()> onSubmit;
    uint64_t selectAllRequest = 0;  // as ui::TextField's

    TextInput(std::string placeholder, ui::Binding<std::string> text, std::optional<double> width = std::nullopt,
              std::optional<double> fontSize = std::nullopt, bool autofocus = false, bool keepFocus = false,
              std::function<void()> onSubmit = {})
        : placeholder(std::move(placeholder)),
          text(std::move(text)),
          width(width),
          fontSize(fontSize),
          autofocus(autofocus),
          keepFocus(keepFocus),
          onSubmit(std::move(onSubmit)) {}
    TextInput selectingAll(uint64_t request) const {
        TextInput t = *this;
        t.selectAllRequest = request;
        return t;
    }
    ui::AnyView body() const;
};

// Edits a copy of `text` taken when the field is shown; Return commits it exactly as typed.
// `onCancel` is accepted and never called.
struct RenameField : ui::View<RenameField> {
    std::string text;
    std::function<void(const std::string&)> onCommit;
    std::function<void()> onCancel;

    RenameField(std::string text, std::function<void(const std::string&)> onCommit, std::function<void()> onCancel = {})
        : text(std::move(text)), onCommit(std::move(onCommit)), onCancel(std::move(onCancel)) {}
    ui::AnyView body() const;
};

}  // namespace toolkit
