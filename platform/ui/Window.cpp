// A window: builds its views when what they read changes, lays them out, paints them, keeps the
// platform's text widgets in step and turns mouse and key events into the views' actions.

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>

#include "platform/ui/Internal/QtSupport.hpp"
#include "platform/ui/Internal/Render.hpp"
#include "platform/ui/Internal/Services.hpp"
#include "platform/ui/Internal/WindowImpl.hpp"
#include "platform/ui/Scrolling.hpp"

namespace ui {

namespace detail {

namespace {
// The window whose event, frame or hook is being handled on this thread, null outside such work.
// Handling sets it; the free showMenu and windowInProgress read it, which is how an action learns
// its window without being passed one.
thread_local WindowImpl* handlingWindow = nullptr;

// Makes a window current for as long as the object lives. The window before it is kept and put
// back, so nested use works: handleKey holds one while runTap makes a second, and after runTap the
// first still stands.
struct Handling {
    explicit Handling(WindowImpl* w) : previous(handlingWindow) { handlingWindow = w; }
    ~Handling() { handlingWindow = previous; }
    WindowImpl* previous;
};

Point pointOf(const QPointF& p) { return {p.x(), p.y()}; }

// Whether the element itself puts something at the point that a click can land on. Stacks, frames
// and other containers answer false, so a click in their empty space falls through to what is
// drawn behind.
bool drawsAt(const Element& e, Point p, Appearance a) {
    if (!visibleRect(e).contains(p)) return false;
    switch (e.kind) {
        case NodeKind::text:
        case NodeKind::image:
        case NodeKind::textField:
        case NodeKind::textEditor:
            return true;
        case NodeKind::canvas:
            return e.payload<CanvasNode>().takesClicks;
        case NodeKind::shape: {
            const Shape& s = e.payload<ShapeNode>().shape;
            // A shape without a fill of its own is painted in the foreground colour around it, or
            // the primary text colour, so it counts as filled. Only an explicit clear fill with no
            // stroke and no gradient lets the click through.
            Color fill = s.fillColor.value_or(e.env.foreground.value_or(Color::primaryText()));
            return fill.resolved(a).a > 0 || s.strokeColor.has_value() || !s.gradient.empty();
        }
        default:
            return false;
    }
}

// The front-most element drawn at `p`, in reverse painting order.
const Element* hit(const Element& e, Point p, Appearance a) {
    // What lies outside a clip or scroll view isn't visible there, so its children aren't even
    // asked. A row scrolled out above a list can't catch a click meant for the toolbar it would
    // overlap.
    if ((e.kind == NodeKind::clip || e.kind == NodeKind::scroll) && !e.frame.contains(p)) return nullptr;
    // A wholly transparent view takes its whole subtree out of hit testing; a faint one, at 0.01
    // say, still catches clicks.
    if (e.kind == NodeKind::opacity && e.payload<OpacityNode>().value <= 0) return nullptr;
    // Child 0 is the view itself and child 1 its decoration. An overlay (inFront) is asked before
    // the view, a background after it, so the reverse walk further down, which would always ask
    // child 1 first, can't be used here.
    if (e.kind == NodeKind::decoration) {
        bool front = e.payload<DecorationNode>().inFront;
        const Element* order[2] = {front ? e.child(1) : e.child(0), front ? e.child(0) : e.child(1)};
        for (const Element* c : order)
            if (const Element* h = hit(*c, p, a)) return h;
        return nullptr;
    }
    // Children are painted first to last, so the last one is in front and is asked first. The
    // element itself comes after all its children.
    for (auto it = e.children.rbegin(); it != e.children.rend(); ++it)
        if (const Element* h = hit(**it, p, a)) return h;
    return drawsAt(e, p, a) ? &e : nullptr;
}

// The nearest tap at or above the element, so of two nested taps the inner one wins. Null goes in
// and out, which lets callers pass a failed hit straight on.
const Element* enclosingTap(const Element* e) {
    for (; e; e = e->parent)
        if (e->kind == NodeKind::tap) return e;
    return nullptr;
}

// Searches depth first and tests an element before its children, so an outer match wins over one
// inside it. A null root is allowed and finds nothing; callers use this for an overlay that may
// not exist.
const Element* findIn(const Element* root, const std::function<bool(const Element&)>& pred) {
    if (!root) return nullptr;
    if (pred(*root)) return root;
    for (const auto& c : root->children)
        if (const Element* f = findIn(c.get(), pred)) return f;
    return nullptr;
}

// Stops clicks on what lies under an alert or a sheet; not a control of its own.
AnyView dimming(Color color) {
    auto tap = controlTap(Rectangle().fill(color));
    // The action does nothing but has to be there: hitTest then ends on this tap and the click
    // goes no further. Not being focusable keeps it out of the Tab round.
    tap->action = [] {};
    tap->focusable = false;
    return AnyView(NodePtr(tap));
}

// An alert without buttons gets an "OK" marked as default, so it can always be dismissed. The
// drawing in alertView and the keys in handleKey both take their buttons from here and so agree on
// them.
std::vector<AlertButton> buttonsOf(const PresentedAlert& alert) {
    std::vector<AlertButton> buttons = alert.buttons;
    if (buttons.empty()) buttons.push_back({"OK", {}, AlertButton::Role::normal, true});
    return buttons;
}

// The button Return presses: the one marked default, else the first of the normal role. A
// destructive button is never pressed by Return unless it is marked so.
const AlertButton* defaultButton(const std::vector<AlertButton>& buttons) {
    // The result points into the vector passed in, which must outlive it. For a destructive
    // "Delete" beside a "Cancel" of the cancel role, neither marked default, the answer is null
    // and Return presses nothing.
    for (const auto& b : buttons)
        if (b.isDefault) return &b;
    for (const auto& b : buttons)
        if (b.role == AlertButton::Role::normal) return &b;
    return nullptr;
}

// The button Escape presses. A single button that isn't destructive serves as well, so the "OK"
// from buttonsOf closes with Escape; two normal buttons without a cancel role give null, as there
// is no telling which one is harmless.
const AlertButton* cancelButton(const std::vector<AlertButton>& buttons) {
    for (const auto& b : buttons)
        if (b.role == AlertButton::Role::cancel) return &b;
    if (buttons.size() == 1 && buttons.front().role != AlertButton::Role::destructive) return &buttons.front();
    return nullptr;
}

AnyView alertView(const PresentedAlert& alert) {
    std::vector<AlertButton> buttons = buttonsOf(alert);
    const AlertButton* byDefault = defaultButton(buttons);
    Views row;
    for (const auto& b : buttons) {
        // The binding and the action are copied into the closure: the button list is local to this
        // function, and alerts_ is refilled at every build, while the button is pressed much
        // later.
        auto binding = alert.title;
        auto action = b.action;
        Button button(b.title, [binding, action] {
            // The alert is taken down before the action runs. An action that presents a further
            // alert through the same binding would otherwise have its new text wiped at once.
            binding.set(std::nullopt);
            if (action) action();
        });
        // The default button is recognised by its address, which works because byDefault points
        // into the very vector this loop walks. Looping over a copy would mark no button.
        if (&b == byDefault) button = button.buttonStyle(ButtonStyle::prominent);
        if (b.role == AlertButton::Role::destructive) button = button.destructive();
        AnyView shown = button.frame({.minWidth = 64});
        // keyboardAroundOverlay looks for this id to put the keyboard on the default button when
        // the alert comes up. Renaming it here alone would leave the alert without a focused
        // button.
        row.push_back(&b == byDefault ? shown.id("alert.default") : shown);
    }
    return ZStack({
        dimming(Color(0, 0, 0, 0.25)),
        VStack(HorizontalAlignment::center, 16,
               {
                   Text(alert.text)
                       .font(Font::system(13, Font::Weight::bold))
                       .multilineTextAlignment(HorizontalAlignment::center)
                       .frame({.maxWidth = 280}),
                   HStack(VerticalAlignment::center, 8, row),
               })
            .padding(20)
            .frame({.minWidth = 260})
            .background(RoundedRectangle(10)
                            .fill(Color::adaptive(Color::grey(0.98), Color::grey(0.22)))
                            .stroke(Color::controlBorder()))
            .id("alert"),
    });
}

AnyView sheetView(const PresentedSheet& sheet) {
    return ZStack(
        Alignment::top(),
        {
            dimming(Color(0, 0, 0, 0.2)),
            sheet.content()
                .padding(20)
                .background(RoundedRectangle(10).fill(Color::windowBackground()).stroke(Color::controlBorder()))
                .id("sheet"),
        });
}

// What a screen reader says for a field: the label given to the view it sits in, or of a named
// overlay laid over that view (a labelled form row), else the placeholder; the hint of that overlay, else
// the help of a view around the field.
std::pair<std::string, std::string> fieldNameAndHint(const Element& field, const std::string& placeholder) {
    std::string name = placeholder, hint;
    bool named = false;
    // Climbs from the field to the root and stops at the first name found, so the label nearest to
    // the field wins over one given to a whole form. `below` stays one step under p, to tell which
    // child the climb came from.
    for (const Element* below = &field; below->parent && !named; below = below->parent) {
        const Element& p = *below->parent;
        // A plain label given to the view that holds the field.
        if (p.kind == NodeKind::accessibility) {
            const Accessibility& a = p.payload<AccessibilityNode>().info;
            // A label on something marked as a button, or given another role, describes that
            // control and not the field inside it, so it is passed over and the climb goes on.
            if (!a.label.empty() && !a.isButton && a.role == Accessibility::Role::automatic) {
                name = a.label;
                hint = a.hint.value_or("");
                named = true;
            }
            continue;
        }
        // Only an overlay lying over the branch with the field can name it. If the climb came out
        // of child 1, the field sits in the overlay itself and the test on child 0 rejects it.
        if (p.kind != NodeKind::decoration || !p.payload<DecorationNode>().inFront || p.children.size() < 2 ||
            p.child(0) != below)
            continue;
        forEachElement(*p.child(1), [&](const Element& x) {
            // The walk can't be stopped early, so this check makes the first label found count and
            // the later ones do nothing.
            if (named || x.kind != NodeKind::accessibility) return;
            const Accessibility& a = x.payload<AccessibilityNode>().info;
            if (a.label.empty()) return;
            name = a.label;
            hint = a.hint.value_or("");
            named = true;
        });
    }
    // Reached with an empty hint, whether no name was found or the label came without a hint. The
    // nearest help text around the field is used then.
    if (hint.empty())
        for (const Element* p = field.parent; p; p = p->parent)
            if (p->kind == NodeKind::help) {
                hint = p->payload<HelpNode>().text;
                break;
            }
    // A hint that says the name again says nothing.
    if (hint == name) hint.clear();
    return {name, hint};
}

// Qt takes "&" as the mark of a mnemonic: a title's own "&" ("Labels & Cards") is doubled.
QString menuText(const std::string& title) { return qs(title).replace(u'&', QStringLiteral("&&")); }

// Fills a menu recursively. An item with children becomes a submenu, and only leaves get an
// enabled state, a shortcut and an action.
void buildMenu(QMenu* menu, const std::vector<MenuItem>& items) {
    for (const auto& item : items) {
        if (item.isSeparator) {
            menu->addSeparator();
        } else if (!item.children.empty()) {
            buildMenu(menu->addMenu(menuText(item.title)), item.children);
        } else {
            QAction* a = menu->addAction(menuText(item.title));
            a->setEnabled(item.isEnabled);
            if (item.shortcut) {
                a->setShortcut(QKeySequence::fromString(qs(item.shortcut->displayText())));
                // Shown in the menu; the window matches accelerators itself.
                a->setShortcutContext(Qt::WidgetShortcut);
            }
            // The action is copied because the menu can outlive the items it was built from. After
            // it runs a frame is asked for, as a menu action doesn't pass through runTap or
            // handleKey, which ask for their own.
            auto action = item.action;
            QObject::connect(a, &QAction::triggered, [action] {
                if (action) action();
                scheduleFrame();
            });
        }
    }
}

// Depth-first search for the first enabled leaf whose shortcut matches. A disabled item is skipped
// and doesn't end the search, so a later item with the same shortcut can still answer. The result
// points into `items`.
const MenuItem* findShortcut(const std::vector<MenuItem>& items, const KeyPress& press) {
    for (const auto& item : items) {
        if (!item.children.empty()) {
            if (const MenuItem* m = findShortcut(item.children, press)) return m;
        } else if (!item.isSeparator && item.isEnabled && item.shortcut && item.shortcut->matches(press)) {
            return &item;
        }
    }
    return nullptr;
}

}  // namespace

WindowImpl* currentWindow() { return handlingWindow; }

namespace {
std::function<void(const PointerEvent&)>& pointerObserver() {
    // One observer for the whole program, shared by all windows; PointerEvent carries the window
    // so the observer can tell them apart.
    static std::function<void(const PointerEvent&)> observer;
    return observer;
}
}  // namespace

// Called for left presses and releases before the window acts on them, so the observer hears of a
// click while the views are still those that were clicked. The point is in canvas coordinates.
void tellPointerObserver(WindowImpl& w, bool isDown, Point p) {
    if (!pointerObserver()) return;
    auto observer = pointerObserver();  // it may replace itself
    observer(PointerEvent{w.publicWindow, isDown, p, w.qwindow->isActiveWindow()});
}

// Undoes menuText, giving the title as a user reads it: a single "&" is a mnemonic mark and is
// dropped, a double one stands for itself. "Labels && Cards" gives "Labels & Cards", and "&File"
// gives "File".
std::string shownMenuText(const QAction* action) {
    const QString text = action->text();
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            shown += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'&') {
            shown += u'&';
            // Steps over the second "&" of the pair. Read on its own it would be taken for a
            // mnemonic mark, or pair up with a third one.
            ++i;
        }
    }
    return ss(shown);
}

