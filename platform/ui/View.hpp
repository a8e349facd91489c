#pragma once

// Views are values: leaf views (`Text`, `Image`, shapes, `Spacer`, controls) and containers
// (`VStack`, `HStack`, `ZStack`, `ScrollView`, `ForEach`), changed by modifiers that return a new
// view. Anything that converts to `AnyView` can be placed: every built-in view, and every
// component, that is a struct with `AnyView body() const` (wrap it in `AnyView` to modify it, or
// derive it from `ui::View<Self>`, with a constructor, to give it the modifiers). Views are rebuilt from the model at
// every redraw; what lasts between redraws is kept by the layer by each view's identity: its path in the tree (position
// in its container, the component's type, a `ForEach` key) or the id given with `.id()`.
//
// Layout: each view is offered a `ProposedSize` and answers the size it takes; the parent then
// places it. Text takes its natural width on one line, or wraps under a narrower offer. A stack
// offers its children the space left after spacing, the least flexible child first, each getting
// an equal share of what remains, and aligns them across its axis; spacers come last and share
// what the others leave (their minimum lengths kept for them meanwhile). `Spacer` takes what is
// offered along its stack's axis (at least its minimum length). `frame` with a width or height proposes and
// reports that size and aligns its child inside; with minimum/ideal/maximum it clamps the offer and
// the result (a maximum of `ui::infinity` takes all that is offered). `padding` shrinks the offer and
// grows the result by its insets (negative insets allowed). `fixedSize` offers "unspecified" so the
// child takes its ideal size. `background` and `overlay` are offered the base view's size and never
// change it. A `ScrollView` offers "unspecified" along its axis.

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/ui/Color.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/Geometry.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/Menu.hpp"
#include "platform/ui/Observation.hpp"

namespace ui {

class AnyView;

namespace detail {
struct Node;
using NodePtr = std::shared_ptr<const Node>;
NodePtr emptyNode();
NodePtr componentNode(const std::type_info& type, std::function<AnyView()> body);
std::string typeName(const std::type_info& type);

inline std::string keyText(const std::string& s) { return s; }
inline std::string keyText(const char* s) { return s; }
template <class N>
requires std::is_arithmetic_v<N> std::string keyText(N n) { return std::to_string(n); }

template <class V>
concept BuiltIn = requires(const V& v) {
    { v.makeNode() } -> std::same_as<NodePtr>;
};
template <class V>
concept Component = !BuiltIn<V> && requires(const V& v) {
    {v.body()};
};
}  // namespace detail

// Fixed size on an axis when `width`/`height` is given; otherwise the minimum, ideal and maximum
// bounds for that axis. Fields are in the order designated initialisers need.
struct FrameSpec {
    std::optional<double> width = std::nullopt, height = std::nullopt;
    std::optional<double> minWidth = std::nullopt, idealWidth = std::nullopt, maxWidth = std::nullopt;
    std::optional<double> minHeight = std::nullopt, idealHeight = std::nullopt, maxHeight = std::nullopt;
    Alignment alignment = Alignment::center();
};

// Return presses the default button: the one marked so, else the first of the normal role (never
// a destructive one unless it is marked); Escape presses the cancel button.
struct AlertButton {
    enum class Role { normal, cancel, destructive };
    std::string title;
    std::function<void()> action;
    Role role = Role::normal;
    bool isDefault = false;
};

// What a screen reader is told of a view: its name, a hint, and what kind of control it is, its
// value and its checked or selected state where it has one. Drawn buttons, toggles, sliders, progress
// bars and list rows record theirs; without a label the texts inside name the view.
struct Accessibility {
    // A `text` or `image` that takes clicks is still a label, not a control of its own.
    enum class Role {
        automatic,
        button,
        checkBox,
        slider,
        progressBar,
        listItem,
        text,
        image,
        pageTab,
        menuButton,
        comboBox,
        table,  // holds its rows, which hold their cells and column headers
        tableRow,
        tableCell,
        columnHeader
    };
    std::string label;
    std::optional<std::string> hint;
    bool isButton = false;
    Role role = Role::automatic;
    std::optional<std::string> value;
    std::optional<bool> isChecked;   // check boxes and switches
    std::optional<bool> isSelected;  // list rows and tabs
};

template <class Self>
class View {
public:
    AnyView padding(double all) const;
    AnyView padding(Edges edges, double amount) const;
    AnyView padding(EdgeInsets insets) const;
    AnyView frame(const FrameSpec& spec) const;
    AnyView frame(std::optional<double> width, std::optional<double> height,
                  Alignment alignment = Alignment::center()) const;
    AnyView fixedSize(bool horizontal = true, bool vertical = true) const;

