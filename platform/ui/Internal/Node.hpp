#pragma once

// The nodes behind `AnyView`: immutable descriptions, made once per build.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Canvas.hpp"
#include "platform/ui/Controls.hpp"
#include "platform/ui/View.hpp"

namespace ui::detail {

enum class NodeKind {
    empty,
    text,
    spacer,
    shape,
    image,
    vstack,
    hstack,
    zstack,
    forEach,
    scroll,
    component,
    lazyStack,
    // layout modifiers
    padding,
    frame,
    fixedSize,
    decoration,
    // modifiers that leave the layout to their child
    environment,
    clip,
    border,
    opacity,
    help,
    raised,
    tap,
    hover,
    appear,
    change,
    accessibility,
    keyPress,
    frameReport,
    id,
    alert,
    sheet,
    focus,
    // leaves of the platform or drawn freely
    textField,
    textEditor,
    canvas,
    progress,
};

struct Env {
    Font font;
    std::optional<Color> foreground;
    std::optional<int> lineLimit;
    // A text cut to one line loses its middle rather than its end.
    bool cutsInTheMiddle = false;
    HorizontalAlignment textAlignment = HorizontalAlignment::leading;
    bool disabled = false;
};

struct Node {
    explicit Node(NodeKind k) : kind(k) {}
    virtual ~Node() = default;
    NodeKind kind;
};

template <NodeKind K>
struct NodeOf : Node {
    NodeOf() : Node(K) {}
};

struct TextNode : NodeOf<NodeKind::text> {
    std::string text;
};
struct SpacerNode : NodeOf<NodeKind::spacer> {
    double minLength = 0;
};
struct ShapeNode : NodeOf<NodeKind::shape> {
    Shape shape;
};
struct ImageNode : NodeOf<NodeKind::image> {
    ImageNode(Image i) : image(std::move(i)) {}
    Image image;
};
struct StackNode : Node {
    explicit StackNode(NodeKind k) : Node(k) {}
    Alignment alignment;
    double spacing = defaultSpacing;
    Views children;
};
struct ForEachNode : NodeOf<NodeKind::forEach> {
    std::vector<std::pair<std::string, AnyView>> items;
};
struct ScrollNode : NodeOf<NodeKind::scroll> {
    AnyView content;
    Axis axis = Axis::vertical;
};
struct LazyStackNode : NodeOf<NodeKind::lazyStack> {
    LazyStackNode(LazyVStack s) : stack(std::move(s)) {}
    LazyVStack stack;
};
// A component of the caller's (typed) or one of the layer's own controls, built from the
// environment at resolve time.
struct ComponentNode : NodeOf<NodeKind::component> {
    std::string type;
    std::function<AnyView()> body;
    std::function<AnyView(const Env&)> bodyInEnv;
};

struct ModifierNode : Node {
    explicit ModifierNode(NodeKind k, AnyView c) : Node(k), child(std::move(c)) {}
    AnyView child;
};
struct PaddingNode : ModifierNode {
    using ModifierNode::ModifierNode;
    EdgeInsets insets;
};
struct FrameNode : ModifierNode {
    using ModifierNode::ModifierNode;
    FrameSpec spec;
};
struct FixedSizeNode : ModifierNode {
    using ModifierNode::ModifierNode;
    bool horizontal = true, vertical = true;
};
struct DecorationNode : ModifierNode {
    using ModifierNode::ModifierNode;
    AnyView decoration;
    Alignment alignment;
    bool inFront = false;
};
struct EnvironmentNode : ModifierNode {
    using ModifierNode::ModifierNode;
    std::optional<Font> font;
    std::optional<Color> foreground;
    std::optional<std::optional<int>> lineLimit;
    std::optional<bool> cutsInTheMiddle;
    std::optional<HorizontalAlignment> textAlignment;
    std::optional<bool> disabled;
    std::optional<ColorScheme> colorScheme;
};
struct ClipNode : ModifierNode {
    using ModifierNode::ModifierNode;
    ShapeKind shape = ShapeKind::rectangle;
    double radius = 0;
};
struct BorderNode : ModifierNode {
    using ModifierNode::ModifierNode;
    Color color;
    double width = 1;
};
struct OpacityNode : ModifierNode {
    using ModifierNode::ModifierNode;
    double value = 1;
};
struct HelpNode : ModifierNode {
    using ModifierNode::ModifierNode;
    std::string text;
};
struct TapNode : ModifierNode {
    using ModifierNode::ModifierNode;
    std::function<void()> action;
    std::function<void(Rect)> actionInFrame;  // the layer's controls that open menus and dialogs
    // The layer's controls that follow the pointer (sliders): on the press and on every move
    // while pressed, with the pointer in window coordinates.
    std::function<void(Rect, Point)> dragAction;
    // Keys other than Space and Return while the control has the focus (arrows for a slider).
    std::function<bool(const KeyPress&)> keyAction;
    bool focusable = true;  // false for the layers that only stop clicks (dimming)
};
struct HoverNode : ModifierNode {
    using ModifierNode::ModifierNode;
    std::function<void(bool)> action;
};
struct AppearNode : ModifierNode {
    using ModifierNode::ModifierNode;
    std::function<void()> action;
};
struct ChangeNode : ModifierNode {
    using ModifierNode::ModifierNode;
    std::shared_ptr<const void> value;
    std::function<bool(const void*, const void*)> equal;
    std::function<void(const void*)> action;
};
struct AccessibilityNode : ModifierNode {
    using ModifierNode::ModifierNode;
    Accessibility info;
};
struct KeyPressNode : ModifierNode {
    using ModifierNode::ModifierNode;
    std::function<bool(const KeyPress&)> handler;
};
struct FocusNode : ModifierNode {
    using ModifierNode::ModifierNode;
    Binding<bool> isFocused;
};
struct FrameReportNode : ModifierNode {
    using ModifierNode::ModifierNode;
    std::function<void(Rect)> action;
};
struct IdNode : ModifierNode {
    using ModifierNode::ModifierNode;
    std::string identity;
};
struct AlertNode : ModifierNode {
    using ModifierNode::ModifierNode;
    Binding<std::optional<std::string>> title;
    std::vector<AlertButton> buttons;
};
struct SheetNode : ModifierNode {
    using ModifierNode::ModifierNode;
    Binding<bool> isPresented;
    std::function<AnyView()> content;
};

struct TextFieldNode : NodeOf<NodeKind::textField> {
    TextFieldNode(TextField f) : field(std::move(f)) {}
    TextField field;
};
struct TextEditorNode : NodeOf<NodeKind::textEditor> {
    TextEditorNode(TextEditor e) : editor(std::move(e)) {}
    TextEditor editor;
};
struct CanvasNode : NodeOf<NodeKind::canvas> {
    std::function<void(GraphicsContext&)> draw;
    Size ideal{10, 10};
    bool animates = false;  // redraws every frame while shown (the spinner)
    bool takesClicks = true;
};

template <class T>
const T& as(const Node& n) {
    return static_cast<const T&>(n);
}

// A control of the layer's own, made from its environment.
NodePtr controlNode(const char* type, std::function<AnyView(const Env&)> body);
// A tap modifier of the layer's own controls.
std::shared_ptr<TapNode> controlTap(const AnyView& child);

}  // namespace ui::detail