// Copies an action and, recursively, its submenu into plain values, so the snapshot stays usable
// after the menu has been rebuilt and its actions deleted.
MenuSnapshot menuSnapshot(QAction* a) {
    MenuSnapshot s;
    s.title = shownMenuText(a);
    s.isSeparator = a->isSeparator();
    s.isEnabled = a->isEnabled();
    s.shortcut = ss(a->shortcut().toString());
    if (QMenu* m = a->menu())
        for (QAction* c : m->actions()) s.children.push_back(menuSnapshot(c));
    return s;
}

// For actions that open a menu without knowing their window: it opens in the window being handled.
// Called outside an event, frame or hook of a window it does nothing.
void showMenu(const std::vector<MenuItem>& items, Rect anchor) {
    if (WindowImpl* w = currentWindow()) w->showMenu(items, anchor);
}

// ---- the canvas widget ------------------------------------------------------------------------

CanvasWidget::CanvasWidget(WindowImpl* owner, QWidget* parent, bool overlay)
    : QWidget(parent), isOverlay(overlay), owner_(owner) {
    // Without tracking Qt reports moves only while a button is held, and hover views would never
    // hear of the pointer.
    setMouseTracking(true);
    if (overlay) {
        // Drawn over the content and its fields, letting them show through where it is clear.
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_NoSystemBackground);
    } else {
        // The keyboard's home when no field has it, so no field takes the focus by itself.
        setFocusPolicy(Qt::StrongFocus);
        // Promises Qt that every pixel gets painted, so it doesn't clear the widget first. paint
        // keeps the promise by filling the whole canvas with the window background before drawing
        // the content.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
}
void CanvasWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    owner_->paint(p, isOverlay);
}
void CanvasWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    tellPointerObserver(*owner_, true, pointOf(e->position()));
    owner_->mousePressed(pointOf(e->position()));
}
void CanvasWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    tellPointerObserver(*owner_, false, pointOf(e->position()));
    owner_->mouseReleased(pointOf(e->position()));
}
void CanvasWidget::mouseMoveEvent(QMouseEvent* e) {
    // A drag goes first to the pressed control and then counts as a plain move too, so hover
    // states stay right while the button is down.
    if (e->buttons() & Qt::LeftButton) owner_->mouseDragged(pointOf(e->position()));
    owner_->mouseMoved(pointOf(e->position()));
}
// No point means the pointer is over nothing, which ends the hover of every view still marked as
// hovered.
void CanvasWidget::leaveEvent(QEvent*) { owner_->mouseMoved(std::nullopt); }
void CanvasWidget::wheelEvent(QWheelEvent* e) {
    // Trackpads report pixels, which are used as they are. A plain wheel reports eighths of a
    // degree: one notch of 120 gives 120 / 8 * 2 = 30 pixels. The signs are turned below because a
    // positive delta moves towards the start of the content, a smaller offset.
    QPoint d = e->pixelDelta().isNull() ? e->angleDelta() / 8 * 2 : e->pixelDelta();
    owner_->scrolled(pointOf(e->position()), -d.x(), -d.y());
}
void CanvasWidget::resizeEvent(QResizeEvent*) {
    // The overlay is resized from here by the main canvas, so its own resize asks for nothing
    // more. The two layers are made after the canvas, hence the checks before they are touched.
    if (isOverlay) return;
    if (owner_->overlayCanvas) owner_->overlayCanvas->setGeometry(rect());
    if (owner_->raisedLayer) owner_->raisedLayer->setGeometry(rect());
    // A new canvas size changes what every view is offered, so sizes cached for the old one must
    // go; a plain setNeedsLayout would keep them.
    owner_->setNeedsFullLayout();
}

// A transparent child of the canvas that covers it exactly, so its mouse points need no conversion
// and go into the same window methods as the canvas's. It never takes the focus, which leaves
// canvas->hasFocus() true for a focused control drawn in this layer.
RaisedLayer::RaisedLayer(WindowImpl* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
}
void RaisedLayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    owner_->paintRaised(p);
}
void RaisedLayer::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    tellPointerObserver(*owner_, true, pointOf(e->position()));
    owner_->mousePressed(pointOf(e->position()));
}
void RaisedLayer::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    tellPointerObserver(*owner_, false, pointOf(e->position()));
    owner_->mouseReleased(pointOf(e->position()));
}
void RaisedLayer::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) owner_->mouseDragged(pointOf(e->position()));
    owner_->mouseMoved(pointOf(e->position()));
}
void RaisedLayer::wheelEvent(QWheelEvent* e) {
    QPoint d = e->pixelDelta().isNull() ? e->angleDelta() / 8 * 2 : e->pixelDelta();
    owner_->scrolled(pointOf(e->position()), -d.x(), -d.y());
}

void HostWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The base class handles the event first. Minimising or leaving full screen arrives here as a
    // state change, and a locked kiosk window is then put back; for other windows the call returns
    // at once.
    if (event->type() == QEvent::WindowStateChange) owner_->keepKioskInPlace();
}
void HostWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    owner_->keepKioskInPlace();
}
void HostWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    owner_->keepKioskInPlace();
}

void HostWindow::closeEvent(QCloseEvent* event) {
    // forcedClose skips the question to the model. Otherwise mayClose decides, and a refusal
    // ignores the event, which keeps the window open.
    if (owner_->forcedClose || owner_->mayClose()) {
        // The keyboard grab is given back before the window goes, or the platform would go on
        // sending every key to a window that is no longer used.
        if (keyboardGrabber() == this || owner_->keyboardKept) {
            if (QWindow* w = windowHandle()) w->setKeyboardGrabEnabled(false);
            owner_->keyboardKept = false;
        }
        event->accept();
        if (owner_->spec.onClosed) post(owner_->spec.onClosed);
    } else {
        event->ignore();
    }
}
bool CanvasWidget::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        if (auto text = owner_->tooltipAt(pointOf(QPointF(he->pos()))))
            QToolTip::showText(he->globalPos(), qs(*text), this);
        else
            QToolTip::hideText();
        // The event is handled even when there is no text: the branch above has then hidden the
        // tooltip of the view the pointer came from.
        return true;
    }
    return QWidget::event(e);
}

// ---- the window ----------------------------------------------------------------------------------

WindowImpl::WindowImpl(SceneSpec s)
    : spec(std::move(s)),
      resolver_(store_, [this](Element& e) { noteDirty(e); }),
      titleTracker_([this] {
          // The trackers' callbacks only set a mark and ask for a frame. The title and the menus
          // are read again in frame, so several changes in a row cost one update.
          titleDirty_ = true;
          scheduleFrame();
      }),
      menuTracker_([this] {
          menuDirty_ = true;
          scheduleFrame();
      }) {
    qwindow = std::make_unique<HostWindow>(this);
    // The unique_ptr owns the window. If Qt deleted it on close as well, it would be destroyed
    // twice, and a closed window couldn't be shown again.
    qwindow->setAttribute(Qt::WA_DeleteOnClose, false);
    canvas = new CanvasWidget(this, nullptr, false);
    qwindow->setCentralWidget(canvas);
    // Both layers are children of the canvas: they share its coordinates and Qt deletes them with
    // it. They stay hidden until there is something to show, since a visible one would catch the
    // mouse events meant for the canvas.
    raisedLayer = new RaisedLayer(this, canvas);
    raisedLayer->hide();
    overlayCanvas = new CanvasWidget(this, canvas, true);
    overlayCanvas->hide();
    if (spec.menuBar) qwindow->menuBar();
    if (spec.minimumSize)
        canvas->setMinimumSize(int(std::ceil(spec.minimumSize->width)), int(std::ceil(spec.minimumSize->height)));
    // The default size is meant for the content, so the menu bar's height is added on top.
    // rebuildMenuBar corrects the window again if the bar changes height once its menus are in.
    int extra = spec.menuBar ? qwindow->menuBar()->sizeHint().height() : 0;
    qwindow->resize(int(std::lround(spec.defaultSize.width)), int(std::lround(spec.defaultSize.height)) + extra);
    if (spec.isKiosk) qwindow->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The signal covers the whole application, so both ends are checked and changes between other
    // windows are left out. Having the canvas as context ends the connection when the canvas is
    // destroyed.
    QObject::connect(qApp, &QApplication::focusChanged, canvas, [this](QWidget* old, QWidget* now) {
        auto mine = [this](QWidget* w) { return w && w->window() == qwindow.get(); };
        if (mine(old) || mine(now)) focusChanged();
    });
}

WindowImpl::~WindowImpl() {
    // The application keeps only a plain pointer to the filter, so it has to be unhooked before
    // the member is destroyed.
    if (destroyWatch) qApp->removeNativeEventFilter(destroyWatch.get());
    if (openMenu_) openMenu_->deleteLater();
    // The trees go before the resolver their trackers call.
    overlay_.reset();
    root_.reset();
}

// QMainWindow makes a menu bar as soon as it is asked for one. Asking only when the scene has
// menus keeps an empty bar out of the other windows.
QMenuBar* WindowImpl::menuBar() const { return spec.menuBar ? qwindow->menuBar() : nullptr; }

void WindowImpl::setNeedsBuild() {
    needsBuild_ = true;
    scheduleFrame();
}
void WindowImpl::setNeedsLayout() {
    needsLayout_ = true;
    scheduleFrame();
}
// For changes that make cached sizes wrong, such as another canvas size. setNeedsLayout alone lays
// out again but may reuse those sizes.
void WindowImpl::setNeedsFullLayout() {
    if (root_) clearLayoutCache(*root_);
    if (overlay_) clearLayoutCache(*overlay_);
    setNeedsLayout();
}

// Treats the content as if it were shown for the first time: the record of views that have
// appeared is emptied and every component is marked, so the next build goes through all of them.
void WindowImpl::contentReappears() {
    store_.appeared.clear();
    if (!root_) return;
    forEachElement(*root_, [&](Element& e) {
        if (e.kind != NodeKind::component) return;
        e.dirty = true;
        noteDirty(e);
    });
}