    // Environment: read by the texts and controls inside.
    AnyView font(Font f) const;
    AnyView foregroundColor(Color c) const;
    AnyView lineLimit(std::optional<int> lines) const;
    // One line, a text too long for it losing its middle rather than its end, so that words at
    // either end (an action named last in some languages) stay.
    AnyView truncatedInTheMiddle() const;
    AnyView multilineTextAlignment(HorizontalAlignment a) const;
    AnyView disabled(bool isDisabled = true) const;
    // The appearance of the window that shows this view (on its root view).
    AnyView preferredColorScheme(ColorScheme scheme) const;

    AnyView background(const AnyView& view, Alignment alignment = Alignment::center()) const;
    AnyView background(Color color) const;
    AnyView overlay(const AnyView& view, Alignment alignment = Alignment::center()) const;
    AnyView cornerRadius(double radius) const;  // clips to a rounded rectangle
    AnyView clipped() const;
    AnyView clipCircle() const;
    AnyView border(Color color, double width = 1) const;
    AnyView opacity(double value) const;  // of the view drawn as a whole

    AnyView help(std::string tooltip) const;
    // Drawn in a layer of its own above the platform's text fields (the content's are beneath
    // them), without the clips of the views around it; clicks where it draws nothing go through to
    // whatever is under it.
    AnyView aboveNativeControls() const;
    AnyView onTapGesture(std::function<void()> action) const;
    AnyView onHover(std::function<void(bool)> action) const;
    AnyView onAppear(std::function<void()> action) const;
    // Runs `action` after a rebuild in which `value` differs from the previous one (not when the
    // view first appears).
    template <class T>
    AnyView onChange(T value, std::function<void(const T&)> action) const;
    AnyView accessibility(Accessibility info) const;
    // Keys pressed in the window (arrows, Return, Escape) reach these handlers, in view order,
    // before the focused field; a handler answers whether it used the key.
    AnyView onKeyPress(std::function<bool(const KeyPress&)> handler) const;
    // Ties the keyboard focus of the first focusable view inside (a field, a button, a toggle, a
    // row) to the model: true gives it the focus, and the binding follows the focus as it moves.
    AnyView focused(Binding<bool> isFocused) const;
    // Called after layout with the view's frame in window coordinates, whenever it changes.
    AnyView onFrameChange(std::function<void(Rect)> action) const;
    AnyView id(std::string identity) const;

    // Shows an alert titled with the bound text while it holds one; any button dismisses it
    // (the binding is set to nothing) and then runs its action. No buttons means one "OK".
    AnyView alert(Binding<std::optional<std::string>> title, std::vector<AlertButton> buttons = {}) const;
    // Shows `content` in a sheet over the window while the binding is true.
    AnyView sheet(Binding<bool> isPresented, std::function<AnyView()> content) const;

protected:
    const Self& self() const { return static_cast<const Self&>(*this); }
};

class AnyView : public View<AnyView> {
public:
    AnyView() : node_(detail::emptyNode()) {}
    explicit AnyView(detail::NodePtr node) : node_(std::move(node)) {}

    template <class V>
    requires(!std::same_as<std::decay_t<V>, AnyView> && (detail::BuiltIn<V> || detail::Component<V>))
        AnyView(const V& v)
        : node_(erase(v)) {}

