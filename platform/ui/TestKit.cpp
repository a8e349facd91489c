/*
 * Drives a real window from a test: it finds views in the window's element trees, sends Qt mouse,
 * wheel and key events to its widgets, and reads back what they show. A TestWindow has its window
 * made by the shared Application and destroys it at the end. Clicks, keys, scrolling and menu
 * choices finish with update(), so the next query sees their effect. Queries return copies, which
 * do not follow later changes. Text fields are reached through the native widget kept under their
 * element's path.
 */
#include "platform/ui/TestKit.hpp"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "platform/ui/Internal/QtSupport.hpp"
#include "platform/ui/Internal/WindowImpl.hpp"

#ifndef VV_UI_SCREENSHOT_DIR
#define VV_UI_SCREENSHOT_DIR "ui-screenshots"
#endif

namespace ui::testing {

using detail::Element;
using detail::NodeKind;
using detail::qs;
using detail::ss;

namespace {

void collectTexts(const Element& e, std::vector<std::string>& out) {
    detail::forEachElement(e, [&](const Element& x) {
        if (x.kind == NodeKind::text) out.push_back(x.payload<detail::TextNode>().text);
    });
}

// The texts of the whole subtree are joined with single spaces, so a button holding "Save" and
// "As" reads "Save As". The frame is the whole one, not cut to the scroll views around it.
FoundView describe(const Element& e) {
    FoundView f;
    f.path = e.path;
    f.id = e.explicitId;
    f.frame = e.frame;
    std::vector<std::string> texts;
    collectTexts(e, texts);
    for (size_t i = 0; i < texts.size(); ++i) f.text += (i ? " " : "") + texts[i];
    return f;
}

// Lets a test name a field by an id on a view around it. The walk goes on after a match, so !found
// keeps the first.
const Element* firstField(const Element& e) {
    const Element* found = nullptr;
    detail::forEachElement(e, [&](const Element& x) {
        if (!found && (x.kind == NodeKind::textField || x.kind == NodeKind::textEditor)) found = &x;
    });
    return found;
}

// firstOfKind() compares with these names, so renaming one breaks the tests that use it. Leaving
// out a default case lets a compiler warn when a new NodeKind has no name.
const char* kindName(NodeKind k) {
    switch (k) {
        case NodeKind::empty:
            return "empty";
        case NodeKind::text:
            return "text";
        case NodeKind::spacer:
            return "spacer";
        case NodeKind::shape:
            return "shape";
        case NodeKind::image:
            return "image";
        case NodeKind::vstack:
            return "vstack";
        case NodeKind::hstack:
            return "hstack";
        case NodeKind::zstack:
            return "zstack";
        case NodeKind::forEach:
            return "forEach";
        case NodeKind::scroll:
            return "scroll";
        case NodeKind::lazyStack:
            return "lazyStack";
        case NodeKind::focus:
            return "focus";
        case NodeKind::component:
            return "component";
        case NodeKind::padding:
            return "padding";
        case NodeKind::frame:
            return "frame";
        case NodeKind::fixedSize:
            return "fixedSize";
        case NodeKind::decoration:
            return "decoration";
        case NodeKind::environment:
            return "environment";
        case NodeKind::clip:
            return "clip";
        case NodeKind::border:
            return "border";
        case NodeKind::opacity:
            return "opacity";
        case NodeKind::help:
            return "help";
        case NodeKind::raised:
            return "raised";
        case NodeKind::tap:
            return "tap";
        case NodeKind::hover:
            return "hover";
        case NodeKind::appear:
            return "appear";
        case NodeKind::change:
            return "change";
        case NodeKind::accessibility:
            return "accessibility";
        case NodeKind::keyPress:
            return "keyPress";
        case NodeKind::frameReport:
            return "frameReport";
        case NodeKind::id:
            return "id";
        case NodeKind::alert:
            return "alert";
        case NodeKind::sheet:
            return "sheet";
        case NodeKind::textField:
            return "textField";
        case NodeKind::textEditor:
            return "textEditor";
        case NodeKind::canvas:
            return "canvas";
        case NodeKind::progress:
            return "progress";
    }
    return "?";
}

// Fills the fields common to all kinds first, then those the kind's payload has, with colours
// resolved for the appearance a. The payload type must match the kind in each case.
ViewNode inspectElement(const Element& e, Appearance a) {
    ViewNode v;
    v.kind = kindName(e.kind);
    v.path = e.path;
    v.id = e.explicitId;
    v.frame = e.frame;
    v.font = e.env.font;
    if (e.env.foreground) v.foreground = e.env.foreground->resolved(a);
    v.color = e.env.foreground.value_or(Color::primaryText()).resolved(a);
    v.lineLimit = e.env.lineLimit;
    v.disabled = e.env.disabled;
    switch (e.kind) {
        case NodeKind::text:
            v.text = e.payload<detail::TextNode>().text;
            // Breaks the text again at the width of its frame, so the lines are right only after
            // layout has set the frame.
            for (const detail::TextLine& line :
                 detail::measureText(v.text, e.env.font, e.frame.width, e.env.lineLimit, e.env.cutsInTheMiddle).lines)
                v.lines.push_back(line.text);
            break;
        case NodeKind::textField: {
            v.text = e.fieldText;
            const TextField& field = e.payload<detail::TextFieldNode>().field;
            v.placeholder = field.placeholder;
            // The size its line edit is given.
            if (field.fontSize) v.font.size = *field.fontSize;
            break;
        }
        case NodeKind::textEditor:
            v.text = e.fieldText;
            break;
        case NodeKind::shape: {
            const Shape& s = e.payload<detail::ShapeNode>().shape;
            v.shape = s.kind;
            v.cornerRadius = s.cornerRadius;
            if (s.fillColor) v.fill = s.fillColor->resolved(a);
            if (s.strokeColor) v.stroke = s.strokeColor->resolved(a);
            for (const auto& stop : s.gradient) v.gradient.emplace_back(stop.location, stop.color.resolved(a));
            // For a shape the fill comes first, then the foreground, then the primary text colour;
            // this replaces the color set above.
            v.color = s.fillColor.value_or(e.env.foreground.value_or(Color::primaryText())).resolved(a);
            break;
        }
        case NodeKind::component:
            v.type = e.payload<detail::ComponentNode>().type;
            break;
        case NodeKind::vstack:
        case NodeKind::hstack:
        case NodeKind::zstack: {
            const auto& s = e.payload<detail::StackNode>();
            v.spacing = s.spacing;
            v.alignment = s.alignment;
            break;
        }
        case NodeKind::padding:
            v.insets = e.payload<detail::PaddingNode>().insets;
            break;
        case NodeKind::frame:
            v.alignment = e.payload<detail::FrameNode>().spec.alignment;
            break;
        case NodeKind::decoration: {
            const auto& d = e.payload<detail::DecorationNode>();
            v.alignment = d.alignment;
            v.inFront = d.inFront;
            break;
        }
        case NodeKind::clip: {
            const auto& c = e.payload<detail::ClipNode>();
            v.shape = c.shape;
            v.cornerRadius = c.radius;
            break;
        }
        case NodeKind::opacity:
            v.opacity = e.payload<detail::OpacityNode>().value;
            break;
        case NodeKind::help:
            v.tooltip = e.payload<detail::HelpNode>().text;
            break;
        default:
            break;
    }
    for (const auto& c : e.children) v.children.push_back(inspectElement(*c, a));
    return v;
}

// Compares the whole text, so "Save" does not match "Save As". When the overlay and the root hold
// the same text, the overlay's is found.
const Element* findTextElement(const detail::WindowImpl& impl, const std::string& text) {
    const Element* found = nullptr;
    auto visit = [&](const Element& e) {
        if (!found && e.kind == NodeKind::text && e.payload<detail::TextNode>().text == text) found = &e;
    };
    if (const Element* o = impl.overlay()) detail::forEachElement(*o, visit);
    if (!found && impl.root()) detail::forEachElement(*impl.root(), visit);
    return found;
}

// A character gives 0 here; tests send characters through type() or pressShortcut().
int qtKey(Key k) {
    switch (k) {
        case Key::up:
            return Qt::Key_Up;
        case Key::down:
            return Qt::Key_Down;
        case Key::left:
            return Qt::Key_Left;
        case Key::right:
            return Qt::Key_Right;
        case Key::enter:
            return Qt::Key_Return;
        case Key::escape:
            return Qt::Key_Escape;
        case Key::tab:
            return Qt::Key_Tab;
        case Key::backspace:
            return Qt::Key_Backspace;
        case Key::deleteForward:
            return Qt::Key_Delete;
        case Key::home:
            return Qt::Key_Home;
        case Key::end:
            return Qt::Key_End;
        case Key::character:
            return 0;
    }
    return 0;
}

Qt::KeyboardModifiers qtModifiers(KeyModifiers m) {
    Qt::KeyboardModifiers q;
    if (m.ctrl) q |= Qt::ControlModifier;
    if (m.alt) q |= Qt::AltModifier;
    if (m.shift) q |= Qt::ShiftModifier;
    if (m.meta) q |= Qt::MetaModifier;
    return q;
}

// Goes down one menu level per title: {"File", "Open"} matches File at depth 0, then looks for
// Open in its submenu. The first item with the title decides; a later one of the same title is not
// tried. depth must be below path.size(), so the callers turn away an empty path.
QAction* findAction(const QList<QAction*>& actions, const std::vector<std::string>& path, size_t depth) {
    for (QAction* a : actions) {
        if (a->isSeparator() || detail::shownMenuText(a) != path[depth]) continue;
        if (depth + 1 == path.size()) return a;
        if (QMenu* m = a->menu()) return findAction(m->actions(), path, depth + 1);
        return nullptr;
    }
    return nullptr;
}

}  // namespace

// A non-empty VV_UI_SCREENSHOTS is used just as it is, with no folder per program added.
std::filesystem::path screenshotFolder() {
    if (const char* env = std::getenv("VV_UI_SCREENSHOTS"); env && *env) return env;
    // A folder for each test program, so programs run side by side never write one file.
    std::error_code failed;
    // The link names the running program on Linux. With the error_code form a failure does not
    // throw, and the folder is then "tests".
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed).filename();
    return std::filesystem::path(VV_UI_SCREENSHOT_DIR) / (failed || program.empty() ? "tests" : program.string());
}