void WindowImpl::refreshAppearance() {
    // Appearance is worked out from the content's preferences, so it has to wait for a tree.
    // Before the first build there is none, and build calls applyAppearance itself.
    if (root_) applyAppearance();
    setNeedsLayout();
}

void WindowImpl::noteDirty(Element& e) {
    // The element may be destroyed before the next build, so its life token is stored beside the
    // pointer, and build tests the token before it touches the element. The same element may be
    // noted more than once; build sorts that out through the dirty flag.
    dirty_.emplace_back(e.life, &e);
    setNeedsBuild();
}

// One pass over all pending work, in a fixed order: title, menus, build, layout, native widgets,
// focus, repaint and last the actions of the views. Each step relies on the ones before it, for
// instance a field needs its widget before it can be given the focus.
void WindowImpl::frame() {
    Handling h(this);
    // The platform grants a keyboard grab only to a window on screen: a kiosk window asks again
    // at its first frames.
    if ((spec.isKiosk || kioskLocked) && !keyboardKept && grabAttempts < 3 && qwindow->isVisible()) {
        // Refused tries count as well, so the asking ends after three. lockAsKiosk sets the count
        // to 3 to turn this path off, as keepKeyboard then does the asking.
        ++grabAttempts;
        if (QWindow* handle = qwindow->windowHandle()) keyboardKept = handle->setKeyboardGrabEnabled(true);
    }
    if (titleDirty_) {
        // Cleared before the title is read: a change reported during or after the reading sets it
        // again and isn't lost.
        titleDirty_ = false;
        std::string title = spec.title ? titleTracker_.track([&] { return spec.title(); }) : std::string();
        qwindow->setWindowTitle(qs(title));
    }
    if (menuDirty_) {
        menuDirty_ = false;
        rebuildMenuBar();
    }
    bool built = needsBuild_ && build();
    needsBuild_ = false;
    if (built || needsLayout_) {
        // Cleared before the work, so a layout asked for by a later step or by an action leads to
        // another frame and isn't swallowed by this one.
        needsLayout_ = false;
        layout();
        // The resolver hands over the actions the build left to be run. They wait until the end of
        // the frame, when all frames, widgets and the focus are settled, because they may change
        // what the views read.
        auto actions = resolver_.finish();
        syncNativeWidgets();
        applyFocusRequests();
        // After the focus requests, which put the cursor at the end of what a field holds.
        for (const QPointer<QLineEdit>& line : std::exchange(selectAllDue_, {}))
            if (line) line->selectAll();
        keyboardAroundOverlay();
        keyboardAfterRaised();
        canvas->update();
        if (overlay_) overlayCanvas->update();
        if (built) announceChanges();
        runAfterLayout(std::move(actions));
    }
}

// Builds what changed: the whole content the first time, then only the components (and lazy
// rows) whose reads changed, outermost first; one built again takes its insides with it.
bool WindowImpl::build() {
    bool built = false;
    if (!root_) {
        root_ = resolver_.buildRoot([this] { return spec.content ? spec.content() : AnyView(); }, "");
        // Everything has just been made, so elements noted as dirty before or during this build
        // need no second one.
        dirty_.clear();
        built = true;
    } else if (!dirty_.empty()) {
        // The list is taken out before the work: rebuilding may note further elements, and adding
        // to a vector while it is walked would break the walk. The clear after the move gives it a
        // known empty state.
        auto pending = std::move(dirty_);
        dirty_.clear();
        std::vector<std::tuple<size_t, std::weak_ptr<char>, Element*>> order;
        for (auto& [life, e] : pending) {
            // The order of the tests matters: with an expired token `e` points to freed memory and
            // can't be read. A clean element was noted twice or has been rebuilt since.
            if (life.expired() || !e->dirty) continue;
            size_t depth = 0;
            for (Element* p = e->parent; p; p = p->parent) ++depth;
            order.emplace_back(depth, life, e);
        }
        // Outer elements come first. If a list at depth 2 and one of its rows at depth 5 are both
        // dirty, rebuilding the list replaces or refreshes the row, and the repeated test in the
        // loop below then skips it. Equal depths keep the order in which they were noted.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
        for (auto& [depth, life, e] : order) {
            if (life.expired() || !e->dirty) continue;
            resolver_.rebuild(*e);
            // A rebuilt component may have another size, so cached layouts that depend on it are
            // dropped; the rest of the tree keeps its own.
            invalidateLayout(*e);
            built = true;
        }
    }
    if (!built) return false;
    ++builds;
    collectPresented();
    applyAppearance();
    return true;
}

// The alerts and sheets the content presents; the layer above the content is built again when
// they change.
void WindowImpl::collectPresented() {
    // The lists are refilled at every build, even when the key turns out the same, so handleKey
    // always works with current bindings and actions. The key only decides whether the overlay
    // tree is made anew.
    alerts_.clear();
    sheets_.clear();
    std::string key;
    forEachElement(static_cast<const Element&>(*root_), [&](const Element& e) {
        if (e.kind == NodeKind::alert && e.flag) {
            const auto& n = e.payload<AlertNode>();
            alerts_.push_back({n.title, e.fieldText, n.buttons});
            key += "a" + e.path + "\n" + e.fieldText + "\n";
            for (const auto& b : n.buttons) key += b.title + "\n";
        } else if (e.kind == NodeKind::sheet && e.flag) {
            const auto& n = e.payload<SheetNode>();
            sheets_.push_back({n.isPresented, n.content});
            key += "s" + e.path + "\n";
        }
    });
    // Same places, texts and button titles: the overlay stays as it is, and with it the focus and
    // the text in a sheet's fields. A build of the content under an open sheet therefore doesn't
    // disturb it.
    if (key == presentedKey_) return;
    presentedKey_ = key;
    // Only when the first alert or sheet comes up. When one replaces another, the focus is inside
    // the overlay, and storing that would lose the field to go back to.
    if (!overlay_ && !key.empty()) {
        // Before the fields under it are disabled, which takes the keyboard from them.
        const Element* focused = focusedElement();
        const bool field = focused && (focused->kind == NodeKind::textField || focused->kind == NodeKind::textEditor);
        keyboardBeforeOverlay_ = field ? focused->path : std::string();
    }
    // Only an alert calls the keyboard to its button; a sheet alone leaves the focus to its own
    // requests. Both marks must be set before the reset below, since overlayWent_ needs to know
    // whether there was an overlay.
    overlayCame_ = !key.empty() && !alerts_.empty();
    overlayWent_ = overlay_ && key.empty();
    overlay_.reset();
    resolver_.forget("~overlay");
    if (!key.empty()) {
        overlay_ = resolver_.buildRoot(
            [this] {
                Views layers;
                // Sheets lie below and the alert on top. Only the first alert is shown; when it is
                // dismissed the key changes, and the next one takes its place.
                for (const auto& s : sheets_) layers.push_back(sheetView(s));
                if (!alerts_.empty()) layers.push_back(alertView(alerts_.front()));
                return AnyView(ZStack(layers));
            },
            "~overlay");
    }
    overlayCanvas->setGeometry(canvas->rect());
    overlayCanvas->setVisible(overlay_ != nullptr);
    if (overlay_) overlayCanvas->raise();
}

void WindowImpl::applyAppearance() {
    std::optional<ColorScheme> preferred;
    // Walks outer views before inner ones and stops at the first preference, so a scheme set on
    // the whole content wins over one set deep inside it.
    std::function<void(const Element&)> find = [&](const Element& e) {
        if (e.preferredScheme) preferred = e.preferredScheme;
        for (const auto& c : e.children) {
            if (preferred) return;
            find(*c);
        }
    };
    find(*root_);
    // The content's preference comes first, then the application's setting, and the system's
    // appearance when neither names light or dark.
    ColorScheme scheme = preferred.value_or(Application::shared().colorScheme());
    Appearance a = scheme == ColorScheme::dark    ? Appearance::dark
                   : scheme == ColorScheme::light ? Appearance::light
                                                  : Application::shared().systemAppearance();
    if (a != appearance) {
        appearance = a;
        forgetMeasuredTexts();
        // Set directly, without asking for a frame: during a frame the test for layout comes after
        // the build and still sees it. refreshAppearance, which runs outside a frame, asks for one
        // itself.
        needsLayout_ = true;
    }
}

// Both trees get the whole canvas, so alerts and sheets are centred or placed against the window
// and not against the view that presents them.
void WindowImpl::layout() {
    ++layouts;
    Size size{double(canvas->width()), double(canvas->height())};
    if (root_) layoutRoot(*root_, size, resolver_);
    if (overlay_) layoutRoot(*overlay_, size, resolver_);
}

// Adds the frame reports to the resolver's actions and then runs them all. The reports are
// collected first because an action may change the views, which must not happen while the tree is
// walked.
void WindowImpl::runAfterLayout(std::vector<std::function<void()>> actions) {
    auto report = [&](const Element& e) {
        if (e.kind != NodeKind::frameReport) return;
        Memo& memo = store_.memos[e.memoKey];
        // The last reported frame is kept in the memo, which survives a rebuild of the element. An
        // action that causes a new layout with the same frame therefore isn't called again, and
        // the round comes to rest.
        if (memo.lastFrame == e.frame) return;
        memo.lastFrame = e.frame;
        auto action = e.payload<FrameReportNode>().action;
        Rect r = e.frame;
        actions.push_back([action, r] { action(r); });
    };
    if (root_) forEachElement(static_cast<const Element&>(*root_), report);
    for (auto& a : actions)
        if (a) a();
}

// The colours for the platform's fields and menus. They follow the window's own appearance, which
// may differ from the system's: a dark window on a light desktop needs dark fields.
static QPalette paletteFor(Appearance a) {
    QPalette p;
    bool dark = a == Appearance::dark;
    p.setColor(QPalette::Base, dark ? QColor(58, 58, 60) : QColor(255, 255, 255));
    p.setColor(QPalette::Text, dark ? QColor(235, 235, 235) : QColor(20, 20, 20));
    p.setColor(QPalette::PlaceholderText, dark ? QColor(140, 140, 140) : QColor(140, 140, 140));
    p.setColor(QPalette::Window, dark ? QColor(40, 40, 40) : QColor(237, 237, 237));
    p.setColor(QPalette::WindowText, dark ? QColor(235, 235, 235) : QColor(20, 20, 20));
    p.setColor(QPalette::Highlight, qcolor(Color::accent().resolved(a)));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Button, dark ? QColor(58, 58, 60) : QColor(245, 245, 245));
    p.setColor(QPalette::ButtonText, dark ? QColor(235, 235, 235) : QColor(20, 20, 20));
    // Setting a colour without a group sets it for all groups, so the grey of disabled texts has
    // to come after the general colours or it would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dark ? QColor(120, 120, 120) : QColor(160, 160, 160));
    // Disabled menu items are drawn flat, with no etched highlight under them.
    p.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    return p;
}

// The platform's fields inset their text as its own fields do.
constexpr int fieldTextInset = 4;

