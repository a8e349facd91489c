#pragma once

// Strips of text segments for picking one of a few choices; the selected segment is filled with
// the accent colour. Segments are told apart by position, so titles and values may repeat.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/View.hpp"

namespace toolkit {

namespace detail {
struct TabSegment {
    std::string title;
    bool selected = false;
    std::function<void()> select;
};
// `accessible`: each segment also carries a screen-reader button.
ui::AnyView tabStrip(const std::vector<TabSegment>& segments, bool accessible);

template <class T>
std::vector<TabSegment> tabSegments(const std::vector<std::pair<T, std::string>>& items,
                                    const ui::Binding<T>& selection) {
    T current = selection.get();
    std::vector<TabSegment> out;
    for (const auto& [value, title] : items) {
        out.push_back({title, value == current, [selection, value = value] { selection.set(value); }});
    }
    return out;
}
}  // namespace detail

template <class T>
struct SegmentedTabs : ui::View<SegmentedTabs<T>> {
    std::vector<std::pair<T, std::string>> items;
    ui::Binding<T> selection;

    SegmentedTabs(std::vector<std::pair<T, std::string>> items, ui::Binding<T> selection)
        : items(std::move(items)), selection(std::move(selection)) {}
    ui::AnyView body() const { return detail::tabStrip(detail::tabSegments(items, selection), false); }
};

// As `SegmentedTabs`, each segment also a screen-reader button with its state and a hint.
template <class T>
struct Tabs : ui::View<Tabs<T>> {
    std::vector<std::pair<T, std::string>> items;
    ui::Binding<T> selection;

    Tabs(std::vector<std::pair<T, std::string>> items, ui::Binding<T> selection)
        : items(std::move(items)), selection(std::move(selection)) {}
    ui::AnyView body() const { return detail::tabStrip(detail::tabSegments(items, selection), true); }
};

}  // namespace toolkit