// The content is wrapped so that a fixed scheme is applied each time it is built;
// ColorScheme::system leaves the view as it comes. update() at the end gives the test a window it
// can query at once.
TestWindow::TestWindow(std::function<AnyView()> content, Size size, ColorScheme scheme) {
    SceneSpec spec;
    spec.id = "test";
    spec.title = [] { return std::string("Test"); };
    spec.content = [content, scheme] {
        AnyView v = content();
        return scheme == ColorScheme::system ? v : v.preferredColorScheme(scheme);
    };
    spec.defaultSize = size;
    window_ = &Application::shared().makeWindow(std::move(spec));
    update();
}

TestWindow::TestWindow(SceneSpec spec) {
    window_ = &Application::shared().makeWindow(std::move(spec));
    update();
}

// Events run once more after the window is destroyed, so that what its closing queued is not left
// for the next test.
TestWindow::~TestWindow() {
    Application::shared().destroyWindow(*window_);
    Application::shared().processEvents();
}

// Events come first because their handlers may change state, which updateNow() must then pick up.
// In the other order a test could look at views from before its own click.
void TestWindow::update() {
    Application::shared().processEvents();
    window_->updateNow();
}

std::optional<FoundView> TestWindow::find(const std::string& id) const {
    if (const Element* e = window_->impl().findById(id)) return describe(*e);
    return std::nullopt;
}

