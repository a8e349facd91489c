#pragma once

// The resolved tree of one build: every view with its identity path, its environment and, after
// layout, its frame in window coordinates. What lasts between builds is in `ViewStore`.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/Internal/Node.hpp"

namespace ui::detail {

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
    std::string fieldText;  // text fields: the binding's text at build time
    double scrollOffset = 0, scrollMax = 0;
    bool effectiveDisabled() const { return env.disabled; }

    std::vector<std::pair<ProposedSize, Size>> cache;

    template <class T>
    const T& payload() const { return as<T>(*node); }
    Element* child(size_t i = 0) const { return i < children.size() ? children[i].get() : nullptr; }
};

// Kept between builds, dropped for identities no longer shown.
struct Memo {
    bool hovering = false;
    double scrollOffset = 0;
    std::shared_ptr<const void> lastValue;
    std::optional<Rect> lastFrame;
};

struct ViewStore {
    std::map<std::string, std::shared_ptr<void>> states;
    std::map<std::string, const std::type_info*> stateTypes;
    std::map<std::string, Memo> memos;
    std::set<std::string> appeared;  // memo keys of onAppear modifiers shown last build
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

struct BuildResult {
    std::unique_ptr<Element> root;
    std::vector<PresentedAlert> alerts;
    std::vector<PresentedSheet> sheets;
    std::optional<ColorScheme> preferredScheme;
    std::vector<std::function<void()>> appearActions;
    std::vector<std::function<void()>> changeActions;
};

// Builds the element tree of `view`; states and memos not reached are dropped from the store.
class Resolver {
public:
    explicit Resolver(ViewStore& store) : store_(store) {}
    BuildResult build(const AnyView& view, const std::string& rootPath);
    // Further roots (alerts, sheets) built into the same result, sharing the store.
    std::unique_ptr<Element> buildMore(const AnyView& view, const std::string& rootPath, BuildResult& into);
    void finish();

private:
    friend std::shared_ptr<void>& ui::detail::localStateSlot(const std::string&, const std::type_info&);
    std::unique_ptr<Element> resolve(const NodePtr& node, const std::string& path, const Env& env,
                                     std::optional<Axis> axis, Element* parent);
    void resolveChildren(Element& e, const Views& views, const Env& env, std::optional<Axis> axis);
    std::string memoKey(const std::string& path, NodeKind kind);

    ViewStore& store_;
    BuildResult* result_ = nullptr;
    std::set<std::string> usedStates_, usedMemos_, appearedNow_;
    std::map<std::string, int> memoCounts_;
};

// ---- layout --------------------------------------------------------------------------------

Size sizeThatFits(Element& e, ProposedSize p);
void place(Element& e, Rect r);
void layoutRoot(Element& root, Size windowSize);
void clearLayoutCache(Element& e);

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
MeasuredText measureText(const std::string& text, const Font& font, std::optional<double> width,
                         std::optional<int> lineLimit);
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

}  // namespace ui::detail
