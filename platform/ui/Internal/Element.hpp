#pragma once

// The resolved tree: every view with its identity path, its environment and, after layout, its
// frame in window coordinates. The tree lasts between frames: a component (and a lazy row) keeps
// what its body read, and only a component whose reads changed is built again, in place. What
// lasts beyond an element (local state, scroll offsets, hover) is in `ViewStore` by identity.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/Internal/Node.hpp"

namespace ui::detail {

// What a lazy stack has built of its rows in this generation of its node.
struct LazyRows {
    size_t first = 0;                          // index of children[0]
    std::optional<std::string> pendingTarget;  // a scroll target read at build time
};

struct Element {
    NodeKind kind = NodeKind::empty;
    NodePtr node;
    std::string path;
    std::string explicitId;
    std::string memoKey;  // for modifiers that keep something between builds
    Env env;
    std::optional<Axis> stackAxis;  // of the enclosing stack, for spacers
    std::vector<std::unique_ptr<Element>> children;
    Element* parent = nullptr;
    Rect frame;
    std::string fieldText;  // text fields: the binding's text at build time; alerts: the title
    bool flag = false;      // sheets: presented; focus modifiers: the binding's value at build time
    std::optional<ColorScheme> preferredScheme;
    double scrollOffset = 0, scrollMax = 0;
    bool effectiveDisabled() const { return env.disabled; }

    // Components and lazy rows: the reads of their body, and a handle for the dirty list.
    std::unique_ptr<ObservationTracker> tracker;
    std::shared_ptr<char> life;
    bool dirty = false;
    std::unique_ptr<LazyRows> lazy;

    // Layout: sizes answered, and whether the frames below must be placed again.
    std::vector<std::pair<ProposedSize, Size>> cache;
    bool needsPlace = true;

    template <class T>
    const T& payload() const {
        return as<T>(*node);
    }
    Element* child(size_t i = 0) const { return i < children.size() ? children[i].get() : nullptr; }
};

// Kept between builds, dropped for identities no longer shown.
struct Memo {
    bool hovering = false;
    double scrollOffset = 0;
    std::shared_ptr<const void> lastValue;
    std::optional<Rect> lastFrame;
    // Lazy stacks: the row at the top of the view, and the height standing for rows not built.
    std::optional<std::string> anchorId;
    size_t anchorIndex = 0;
    double estimate = 0, estimateWidth = -1;
};

struct ViewStore {
    std::map<std::string, std::shared_ptr<void>> states;
    std::map<std::string, const std::type_info*> stateTypes;
    std::map<std::string, Memo> memos;
    std::set<std::string> appeared;  // memo keys of onAppear modifiers shown
};

struct PresentedAlert {
    Binding<std::optional<std::string>> title;
    std::string text;
    std::vector<AlertButton> buttons;
};
struct PresentedSheet {
    Binding<bool> isPresented;
    std::function<AnyView()> content;
};

// Builds elements from views into a lasting tree. States and memos that a frame's builds no longer
// reach under the identities they built are dropped at `finish`.
class Resolver {
public:
    // `dirty` is called when something a component's body read changes.
    Resolver(ViewStore& store, std::function<void(Element&)> dirty) : store_(store), dirty_(std::move(dirty)) {}

    // A root: a component whose body is `content`, at `path`.
    std::unique_ptr<Element> buildRoot(std::function<AnyView()> content, const std::string& path);
    // Runs a component's body again and replaces what it built.
    void rebuild(Element& component);
    // The row `index` of a lazy stack, built as a component of its own.
    std::unique_ptr<Element> buildRow(Element& lazy, size_t index);
    // States and memos under this identity go at `finish` unless built again in the frame.
    void forget(const std::string& path) { prefixes_.push_back(path); }
    // Drops what the frame's builds no longer reached; the appear and change actions to run.
    std::vector<std::function<void()>> finish();
    Memo& memo(const std::string& key) { return store_.memos[key]; }
    // Runs after the frame's layout, with the appear and change actions.
    void later(std::function<void()> action) { actions_.push_back(std::move(action)); }

private:
    friend std::shared_ptr<void>& ui::detail::localStateSlot(const std::string&, const std::type_info&);
    std::unique_ptr<Element> resolve(const NodePtr& node, const std::string& path, const Env& env,
                                     std::optional<Axis> axis, Element* parent);
    void resolveChildren(Element& e, const Views& views, const Env& env, std::optional<Axis> axis);
    void runBody(Element& e, const std::function<AnyView()>& body);
    std::string memoKey(const std::string& path, NodeKind kind);

    ViewStore& store_;
    std::function<void(Element&)> dirty_;
    std::set<std::string> usedStates_, usedMemos_, appearedNow_;
    std::map<std::string, int> memoCounts_;
    std::vector<std::string> prefixes_;
    std::vector<std::function<void()>> actions_;
};

// ---- layout --------------------------------------------------------------------------------

Size sizeThatFits(Element& e, ProposedSize p);
void place(Element& e, Rect r);
// Lays out the tree in the window; only what was invalidated is measured and placed again.
void layoutRoot(Element& root, Size windowSize, Resolver& resolver);
void clearLayoutCache(Element& e);
// The element changed: its sizes and those of its ancestors are measured again.
void invalidateLayout(Element& e);
// Its frames below must be placed again (a scroll offset moved); sizes stay.
void invalidatePlacement(Element& e);

// Text measured and broken into lines with the platform's text layout.
struct TextLine {
    std::string text;
    double width = 0;
};
struct MeasuredText {
    std::vector<TextLine> lines;
    Size size;
    double lineHeight = 0;
    double ascent = 0;
};
// Kept per text, font, width and line limit until `forgetMeasuredTexts`, within a bound of bytes
// (the texts least recently asked for go first).
MeasuredText measureText(const std::string& text, const Font& font, std::optional<double> width,
                         std::optional<int> lineLimit, bool cutsInTheMiddle = false);
size_t textMeasurementsKept();
size_t textMeasurementBytesKept();
// The bytes one generation of the measurements holds; both together hold at most twice this.
inline constexpr size_t textMeasurementBytesBound = size_t(4) << 20;
void forgetMeasuredTexts();
double lineHeight(const Font& font);

// ---- walking ------------------------------------------------------------------------------------

template <class F>
void forEachElement(Element& e, F&& f) {
    f(e);
    for (auto& c : e.children) forEachElement(*c, f);
}
template <class F>
void forEachElement(const Element& e, F&& f) {
    f(e);
    for (const auto& c : e.children) forEachElement(static_cast<const Element&>(*c), f);
}

// The rectangle actually visible of `e` after the clips and scroll views above it.
Rect visibleRect(const Element& e);
Rect visibleRect(const Element& e, Rect frame);

}  // namespace ui::detail