std::optional<FoundView> TestWindow::findText(const std::string& text) const {
    if (const Element* found = findTextElement(window_->impl(), text)) return describe(*found);
    return std::nullopt;
}

// An id wins over a text; with neither the result is empty.
std::optional<ViewNode> TestWindow::inspect(const std::string& idOrText) const {
    const Element* e = window_->impl().findById(idOrText);
    if (!e) e = findTextElement(window_->impl(), idOrText);
    if (!e) return std::nullopt;
    return inspectElement(*e, window_->appearance());
}

// Covers the root alone, not the overlay; without a root it gives a default ViewNode.
ViewNode TestWindow::tree() const {
    if (const Element* r = window_->impl().root()) return inspectElement(*r, window_->appearance());
    return {};
}

namespace {
// Tests a view before its children, so an outer match is found before one inside it. The pointer
// leads into v and lasts as long as that tree.
const ViewNode* firstIn(const ViewNode& v, const std::function<bool(const ViewNode&)>& match) {
    if (match(v)) return &v;
    for (const auto& c : v.children)
        if (const ViewNode* f = firstIn(c, match)) return f;
    return nullptr;
}
}  // namespace

std::optional<ViewNode> ViewNode::first(const std::function<bool(const ViewNode&)>& match) const {
    if (const ViewNode* f = firstIn(*this, match)) return *f;
    return std::nullopt;
}

