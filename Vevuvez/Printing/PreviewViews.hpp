#pragma once

// What every on-screen page preview shares: the grey stage a drawn page lies on, and the row of
// buttons that moves through the pages.

#include <cstdint>
#include <functional>

#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

// First, previous, "Page n of m", next, last. Holds no page of its own: `onChange` gets the page
// chosen (from 0) and the caller redraws.
struct PageButtons : ui::View<PageButtons> {
    int64_t current = 0;
    int64_t pages = 1;
    std::function<void(int64_t)> onChange;
    PageButtons(int64_t current, int64_t pages, std::function<void(int64_t)> onChange)
        : current(current), pages(pages), onChange(std::move(onChange)) {}
    ui::AnyView body() const;
};

// The page, already at its size, centred on a rounded grey stage with a shadow deeper below it
// than above.
struct PreviewStage : ui::View<PreviewStage> {
    ui::AnyView content;
    explicit PreviewStage(ui::AnyView content) : content(std::move(content)) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