// Gives each field element a platform widget, matched by path so that a rebuilt element finds its
// old widget with cursor and focus intact. While it runs, syncing_ is set: text put into a widget
// here must not come back through fieldEdited as if it had been typed.
void WindowImpl::syncNativeWidgets() {
    syncing_ = true;
    std::set<std::string> seen;
    QPalette palette = paletteFor(appearance);
    bool overlayShown = overlay_ != nullptr;
    QWidget* focusRequest = nullptr;
    auto sync = [&](const Element& e, bool underOverlay) {
        if (e.kind != NodeKind::textField && e.kind != NodeKind::textEditor) return;
        seen.insert(e.path);
        NativeField& f = fields_[e.path];
        QWidget* w = nullptr;
        // Copied for the signal handlers below. They live as long as the widget, while the element
        // may be replaced at any build, so they keep the path and look the element up again.
        std::string path = e.path;
        // Fields in an alert or sheet are children of the overlay and so lie above its dimming. On
        // the canvas they would be covered by it.
        QWidget* host = underOverlay ? static_cast<QWidget*>(overlayCanvas) : canvas;
        if (e.kind == NodeKind::textField) {
            const TextField& tf = e.payload<TextFieldNode>().field;
            bool fresh = !f.line;
            if (fresh) {
                f.line = new QLineEdit(host);
                f.line->setFrame(true);
                // Only a click, a Tab of ours or a view's request gives a field the focus.
                f.line->setFocusPolicy(Qt::ClickFocus);
                f.line->setTextMargins(fieldTextInset, 0, fieldTextInset, 0);
                QObject::connect(f.line, &QLineEdit::textEdited,
                                 [this, path](const QString& t) { fieldEdited(path, ss(t)); });
                QObject::connect(f.line, &QLineEdit::returnPressed, [this, path] { fieldSubmitted(path); });
            }
            QLineEdit* line = f.line;
            line->setPlaceholderText(qs(tf.placeholder));
            const auto [spoken, hint] = fieldNameAndHint(e, tf.placeholder);
            line->setAccessibleName(qs(spoken));
            line->setAccessibleDescription(qs(hint));
            line->setEchoMode(tf.isSecure ? QLineEdit::Password : QLineEdit::Normal);
            Font font = e.env.font;
            if (tf.fontSize) font.size = *tf.fontSize;
            line->setFont(qfont(font));
            QString text = qs(e.fieldText);
            // Compared first because setting the text loses the selection and the undo history.
            // While the user types, the binding normally holds what the widget shows, and the
            // widget is left alone.
            if (line->text() != text) {
                // The binding answered another text: show it, the cursor where it was.
                int cursor = line->cursorPosition();
                line->setText(text);
                // The new text may be shorter: with the cursor at 7 and a text of 4 characters it
                // goes to 4.
                line->setCursorPosition(std::min(cursor, int(text.size())));
            }
            // Only a new widget asks, so autofocus acts once and later frames don't pull the
            // keyboard back. The focus is given after the walk, when the widget has its place and
            // is visible.
            if (fresh && tf.autofocus) focusRequest = line;
            // The request acts when its value changes, so the same value in later frames doesn't
            // select again. The selecting itself waits in selectAllDue_ until the focus requests
            // are done.
            if (tf.selectAllRequest != f.selectAllSeen) {
                f.selectAllSeen = tf.selectAllRequest;
                if (tf.selectAllRequest) selectAllDue_.push_back(line);
            }
            w = line;
        } else {
            if (!f.editor) {
                f.editor = new QPlainTextEdit(host);
                f.editor->setFocusPolicy(Qt::ClickFocus);
                f.editor->document()->setDocumentMargin(fieldTextInset);
                QObject::connect(f.editor, &QPlainTextEdit::textChanged, [this, path] {
                    // Unlike the line edit's textEdited, this signal also fires when the program
                    // sets the text, as happens below. Without the check each sync would write the
                    // text back to the binding.
                    if (!syncing_) {
                        if (auto* ed = fields_[path].editor.data()) fieldEdited(path, ss(ed->toPlainText()));
                    }
                });
            }
            QString text = qs(e.fieldText);
            if (f.editor->toPlainText() != text) {
                QTextCursor c = f.editor->textCursor();
                int pos = c.position();
                f.editor->setPlainText(text);
                c = f.editor->textCursor();
                c.setPosition(std::min(pos, int(text.size())));
                f.editor->setTextCursor(c);
            }
            f.editor->setFont(qfont(e.env.font));
            const auto [spoken, hint] = fieldNameAndHint(e, "");
            f.editor->setAccessibleName(qs(spoken));
            f.editor->setAccessibleDescription(qs(hint));
            w = f.editor;
        }
        w->setPalette(palette);
        // A field under an alert or sheet is disabled, so neither clicks nor keys reach it. This
        // takes the focus from it, which is why collectPresented notes the focused field
        // beforehand.
        w->setEnabled(!e.env.disabled && (underOverlay || !overlayShown));
        Rect vis = visibleRect(e);
        QRect g(int(std::lround(e.frame.x)), int(std::lround(e.frame.y)), int(std::lround(e.frame.width)),
                int(std::lround(e.frame.height)));
        w->setGeometry(g);
        // A field partly scrolled or clipped away shows only its visible part.
        if (vis == e.frame) {
            w->clearMask();
        } else if (vis.width > 0 && vis.height > 0) {
            // The mask is in the widget's own coordinates. A field at y 90 with height 24, visible
            // only from y 100, gets a mask starting at 10 with height 14. The widget keeps its
            // full geometry, so its text doesn't shift while it scrolls.
            w->setMask(QRegion(int(std::lround(vis.x - e.frame.x)), int(std::lround(vis.y - e.frame.y)),
                               int(std::lround(vis.width)), int(std::lround(vis.height))));
        }
        w->setVisible(vis.width > 0 && vis.height > 0);
    };
    if (root_) forEachElement(static_cast<const Element&>(*root_), [&](const Element& e) { sync(e, false); });
    if (overlay_) forEachElement(static_cast<const Element&>(*overlay_), [&](const Element& e) { sync(e, true); });
    // If several new fields ask, the last one visited gets the focus. One scrolled out of view is
    // hidden and doesn't take it.
    if (focusRequest && focusRequest->isVisible()) focusRequest->setFocus(Qt::OtherFocusReason);
    // Fields made since stack above the raised layer and the layer of alerts; they go back on top.
    syncRaisedLayer();
    if (overlayShown) overlayCanvas->raise();
    // Widgets whose element is no longer in either tree go away. deleteLater keeps them alive
    // until control is back in the event loop, and erase returns the next entry, so the loop only
    // steps on for the ones that stay.
    for (auto it = fields_.begin(); it != fields_.end();) {
        if (!seen.count(it->first)) {
            if (it->second.line) it->second.line->deleteLater();
            if (it->second.editor) it->second.editor->deleteLater();
            it = fields_.erase(it);
        } else {
            ++it;
        }
    }
    syncing_ = false;
}

namespace {
// Whether a view under a raised one puts paint on the window (a clear shape doesn't).
bool drawsSomething(const Element& e, Appearance a) {
    switch (e.kind) {
        case NodeKind::text:
        case NodeKind::image:
        case NodeKind::canvas:
        case NodeKind::border:
            return true;
        case NodeKind::shape: {
            const Shape& shape = e.payload<ShapeNode>().shape;
            // A shape with no fill given is drawn in the foreground colour, so only an explicit
            // clear fill counts as drawing nothing.
            return shape.strokeColor || !shape.gradient.empty() || !shape.fillColor ||
                   shape.fillColor->resolved(a).a > 0;
        }
        default:
            return false;
    }
}
// Looks only above the element, so an outermost raised view isn't inside one itself. Callers use
// that to pick the outermost raised views and leave nested ones to them.
bool insideRaised(const Element& e) {
    for (const Element* p = e.parent; p; p = p->parent)
        if (p->kind == NodeKind::raised) return true;
    return false;
}
}  // namespace

// Shows the raised layer only where raised views draw. The mask is the union of their rectangles:
// outside it the fields below stay visible and get their clicks, although this layer covers the
// whole canvas.
void WindowImpl::syncRaisedLayer() {
    QRegion drawn;
    if (root_)
        forEachElement(static_cast<const Element&>(*root_), [&](const Element& raised) {
            if (raised.kind != NodeKind::raised || insideRaised(raised)) return;
            forEachElement(raised, [&](const Element& e) {
                if (!drawsSomething(e, appearance)) return;
                Rect r = e.frame;
                if (r.width <= 0 || r.height <= 0) return;
                // Grown to whole pixels so no edge is cut off: from 10.4 to 20.2 becomes 10 to 21,
                // a width of 11. Rounding to the nearest pixel could lose a column.
                drawn += QRect(int(std::floor(r.x)), int(std::floor(r.y)), int(std::ceil(r.maxX()) - std::floor(r.x)),
                               int(std::ceil(r.maxY()) - std::floor(r.y)));
            });
        });
    if (drawn.isEmpty()) {
        raisedLayer->hide();
        return;
    }
    // The ring of a raised control in focus reaches past the control.
    if (const Element* focused = focusedElement(); focused && insideRaised(*focused)) {
        const Rect r = visibleRect(*focused);
        // paintFocusRing draws 2 pixels outside the control with a pen 2.5 wide, so the ring
        // reaches 2 + 1.25 = 3.25 pixels out. A margin of 4 on each side holds it, hence 8 more in
        // width and height.
        drawn += QRect(int(std::floor(r.x)) - 4, int(std::floor(r.y)) - 4, int(std::ceil(r.width)) + 8,
                       int(std::ceil(r.height)) + 8);
    }
    raisedLayer->setGeometry(canvas->rect());
    raisedLayer->setMask(drawn);
    raisedLayer->show();
    raisedLayer->raise();
    raisedLayer->update();
}

// Draws only the outermost raised views, each with all it contains, in the same coordinates as the
// canvas. With an alert or sheet open the ring belongs to the overlay and is left out here.
void WindowImpl::paintRaised(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    PaintState state{appearance, false, Rect{0, 0, double(canvas->width()), double(canvas->height())}};
    state.raisedLayer = true;
    if (root_)
        forEachElement(static_cast<const Element&>(*root_), [&](const Element& e) {
            if (e.kind == NodeKind::raised && !insideRaised(e)) paintElement(p, e, state);
        });
    if (!overlay_) paintFocusRing(p, true);
}

void WindowImpl::fieldEdited(const std::string& path, const std::string& text) {
    if (syncing_) return;
    Handling h(this);
    // The signal carries only a path, and the element may have gone since the widget was made; the
    // edit is then dropped. Otherwise the text goes to the binding, and if the model answers with
    // another text, the next sync puts that into the widget.
    const Element* e = findByPath(path);
    if (!e) return;
    if (e->kind == NodeKind::textField) e->payload<TextFieldNode>().field.text.set(text);
    if (e->kind == NodeKind::textEditor) e->payload<TextEditorNode>().editor.text.set(text);
    scheduleFrame();
}

void WindowImpl::fieldSubmitted(const std::string& path) {
    Handling h(this);
    const Element* e = findByPath(path);
    if (!e || e->kind != NodeKind::textField) return;
    // Copied out, since submitting may change the model and the element holding the handler need
    // not outlast the call.
    auto submit = e->payload<TextFieldNode>().field.onSubmit;
    if (submit) submit();
    scheduleFrame();
}

// Paints one of two trees: the content with the window background, or the overlay, which leaves
// what it doesn't draw transparent. It only reads the trees, so repainting needs neither a build
// nor a layout.
void WindowImpl::paint(QPainter& p, bool overlayLayer) {
    ++paints;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    PaintState state{appearance, false, Rect{0, 0, double(canvas->width()), double(canvas->height())}};
    if (!overlayLayer) {
        p.fillRect(canvas->rect(), qcolor(Color::windowBackground().resolved(appearance)));
        if (root_) paintElement(p, *root_, state);
    } else if (overlay_) {
        paintElement(p, *overlay_, state);
    }
    // The ring is painted in one of the two passes only: in the overlay's while there is an
    // overlay, else in the content's.
    if (overlayLayer == (overlay_ != nullptr)) paintFocusRing(p, false);
    // Something painted is moving, so the widget is painted again after 33 ms, about 30 times a
    // second. The flag keeps a single timer pending, however often the window is painted
    // meanwhile, and the chain ends with the first paint that finds nothing moving.
    if (state.animating && !repaintScheduled_) {
        repaintScheduled_ = true;
        QPointer<CanvasWidget> c = overlayLayer ? overlayCanvas : canvas;
        QTimer::singleShot(33, canvas, [this, c] {
            repaintScheduled_ = false;
            if (c) c->update();
        });
    }
}