// Goes on below a match, so nested matches are listed too, and each also appears inside the copy
// of the outer one.
std::vector<ViewNode> ViewNode::all(const std::function<bool(const ViewNode&)>& match) const {
    std::vector<ViewNode> out;
    std::function<void(const ViewNode&)> visit = [&](const ViewNode& v) {
        if (match(v)) out.push_back(v);
        for (const auto& c : v.children) visit(c);
    };
    visit(*this);
    return out;
}

std::optional<ViewNode> ViewNode::firstText(const std::string& t) const {
    return first([&](const ViewNode& v) { return v.kind == "text" && v.text == t; });
}

std::optional<ViewNode> ViewNode::firstOfKind(const std::string& k) const {
    return first([&](const ViewNode& v) { return v.kind == k; });
}

std::vector<std::string> TestWindow::texts() const {
    std::vector<std::string> out;
    if (const Element* r = window_->impl().root()) collectTexts(*r, out);
    if (const Element* o = window_->impl().overlay()) collectTexts(*o, out);
    return out;
}

// Throws on an unknown id, so a mistyped one fails the test instead of giving an empty rectangle
// to compare with.
Rect TestWindow::frame(const std::string& id) const {
    auto f = find(id);
    if (!f) throw std::runtime_error("no view with the id \"" + id + "\"");
    return f->frame;
}

// Tries the string as an id first, then clicks the middle of the frame. true says that a view was
// found, not that it took the click: whatever is hit at that point gets it.
bool TestWindow::click(const std::string& idOrText) {
    auto f = find(idOrText);
    if (!f) f = findText(idOrText);
    if (!f) return false;
    clickAt(f->frame.center());
    return true;
}

// Text fields are native widgets inside the canvas, so a click on one must go to that widget; the
// canvas itself gets the others.
void TestWindow::clickAt(Point p) {
    auto& impl = window_->impl();
    const Element* target = impl.hitTest(p);
    QWidget* receiver = impl.canvas;
    QPointF local(p.x, p.y);
    if (target && (target->kind == NodeKind::textField || target->kind == NodeKind::textEditor)) {
        if (QWidget* w = impl.nativeWidget(target->path)) {
            receiver = w;
            // The native widget expects its own coordinates: with the field at (20, 50), a click
            // at (25, 58) becomes (5, 8).
            local = w->mapFrom(impl.canvas, local.toPoint());
            // Focus is given by hand, so keys sent next reach this field whatever the press itself
            // does.
            w->setFocus(Qt::MouseFocusReason);
        }
    }
    QPointF global = receiver->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(receiver, &press);
    // By Qt's convention buttons() tells what is down after the event, so it is empty on the
    // release.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(receiver, &release);
    update();
}

