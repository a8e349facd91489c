#pragma once

// The layer's test kit: a view shown in a real window on Qt's `offscreen` platform, laid out and
// painted as on a desktop, driven with synthetic clicks, typing and keys, and rendered to PNG.
// Views are found by explicit id (`.id("search")`) or by the text they show.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Application.hpp"
#include "platform/ui/View.hpp"

namespace ui::testing {

struct FoundView {
    std::string path;  // the structural identity
    std::string id;    // the explicit id, if any
    std::string text;  // the texts shown inside, joined by spaces
    Rect frame;        // in window coordinates
};

struct AccessibleView {
    Accessibility info;
    Rect frame;
};

// One view of the laid-out tree as it was built: what a test asserts about fonts, colours,
// paddings and shapes without reading pixels. Colours are resolved in the window's appearance.
struct ViewNode {
    std::string kind;  // "text", "shape", "hstack", "padding", "frame", "clip", "decoration", "component"…
    std::string type;  // a component's type ("toolkit::SidebarRow") or the layer's control ("Button")
    std::string path, id;
    Rect frame;
    std::string text;                // a text's content, a text field's text
    std::vector<std::string> lines;  // a text's lines as drawn in its frame
    std::string placeholder;         // a text field's
    Font font;
    std::optional<RGBA> foreground;                 // the text colour set around the view, if any
    RGBA color;                                     // what a text or shape is drawn with
    std::optional<RGBA> fill;                       // a shape's own fill
    std::optional<RGBA> stroke;                     // a shape's outline
    std::vector<std::pair<double, RGBA>> gradient;  // a shape's gradient stops: location, colour
    ShapeKind shape = ShapeKind::rectangle;
    double cornerRadius = 0;  // a rounded shape's or a clip's
    EdgeInsets insets;        // padding
    double spacing = 0;       // stacks
    Alignment alignment;      // stacks, frames, decorations
    std::optional<int> lineLimit;
    std::string tooltip;  // help
    double opacity = 1;
    bool inFront = false;  // a decoration laid over its base (overlay) rather than behind it
    bool disabled = false;
    std::vector<ViewNode> children;  // a decoration's base first, then the decoration

    // Depth-first, this view included. Copies, so they outlive the tree they were found in.
    std::optional<ViewNode> first(const std::function<bool(const ViewNode&)>& match) const;
    std::vector<ViewNode> all(const std::function<bool(const ViewNode&)>& match) const;
    std::optional<ViewNode> firstText(const std::string& text) const;
    std::optional<ViewNode> firstOfKind(const std::string& kind) const;
};

// One element of the window's content as the screen-reader bridge hands it to the accessibility
// bus: read back through the platform's accessibility interfaces, as a screen reader's client does.
struct ScreenReaderNode {
    std::string name, description;
    // "button", "check box", "text", "field", "list", "list item", "page tab", "menu button",
    // "combo box", "slider", "dialog" (a sheet or an alert), "table", "table row", "table cell",
    // "column header" or "other"
    std::string role;
    int depth = 0;  // 0 for the content's own children
    std::string value;
    bool focusable = false, checked = false, selected = false;
    unsigned long long handle = 0;  // the bridge's id of the node's object
    bool showing = false;           // not reported invisible
};

// Whether the bridge still holds the object a node was read from.
bool screenReaderObjectHeld(unsigned long long handle);

struct AlertInfo {
    std::string title;
    std::vector<std::string> buttons;
};

class TestWindow {
public:
    explicit TestWindow(std::function<AnyView()> content, Size size = {480, 320},
                        ColorScheme scheme = ColorScheme::light);
    explicit TestWindow(SceneSpec spec);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    Window& window() { return *window_; }
    // Runs posted work and pending frames until the window is up to date.
    void update();

    std::optional<FoundView> find(const std::string& id) const;
    std::optional<FoundView> findText(const std::string& text) const;
    // Every text shown, in drawing order (alerts and sheets last).
    std::vector<std::string> texts() const;
    // The view with this id, else the first text showing this text, as a tree.
    std::optional<ViewNode> inspect(const std::string& idOrText) const;
    // The whole content of the window.
    ViewNode tree() const;
    // The frame of the view with this id; fails the test when there is none.
    Rect frame(const std::string& id) const;

    // Clicks the centre of the view with this id, else of the text; false when neither is shown.
    bool click(const std::string& idOrText);
    void clickAt(Point p);
    void hover(std::optional<Point> p);
    void scroll(Point at, double dy);

    // Gives the keyboard focus to the text field inside the view with this id.
    bool focus(const std::string& id);
    // Types into the focused field (or the window) as key presses, one per character.
    void type(const std::string& text);
    // Replaces the whole text of the field inside the view with this id in one edit, as a paste
    // over a selection does; false when there is no such field.
    bool replaceText(const std::string& id, const std::string& text);
    void press(Key key, KeyModifiers modifiers = {});
    void pressShortcut(const std::string& key, KeyModifiers modifiers);
    std::optional<std::string> fieldText(const std::string& id) const;
    std::optional<int> cursorPosition(const std::string& id) const;
    void setCursorPosition(const std::string& id, int position);
    // The id of the view holding the focused text field, if any.
    std::optional<std::string> focusedFieldId() const;
    // The id of the view holding whatever has the keyboard focus: a field, or a drawn control
    // reached with Tab.
    std::optional<std::string> focusedViewId() const;

    // The id of the view whose platform text field would take a click at this point (the fields
    // lie above the drawn content), if any.
    std::optional<std::string> nativeFieldAt(Point p) const;

    std::optional<std::string> tooltipAt(Point p) const;
    // The views given a spoken name with `.accessibility(...)`, in drawing order.
    std::vector<AccessibleView> accessibleViews() const;
    std::optional<AlertInfo> alert() const;
    // The content's elements as the screen-reader bridge gives them, depth-first.
    std::vector<ScreenReaderNode> screenReaderNodes() const;
    // Presses the element at this index of `screenReaderNodes()` as a screen reader does.
    bool screenReaderPress(size_t index);

    // The menu opened by a menu button, as shown; empty when none is open.
    std::vector<MenuSnapshot> openMenu() const;
    // Opens the submenu of the open menu with this title beside its item, as hovering it does.
    bool openSubmenu(const std::string& title);
    // Chooses an item of the open menu by titles through submenus; false when missing or disabled.
    bool chooseMenuItem(const std::vector<std::string>& path);
    std::vector<MenuSnapshot> menuBar() const;
    bool chooseMenuBarItem(const std::vector<std::string>& path);

    // The window as drawn; with the menus open over it.
    Bitmap render();
    // Writes the window as `<name>.png` into `screenshotFolder()` and returns the file.
    std::filesystem::path writePNG(const std::string& name);

private:
    Window* window_ = nullptr;
};

// build/ui-screenshots/<test program> unless VV_UI_SCREENSHOTS names another folder.
std::filesystem::path screenshotFolder();

}  // namespace ui::testing