void WindowImpl::rebuildMenuBar() {
    QMenuBar* bar = menuBar();
    if (!bar) return;
    // Reading through the tracker makes later changes of what the menus read mark them again. The
    // items are also kept for handleKey, which searches them for shortcuts.
    menuItems_ = menuTracker_.track([&] { return spec.menuBar(); });
    // Taken before the menus go in, so the difference below is what the bar grew by. If it goes
    // from 4 to 24, the window becomes 20 taller and the canvas keeps its height.
    const int heightBefore = bar->sizeHint().height();
    // The bar's clear only takes the menus off it; they are its children, with every item and
    // submenu, until deleted. Frames run from the event loop, never inside a menu's own handling.
    const QList<QAction*> old = bar->actions();
    bar->clear();
    for (QAction* a : old)
        if (QMenu* m = a->menu()) delete m;
    for (const auto& top : menuItems_) {
        QMenu* m = bar->addMenu(menuText(top.title));
        buildMenu(m, top.children);
    }
    // A bar that grows when its menus arrive must not take the room from the content.
    if (int grown = bar->sizeHint().height() - heightBefore; grown != 0)
        qwindow->resize(qwindow->width(), qwindow->height() + grown);
}

std::vector<MenuSnapshot> WindowImpl::menuBarSnapshot() const {
    std::vector<MenuSnapshot> out;
    if (QMenuBar* bar = menuBar())
        for (QAction* a : bar->actions()) out.push_back(menuSnapshot(a));
    return out;
}

void WindowImpl::showMenu(const std::vector<MenuItem>& items, Rect anchor) {
    // One popup at a time: opening a second gets rid of the first.
    if (openMenu_) openMenu_->deleteLater();
    auto* menu = new QMenu(canvas);
    buildMenu(menu, items);
    QPalette palette = paletteFor(appearance);
    // The palette is set on every submenu as well, so that the whole menu follows the window's
    // appearance at any depth.
    std::function<void(QMenu*)> dress = [&](QMenu* m) {
        m->setPalette(palette);
        for (QAction* a : m->actions())
            if (a->menu()) dress(a->menu());
    };
    dress(menu);
    // The menu removes itself once closed. It is still in the middle of hiding here and the chosen
    // item's signal may yet come, so it is deleted later and not on the spot.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] { menu->deleteLater(); });
    openMenu_ = menu;
    // popup returns at once and the choice arrives through the items' own signals. The menu opens
    // at the lower left corner of the anchor, converted to screen coordinates.
    menu->popup(canvas->mapToGlobal(QPoint(int(anchor.x), int(anchor.maxY()))));
}

// ---- input --------------------------------------------------------------------------------------

const Element* WindowImpl::hitTest(Point p) const {
    // While there is an overlay the content is never tried, not even where the overlay has nothing
    // at the point.
    if (overlay_) return hit(*overlay_, p, appearance);
    return root_ ? hit(*root_, p, appearance) : nullptr;
}

// Accepts any element and runs the tap around it, so both a clicked text and a focused control can
// be passed. The result tells whether an enabled tap was found.
bool WindowImpl::runTap(const Element* target) {
    const Element* tap = enclosingTap(target);
    if (!tap || tap->env.disabled) return false;
    const auto& node = tap->payload<TapNode>();
    Handling h(this);
    if (node.actionInFrame) {
        // The action is copied before the call because it may lead to a rebuild that destroys the
        // node holding it. An action that wants the control's frame, to place a menu for instance,
        // is preferred over a plain one.
        auto action = node.actionInFrame;
        action(tap->frame);
    } else if (node.action) {
        auto action = node.action;
        action();
    }
    scheduleFrame();
    return true;
}

void WindowImpl::mousePressed(Point p) {
    const Element* target = hitTest(p);
    const Element* tap = enclosingTap(target);
    // The key is stored and not the pointer: a frame between press and release may replace the
    // element, while the key still finds its successor.
    pressedTap_ = tap ? tap->memoKey : std::string();
    // A click elsewhere takes the ring off the control reached with Tab.
    if (!focusKey_.empty() && (!tap || tap->memoKey != focusKey_)) {
        focusKey_.clear();
        // The canvas may keep the platform's focus throughout, and then Qt sends no signal. The
        // focus bindings have to be told directly.
        focusChanged();
    }
    if (tap && !tap->env.disabled && tap->payload<TapNode>().dragAction) {
        // A control that follows the pointer takes the focus, as the platform's do.
        focusElement(tap);
        // The press itself counts as the first drag, so a control such as a slider jumps to the
        // pointer without waiting for a move.
        mouseDragged(p);
    }
}

void WindowImpl::mouseDragged(Point p) {
    // The control pressed first keeps receiving the drag even when the pointer leaves its frame,
    // as no hit test is made. The action gets the frame and the raw point and has to deal with
    // points outside.
    if (pressedTap_.empty()) return;
    const Element* tap = findByMemo(pressedTap_);
    if (!tap || tap->env.disabled) return;
    auto action = tap->payload<TapNode>().dragAction;
    if (!action) return;
    Handling h(this);
    action(tap->frame, p);
    scheduleFrame();
}

void WindowImpl::mouseReleased(Point p) {
    const Element* target = hitTest(p);
    const Element* tap = enclosingTap(target);
    // A click counts only when press and release meet the same tap; sliding off before letting go
    // cancels it. Controls with a drag action have already acted and get no tap as well.
    bool same = tap && !pressedTap_.empty() && tap->memoKey == pressedTap_;
    bool drag = tap && tap->payload<TapNode>().dragAction;
    pressedTap_.clear();
    if (same && !drag) runTap(target);
}

// Works out for every hover view whether the pointer is in it and reports only the changes. The
// last state is in the memo, so a rebuild under a resting pointer reports nothing. The actions run
// after both walks because they may change the views.
void WindowImpl::mouseMoved(std::optional<Point> p) {
    Handling h(this);
    std::vector<std::pair<std::function<void(bool)>, bool>> calls;
    bool blocked = false;  // an alert or sheet covers the content
    auto visit = [&](const Element& e) {
        if (e.kind != NodeKind::hover) return;
        bool inside = !blocked && p && visibleRect(e).contains(*p);
        Memo& memo = store_.memos[e.memoKey];
        if (memo.hovering != inside) {
            memo.hovering = inside;
            calls.emplace_back(e.payload<HoverNode>().action, inside);
        }
    };
    // With an overlay shown every hover view of the content counts as left, so a row highlighted
    // when an alert came up loses its highlight at the next move.
    blocked = overlay_ != nullptr;
    if (root_) forEachElement(static_cast<const Element&>(*root_), visit);
    blocked = false;
    if (overlay_) forEachElement(static_cast<const Element&>(*overlay_), visit);
    for (auto& [action, inside] : calls)
        if (action) action(inside);
    if (!calls.empty()) scheduleFrame();
}

// The innermost scroll view under the pointer that can move along the wheel's axis takes it, over
// its empty space as well as over what it shows.
void WindowImpl::scrolled(Point p, double dx, double dy) {
    const Element* top = overlay_ ? overlay_.get() : root_.get();
    if (!top) return;
    Element* target = nullptr;
    forEachElement(*top, [&](const Element& e) {
        if (e.kind != NodeKind::scroll || e.scrollMax <= 0 || !visibleRect(e).contains(p)) return;
        bool vertical = e.payload<ScrollNode>().axis == Axis::vertical;
        // Each match replaces the one before, so with outer views visited first the innermost
        // remains. The axis is tested here: for a horizontal strip inside a vertical list, a
        // vertical turn of the wheel goes to the list.
        if ((vertical ? dy : dx) != 0) target = const_cast<Element*>(&e);
    });
    if (!target) return;
    bool vertical = target->payload<ScrollNode>().axis == Axis::vertical;
    Memo& memo = store_.memos[target->memoKey];
    // Kept within the content: at offset 90 of at most 100, a step of 30 ends at 100. The memo
    // carries the offset over rebuilds, and the element's copy serves the layout to come.
    memo.scrollOffset = std::clamp(memo.scrollOffset + (vertical ? dy : dx), 0.0, target->scrollMax);
    target->scrollOffset = memo.scrollOffset;
    invalidatePlacement(*target);
    setNeedsLayout();
}

// Scrolls by the least amount that shows the area, given in window coordinates. It takes the last
// visited scroll view whose content wholly contains the area; an area that reaches past the
// content on any side finds none and nothing moves.
void WindowImpl::scrollToShow(Rect area) {
    if (!root_) return;
    Element* target = nullptr;
    forEachElement(static_cast<const Element&>(*root_), [&](const Element& e) {
        if (e.kind != NodeKind::scroll || e.scrollMax <= 0 || e.children.empty()) return;
        const Rect& c = e.children.front()->frame;
        if (area.x >= c.x && area.y >= c.y && area.maxX() <= c.maxX() && area.maxY() <= c.maxY())
            target = const_cast<Element*>(&e);
    });
    if (!target) return;
    bool vertical = target->payload<ScrollNode>().axis == Axis::vertical;
    const Rect& view = target->frame;
    double start = vertical ? area.y : area.x, end = vertical ? area.maxY() : area.maxX();
    double viewStart = vertical ? view.y : view.x, viewEnd = vertical ? view.maxY() : view.maxX();
    // For a view from 100 to 300, an area from 280 to 340 shifts by 40, and one from 60 to 90 by
    // -40. An area from 280 to 600 doesn't fit: the first step gives 300, which would push its
    // start to -20, so the second sets 180 and its start lands on the view's.
    double shift = 0;
    if (end > viewEnd) shift = end - viewEnd;
    if (start - shift < viewStart) shift = start - viewStart;
    if (shift == 0) return;
    Memo& memo = store_.memos[target->memoKey];
    memo.scrollOffset = std::clamp(memo.scrollOffset + shift, 0.0, target->scrollMax);
    target->scrollOffset = memo.scrollOffset;
    invalidatePlacement(*target);
    setNeedsLayout();
}

std::optional<std::string> WindowImpl::tooltipAt(Point p) const {
    // The front-most thing drawn at the point decides, with the nearest help text around it. The
    // walk below is for points where nothing with help was hit, and takes the last help view
    // visited, under no overlay only.
    for (const Element* e = hitTest(p); e; e = e->parent)
        if (e->kind == NodeKind::help) return e->payload<HelpNode>().text;
    // A tooltip also shows over a view's empty space.
    const Element* best = nullptr;
    auto visit = [&](const Element& e) {
        if (e.kind == NodeKind::help && visibleRect(e).contains(p)) best = &e;
    };
    if (!overlay_ && root_) forEachElement(static_cast<const Element&>(*root_), visit);
    if (best) return best->payload<HelpNode>().text;
    return std::nullopt;
}