void TestWindow::hover(std::optional<Point> p) {
    auto* canvas = window_->impl().canvas;
    if (p) {
        QPointF local(p->x, p->y);
        QMouseEvent move(QEvent::MouseMove, local, canvas->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(canvas, &leave);
    }
    update();
}

// Positive dy moves down the content, which Qt expresses as a negative delta. Angles are in
// eighths of a degree, 120 for a usual wheel notch, so dy = 30 gives -30 pixels and an angle of
// -120. The fraction of dy is dropped.
void TestWindow::scroll(Point at, double dy) {
    auto* canvas = window_->impl().canvas;
    QPointF local(at.x, at.y);
    QWheelEvent wheel(local, canvas->mapToGlobal(local), QPoint(0, -int(dy)), QPoint(0, -int(dy) * 4), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    update();
}

// Goes from id to element, to the first field in it, to the widget under that field's path. A
// missing link leaves a null pointer, so one test covers an unknown id, a view with no field and a
// field with no widget.
bool TestWindow::focus(const std::string& id) {
    const Element* e = window_->impl().findById(id);
    const Element* field = e ? firstField(*e) : nullptr;
    QWidget* w = field ? window_->impl().nativeWidget(field->path) : nullptr;
    if (!w) return false;
    w->setFocus(Qt::OtherFocusReason);
    update();
    return true;
}

// The window's own focus widget, which Qt remembers even while the window is not active. With
// none, keys go to the canvas.
static QWidget* keyTarget(detail::WindowImpl& impl) {
    QWidget* w = impl.qwindow->focusWidget();
    return w ? w : impl.canvas;
}

// Sends one press and release per UTF-16 unit. The target is looked up anew each time, as a key
// may move the focus, and events run in between so the next key meets the result of the last.
void TestWindow::type(const std::string& text) {
    QString all = qs(text);
    for (QChar ch : all) {
        QWidget* target = keyTarget(window_->impl());
        // Qt's codes for ASCII letters are those of the capitals: 'a' gives 65, which is
        // Qt::Key_A, and '5' gives 53. Beyond ASCII the code is 0 and the event's text alone
        // carries the character.
        int key =
            ch.isLetter() && ch.unicode() < 128 ? ch.toUpper().unicode() : (ch.unicode() < 128 ? ch.unicode() : 0);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &release);
        Application::shared().processEvents();
    }
    update();
}

// Works on line edits only; for a text editor it gives false. The old text is selected first, so
// that the key event replaces it.
bool TestWindow::replaceText(const std::string& id, const std::string& text) {
    const Element* e = window_->impl().findById(id);
    const Element* field = e ? firstField(*e) : nullptr;
    auto* line = qobject_cast<QLineEdit*>(field ? window_->impl().nativeWidget(field->path) : nullptr);
    if (!line) return false;
    line->setFocus(Qt::OtherFocusReason);
    line->selectAll();
    // One key event carrying the whole text edits the field once, as a paste does.
    QString all = qs(text);
    // A key with empty text would insert nothing, so Backspace deletes the selection instead.
    int key = all.isEmpty() ? Qt::Key_Backspace : 0;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, all);
    QApplication::sendEvent(line, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, all);
    QApplication::sendEvent(line, &release);
    Application::shared().processEvents();
    update();
    return true;
}

// The release goes to the widget that had the focus at the press, even if the press moved it.
// Return and Escape carry text as well; other keys have none.
void TestWindow::press(Key key, KeyModifiers modifiers) {
    QWidget* target = keyTarget(window_->impl());
    QString text = key == Key::enter ? QString("\r") : key == Key::escape ? QString(QChar(27)) : QString();
    QKeyEvent press(QEvent::KeyPress, qtKey(key), qtModifiers(modifiers), text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey(key), qtModifiers(modifiers), text);
    QApplication::sendEvent(target, &release);
    update();
}

// Sends a press alone, with no release. A letter gives its Qt key, so "c" becomes 67, and other
// single characters give their own code. A longer string gives key 0.
void TestWindow::pressShortcut(const std::string& key, KeyModifiers modifiers) {
    QWidget* target = keyTarget(window_->impl());
    int k = 0;
    quint32 scanCode = 0;
    QString typed;
    if (key.size() == 1) {
        char c = key[0];
        k = (c >= 'a' && c <= 'z') ? Qt::Key_A + (c - 'a') : c;
        // As X11 gives a shifted digit: the sign the layout types there, and the key's code.
        if (modifiers.shift && c >= '0' && c <= '9') {
            // The signs stand in keyboard order, 1 to 9 and then 0. Shift with "3" gives index 2,
            // the sign '#' and scan code 12; with "0" it gives index 9, ')' and 19.
            const int index = c == '0' ? 9 : c - '1';
            k = "!@#$%^&*()"[index];
            scanCode = quint32(10 + index);
            typed = QString(QChar(k));
        }
    }
    QKeyEvent press(QEvent::KeyPress, k, qtModifiers(modifiers), scanCode, 0, 0, typed);
    QApplication::sendEvent(target, &press);
    update();
}

