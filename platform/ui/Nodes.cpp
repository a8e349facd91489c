// Views to nodes: the built-in views, the modifiers and the layer's own controls.

#include <cxxabi.h>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ui/Application.hpp"
#include "platform/ui/Internal/Node.hpp"
#include "platform/ui/Internal/Services.hpp"

namespace ui {

// Text colours are black or white with an alpha and not fixed greys, so they blend with whatever
// lies behind them. In each pair the first colour suits a light background and the second a dark
// one.
Color Color::primaryText() { return adaptive(Color(0, 0, 0, 0.85), Color(1, 1, 1, 0.88)); }
Color Color::secondaryText() { return adaptive(Color(0, 0, 0, 0.5), Color(1, 1, 1, 0.55)); }
Color Color::windowBackground() { return adaptive(grey(0.93), grey(0.16)); }
Color Color::controlBackground() { return adaptive(grey(1.0), grey(0.30)); }
Color Color::controlBorder() { return adaptive(Color(0, 0, 0, 0.25), Color(1, 1, 1, 0.2)); }
namespace {
// The source lives inside the function, so it is created on the first call and can be set or read
// even while other globals are still being initialised.
std::function<Color()>& accentSource() {
    static std::function<Color()> source;
    return source;
}
}  // namespace
Color Color::accent() {
    // The source is asked on each call and nothing is cached, so a changed accent shows the next
    // time a view asks. With no source set, the std::function tests false and the fixed blue below
    // is used.
    if (const auto& source = accentSource()) return source();
    return Color(0.0, 0.40, 0.85);
}
// Replaces any earlier source. Passing an empty function brings back the fixed blue.
void Color::setAccentSource(std::function<Color()> source) { accentSource() = std::move(source); }
Color Color::destructive() { return adaptive(Color(0.80, 0.13, 0.13), Color(1.0, 0.42, 0.40)); }

namespace detail {

std::string typeName(const std::type_info& type) {
    int status = 0;
    // With a null buffer, __cxa_demangle allocates the result with malloc, so it must be released
    // with std::free after the text has been copied into `name`. On failure it returns null, the
    // raw name is used instead, and freeing null does nothing.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

// All callers share this one node, so nothing that belongs to a single view may be written into
// it.
NodePtr emptyNode() {
    static const NodePtr empty = std::make_shared<NodeOf<NodeKind::empty>>();
    return empty;
}

// The body is stored here and not run. It takes no environment; a view whose look depends on the
// environment goes through controlNode instead.
NodePtr componentNode(const std::type_info& type, std::function<AnyView()> body) {
    auto n = std::make_shared<ComponentNode>();
    n->type = typeName(type);
    n->body = std::move(body);
    return n;
}

// Fills `bodyInEnv` where componentNode fills `body`, so a control can look at values such as
// `env.disabled` when it is built. The closure outlives the makeNode call that passes it, which is
// why the controls below capture a copy of themselves and not `this`.
NodePtr controlNode(const char* type, std::function<AnyView(const Env&)> body) {
    auto n = std::make_shared<ComponentNode>();
    n->type = type;
    n->bodyInEnv = std::move(body);
    return n;
}

// Common start of the modifier nodes: it wraps the child, and the caller then fills in its own
// fields. The kind is passed separately from the type because a modifier without data, such as
// `raised`, uses plain ModifierNode.
template <class N>
static std::shared_ptr<N> modifier(NodeKind k, const AnyView& child) {
    return std::make_shared<N>(k, child);
}

NodePtr paddingNode(const AnyView& child, EdgeInsets insets) {
    auto n = modifier<PaddingNode>(NodeKind::padding, child);
    n->insets = insets;
    return n;
}
NodePtr frameNode(const AnyView& child, const FrameSpec& spec) {
    auto n = modifier<FrameNode>(NodeKind::frame, child);
    n->spec = spec;
    return n;
}
NodePtr fixedSizeNode(const AnyView& child, bool horizontal, bool vertical) {
    auto n = modifier<FixedSizeNode>(NodeKind::fixedSize, child);
    n->horizontal = horizontal;
    n->vertical = vertical;
    return n;
}
// The environment helpers below each make their own node and set just the fields they are about,
// so a font and a colour on one view become two nested nodes.
static std::shared_ptr<EnvironmentNode> envNode(const AnyView& child) {
    return modifier<EnvironmentNode>(NodeKind::environment, child);
}
NodePtr fontNode(const AnyView& child, Font f) {
    auto n = envNode(child);
    n->font = f;
    return n;
}
NodePtr foregroundNode(const AnyView& child, Color c) {
    auto n = envNode(child);
    n->foreground = c;
    return n;
}
NodePtr lineLimitNode(const AnyView& child, std::optional<int> lines) {
    auto n = envNode(child);
    n->lineLimit = lines;
    return n;
}
NodePtr middleCutNode(const AnyView& child) {
    auto n = envNode(child);
    // Cutting in the middle comes with a limit of one line, so callers need not add a line limit
    // themselves.
    n->lineLimit = 1;
    n->cutsInTheMiddle = true;
    return n;
}
NodePtr textAlignmentNode(const AnyView& child, HorizontalAlignment a) {
    auto n = envNode(child);
    n->textAlignment = a;
    return n;
}
NodePtr disabledNode(const AnyView& child, bool d) {
    auto n = envNode(child);
    n->disabled = d;
    return n;
}
NodePtr colorSchemeNode(const AnyView& child, ColorScheme s) {
    auto n = envNode(child);
    n->colorScheme = s;
    return n;
}

NodePtr decorationNode(const AnyView& child, const AnyView& decoration, Alignment alignment, bool inFront) {
    auto n = modifier<DecorationNode>(NodeKind::decoration, child);
    n->decoration = decoration;
    n->alignment = alignment;
    n->inFront = inFront;
    return n;
}
NodePtr clipNode(const AnyView& child, ShapeKind shape, double radius) {
    auto n = modifier<ClipNode>(NodeKind::clip, child);
    n->shape = shape;
    n->radius = radius;
    return n;
}
NodePtr borderNode(const AnyView& child, Color color, double width) {
    auto n = modifier<BorderNode>(NodeKind::border, child);
    n->color = color;
    n->width = width;
    return n;
}
NodePtr opacityNode(const AnyView& child, double value) {
    auto n = modifier<OpacityNode>(NodeKind::opacity, child);
    // Out-of-range values are pulled in here, so 1.5 is stored as 1 and -0.2 as 0.
    n->value = std::clamp(value, 0.0, 1.0);
    return n;
}
NodePtr helpNode(const AnyView& child, std::string text) {
    auto n = modifier<HelpNode>(NodeKind::help, child);
    n->text = std::move(text);
    return n;
}
NodePtr raisedNode(const AnyView& child) { return modifier<ModifierNode>(NodeKind::raised, child); }
NodePtr tapNode(const AnyView& child, std::function<void()> action) {
    auto n = modifier<TapNode>(NodeKind::tap, child);
    n->action = std::move(action);
    return n;
}
// Returns the concrete type and leaves all handlers unset, so that a control can add the ones it
// needs: Slider sets a drag and a key action, Stepper a key action and sometimes a tap action.
std::shared_ptr<TapNode> controlTap(const AnyView& child) { return modifier<TapNode>(NodeKind::tap, child); }
// For controls that need to know where they are when clicked: MenuButton passes the rectangle on
// to showMenu.
static NodePtr tapInFrameNode(const AnyView& child, std::function<void(Rect)> action) {
    auto n = controlTap(child);
    n->actionInFrame = std::move(action);
    return n;
}
NodePtr focusNode(const AnyView& child, Binding<bool> isFocused) {
    auto n = modifier<FocusNode>(NodeKind::focus, child);
    n->isFocused = std::move(isFocused);
    return n;
}
NodePtr hoverNode(const AnyView& child, std::function<void(bool)> action) {
    auto n = modifier<HoverNode>(NodeKind::hover, child);
    n->action = std::move(action);
    return n;
}
NodePtr appearNode(const AnyView& child, std::function<void()> action) {
    auto n = modifier<AppearNode>(NodeKind::appear, child);
    n->action = std::move(action);
    return n;
}
// The value's type is erased. `equal` and `action` receive bare pointers and must cast them back,
// so all three arguments have to be made for the same type. The shared_ptr still destroys the
// value with the deleter it was created with.
NodePtr changeNode(const AnyView& child, std::shared_ptr<const void> value,
                   std::function<bool(const void*, const void*)> equal, std::function<void(const void*)> action) {
    auto n = modifier<ChangeNode>(NodeKind::change, child);
    n->value = std::move(value);
    n->equal = std::move(equal);
    n->action = std::move(action);
    return n;
}
NodePtr accessibilityNode(const AnyView& child, Accessibility info) {
    auto n = modifier<AccessibilityNode>(NodeKind::accessibility, child);
    n->info = std::move(info);
    return n;
}
NodePtr keyPressNode(const AnyView& child, std::function<bool(const KeyPress&)> handler) {
    auto n = modifier<KeyPressNode>(NodeKind::keyPress, child);
    n->handler = std::move(handler);
    return n;
}
NodePtr frameReportNode(const AnyView& child, std::function<void(Rect)> action) {
    auto n = modifier<FrameReportNode>(NodeKind::frameReport, child);
    n->action = std::move(action);
    return n;
}
NodePtr idNode(const AnyView& child, std::string identity) {
    auto n = modifier<IdNode>(NodeKind::id, child);
    n->identity = std::move(identity);
    return n;
}
NodePtr alertNode(const AnyView& child, Binding<std::optional<std::string>> title, std::vector<AlertButton> buttons) {
    auto n = modifier<AlertNode>(NodeKind::alert, child);
    n->title = std::move(title);
    n->buttons = std::move(buttons);
    return n;
}
// `content` is kept as a function and not called here, so making this node does not build the
// sheet's views.
NodePtr sheetNode(const AnyView& child, Binding<bool> isPresented, std::function<AnyView()> content) {
    auto n = modifier<SheetNode>(NodeKind::sheet, child);
    n->isPresented = std::move(isPresented);
    n->content = std::move(content);
    return n;
}

}  // namespace detail

using namespace detail;

// `view` is an ordinary argument and is built even when the condition is false, so this cannot
// guard an expression that is invalid in that case. A false condition still yields an entry in a
// list of children, which keeps the positions of the others.
AnyView when(bool condition, const AnyView& view) { return condition ? view : AnyView(); }

NodePtr Text::makeNode() const {
    auto n = std::make_shared<TextNode>();
    n->text = content;
    return n;
}
NodePtr Spacer::makeNode() const {
    auto n = std::make_shared<SpacerNode>();
    n->minLength = minLength;
    return n;
}
NodePtr Shape::makeNode() const {
    auto n = std::make_shared<ShapeNode>();
    n->shape = *this;
    return n;
}
NodePtr Image::makeNode() const { return std::make_shared<ImageNode>(*this); }

static NodePtr stack(NodeKind k, Alignment a, double spacing, const Views& children) {
    auto n = std::make_shared<StackNode>(k);
    n->alignment = a;
    n->spacing = spacing;
    n->children = children;
    return n;
}
NodePtr VStack::makeNode() const {
    // A vertical stack has a horizontal alignment only; the other half of the Alignment is filled
    // with `center`. HStack does the reverse.
    return stack(NodeKind::vstack, Alignment{alignment, VerticalAlignment::center}, spacing, children);
}
NodePtr HStack::makeNode() const {
    return stack(NodeKind::hstack, Alignment{HorizontalAlignment::center, alignment}, spacing, children);
}
NodePtr ZStack::makeNode() const { return stack(NodeKind::zstack, alignment, 0, children); }
NodePtr ForEach::makeNode() const {
    auto n = std::make_shared<ForEachNode>();
    n->items = items;
    return n;
}
NodePtr LazyVStack::makeNode() const { return std::make_shared<LazyStackNode>(*this); }

NodePtr ScrollView::makeNode() const {
    auto n = std::make_shared<ScrollNode>();
    n->content = content;
    n->axis = axis;
    return n;
}

NodePtr TextField::makeNode() const { return std::make_shared<TextFieldNode>(*this); }
NodePtr TextEditor::makeNode() const { return std::make_shared<TextEditorNode>(*this); }

// ---- the layer's drawn controls ------------------------------------------------------------------

static AnyView bezel(const AnyView& content, double radius = 5) {
    // The border goes around the content as passed, so padding that belongs inside the border must
    // be applied before this call.
    return content.background(RoundedRectangle(radius).fill(Color::controlBackground()).stroke(Color::controlBorder()));
}

// Two arrowheads mirrored about y = 5, the middle of the canvas. The coordinates are fixed, so the
// view is also held to 7 by 10.
static AnyView chevron() {
    auto c = std::make_shared<CanvasNode>();
    c->ideal = {7, 10};
    c->draw = [](GraphicsContext& g) {
        Path p;
        p.moveTo({0.5, 3.5}).lineTo({3.5, 0.5}).lineTo({6.5, 3.5});
        p.moveTo({0.5, 6.5}).lineTo({3.5, 9.5}).lineTo({6.5, 6.5});
        g.stroke(p, Color::primaryText(), 1.2);
    };
    return AnyView(NodePtr(c)).frame(7, 10);
}

Button::Button(std::string title, std::function<void()> action)
    : label(Text(std::move(title))), action(std::move(action)) {}

NodePtr Button::makeNode() const {
    Button b = *this;
    return controlNode("Button", [b](const Env& env) {
        AnyView body;
        switch (b.style) {
            case ButtonStyle::bordered:
                body = bezel(b.label.padding(EdgeInsets{3, 10, 3, 10}));
                // The colour is set outside the bezel and reaches the label through the
                // environment. The bezel names its own fill and stroke, so they keep their
                // colours.
                if (b.isDestructive) body = body.foregroundColor(Color::destructive());
                break;
            case ButtonStyle::prominent: {
                // Here the destructive colour goes into the fill, because the label is white on
                // either fill.
                Color fill = b.isDestructive ? Color::destructive() : Color::accent();
                body = b.label.padding(EdgeInsets{3, 10, 3, 10})
                           .foregroundColor(Color::white())
                           .background(RoundedRectangle(5).fill(fill));
                break;
            }
            case ButtonStyle::borderless:
                // An alpha of 0.0001 cannot be seen, yet the background is still a painted shape
                // and not fully clear. Unselected segments, stepper halves and unselected list
                // rows, all of them tappable, use the same colour.
                body = b.label.padding(EdgeInsets{3, 4, 3, 4}).background(Rectangle().fill(Color(0, 0, 0, 0.0001)));
                if (b.isDestructive) body = body.foregroundColor(Color::destructive());
                break;
        }
        if (env.disabled) body = body.opacity(0.45);
        return body.onTapGesture(b.action).accessibility({"", std::nullopt, true});
    });
}

static AnyView checkmark(Color color) {
    auto c = std::make_shared<CanvasNode>();
    c->ideal = {14, 14};
    c->draw = [color](GraphicsContext& g) {
        Path p;
        // Drawn for a 14 by 14 canvas, the size of the checkbox that Toggle lays it over.
        p.moveTo({3.5, 7.5}).lineTo({6, 10}).lineTo({10.5, 4});
        g.stroke(p, color, 2);
    };
    return AnyView(NodePtr(c));
}

NodePtr Toggle::makeNode() const {
    Toggle t = *this;
    return controlNode("Toggle", [t](const Env& env) {
        // The binding is read when the body runs, not when the view is created, so a rebuilt body
        // shows the current value.
        bool on = t.isOn.get();
        AnyView control;
        if (t.style == ToggleStyle::checkbox) {
            control = ZStack({
                                 RoundedRectangle(3)
                                     .fill(on ? Color::accent() : Color::controlBackground())
                                     .stroke(on ? Color::accent() : Color::controlBorder()),
                                 when(on, checkmark(Color::white())),
                             })
                          .frame(14, 14);
        } else {
            // The knob is placed by alignment alone. Its 14 plus a padding of 2 on both sides
            // gives 18, the full height of the track, and leaves 32 - 18 = 14 of travel. Changing
            // one of these numbers means changing the others.
            control =
                ZStack(on ? Alignment::trailing() : Alignment::leading(),
                       {
                           Capsule().fill(on ? Color::accent() : Color::adaptive(Color::grey(0.78), Color::grey(0.38))),
                           Circle().fill(Color::white()).frame(14, 14).padding(2),
                       })
                    .frame(32, 18);
        }
        AnyView body = HStack(VerticalAlignment::center, 6, {control, when(!t.label.empty(), Text(t.label))});
        if (env.disabled) body = body.opacity(0.45);
        auto binding = t.isOn;
        // The fields are given by position: the fourth is the role, the fifth a value text, the
        // sixth the checked state and the seventh the selected state. A new field in the middle of
        // Accessibility would shift them here and in the other controls that fill it this way.
        Accessibility info{t.label, std::nullopt, false, Accessibility::Role::checkBox, std::nullopt, on, std::nullopt};
        // The value is read again at the tap instead of using `on`. Two taps before the next
        // rebuild therefore flip it twice, where the captured value would be written twice. The
        // tap covers the label as well as the box.
        return body.onTapGesture([binding] { binding.set(!binding.get()); }).accessibility(info);
    });
}

NodePtr MenuButton::makeNode() const {
    MenuButton m = *this;
    return controlNode("MenuButton", [m](const Env& env) {
        AnyView body = bezel(HStack(VerticalAlignment::center, 6, {m.label, when(m.showsIndicator, chevron())})
                                 .padding(EdgeInsets{3, 8, 3, 6}));
        if (env.disabled) body = body.opacity(0.45);
        // The items are copied into the tap action, so the menu that opens is the one from the
        // time this body was built.
        auto items = m.items;
        Accessibility info{.role = m.showsChoice ? Accessibility::Role::comboBox : Accessibility::Role::menuButton};
        return AnyView(tapInFrameNode(body, [items](Rect frame) { showMenu(items, frame); })).accessibility(info);
    });
}

NodePtr Picker::makeNode() const {
    Picker p = *this;
    return controlNode("Picker", [p](const Env&) {
        int selected = p.selection.get();
        std::vector<MenuItem> items;
        for (size_t i = 0; i < p.titles.size(); ++i) {
            auto sel = p.selection;
            // `i` is captured by value, so each item writes its own index. The binding then holds
            // a position in `titles`, not a title.
            items.push_back(MenuItem::item(p.titles[i], [sel, i] { sel.set(int(i)); }));
        }
        // An index outside the list gives an empty label and no out-of-bounds read: with three
        // titles, both -1 and 3 show nothing.
        std::string shown = selected >= 0 && size_t(selected) < p.titles.size() ? p.titles[size_t(selected)] : "";
        MenuButton button(Text(shown).lineLimit(1), items);
        button.showsChoice = true;
        // The button builds its own body with the environment and dims itself when disabled, so
        // this closure ignores its argument.
        return AnyView(button);
    });
}

NodePtr SegmentedPicker::makeNode() const {
    SegmentedPicker p = *this;
    return controlNode("SegmentedPicker", [p](const Env& env) {
        int selected = p.selection.get();
        Views segments;
        for (size_t i = 0; i < p.titles.size(); ++i) {
            // A selection outside the list matches no index, and then no segment is highlighted.
            bool on = int(i) == selected;
            auto sel = p.selection;
            // The order of modifiers matters: the frame widens the segment first, so the
            // background and the tap cover its whole width and not just the text.
            AnyView seg = Text(p.titles[i])
                              .lineLimit(1)
                              .padding(EdgeInsets{3, 10, 3, 10})
                              .frame({.maxWidth = infinity})
                              .background(RoundedRectangle(4).fill(on ? Color::accent() : Color(0, 0, 0, 0.0001)))
                              .onTapGesture([sel, i] { sel.set(int(i)); });
            segments.push_back(on ? seg.foregroundColor(Color::white()) : seg);
        }
        // The outer radius of 6 is the segments' radius of 4 plus the padding of 2, which keeps
        // the two corner curves parallel.
        AnyView body = bezel(HStack(VerticalAlignment::center, 2, segments).padding(2), 6);
        return env.disabled ? body.opacity(0.45) : body;
    });
}

static AnyView swatch(RGBA c) {
    // The canvas has no ideal size, so the caller has to give it a frame.
    auto canvas = std::make_shared<CanvasNode>();
    canvas->draw = [c](GraphicsContext& g) {
        Size s = g.size();
        if (c.a < 1) {  // a checkerboard shows through a translucent colour
            // The loops test where a square starts, so a partly fitting one is still drawn: at a
            // height of 14 the rows start at 0, 6 and 12. The colour is painted afterwards, on
            // top.
            for (int y = 0; y * 6 < s.height; ++y)
                for (int x = 0; x * 6 < s.width; ++x)
                    g.fillRect({x * 6.0, y * 6.0, 6, 6}, (x + y) % 2 ? Color::grey(0.8) : Color::white());
        }
        g.fillRect({0, 0, s.width, s.height}, Color(c));
    };
    return AnyView(NodePtr(canvas));
}

NodePtr ColorWell::makeNode() const {
    ColorWell w = *this;
    return controlNode("ColorWell", [w](const Env& env) {
        // 36 by 14 with a padding of 4 comes to 44 by 22, exactly the outer frame set below.
        AnyView body = swatch(w.value.get()).frame(36, 14).padding(4);
        body = bezel(body);
        if (env.disabled) body = body.opacity(0.45);
        auto binding = w.value;
        bool opacity = w.supportsOpacity;
        return AnyView(tapInFrameNode(body.frame(44, 22), [binding, opacity](Rect) {
            ColorDialogOptions o;
            o.initial = binding.get();
            o.supportsOpacity = opacity;
            // No colour means nothing was chosen, and the value stays as it is. The callback holds
            // its own copy of the binding, so it does not depend on the tap action still existing.
            showColorDialog(o, [binding](std::optional<RGBA> c) {
                if (c) binding.set(*c);
            });
        }));
    });
}

NodePtr ProgressView::makeNode() const {
    auto c = std::make_shared<CanvasNode>();
    double d = diameter;
    c->ideal = {d, d};
    // The drawing depends on animationTime(), so it has to be repeated for the spokes to turn.
    c->animates = true;
    c->draw = [d](GraphicsContext& g) {
        const int spokes = 12;
        // The fraction of the current second picks the brightest spoke: 0.5 gives phase 6 of 12.
        int phase = int(std::floor(std::fmod(animationTime(), 1.0) * spokes)) % spokes;  // one turn a second
        for (int i = 0; i < spokes; ++i) {
            // Without save and restore, the shift and rotation of one spoke would add to those of
            // the next. Shifting first makes the rotation turn about the centre.
            g.save();
            g.translate(d / 2, d / 2);
            g.rotate(i * 360.0 / spokes);
            Path p;
            p.addRoundedRect({-d * 0.05, -d * 0.48, d * 0.1, d * 0.24}, d * 0.05);
            // Counts how many steps ago a spoke was brightest. Adding `spokes` keeps the remainder
            // from going negative: phase 2 and spoke 11 give (2 - 11 + 12) % 12 = 3, an opacity of
            // about 0.79.
            int age = (phase - i + spokes) % spokes;
            g.fill(p, Color::primaryText().opacity(1.0 - age / double(spokes) * 0.85));
            g.restore();
        }
    };
    return AnyView(NodePtr(c)).frame(d, d).node();
}

NodePtr Canvas::makeNode() const {
    auto c = std::make_shared<CanvasNode>();
    c->draw = draw;
    c->takesClicks = takesClicks;
    return c;
}

// ---- progress, sliders, steppers, grids, lists ---------------------------------------------------

static Color trackColor() { return Color::adaptive(Color::grey(0.82), Color::grey(0.36)); }

NodePtr ProgressBar::makeNode() const {
    // A total of zero or less counts as no progress, which avoids the division. The result is
    // fixed when the node is made, so a new value needs a new node. 3 of 4 gives 0.75, announced
    // as "75%".
    double fraction = total > 0 ? std::clamp(value / total, 0.0, 1.0) : 0;
    auto c = std::make_shared<CanvasNode>();
    c->ideal = {160, 6};
    c->draw = [fraction](GraphicsContext& g) {
        Size s = g.size();
        Path track, fill;
        track.addRoundedRect({0, 0, s.width, s.height}, s.height / 2);
        g.fill(track, trackColor());
        if (fraction > 0) {
            // The fill is never narrower than it is high, so its round ends stay whole: 1% of a
            // 160 by 6 bar would be 1.6 wide and is drawn 6 wide.
            fill.addRoundedRect({0, 0, std::max(s.height, s.width * fraction), s.height}, s.height / 2);
            g.fill(fill, Color::accent());
        }
    };
    return AnyView(NodePtr(c))
        .frame({.maxWidth = infinity})
        .frame(std::nullopt, 6)
        .accessibility({"", std::nullopt, false, Accessibility::Role::progressBar,
                        std::to_string(int(std::lround(fraction * 100))) + "%"})
        .node();
}

namespace {
double snapped(double v, double lo, double hi, std::optional<double> step) {
    // Steps are counted from `lo`, not from zero: with lo 1 and step 5, a value of 5.2 becomes 6.
    if (step && *step > 0) v = lo + std::round((v - lo) / *step) * *step;
    // Clamping after rounding keeps the maximum reachable when it lies off the steps: from 1 to 10
    // by 5, the value 10 rounds to 11 and comes back to 10. std::clamp needs ordered bounds, so a
    // reversed range collapses to `lo`.
    return std::clamp(v, lo, std::max(lo, hi));
}
}  // namespace

NodePtr Slider::makeNode() const {
    Slider sl = *this;
    return controlNode("Slider", [sl](const Env& env) {
        constexpr double knob = 16;
        double range = sl.maximum - sl.minimum;
        double fraction = range > 0 ? std::clamp((sl.value.get() - sl.minimum) / range, 0.0, 1.0) : 0;
        auto c = std::make_shared<CanvasNode>();
        c->ideal = {160, knob + 2};
        c->draw = [fraction](GraphicsContext& g) {
            Size s = g.size();
            // The knob's centre runs from half a knob inside the left edge to half a knob inside
            // the right one, so the knob is never cut off: width 160 and fraction 0.5 give 8 + 144
            // * 0.5 = 80.
            double x = knob / 2 + (s.width - knob) * fraction, mid = s.height / 2;
            Path track, filled, dot;
            track.addRoundedRect({knob / 2, mid - 2, std::max(0.0, s.width - knob), 4}, 2);
            filled.addRoundedRect({knob / 2, mid - 2, std::max(0.0, x - knob / 2), 4}, 2);
            dot.addEllipse({x - knob / 2, mid - knob / 2, knob, knob});
            g.fill(track, trackColor());
            g.fill(filled, Color::accent());
            g.fill(dot, Color::white());
            g.stroke(dot, Color::controlBorder(), 1);
        };
        AnyView body = AnyView(NodePtr(c)).frame({.maxWidth = infinity}).frame(std::nullopt, knob + 2);
        if (env.disabled) body = body.opacity(0.45);
        auto tap = controlTap(body);
        // Dragging and keys both write through this, so a value they set is always on a step or at
        // a bound. It captures copies because the tap node keeps it after this body has returned.
        auto set = [sl](double v) { sl.value.set(snapped(v, sl.minimum, sl.maximum, sl.step)); };
        tap->dragAction = [sl, set](Rect f, Point p) {
            // The reverse of the mapping used for drawing, so the knob's centre follows the
            // pointer: 80 in a 160 wide frame at x = 0 gives (80 - 8) / 144 = 0.5. The minimum of
            // 1 avoids dividing by zero or less when the frame is no wider than the knob.
            double usable = std::max(1.0, f.width - knob);
            set(sl.minimum + std::clamp((p.x - f.x - knob / 2) / usable, 0.0, 1.0) * (sl.maximum - sl.minimum));
        };
        tap->keyAction = [sl, set](const KeyPress& k) {
            // Without a step, a key moves by a twentieth of the range, 5 for a range from 0 to
            // 100.
            double step = sl.step.value_or((sl.maximum - sl.minimum) / 20);
            double v = sl.value.get();
            switch (k.key) {
                case Key::left:
                case Key::down:
                    set(v - step);
                    return true;
                case Key::right:
                case Key::up:
                    set(v + step);
                    return true;
                case Key::home:
                    set(sl.minimum);
                    return true;
                case Key::end:
                    set(sl.maximum);
                    return true;
                default:
                    // False reports the key as not used by the slider; the cases above return true
                    // even when the value is already at its end.
                    return false;
            }
        };
        char shown[32];
        std::snprintf(shown, sizeof shown, "%g", sl.value.get());
        return AnyView(NodePtr(tap))
            .accessibility({"", std::nullopt, false, Accessibility::Role::slider, std::string(shown)});
    });
}

NodePtr Stepper::makeNode() const {
    Stepper st = *this;
    return controlNode("Stepper", [st](const Env& env) {
        int64_t v = st.value.get();
        auto move = [st](int64_t by) {
            // The value is read again at each press; `v` above serves only for drawing. Presses
            // that come before a rebuild therefore add up.
            int64_t now = st.value.get();
            // A step past the end stops at the end and is not refused: 9 plus 3 with a maximum of
            // 10 gives 10. The binding is not written when nothing changes.
            int64_t next = std::clamp(now + by, st.minimum, std::max(st.minimum, st.maximum));
            if (next != now) st.value.set(next);
        };
        auto keys = [move, st](const KeyPress& k) {
            if (k.key == Key::up) {
                move(st.step);
                return true;
            }
            if (k.key == Key::down) {
                move(-st.step);
                return true;
            }
            return false;
        };
        // Capturing by reference works because `half` is called only within this body. The
        // handlers it stores in the node use the copies held by `move` and `keys`.
        auto half = [&](const char* sign, int64_t by, bool enabled) {
            AnyView face = Text(sign).frame(20, 18).background(Rectangle().fill(Color(0, 0, 0, 0.0001)));
            if (!enabled) face = face.opacity(0.35);
            auto tap = controlTap(face);
            // A half at its limit gets no tap action but keeps the keys, so Down still works on
            // the plus half when the value is at the maximum.
            if (enabled) tap->action = [move, by] { move(by); };
            tap->keyAction = keys;
            // The minus sign is a multi-byte character, so testing the first byte for '+' tells
            // the halves apart. Words are given because the label is a bare sign.
            return AnyView(NodePtr(tap))
                .accessibility({sign[0] == '+' ? "Increment" : "Decrement", std::nullopt, true});
        };
        AnyView buttons = bezel(HStack(VerticalAlignment::center, 0,
                                       {
                                           half("\u2212", -st.step, v > st.minimum),
                                           Rectangle().fill(Color::controlBorder()).frame(1, 14),
                                           half("+", st.step, v < st.maximum),
                                       }));
        AnyView body = HStack(VerticalAlignment::center, 8,
                              {
                                  when(!st.label.empty(), Text(st.label)),
                                  Text(std::to_string(v)),
                                  buttons,
                              });
        return env.disabled ? body.opacity(0.45) : body;
    });
}

NodePtr Grid::makeNode() const {
    Grid g = *this;
    return controlNode("Grid", [g](const Env&) {
        // At least one column, since a step of zero would keep the loop below from ending. Seven
        // cells in three columns give rows starting at 0, 3 and 6, the last with two fillers.
        int n = std::max(1, g.columns);
        Views rows;
        for (size_t start = 0; start < g.cells.size(); start += size_t(n)) {
            Views cells;
            for (size_t i = start; i < start + size_t(n); ++i) {
                // A short last row keeps its cells in their columns.
                AnyView cell =
                    i < g.cells.size() ? g.cells[i] : AnyView(Rectangle().fill(Color::clear()).frame(std::nullopt, 0));
                // Cells in a row may all grow without limit and every row has the same number of
                // them, which is what lets columns line up between rows.
                cells.push_back(cell.frame({.maxWidth = infinity, .alignment = g.alignment}));
            }
            rows.push_back(HStack(g.alignment.vertical, g.spacing, cells));
        }
        return AnyView(VStack(g.alignment.horizontal, g.rowSpacing, rows));
    });
}

AnyView LazyList::body() const {
    // Copied into locals so that the row closure does not capture `this`; rows can be built after
    // this view is gone.
    auto sel = selection;
    auto ids = idAt;
    auto rows = rowAt;
    // `idAt` serves both the stack and the selection, so it must give the same id for a row in
    // both. The tap stores the id and not the index, so the selection stays with its row when rows
    // are inserted or moved.
    LazyVStack stack(count, idAt, [sel, ids, rows](size_t i) {
        std::string id = ids(i);
        // Comparing as optionals means that an empty selection matches no row, not even one whose
        // id is an empty string.
        bool selected = sel.get() == std::optional<std::string>(id);
        return rows(i)
            .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
            .background(selected ? Color::accent().opacity(0.28) : Color(0, 0, 0, 0.0001))
            .onTapGesture([sel, id] { sel.set(id); })
            .accessibility(
                {"", std::nullopt, false, Accessibility::Role::listItem, std::nullopt, std::nullopt, selected});
    });
    stack.spacing = spacing;
    // Both fields must be set before the stack is handed to the ScrollView below.
    stack.scrollTarget = scrollTarget;
    return ScrollView(stack);
}

// A plain title is limited to one line; Picker passes a ready-made label and sets the same limit
// itself.
MenuButton::MenuButton(std::string title, std::vector<MenuItem> items)
    : label(Text(std::move(title)).lineLimit(1)), items(std::move(items)) {}

}  // namespace ui