// Offers a key in turn to an open alert, the menu shortcuts, Tab, the focused control, Ctrl+W, the
// views' key handlers and closing by Escape. The first to use it ends the search with true; false
// leaves the key to whoever called.
bool WindowImpl::handleKey(const KeyPress& press) {
    Handling h(this);
    if (!alerts_.empty()) {
        const auto& alert = alerts_.front();
        std::vector<AlertButton> buttons = buttonsOf(alert);
        const AlertButton* chosen = nullptr;
        if (press.key == Key::tab) {
            moveFocus(!press.modifiers.shift);
            return true;
        }
        // A focused button of the alert is pressed by Space, and by Return as well.
        const Element* focused = focusedElement();
        bool space = press.key == Key::character && press.text == " ";
        // Comes before the default button, so Return presses the button the ring is on, even if
        // another is marked default.
        if (focused && focused->kind == NodeKind::tap && (space || press.key == Key::enter)) {
            runTap(focused);
            return true;
        }
        if (press.key == Key::enter)
            chosen = defaultButton(buttons);
        else if (press.key == Key::escape)
            chosen = cancelButton(buttons);
        if (chosen) {
            auto binding = alert.title;
            auto action = chosen->action;
            // As in the drawn buttons, the alert goes before the action runs, so the action can
            // present another one. The binding and action were copied because alerts_ may be
            // refilled meanwhile.
            binding.set(std::nullopt);
            if (action) action();
            scheduleFrame();
        }
        return true;  // nothing under an alert takes keys
    }
    // Shortcuts are looked up only with a modifier held; a plain letter is never checked against
    // the menus and stays free for typing.
    if (press.modifiers.ctrl || press.modifiers.alt || press.modifiers.meta) {
        if (const MenuItem* item = findShortcut(menuItems_, press)) {
            auto action = item->action;
            if (action) action();
            scheduleFrame();
            return true;
        }
    }
    if (press.key == Key::tab && !press.modifiers.ctrl && !press.modifiers.alt && !press.modifiers.meta) {
        moveFocus(!press.modifiers.shift);
        return true;
    }
    // A drawn control with the focus: Space and Return press it, and it may take other keys.
    if (const Element* focused = focusedElement();
        focused && focused->kind == NodeKind::tap && !focused->env.disabled) {
        const auto& node = focused->payload<TapNode>();
        bool space = press.key == Key::character && press.text == " " && !press.modifiers.ctrl;
        if (space || press.key == Key::enter) {
            // A control that has only a drag action isn't pressed by Space or Return; the key goes
            // on to the steps below.
            if (node.action || node.actionInFrame) {
                runTap(focused);
                return true;
            }
        } else if (node.keyAction) {
            auto action = node.keyAction;
            // The control decides key by key: false means it has no use for this one, and the
            // search goes on, with the arrow keys for example moving between rows.
            if (action(press)) {
                scheduleFrame();
                return true;
            }
        }
        if ((press.key == Key::down || press.key == Key::up) && press.modifiers == KeyModifiers{} &&
            moveFocusAcrossRows(press.key == Key::down))
            return true;
    }
    const bool ctrlW = press.key == Key::character && press.text == "w" && press.modifiers.ctrl &&
                       !press.modifiers.alt && !press.modifiers.shift && !press.modifiers.meta;
    if (ctrlW && spec.closesWithKeys && !overlay_) return closeByKey();
    // Characters not used by now are left for a field to type. The views' key handlers below get
    // only keys such as arrows, Return and Escape.
    if (press.key == Key::character) return false;
    // All handlers are copied before the first is called, since one may change the views while the
    // others are still to be asked. Only the overlay's are taken when there is one.
    std::vector<std::function<bool(const KeyPress&)>> handlers;
    auto collect = [&](const Element& e) {
        if (e.kind == NodeKind::keyPress && !e.env.disabled) handlers.push_back(e.payload<KeyPressNode>().handler);
    };
    if (overlay_)
        forEachElement(static_cast<const Element&>(*overlay_), collect);
    else if (root_)
        forEachElement(static_cast<const Element&>(*root_), collect);
    for (auto& handler : handlers) {
        if (handler && handler(press)) {
            scheduleFrame();
            return true;
        }
    }
    // Last in line, so a view that uses Escape to cancel something gets it before the window
    // closes.
    if (press.key == Key::escape && spec.closesWithKeys && !overlay_) return closeByKey();
    return false;
}

bool WindowImpl::closeByKey() {
    // After the key's own event is over, as a click on the close button would.
    QTimer::singleShot(0, qwindow.get(), [this] { requestClose(); });
    return true;
}

// ---- focus --------------------------------------------------------------------------------------

namespace {
bool isField(const Element& e) { return e.kind == NodeKind::textField || e.kind == NodeKind::textEditor; }

// A disabled element never takes the focus. Enabled fields always do, and a tap only if it is
// marked focusable, which is how the dimming under an alert stays out.
bool takesFocus(const Element& e) {
    if (e.env.disabled) return false;
    if (isField(e)) return true;
    return e.kind == NodeKind::tap && e.payload<TapNode>().focusable;
}

bool shown(const Element& e) {
    Rect v = visibleRect(e);
    return v.width > 0 && v.height > 0;
}
}  // namespace

namespace {
// A screen reader's button laid in front of a view stands for it (a sidebar row, a tab): the
// view's own taps are no stops of their own, as they are no elements of the tree.
bool standsForTheViewBelow(const Element& e) {
    if (e.kind != NodeKind::decoration || !e.payload<DecorationNode>().inFront || e.children.size() < 2) return false;
    // Both are needed: a label alone may only describe the view, and a tap without a label isn't
    // known to the screen reader, so in either case the view below keeps its own stops.
    bool labelled = false, pressable = false;
    forEachElement(*e.child(1), [&](const Element& x) {
        if (x.kind == NodeKind::accessibility && !x.payload<AccessibilityNode>().info.label.empty()) labelled = true;
        if (takesFocus(x) && x.kind == NodeKind::tap) pressable = true;
    });
    return labelled && pressable;
}
}  // namespace

// The Tab order: all visible elements that take the focus, in tree order, from the overlay alone
// while there is one.
std::vector<const Element*> WindowImpl::focusables() const {
    std::vector<const Element*> out;
    const Element* top = overlay_ ? overlay_.get() : root_.get();
    if (!top) return out;
    std::function<void(const Element&)> visit = [&](const Element& e) {
        if (e.kind == NodeKind::opacity && e.payload<OpacityNode>().value <= 0) return;
        if (standsForTheViewBelow(e)) {
            // Of the view below only the fields are kept, and they come before the button laid
            // over it. Its taps do the same as that button and would be second stops for one
            // thing.
            forEachElement(*e.child(0), [&](const Element& x) {
                if (isField(x) && takesFocus(x) && shown(x)) out.push_back(&x);
            });
            visit(*e.child(1));
            return;
        }
        if (takesFocus(e) && shown(e)) {
            out.push_back(&e);
            if (e.kind == NodeKind::tap) {
                // The fields inside a tappable view keep their own stops; its other taps are its own.
                forEachElement(e, [&](const Element& x) {
                    if (&x != &e && isField(x) && takesFocus(x) && shown(x)) out.push_back(&x);
                });
                // Ends the walk at a focusable tap once the fields within are listed; going on
                // would list them twice and add the inner taps.
                return;
            }
        }
        for (const auto& c : e.children) visit(*c);
    };
    visit(*top);
    return out;
}

const Element* WindowImpl::findByMemo(const std::string& memoKey) const {
    auto pred = [&](const Element& e) { return e.memoKey == memoKey; };
    if (const Element* e = findIn(overlay_.get(), pred)) return e;
    return findIn(root_.get(), pred);
}

const Element* WindowImpl::focusedElement() const {
    // The window's own record of its focus widget, which holds even while the window isn't active.
    // So the result doesn't change when the user switches to another application and back.
    QWidget* focused = qwindow->focusWidget();
    if (!focused) return nullptr;
    // Drawn controls have no widget: the canvas holds the focus for all of them and focusKey_ says
    // which one is meant. While a field has the focus the key is not looked at.
    if (focused == canvas) return focusKey_.empty() ? nullptr : findByMemo(focusKey_);
    for (const auto& [path, field] : fields_) {
        if (field.line.data() == focused || field.editor.data() == focused) {
            auto pred = [&](const Element& e) { return e.path == path && isField(e); };
            if (const Element* e = findIn(overlay_.get(), pred)) return e;
            return findIn(root_.get(), pred);
        }
    }
    return nullptr;
}

// Gives the keyboard to a field's widget or, for a drawn control, to the canvas with focusKey_
// naming the control. Null is accepted and changes nothing, which callers use when their search
// found no target.
void WindowImpl::focusElement(const Element* e) {
    if (!e) return;
    if (isField(*e)) {
        focusKey_.clear();
        if (QWidget* w = nativeWidget(e->path)) w->setFocus(Qt::TabFocusReason);
    } else {
        focusKey_ = e->memoKey;
        canvas->setFocus(Qt::TabFocusReason);
        // Moving between two drawn controls leaves the platform's focus on the canvas and Qt sends
        // no signal, so the bindings are updated by hand.
        focusChanged();
    }
    canvas->update();
    overlayCanvas->update();
    // The layer's mask includes the ring of a focused raised control, so it has to be worked out
    // anew when the focus moves.
    if (!raisedLayer->isHidden()) syncRaisedLayer();
}

// A layer above the native controls (a guide's card over its dimmed window) keeps Tab within it;
// the field given the keyboard for the area it points at, and the controls of an area kept in the
// round (those a step waits for), stay in it.
std::vector<const Element*> WindowImpl::tabStops() {
    // The stops Tab goes through at this moment. Without a raised layer these are all focusable
    // elements; with one they are its own, with the exceptions added in front of them.
    std::vector<const Element*> all = focusables(), raised;
    for (const Element* e : all)
        if (insideRaised(*e)) raised.push_back(e);
    if (raised.empty()) {
        keyboardOutsideRaised_.clear();  // the layer is gone: its round with it
        tabRoundArea_.reset();
        return all;
    }
    if (tabRoundArea_) {
        std::vector<const Element*> below;
        // Judged by the centre, so a control that sticks out of the area a little still belongs to
        // it.
        for (const Element* e : all)
            if (!insideRaised(*e) && tabRoundArea_->contains(e->frame.center())) below.push_back(e);
        raised.insert(raised.begin(), below.begin(), below.end());
    }
    auto outside = std::find_if(all.begin(), all.end(), [&](const Element* e) {
        return !keyboardOutsideRaised_.empty() && e->path == keyboardOutsideRaised_ && !insideRaised(*e);
    });
    // The field may already be in through the area above. A second entry would make Tab stop there
    // twice and, as the search finds the first entry each time, go round in a loop.
    if (outside != all.end() && std::find(raised.begin(), raised.end(), *outside) == raised.end())
        raised.insert(raised.begin(), *outside);
    return raised;
}

namespace {
// The view that scrolls `e`, when it can scroll.
const Element* scrollerOf(const Element& e) {
    for (const Element* p = e.parent; p; p = p->parent)
        if (p->kind == NodeKind::scroll && p->scrollMax > 0) return p;
    return nullptr;
}
// The element counts as within itself.
bool isWithin(const Element& e, const Element& ancestor) {
    for (const Element* p = &e; p; p = p->parent)
        if (p == &ancestor) return true;
    return false;
}
}  // namespace

void WindowImpl::moveFocus(bool forward) {
    auto all = tabStops();
    if (all.empty()) return;
    const Element* now = focusedElement();
    auto it = std::find(all.begin(), all.end(), now);
    size_t n = all.size();
    // Wraps at both ends. Going back adds n - 1 and not -1 because size_t has no negative values:
    // with 4 stops, back from the first gives (0 + 3) % 4 = 3. Without a focused stop, Tab starts
    // at the first and Shift+Tab at the last.
    size_t next = it == all.end() ? (forward ? 0 : n - 1) : (size_t(it - all.begin()) + (forward ? 1 : n - 1)) % n;
    // Only the rows in view are stops: Tab leaving a scrolled list from its last row shown (or
    // Shift+Tab from its first) brings the row beyond into view first and goes to it, so every row
    // is reached, and the keyboard leaves the list only past its end.
    const Element* scroller = it == all.end() ? nullptr : scrollerOf(*now);
    if (scroller && !isWithin(*all[next], *scroller)) {
        // revealBeyond runs a frame that may replace elements, so the control is remembered by key
        // and every pointer is fetched again after it. `now`, `scroller` and the old stops can't
        // be used once it has scrolled.
        const std::string key = now->memoKey;
        // The next stop may lie further on than the control's own height (a row taller than its
        // button, the gap between rows): ever more of what follows comes into view until a stop
        // of the list shows there or it scrolls no further.
        for (double reach = 1; reach <= 64; reach *= 2) {
            const Reveal revealed = revealBeyond(key, forward, reach);
            if (revealed == Reveal::end) break;
            if (revealed == Reveal::inView) continue;  // asked for what showed already: further
            all = tabStops();
            if (all.empty()) return;
            n = all.size();
            auto again = std::find(all.begin(), all.end(), findByMemo(key));
            next =
                again == all.end() ? (forward ? 0 : n - 1) : (size_t(again - all.begin()) + (forward ? 1 : n - 1)) % n;
            const Element* moved = findByMemo(key);
            const Element* list = moved ? scrollerOf(*moved) : nullptr;
            // Done when the next stop lies in the same list, or when the control has left the
            // list's tree and there is nothing left to scroll by.
            if (!list || isWithin(*all[next], *list)) break;
        }
    }
    focusElement(all[next]);
    // A stop only partly shown comes wholly into view as it takes the keyboard.
    if (const Element* focused = focusedElement(); focused && scrollerOf(*focused)) scrollToShow(focused->frame);
}