// Reads the widget and not the element's fieldText, so it shows what is in the field right now.
// qobject_cast gives null for null, so a missing widget falls through to the empty result.
std::optional<std::string> TestWindow::fieldText(const std::string& id) const {
    const Element* e = window_->impl().findById(id);
    const Element* field = e ? firstField(*e) : nullptr;
    QWidget* w = field ? window_->impl().nativeWidget(field->path) : nullptr;
    if (auto* line = qobject_cast<QLineEdit*>(w)) return ss(line->text());
    if (auto* editor = qobject_cast<QPlainTextEdit*>(w)) return ss(editor->toPlainText());
    return std::nullopt;
}

// Empty for a text editor as well as for an unknown id, since only a line edit is asked.
std::optional<int> TestWindow::cursorPosition(const std::string& id) const {
    const Element* e = window_->impl().findById(id);
    const Element* field = e ? firstField(*e) : nullptr;
    if (auto* line = qobject_cast<QLineEdit*>(field ? window_->impl().nativeWidget(field->path) : nullptr))
        return line->cursorPosition();
    return std::nullopt;
}

// Does nothing when there is no line edit under the id, and does not call update().
void TestWindow::setCursorPosition(const std::string& id, int position) {
    const Element* e = window_->impl().findById(id);
    const Element* field = e ? firstField(*e) : nullptr;
    if (auto* line = qobject_cast<QLineEdit*>(field ? window_->impl().nativeWidget(field->path) : nullptr))
        line->setCursorPosition(position);
}

// Finds the field whose widget has the focus and names it by the nearest explicit id, from the
// field up through its parents. With no id on the way, its path is given.
std::optional<std::string> TestWindow::focusedFieldId() const {
    auto& impl = window_->impl();
    QWidget* focused = impl.qwindow->focusWidget();
    std::optional<std::string> out;
    auto visit = [&](const Element& e) {
        if (out || (e.kind != NodeKind::textField && e.kind != NodeKind::textEditor)) return;
        if (impl.nativeWidget(e.path) != focused) return;
        for (const Element* p = &e; p; p = p->parent)
            if (!p->explicitId.empty()) {
                out = p->explicitId;
                return;
            }
        out = e.path;
    };
    if (impl.root()) detail::forEachElement(*impl.root(), visit);
    if (impl.overlay()) detail::forEachElement(*impl.overlay(), visit);
    return out;
}

// Names the window's focused element, whatever its kind, in the way focusedFieldId() names a
// field.
std::optional<std::string> TestWindow::focusedViewId() const {
    const Element* e = window_->impl().focusedElement();
    for (const Element* p = e; p; p = p->parent)
        if (!p->explicitId.empty()) return p->explicitId;
    if (e) return e->path;
    return std::nullopt;
}

// Asks Qt which widget stands at the point, so it reports a field by where its widget is and not
// by its element's frame.
std::optional<std::string> TestWindow::nativeFieldAt(Point p) const {
    auto& impl = window_->impl();
    // floor() and not a plain cast, since a cast turns -0.5 into 0 and so moves a point outside
    // the canvas onto its edge.
    QWidget* hit = impl.canvas->childAt(QPoint(int(std::floor(p.x)), int(std::floor(p.y))));
    std::optional<std::string> out;
    auto visit = [&](const Element& e) {
        if (out || (e.kind != NodeKind::textField && e.kind != NodeKind::textEditor)) return;
        QWidget* field = impl.nativeWidget(e.path);
        // The hit may be a part of the field, such as the viewport of a QPlainTextEdit, so
        // ancestors count too.
        if (!field || !hit || (hit != field && !field->isAncestorOf(hit))) return;
        for (const Element* x = &e; x; x = x->parent)
            if (!x->explicitId.empty()) {
                out = x->explicitId;
                return;
            }
        out = e.path;
    };
    if (impl.root()) detail::forEachElement(*impl.root(), visit);
    if (impl.overlay()) detail::forEachElement(*impl.overlay(), visit);
    return out;
}