    const detail::NodePtr& node() const { return node_; }

private:
    template <class V>
    static detail::NodePtr erase(const V& v) {
        if constexpr (detail::BuiltIn<V>) {
            return v.makeNode();
        } else {
            return detail::componentNode(typeid(V), [v] { return AnyView(v.body()); });
        }
    }
    detail::NodePtr node_;
};

using Views = std::vector<AnyView>;

// Takes no space, draws nothing; a stack leaves it out (no spacing either).
struct EmptyView : View<EmptyView> {
    detail::NodePtr makeNode() const { return detail::emptyNode(); }
};

// `view` when the condition holds, else nothing, keeping its place in the container so that
// the identities of its siblings do not move.
AnyView when(bool condition, const AnyView& view);

struct Text : View<Text> {
    std::string content;
    explicit Text(std::string content) : content(std::move(content)) {}
    detail::NodePtr makeNode() const;
};

struct Spacer : View<Spacer> {
    double minLength = 0;
    Spacer() = default;
    explicit Spacer(double minLength) : minLength(minLength) {}
    detail::NodePtr makeNode() const;
};

enum class ShapeKind { rectangle, roundedRectangle, circle, capsule };

// A shape fills what it is offered; it is filled with the foreground colour unless given one.
struct Shape : View<Shape> {
    ShapeKind kind = ShapeKind::rectangle;
    double cornerRadius = 0;
    std::optional<Color> fillColor;
    std::optional<Color> strokeColor;
    double strokeWidth = 1;
    // A linear gradient in place of the fill: stops at locations 0...1 along the line from
    // `gradientStart` to `gradientEnd`, both in fractions of the shape's frame.
    struct GradientStop {
        double location = 0;
        Color color;
    };
    std::vector<GradientStop> gradient;
    Point gradientStart{0, 0.5}, gradientEnd{1, 0.5};

    Shape fill(Color c) const {
        Shape s = *this;
        s.fillColor = c;
        return s;
    }
    Shape linearGradient(std::vector<GradientStop> stops, Point start = {0, 0.5}, Point end = {1, 0.5}) const {
        Shape s = *this;
        s.gradient = std::move(stops);
        s.gradientStart = start;
        s.gradientEnd = end;
        return s;
    }
    Shape stroke(Color c, double width = 1) const {
        Shape s = *this;
        s.strokeColor = c;
        s.strokeWidth = width;
        if (!fillColor) s.fillColor = Color::clear();
        return s;
    }
    detail::NodePtr makeNode() const;
};
inline Shape Rectangle() { return Shape{}; }
inline Shape RoundedRectangle(double radius) {
    Shape s;
    s.kind = ShapeKind::roundedRectangle;
    s.cornerRadius = radius;
    return s;
}
inline Shape Circle() {
    Shape s;
    s.kind = ShapeKind::circle;
    return s;
}
inline Shape Capsule() {
    Shape s;
    s.kind = ShapeKind::capsule;
    return s;
}

enum class ContentMode { fit, fill };

// Without `resizable()` an image takes its natural size; resizable it takes what it is offered,
// or with an aspect mode the largest size of its shape within the offer (fit) or the smallest
// that covers it (fill).
struct Image : View<Image> {
    ImageSource source;
    bool isResizable = false;
    std::optional<ContentMode> contentMode;

    explicit Image(ImageSource source) : source(std::move(source)) {}
    Image resizable() const {
        Image i = *this;
        i.isResizable = true;
        return i;
    }
    Image aspectRatio(ContentMode mode) const {
        Image i = *this;
        i.isResizable = true;
        i.contentMode = mode;
        return i;
    }
    detail::NodePtr makeNode() const;
};

inline constexpr double defaultSpacing = 8;

struct VStack : View<VStack> {
    HorizontalAlignment alignment = HorizontalAlignment::center;
    double spacing = defaultSpacing;
    Views children;