// Scrolls the list around a control so that the stretch just beyond it shows. With a control from
// 100 to 120 and a reach of 2, going forward asks for 121 to 161. It tells whether the list moved,
// showed the stretch already or is at its end.
WindowImpl::Reveal WindowImpl::revealBeyond(const std::string& key, bool forward, double reach) {
    const Element* at = findByMemo(key);
    Element* scrolling = at ? const_cast<Element*>(scrollerOf(*at)) : nullptr;
    if (!scrolling) return Reveal::end;
    const Rect f = at->frame;
    const double before = scrolling->scrollOffset, h = f.height * reach;
    scrollToShow(forward ? Rect{f.x, f.maxY() + 1, f.width, h} : Rect{f.x, f.y - 1 - h, f.width, h});
    // An unmoved list has two meanings: at its limit there is nothing further, else the stretch
    // was visible or couldn't be placed within the content, and the caller asks for more.
    if (scrolling->scrollOffset == before)
        return (forward ? before >= scrolling->scrollMax : before <= 0) ? Reveal::end : Reveal::inView;
    // Every element pointer held by this method or its callers may be stale after this.
    frame();  // the rows now in view are built and laid out
    return Reveal::scrolled;
}

// The stop of the row below (above) a control in a scrolled list: the nearest row, and in it the
// stop nearest the control's column.
const Element* WindowImpl::stopAcrossRows(const Element& from, bool down) {
    const Element* list = scrollerOf(from);
    if (!list) return nullptr;
    const Rect f = from.frame;
    std::vector<std::pair<const Element*, double>> beyond;  // with the distance to its row
    for (const Element* e : tabStops()) {
        if (e == &from || !isWithin(*e, *list)) continue;
        const double middle = e->frame.center().y;
        // A stop counts as in another row only if its middle lies past the control's edge. Buttons
        // side by side with the control are thereby left out, even if they are a little taller.
        if (down ? middle > f.maxY() : middle < f.y) beyond.emplace_back(e, std::abs(middle - f.center().y));
    }
    if (beyond.empty()) return nullptr;
    double nearestRow = beyond.front().second;
    for (const auto& [e, distance] : beyond) nearestRow = std::min(nearestRow, distance);
    const Element* best = nullptr;
    double bestColumn = 0;
    for (const auto& [e, distance] : beyond) {
        // Stops of one row needn't line up exactly. With a control 20 tall and the nearest stop 30
        // away, all up to 40 count as that row, and the one closest sideways is chosen.
        if (distance > nearestRow + f.height / 2) continue;
        const double column = std::abs(e->frame.center().x - f.center().x);
        if (!best || column < bestColumn) best = e, bestColumn = column;
    }
    return best;
}

bool WindowImpl::moveFocusAcrossRows(bool down) {
    const Element* now = focusedElement();
    // False lets handleKey pass the arrow on to the views' own handlers. Fields are left out as
    // they need the arrows for their cursor.
    if (!now || isField(*now) || !scrollerOf(*now)) return false;
    const std::string key = now->memoKey;
    const Element* next = stopAcrossRows(*now, down);
    // The rows beyond those in view are built as they scroll in: ever more comes into view until a
    // row's stop shows there or the list scrolls no further.
    for (double reach = 1; !next && reach <= 64; reach *= 2) {
        const Reveal revealed = revealBeyond(key, down, reach);
        if (revealed == Reveal::end) break;
        if (revealed == Reveal::inView) continue;
        if (const Element* moved = findByMemo(key)) next = stopAcrossRows(*moved, down);
    }
    if (!next) return false;
    focusElement(next);
    if (const Element* focused = focusedElement(); focused && scrollerOf(*focused)) scrollToShow(focused->frame);
    return true;
}

// The focus moved: the focus bindings follow it.
void WindowImpl::focusChanged() {
    // Setting a binding or a focus move it causes may call this again while the changes are being
    // reported; the flag stops that inner call.
    if (reportingFocus_ || !root_) return;
    reportingFocus_ = true;
    const Element* focused = focusedElement();
    std::vector<std::pair<Binding<bool>, bool>> changes;
    auto visit = [&](const Element& e) {
        if (e.kind != NodeKind::focus) return;
        bool within = false;
        // A focus view counts as focused when the focused element is itself or anywhere inside it.
        for (const Element* x = focused; x; x = x->parent)
            if (x == &e) within = true;
        // Only bindings that differ are written. focusGranted_ is kept in step in either case, so
        // that a focus gained by click or Tab isn't later taken for a request still to be carried
        // out.
        if (within != e.flag) changes.emplace_back(e.payload<FocusNode>().isFocused, within);
        if (within)
            focusGranted_.insert(e.path);
        else
            focusGranted_.erase(e.path);
    };
    forEachElement(static_cast<const Element&>(*root_), visit);
    if (overlay_) forEachElement(static_cast<const Element&>(*overlay_), visit);
    for (auto& [binding, value] : changes) binding.set(value);
    canvas->update();
    overlayCanvas->update();
    reportingFocus_ = false;
}

// A raised layer (a guide's card) that had the keyboard and went leaves it with nothing: it goes
// back to the control that had it before, else to the window's first field.
void WindowImpl::keyboardAfterRaised() {
    // Runs at each frame with a layout. While something has the focus it only takes notes: whether
    // that is in the raised layer and, if not, its path to return to. The work below starts when
    // the focus is nowhere.
    const Element* focused = focusedElement();
    if (focused) {
        if (insideRaised(*focused))
            raisedHadKeyboard_ = true;
        else {
            raisedHadKeyboard_ = false;
            keyboardBeforeRaised_ = focused->path;
        }
        return;
    }
    if (!raisedHadKeyboard_ || overlay_) return;
    const std::vector<const Element*> stops = focusables();
    // The layer still has stops, so it hasn't gone and the keyboard isn't handed back yet.
    if (std::any_of(stops.begin(), stops.end(), [](const Element* e) { return insideRaised(*e); })) return;
    raisedHadKeyboard_ = false;
    const Element* target = nullptr;
    for (const Element* e : stops)
        if (e->path == keyboardBeforeRaised_) target = e;
    if (!target)
        for (const Element* e : stops)
            if (!target && isField(*e) && shown(*e)) target = e;
    if (target) focusElement(target);
}

void WindowImpl::keyboardAroundOverlay() {
    if (overlayCame_ && overlay_) {
        overlayCame_ = false;
        // A screen reader reads the question from the button the keyboard is on.
        const Element* button =
            findIn(overlay_.get(), [](const Element& e) { return e.explicitId == "alert.default"; });
        const Element* target = nullptr;
        // The id sits on the frame around the button, so the first element inside that takes the
        // focus is the button itself. An alert without a default button gets no focus from here.
        if (button)
            forEachElement(*button, [&](const Element& x) {
                if (!target && takesFocus(x)) target = &x;
            });
        if (target) focusElement(target);
    }
    if (!overlayWent_ || overlay_) return;
    overlayWent_ = false;
    // Taken and emptied in one step, so an old path can't be used again after a later overlay.
    const std::string before = std::exchange(keyboardBeforeOverlay_, std::string());
    // A field the model asked for meanwhile keeps it.
    if (const Element* focused = focusedElement(); focused && isField(*focused)) return;
    const Element* field = before.empty() ? nullptr : findIn(root_.get(), [&](const Element& e) {
        // The field may have vanished, been disabled or scrolled away while the overlay was up;
        // the keyboard is then left where it is.
        return e.path == before && isField(e) && takesFocus(e) && shown(e);
    });
    if (field) focusElement(field);
}

// A focus binding that turned true gives its view the focus.
void WindowImpl::applyFocusRequests() {
    // Picks at most one request per frame and gives its first focusable element the keyboard.
    // Requests come from the overlay alone while there is one.
    const Element* focused = focusedElement();
    const Element* request = nullptr;
    auto visit = [&](const Element& e) {
        // A request in a raised layer (a guide's card over the dimmed window) wins over the window's.
        if (e.kind != NodeKind::focus || (request && (insideRaised(*request) || !insideRaised(e)))) return;
        if (!e.flag) {
            // The binding is false again, so its next turn to true counts as a new request.
            focusGranted_.erase(e.path);
            return;
        }
        for (const Element* x = focused; x; x = x->parent)
            if (x == &e) return;
        // Without this a binding that is still true would pull the focus back at every frame after
        // the user has moved on. If nothing has the focus any more, the request is carried out
        // again.
        if (focusGranted_.count(e.path) && focused) return;  // carried out, and the focus moved since
        request = &e;
    };
    const Element* top = overlay_ ? overlay_.get() : root_.get();
    // A grant is for a view where it stands: one whose place is gone (a row above it came or went)
    // is forgotten, or the view shown there next could never ask.
    std::set<std::string> present;
    if (top)
        forEachElement(*top, [&](const Element& e) {
            if (e.kind == NodeKind::focus) present.insert(e.path);
            visit(e);
        });
    std::erase_if(focusGranted_, [&](const std::string& path) { return !present.count(path); });
    if (!request) return;
    focusGranted_.insert(request->path);
    const Element* target = nullptr;
    forEachElement(*request, [&](const Element& x) {
        if (!target && takesFocus(x)) target = &x;
    });
    focusElement(target);
    // Keys typed next go on from what the field holds, as a scan handed on to it does.
    if (target && isField(*target))
        if (auto* line = qobject_cast<QLineEdit*>(nativeWidget(target->path))) {
            // A line edit selects all its text when it gets the focus as by Tab, and the next key
            // would replace it. Dropping the selection and going to the end makes typing add to
            // the text.
            line->deselect();
            line->end(false);
        }
}

void WindowImpl::paintFocusRing(QPainter& p, bool raisedLayer) {
    const Element* e = focusedElement();
    // For a drawn control the ring shows only while the canvas really has the keyboard, so it
    // disappears when the window is inactive. Fields keep theirs.
    if (!e || !(canvas->hasFocus() || isField(*e))) return;
    // Drawn in the layer its control is drawn in, or the layer above would cover it.
    if (insideRaised(*e) != raisedLayer) return;
    Rect r = visibleRect(*e);
    if (r.width <= 0 || r.height <= 0) return;
    QPen pen(qcolor(Color::accent().opacity(0.8).resolved(appearance)), 2.5);
    p.save();
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(qrect(r).adjusted(-2, -2, 2, 2), 5, 5);
    p.restore();
}

// ---- closing ------------------------------------------------------------------------------------

bool WindowImpl::mayClose() {
    Handling h(this);
    if (kioskLocked) return false;
    // A kiosk window closes only when the model allows it; any other when its hook does not object.
    if (spec.isKiosk) return spec.shouldClose && spec.shouldClose();
    return !spec.shouldClose || spec.shouldClose();
}

// Goes the platform's way: close sends a close event, closeEvent asks mayClose, and the window's
// visibility afterwards tells the outcome. A window already hidden counts as closed.
bool WindowImpl::requestClose() {
    if (!qwindow->isVisible()) return true;
    qwindow->close();
    scheduleFrame();
    return !qwindow->isVisible();
}

// ---- kiosk lock -----------------------------------------------------------------------------------