std::optional<std::string> TestWindow::tooltipAt(Point p) const { return window_->impl().tooltipAt(p); }

std::vector<AccessibleView> TestWindow::accessibleViews() const {
    std::vector<AccessibleView> out;
    auto visit = [&](const Element& e) {
        if (e.kind != NodeKind::accessibility) return;
        const auto& info = e.payload<detail::AccessibilityNode>().info;
        if (!info.label.empty()) out.push_back({info, e.frame});
    };
    if (const Element* r = window_->impl().root()) detail::forEachElement(*r, visit);
    if (const Element* o = window_->impl().overlay()) detail::forEachElement(*o, visit);
    return out;
}

namespace {
std::string roleName(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
            return "button";
        case QAccessible::CheckBox:
            return "check box";
        case QAccessible::StaticText:
            return "text";
        case QAccessible::EditableText:
            return "field";
        case QAccessible::List:
            return "list";
        case QAccessible::ListItem:
            return "list item";
        case QAccessible::PageTab:
            return "page tab";
        case QAccessible::ButtonMenu:
            return "menu button";
        case QAccessible::ComboBox:
            return "combo box";
        case QAccessible::Slider:
            return "slider";
        case QAccessible::Dialog:
            return "dialog";
        case QAccessible::Table:
            return "table";
        case QAccessible::Row:
            return "table row";
        case QAccessible::Cell:
            return "table cell";
        case QAccessible::ColumnHeader:
            return "column header";
        default:
            return "other";
    }
}

// Lists a parent before its children; i itself is left out, and its children have depth 0. found
// and out grow together, so one index serves both, and screenReaderPress() counts on that. The
// listing stops at depth 11.
void collectAccessible(QAccessibleInterface* i, int depth, std::vector<QAccessibleInterface*>& found,
                       std::vector<ScreenReaderNode>& out) {
    for (int k = 0; k < i->childCount() && depth < 12; ++k) {
        QAccessibleInterface* c = i->child(k);
        if (!c) continue;
        found.push_back(c);
        const QAccessible::State state = c->state();
        out.push_back({c->text(QAccessible::Name).toStdString(), c->text(QAccessible::Description).toStdString(),
                       roleName(c->role()), depth, c->text(QAccessible::Value).toStdString(), bool(state.focusable),
                       bool(state.checked), bool(state.selected), QAccessible::uniqueId(c), !state.invisible});
        collectAccessible(c, depth + 1, found, out);
    }
}
}  // namespace

// Takes the id listed by screenReaderNodes(). Qt gives null once the interface behind it has been
// removed, so a test can check that the object is gone.
bool screenReaderObjectHeld(unsigned long long handle) {
    return QAccessible::accessibleInterface(QAccessible::Id(handle)) != nullptr;
}

std::vector<ScreenReaderNode> TestWindow::screenReaderNodes() const {
    std::vector<QAccessibleInterface*> found;
    std::vector<ScreenReaderNode> out;
    if (QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window_->impl().canvas))
        collectAccessible(top, 0, found, out);
    return out;
}

// index counts as in screenReaderNodes(). The tree is walked again here, so an index holds just
// while the views have not changed since. Past the end, or without a press action, the result is
// false.
bool TestWindow::screenReaderPress(size_t index) {
    std::vector<QAccessibleInterface*> found;
    std::vector<ScreenReaderNode> out;
    if (QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window_->impl().canvas))
        collectAccessible(top, 0, found, out);
    if (index >= found.size()) return false;
    QAccessibleActionInterface* actions = found[index]->actionInterface();
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction())) return false;
    actions->doAction(QAccessibleActionInterface::pressAction());
    update();
    return true;
}

// Describes the first alert when there are several. One that lists no buttons is reported with a
// single "OK".
std::optional<AlertInfo> TestWindow::alert() const {
    const auto& alerts = window_->impl().alerts();
    if (alerts.empty()) return std::nullopt;
    AlertInfo info;
    info.title = alerts.front().text;
    for (const auto& b : alerts.front().buttons) info.buttons.push_back(b.title);
    if (info.buttons.empty()) info.buttons.push_back("OK");
    return info;
}