    VStack(Views children) : children(std::move(children)) {}
    VStack(HorizontalAlignment alignment, double spacing, Views children)
        : alignment(alignment), spacing(spacing), children(std::move(children)) {}
    detail::NodePtr makeNode() const;
};

struct HStack : View<HStack> {
    VerticalAlignment alignment = VerticalAlignment::center;
    double spacing = defaultSpacing;
    Views children;

    HStack(Views children) : children(std::move(children)) {}
    HStack(VerticalAlignment alignment, double spacing, Views children)
        : alignment(alignment), spacing(spacing), children(std::move(children)) {}
    detail::NodePtr makeNode() const;
};

// Children on top of each other, later ones in front.
struct ZStack : View<ZStack> {
    Alignment alignment = Alignment::center();
    Views children;

    ZStack(Views children) : children(std::move(children)) {}
    ZStack(Alignment alignment, Views children) : alignment(alignment), children(std::move(children)) {}
    detail::NodePtr makeNode() const;
};

// The views made for a list of items, each identified by its key, laid out by the enclosing stack.
struct ForEach : View<ForEach> {
    std::vector<std::pair<std::string, AnyView>> items;

    ForEach() = default;
    template <class Items, class KeyFn, class Build>
    ForEach(const Items& list, KeyFn key, Build build) {
        for (const auto& item : list) items.emplace_back(detail::keyText(key(item)), AnyView(build(item)));
    }
    detail::NodePtr makeNode() const;
};

// A column for long lists, inside a `ScrollView`: only the rows in view and a margin around them
// are built, laid out and drawn. Rows are told apart by their ids; a row keeps its identity (and
// its local state) while it stays in view, and the scroll position stays with the row at the top
// when rows are inserted or removed above it. The height of the first row built stands for the
// rows not built yet.
struct LazyVStack : View<LazyVStack> {
    HorizontalAlignment alignment = HorizontalAlignment::leading;
    double spacing = 0;
    size_t count = 0;
    std::function<std::string(size_t)> idAt;
    std::function<AnyView(size_t)> rowAt;
    // While it holds an id, the enclosing scroll view is moved to show that row, and it is then
    // set to nothing.
    std::optional<Binding<std::optional<std::string>>> scrollTarget;

    LazyVStack(size_t count, std::function<std::string(size_t)> idAt, std::function<AnyView(size_t)> rowAt)
        : count(count), idAt(std::move(idAt)), rowAt(std::move(rowAt)) {}
    // The items are copied once; rows are made from them as they come into view.
    template <class Items, class KeyFn, class Build>
    requires(!std::is_arithmetic_v<Items>) LazyVStack(const Items& list, KeyFn key, Build build) {
        using Item = std::decay_t<decltype(*std::begin(list))>;
        auto items = std::make_shared<const std::vector<Item>>(std::begin(list), std::end(list));
        count = items->size();
        idAt = [items, key](size_t i) { return detail::keyText(key((*items)[i])); };
        rowAt = [items, build](size_t i) { return AnyView(build((*items)[i])); };
    }
    LazyVStack spacedBy(double s) const {
        LazyVStack v = *this;
        v.spacing = s;
        return v;
    }
    LazyVStack aligned(HorizontalAlignment a) const {
        LazyVStack v = *this;
        v.alignment = a;
        return v;
    }
    LazyVStack scrollTo(Binding<std::optional<std::string>> target) const {
        LazyVStack v = *this;
        v.scrollTarget = std::move(target);
        return v;
    }
    detail::NodePtr makeNode() const;
};

// Content larger than the view scrolls along `axis`; the offset is kept by identity.
struct ScrollView : View<ScrollView> {
    AnyView content;
    Axis axis = Axis::vertical;