namespace {

// Notices on X11 when the locked window's native window is destroyed from outside (a client may
// destroy any window there): the event's code 17 (DestroyNotify) and the window's id at byte 8.
class DestroyWatch : public QAbstractNativeEventFilter {
public:
    explicit DestroyWatch(WindowImpl* owner) : owner_(owner) {}
    // Looks at each native event in passing and answers false throughout, so Qt still handles all
    // of them, the destruction included.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || !message) return false;
        const auto* bytes = static_cast<const unsigned char*>(message);
        // The top bit of the type only tells that another client sent the event; masking it off
        // makes such events match as well.
        if ((bytes[0] & 0x7f) != 17) return false;
        uint32_t window = 0;
        std::memcpy(&window, bytes + 8, sizeof window);
        if (window != 0 && window == owner_->lockedNativeWindow) {
            // Forgotten at once, so a second notice for the same window starts nothing. The
            // replacement waits for the event loop, as Qt has yet to handle this event for the
            // window itself.
            owner_->lockedNativeWindow = 0;
            QTimer::singleShot(0, owner_->qwindow.get(), [owner = owner_] { owner->replaceDestroyedKiosk(); });
        }
        return false;
    }

private:
    WindowImpl* owner_;
};

}  // namespace

void WindowImpl::replaceDestroyedKiosk() {
    // The lock may have ended between the notice and this call, and then no new window is wanted.
    if (!kioskLocked) return;
    qwindow->recreateNative();
    qwindow->showFullScreen();
    qwindow->raise();
    qwindow->activateWindow();
    // The new native window has a new id, which the watch needs to notice its destruction too. The
    // grab was lost with the old one and is asked for again.
    lockedNativeWindow = uintptr_t(qwindow->winId());
    keyboardKept = false;
    keepKeyboard(20);
    setNeedsFullLayout();
}

// Turns a visible window into a full-screen one that stays on top and keeps the keyboard. A window
// not on screen is refused; a locked one answers true without saving its kiosk geometry over the
// original.
bool WindowImpl::lockAsKiosk() {
    if (kioskLocked) return true;
    if (!qwindow->isVisible()) return false;
    // Geometry and flags are saved before anything is changed, since unlockKiosk restores exactly
    // these.
    geometryBeforeLock = qwindow->geometry();
    flagsBeforeLock = qwindow->windowFlags();
    kioskLocked = true;
    // New flags take a new native window, shown again below.
    qwindow->setWindowFlags(flagsBeforeLock | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    if (QScreen* screen = qwindow->screen()) qwindow->setGeometry(screen->geometry());
    qwindow->showFullScreen();
    if (QGuiApplication::platformName() != "offscreen") qwindow->raise();
    qwindow->activateWindow();
    keyboardKept = false;
    // Three is the limit in frame, so the tries there stop and keepKeyboard alone asks from now
    // on.
    grabAttempts = 3;
    keepKeyboard(20);
    if (QGuiApplication::platformName() == "xcb") {
        // Read only after the flags are set and the window is shown, because a change of flags may
        // give it another native window and id.
        lockedNativeWindow = uintptr_t(qwindow->winId());
        destroyWatch = std::make_unique<DestroyWatch>(this);
        qApp->installNativeEventFilter(destroyWatch.get());
    }
    scheduleFrame();
    return true;
}

// The platform grants the grab only once the new native window is on screen: asked again every
// 0.05 s for a while.
void WindowImpl::keepKeyboard(int attemptsLeft) {
    // Ends the chain of timers as soon as the grab succeeds or the lock is lifted. With 20
    // attempts left it asks at once and then 20 times more at 50 ms, about one second in all.
    if (!kioskLocked || keyboardKept) return;
    if (QWindow* handle = qwindow->windowHandle(); handle && qwindow->isVisible())
        keyboardKept = handle->setKeyboardGrabEnabled(true);
    if (!keyboardKept && attemptsLeft > 0)
        QTimer::singleShot(50, qwindow.get(), [this, attemptsLeft] { keepKeyboard(attemptsLeft - 1); });
}

void WindowImpl::unlockKiosk() {
    if (!kioskLocked) return;
    // Cleared first: the changes of state, size and position below send events that
    // keepKioskInPlace would otherwise answer by going back to full screen.
    kioskLocked = false;
    if (destroyWatch) qApp->removeNativeEventFilter(destroyWatch.get());
    destroyWatch.reset();
    lockedNativeWindow = 0;
    if (keyboardKept)
        if (QWindow* handle = qwindow->windowHandle()) handle->setKeyboardGrabEnabled(false);
    keyboardKept = false;
    // Asked before the flags change, since that hides the window; it is shown again only if it was
    // visible.
    const bool visible = qwindow->isVisible();
    qwindow->setWindowFlags(flagsBeforeLock);
    qwindow->setWindowState(Qt::WindowNoState);
    // Set after the window has left the full-screen state, in which the saved geometry wouldn't
    // apply.
    qwindow->setGeometry(geometryBeforeLock);
    if (visible) qwindow->show();
}

void WindowImpl::keepKioskInPlace() {
    // One move out of place sends several events; the pending mark turns them into a single
    // correction.
    if (!kioskLocked || kioskRestorePending) return;
    QScreen* screen = qwindow->screen();
    const bool inPlace =
        !qwindow->isMinimized() && qwindow->isFullScreen() && (!screen || qwindow->geometry() == screen->geometry());
    if (inPlace) return;
    // Put back after the platform has finished its own change.
    kioskRestorePending = true;
    QTimer::singleShot(0, qwindow.get(), [this] {
        kioskRestorePending = false;
        // The lock may have been lifted while the timer waited, and the window must then stay as
        // unlockKiosk left it.
        if (!kioskLocked) return;
        if (QScreen* s = qwindow->screen()) qwindow->setGeometry(s->geometry());
        qwindow->showFullScreen();
        if (QGuiApplication::platformName() != "offscreen") qwindow->raise();
        qwindow->activateWindow();
        // A window taken off the screen lost the keyboard with it.
        keyboardKept = false;
        keepKeyboard(20);
    });
}

// ---- queries ------------------------------------------------------------------------------------

const Element* WindowImpl::findById(const std::string& id) const {
    auto pred = [&](const Element& e) { return e.explicitId == id; };
    if (const Element* e = findIn(overlay_.get(), pred)) return e;
    return findIn(root_.get(), pred);
}

// Finds fields only, as other elements may share the path. The content is searched first, then the
// overlay.
const Element* WindowImpl::findByPath(const std::string& path) const {
    auto pred = [&](const Element& e) {
        return e.path == path && (e.kind == NodeKind::textField || e.kind == NodeKind::textEditor);
    };
    if (const Element* e = findIn(root_.get(), pred)) return e;
    return findIn(overlay_.get(), pred);
}

QWidget* WindowImpl::nativeWidget(const std::string& path) const {
    auto it = fields_.find(path);
    if (it == fields_.end()) return nullptr;
    if (it->second.line) return it->second.line;
    return it->second.editor;
}

}  // namespace detail

// ---- Window --------------------------------------------------------------------------------------

Window::Window(std::unique_ptr<detail::WindowImpl> impl) : impl_(std::move(impl)) { impl_->publicWindow = this; }
Window::~Window() = default;

bool Window::isActive() const { return impl_->qwindow->isActiveWindow(); }

// Focuses the first field, in Tab order, that lies wholly inside the area. Fields that are hidden,
// disabled or partly outside don't count.
Window::FieldFocus Window::focusFirstField(Rect area) {
    for (const detail::Element* e : impl_->focusables()) {
        if (!detail::isField(*e)) continue;
        const Rect& f = e->frame;
        if (f.x < area.x || f.y < area.y || f.maxX() > area.maxX() || f.maxY() > area.maxY()) continue;
        impl_->focusElement(e);
        // Remembered so that tabStops keeps this field in the round while a raised layer is shown.
        // It is forgotten once that layer is gone.
        impl_->keyboardOutsideRaised_ = e->path;
        // Asked back from the window, because the platform may not give the widget the focus.
        return impl_->focusedElement() == e ? FieldFocus::focused : FieldFocus::refused;
    }
    return FieldFocus::noField;
}

// No area ends the exception. tabStops also drops the area when it finds no raised layer, so it
// has to be set again for the next one.
void Window::keepInTabRound(std::optional<Rect> area) { impl_->tabRoundArea_ = area; }

void scrollToShow(Window& window, Rect area) { window.impl().scrollToShow(area); }

// An empty function turns the observing off.
void setPointerObserver(std::function<void(const PointerEvent&)> observer) {
    detail::pointerObserver() = std::move(observer);
}

Window* windowInProgress() {
    detail::WindowImpl* w = detail::currentWindow();
    return w ? w->publicWindow : nullptr;
}
const std::string& Window::id() const { return impl_->spec.id; }
std::string Window::title() const { return detail::ss(impl_->qwindow->windowTitle()); }
Size Window::size() const { return {double(impl_->canvas->width()), double(impl_->canvas->height())}; }
void Window::resize(Size s) {
    // What the window has beyond its canvas, such as the menu bar: a window of 622 around a canvas
    // of 600 gives 22, so the size asked for is that of the content, as size() reports it.
    int extra = impl_->qwindow->height() - impl_->canvas->height();
    impl_->qwindow->resize(int(std::lround(s.width)), int(std::lround(s.height)) + extra);
    // Applied at once, so the canvas has its new size on return and not only after the event loop
    // has run.
    if (auto* l = impl_->qwindow->layout()) l->activate();
    impl_->setNeedsLayout();
}
void Window::activate() {
    auto& w = *impl_->qwindow;
    if (impl_->spec.isKiosk) {
        w.showFullScreen();
        // The keyboard stays with this window: the platform sends no key to another one.
        if (QWindow* handle = w.windowHandle()) impl_->keyboardKept = handle->setKeyboardGrabEnabled(true);
        // The try just made counts as the first, which leaves two for the coming frames if the
        // window wasn't on screen yet.
        impl_->grabAttempts = 1;
    } else {
        w.show();
    }
    if (QGuiApplication::platformName() != "offscreen") w.raise();
    w.activateWindow();
}
// Hides the window without asking anyone: hide sends no close event, so neither shouldClose nor
// onClosed is called. requestClose is the way that asks.
void Window::close() {
    if (impl_->keyboardKept)
        if (QWindow* handle = impl_->qwindow->windowHandle()) handle->setKeyboardGrabEnabled(false);
    impl_->keyboardKept = false;
    impl_->qwindow->hide();
}
bool Window::requestClose() { return impl_->requestClose(); }
bool Window::isFullScreen() const { return impl_->qwindow->isFullScreen(); }
bool Window::staysOnTop() const { return impl_->qwindow->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }
bool Window::keepsKeyboard() const { return impl_->keyboardKept; }
Rect Window::screenFrame() const {
    QRect g = impl_->qwindow->geometry();
    return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}
bool Window::lockAsKiosk() { return impl_->lockAsKiosk(); }
void Window::unlockKiosk() { impl_->unlockKiosk(); }
bool Window::isKioskLocked() const { return impl_->kioskLocked; }
bool Window::isOpen() const { return impl_->qwindow->isVisible(); }
Appearance Window::appearance() const { return impl_->appearance; }
// Does the pending work now and not at the next scheduled frame, for callers that go on to read
// frames or pixels.
void Window::updateNow() {
    if (impl_->hasPendingWork()) impl_->frame();
}
std::optional<Rect> Window::frameOf(const std::string& id) const {
    if (const auto* e = impl_->findById(id)) return e->frame;
    return std::nullopt;
}
Bitmap Window::render() {
    updateNow();
    // Grabbing paints the canvas together with its child widgets, so fields, the raised layer and
    // the overlay are in the picture. The format fixes the byte order as red, green, blue, alpha
    // on any machine, which the loop below relies on.
    QImage img = impl_->canvas->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    Bitmap b(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y) {
        // Each row is fetched by its own address because rows may be padded at the end.
        const uchar* row = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x)
            b.setPixel(x, y, {row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]});
    }
    return b;
}
std::vector<MenuSnapshot> Window::menuBar() const { return impl_->menuBarSnapshot(); }
// Counts the passes that built something, not the components built: one pass over five dirty rows
// adds 1.
int Window::buildCount() const { return impl_->builds; }
// Counts paints of the canvas and the overlay, each on its own; those of the raised layer aren't
// included.
int Window::paintCount() const { return impl_->paints; }

}  // namespace ui