std::vector<MenuSnapshot> TestWindow::openMenu() const {
    std::vector<MenuSnapshot> out;
    if (QMenu* m = window_->impl().openMenu())
        for (QAction* a : m->actions()) out.push_back(detail::menuSnapshot(a));
    return out;
}

// Refuses an item that opens a submenu, a disabled one and an unknown title. The path starts
// inside the open menu, so {"Copy"} names an item at its top level.
bool TestWindow::chooseMenuItem(const std::vector<std::string>& path) {
    QMenu* m = window_->impl().openMenu();
    if (!m || path.empty()) return false;
    QAction* a = findAction(m->actions(), path, 0);
    if (!a || a->menu() || !a->isEnabled()) return false;
    m->hide();
    a->trigger();
    update();
    return true;
}

// Looks among the open menu's own items only. popup() returns at once, where exec() would wait for
// the user and stop the test.
bool TestWindow::openSubmenu(const std::string& title) {
    QMenu* m = window_->impl().openMenu();
    if (!m) return false;
    for (QAction* a : m->actions()) {
        if (!a->menu() || detail::shownMenuText(a) != title) continue;
        m->setActiveAction(a);
        QRect item = m->actionGeometry(a);
        a->menu()->popup(m->mapToGlobal(item.topRight()));
        update();
        return true;
    }
    return false;
}

std::vector<MenuSnapshot> TestWindow::menuBar() const { return window_->menuBar(); }

// Finds the item without opening a menu, so there is nothing to hide. The path starts with the
// menu's title, and that title alone names a submenu, which is refused.
bool TestWindow::chooseMenuBarItem(const std::vector<std::string>& path) {
    QMenuBar* bar = window_->impl().menuBar();
    if (!bar || path.empty()) return false;
    QAction* a = findAction(bar->actions(), path, 0);
    if (!a || a->menu() || !a->isEnabled()) return false;
    a->trigger();
    update();
    return true;
}

Bitmap TestWindow::render() {
    update();
    Bitmap shot = window_->render();
    // Menus are windows of their own: each open one is drawn where it stands over this one.
    QWidget* canvas = window_->impl().canvas;
    std::vector<QMenu*> menus;
    if (QMenu* m = window_->impl().openMenu()) {
        menus.push_back(m);
        // The list grows while it is walked, so it is indexed and its size read each round.
        // Submenus of submenus are found this way, and each is drawn after its parent, over it.
        for (size_t i = 0; i < menus.size(); ++i)
            for (QAction* a : menus[i]->actions())
                if (a->menu() && a->menu()->isVisible()) menus.push_back(a->menu());
    }
    for (QMenu* m : menus) {
        if (!m->isVisible()) continue;
        // This format has the bytes in the order red, green, blue, alpha on every machine, which
        // the indexing below relies on.
        QImage img = m->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
        QPoint at = canvas->mapFromGlobal(m->mapToGlobal(QPoint(0, 0)));
        for (int y = 0; y < img.height(); ++y) {
            const uchar* row = img.constScanLine(y);
            for (int x = 0; x < img.width(); ++x) {
                int tx = at.x() + x, ty = at.y() + y;
                // A menu may reach past the window. With its left edge at 380 in a picture 400
                // wide, its first 20 columns are drawn and the rest is skipped.
                if (tx < 0 || ty < 0 || tx >= shot.width() || ty >= shot.height()) continue;
                shot.setPixel(tx, ty, {row[x * 4], row[x * 4 + 1], row[x * 4 + 2], 255});
            }
        }
    }
    return shot;
}

// name comes without the extension. render() updates the window first, so the picture shows the
// current state.
std::filesystem::path TestWindow::writePNG(const std::string& name) {
    std::filesystem::path folder = screenshotFolder();
    std::filesystem::create_directories(folder);
    std::filesystem::path file = folder / (name + ".png");
    render().writePNG(file);
    return file;
}

}  // namespace ui::testing