    explicit ScrollView(AnyView content, Axis axis = Axis::vertical) : content(std::move(content)), axis(axis) {}
    detail::NodePtr makeNode() const;
};

// ---- modifiers ---------------------------------------------------------------------------------

namespace detail {
NodePtr paddingNode(const AnyView& child, EdgeInsets insets);
NodePtr frameNode(const AnyView& child, const FrameSpec& spec);
NodePtr fixedSizeNode(const AnyView& child, bool horizontal, bool vertical);
NodePtr fontNode(const AnyView& child, Font f);
NodePtr foregroundNode(const AnyView& child, Color c);
NodePtr lineLimitNode(const AnyView& child, std::optional<int> lines);
NodePtr middleCutNode(const AnyView& child);
NodePtr textAlignmentNode(const AnyView& child, HorizontalAlignment a);
NodePtr disabledNode(const AnyView& child, bool disabled);
NodePtr colorSchemeNode(const AnyView& child, ColorScheme scheme);
NodePtr decorationNode(const AnyView& child, const AnyView& decoration, Alignment alignment, bool inFront);
NodePtr clipNode(const AnyView& child, ShapeKind shape, double radius);
NodePtr borderNode(const AnyView& child, Color color, double width);
NodePtr opacityNode(const AnyView& child, double value);
NodePtr helpNode(const AnyView& child, std::string text);
NodePtr raisedNode(const AnyView& child);
NodePtr tapNode(const AnyView& child, std::function<void()> action);
NodePtr hoverNode(const AnyView& child, std::function<void(bool)> action);
NodePtr appearNode(const AnyView& child, std::function<void()> action);
NodePtr changeNode(const AnyView& child, std::shared_ptr<const void> value,
                   std::function<bool(const void*, const void*)> equal, std::function<void(const void*)> action);
NodePtr accessibilityNode(const AnyView& child, Accessibility info);
NodePtr keyPressNode(const AnyView& child, std::function<bool(const KeyPress&)> handler);
NodePtr focusNode(const AnyView& child, Binding<bool> isFocused);
NodePtr frameReportNode(const AnyView& child, std::function<void(Rect)> action);
NodePtr idNode(const AnyView& child, std::string identity);
NodePtr alertNode(const AnyView& child, Binding<std::optional<std::string>> title, std::vector<AlertButton> buttons);
NodePtr sheetNode(const AnyView& child, Binding<bool> isPresented, std::function<AnyView()> content);
}  // namespace detail

template <class S>
AnyView View<S>::padding(double all) const {
    return padding(EdgeInsets::all(all));
}
template <class S>
AnyView View<S>::padding(Edges edges, double v) const {
    EdgeInsets e;
    if (contains(edges, Edges::top)) e.top = v;
    if (contains(edges, Edges::leading)) e.leading = v;
    if (contains(edges, Edges::bottom)) e.bottom = v;
    if (contains(edges, Edges::trailing)) e.trailing = v;
    return padding(e);
}
template <class S>
AnyView View<S>::padding(EdgeInsets e) const {
    return AnyView(detail::paddingNode(self(), e));
}
template <class S>
AnyView View<S>::frame(const FrameSpec& spec) const {
    return AnyView(detail::frameNode(self(), spec));
}
template <class S>
AnyView View<S>::frame(std::optional<double> w, std::optional<double> h, Alignment a) const {
    FrameSpec spec;
    spec.width = w;
    spec.height = h;
    spec.alignment = a;
    return frame(spec);
}
template <class S>
AnyView View<S>::fixedSize(bool h, bool v) const {
    return AnyView(detail::fixedSizeNode(self(), h, v));
}
template <class S>
AnyView View<S>::font(Font f) const {
    return AnyView(detail::fontNode(self(), f));
}
template <class S>
AnyView View<S>::foregroundColor(Color c) const {
    return AnyView(detail::foregroundNode(self(), c));
}
template <class S>
AnyView View<S>::lineLimit(std::optional<int> n) const {
    return AnyView(detail::lineLimitNode(self(), n));
}
template <class S>
AnyView View<S>::truncatedInTheMiddle() const {
    return AnyView(detail::middleCutNode(self()));
}
template <class S>
AnyView View<S>::multilineTextAlignment(HorizontalAlignment a) const {
    return AnyView(detail::textAlignmentNode(self(), a));
}
template <class S>
AnyView View<S>::disabled(bool d) const {
    return AnyView(detail::disabledNode(self(), d));
}
template <class S>
AnyView View<S>::preferredColorScheme(ColorScheme s) const {
    return AnyView(detail::colorSchemeNode(self(), s));
}
template <class S>
AnyView View<S>::background(const AnyView& v, Alignment a) const {
    return AnyView(detail::decorationNode(self(), v, a, false));
}
template <class S>
AnyView View<S>::background(Color c) const {
    return background(Rectangle().fill(c));
}
template <class S>
AnyView View<S>::overlay(const AnyView& v, Alignment a) const {
    return AnyView(detail::decorationNode(self(), v, a, true));
}
template <class S>
AnyView View<S>::cornerRadius(double r) const {
    return AnyView(detail::clipNode(self(), ShapeKind::roundedRectangle, r));
}
template <class S>
AnyView View<S>::clipped() const {
    return AnyView(detail::clipNode(self(), ShapeKind::rectangle, 0));
}
template <class S>
AnyView View<S>::clipCircle() const {
    return AnyView(detail::clipNode(self(), ShapeKind::circle, 0));
}
template <class S>
AnyView View<S>::border(Color c, double w) const {
    return AnyView(detail::borderNode(self(), c, w));
}
template <class S>
AnyView View<S>::opacity(double v) const {
    return AnyView(detail::opacityNode(self(), v));
}
template <class S>
AnyView View<S>::help(std::string t) const {
    return AnyView(detail::helpNode(self(), std::move(t)));
}
template <class S>
AnyView View<S>::aboveNativeControls() const {
    return AnyView(detail::raisedNode(self()));
}
template <class S>
AnyView View<S>::onTapGesture(std::function<void()> a) const {
    return AnyView(detail::tapNode(self(), std::move(a)));
}
template <class S>
AnyView View<S>::onHover(std::function<void(bool)> a) const {
    return AnyView(detail::hoverNode(self(), std::move(a)));
}
template <class S>
AnyView View<S>::onAppear(std::function<void()> a) const {
    return AnyView(detail::appearNode(self(), std::move(a)));
}
template <class S>
template <class T>
AnyView View<S>::onChange(T value, std::function<void(const T&)> action) const {
    return AnyView(detail::changeNode(
        self(), std::make_shared<const T>(std::move(value)),
        [](const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); },
        [action = std::move(action)](const void* v) { action(*static_cast<const T*>(v)); }));
}
template <class S>
AnyView View<S>::accessibility(Accessibility info) const {
    return AnyView(detail::accessibilityNode(self(), std::move(info)));
}
template <class S>
AnyView View<S>::onKeyPress(std::function<bool(const KeyPress&)> h) const {
    return AnyView(detail::keyPressNode(self(), std::move(h)));
}
template <class S>
AnyView View<S>::focused(Binding<bool> f) const {
    return AnyView(detail::focusNode(self(), std::move(f)));
}
template <class S>
AnyView View<S>::onFrameChange(std::function<void(Rect)> a) const {
    return AnyView(detail::frameReportNode(self(), std::move(a)));
}
template <class S>
AnyView View<S>::id(std::string i) const {
    return AnyView(detail::idNode(self(), std::move(i)));
}
template <class S>
AnyView View<S>::alert(Binding<std::optional<std::string>> title, std::vector<AlertButton> buttons) const {
    return AnyView(detail::alertNode(self(), std::move(title), std::move(buttons)));
}
template <class S>
AnyView View<S>::sheet(Binding<bool> isPresented, std::function<AnyView()> content) const {
    return AnyView(detail::sheetNode(self(), std::move(isPresented), std::move(content)));
}

}  // namespace ui
