// A window: builds its views when what they read changes, lays them out, paints them, keeps the
// platform's text widgets in step and turns mouse and key events into the views' actions.

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include <cmath>

#include "platform/ui/Internal/QtSupport.hpp"
#include "platform/ui/Internal/Render.hpp"
#include "platform/ui/Internal/Services.hpp"
#include "platform/ui/Internal/WindowImpl.hpp"

namespace ui {

namespace detail {

namespace {
thread_local WindowImpl* handlingWindow = nullptr;

struct Handling {
    explicit Handling(WindowImpl* w) : previous(handlingWindow) { handlingWindow = w; }
    ~Handling() { handlingWindow = previous; }
    WindowImpl* previous;
};

Point pointOf(const QPointF& p) { return {p.x(), p.y()}; }

bool drawsAt(const Element& e, Point p, Appearance a) {
    if (!visibleRect(e).contains(p)) return false;
    switch (e.kind) {
    case NodeKind::text:
    case NodeKind::image:
    case NodeKind::canvas:
    case NodeKind::textField:
    case NodeKind::textEditor:
        return true;
    case NodeKind::shape: {
        const Shape& s = e.payload<ShapeNode>().shape;
        Color fill = s.fillColor.value_or(e.env.foreground.value_or(Color::primaryText()));
        return fill.resolved(a).a > 0 || s.strokeColor.has_value();
    }
    default:
        return false;
    }
}

// The front-most element drawn at `p`, in reverse painting order.
const Element* hit(const Element& e, Point p, Appearance a) {
    if ((e.kind == NodeKind::clip || e.kind == NodeKind::scroll) && !e.frame.contains(p)) return nullptr;
    if (e.kind == NodeKind::opacity && e.payload<OpacityNode>().value <= 0) return nullptr;
    if (e.kind == NodeKind::decoration) {
        bool front = e.payload<DecorationNode>().inFront;
        const Element* order[2] = {front ? e.child(1) : e.child(0), front ? e.child(0) : e.child(1)};
        for (const Element* c : order)
            if (const Element* h = hit(*c, p, a)) return h;
        return nullptr;
    }
    for (auto it = e.children.rbegin(); it != e.children.rend(); ++it)
        if (const Element* h = hit(**it, p, a)) return h;
    return drawsAt(e, p, a) ? &e : nullptr;
}

const Element* enclosingTap(const Element* e) {
    for (; e; e = e->parent)
        if (e->kind == NodeKind::tap) return e;
    return nullptr;
}

const Element* findIn(const Element* root, const std::function<bool(const Element&)>& pred) {
    if (!root) return nullptr;
    if (pred(*root)) return root;
    for (const auto& c : root->children)
        if (const Element* f = findIn(c.get(), pred)) return f;
    return nullptr;
}

AnyView alertView(const PresentedAlert& alert) {
    std::vector<AlertButton> buttons = alert.buttons;
    if (buttons.empty()) buttons.push_back({"OK", {}, AlertButton::Role::normal});
    Views row;
    for (const auto& b : buttons) {
        auto binding = alert.title;
        auto action = b.action;
        row.push_back(Button(b.title, [binding, action] {
                          binding.set(std::nullopt);
                          if (action) action();
                      }).frame({.minWidth = 64}));
    }
    return ZStack({
        Rectangle().fill(Color(0, 0, 0, 0.25)).onTapGesture([] {}),
        VStack(HorizontalAlignment::center, 16, {
            Text(alert.text).font(Font::system(13, Font::Weight::bold))
                .multilineTextAlignment(HorizontalAlignment::center)
                .frame({.maxWidth = 280}),
            HStack(VerticalAlignment::center, 8, row),
        })
            .padding(20)
            .frame({.minWidth = 260})
            .background(RoundedRectangle(10).fill(Color::adaptive(Color::grey(0.98), Color::grey(0.22))).stroke(Color::controlBorder()))
            .id("alert"),
    });
}

AnyView sheetView(const PresentedSheet& sheet) {
    return ZStack(Alignment::top(), {
        Rectangle().fill(Color(0, 0, 0, 0.2)).onTapGesture([] {}),
        sheet.content()
            .padding(20)
            .background(RoundedRectangle(10).fill(Color::windowBackground()).stroke(Color::controlBorder()))
            .id("sheet"),
    });
}

void buildMenu(QMenu* menu, const std::vector<MenuItem>& items) {
    for (const auto& item : items) {
        if (item.isSeparator) {
            menu->addSeparator();
        } else if (!item.children.empty()) {
            buildMenu(menu->addMenu(qs(item.title)), item.children);
        } else {
            QAction* a = menu->addAction(qs(item.title));
            a->setEnabled(item.isEnabled);
            if (item.shortcut) {
                a->setShortcut(QKeySequence::fromString(qs(item.shortcut->displayText())));
                // Shown in the menu; the window matches accelerators itself.
                a->setShortcutContext(Qt::WidgetShortcut);
            }
            auto action = item.action;
            QObject::connect(a, &QAction::triggered, [action] {
                if (action) action();
                scheduleFrame();
            });
        }
    }
}

MenuSnapshot snapshot(QAction* a) {
    MenuSnapshot s;
    s.title = ss(a->text());
    s.isSeparator = a->isSeparator();
    s.isEnabled = a->isEnabled();
    s.shortcut = ss(a->shortcut().toString());
    if (QMenu* m = a->menu())
        for (QAction* c : m->actions()) s.children.push_back(snapshot(c));
    return s;
}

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

void showMenu(const std::vector<MenuItem>& items, Rect anchor) {
    if (WindowImpl* w = currentWindow()) w->showMenu(items, anchor);
}

// ---- the canvas widget ------------------------------------------------------------------------

CanvasWidget::CanvasWidget(WindowImpl* owner) : owner_(owner) {
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}
void CanvasWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    owner_->paint(p);
}
void CanvasWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) owner_->mousePressed(pointOf(e->position()));
}
void CanvasWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) owner_->mouseReleased(pointOf(e->position()));
}
void CanvasWidget::mouseMoveEvent(QMouseEvent* e) { owner_->mouseMoved(pointOf(e->position())); }
void CanvasWidget::leaveEvent(QEvent*) { owner_->mouseMoved(std::nullopt); }
void CanvasWidget::wheelEvent(QWheelEvent* e) {
    QPoint d = e->pixelDelta().isNull() ? e->angleDelta() / 8 * 2 : e->pixelDelta();
    owner_->scrolled(pointOf(e->position()), -d.x(), -d.y());
}
void CanvasWidget::resizeEvent(QResizeEvent*) { owner_->setNeedsLayout(); }
bool CanvasWidget::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        if (auto text = owner_->tooltipAt(pointOf(QPointF(he->pos()))))
            QToolTip::showText(he->globalPos(), qs(*text), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

// ---- the window ----------------------------------------------------------------------------------

WindowImpl::WindowImpl(SceneSpec s)
    : spec(std::move(s)),
      contentTracker_([this] { setNeedsBuild(); }),
      titleTracker_([this] {
          titleDirty_ = true;
          scheduleFrame();
      }),
      menuTracker_([this] {
          menuDirty_ = true;
          scheduleFrame();
      }) {
    qwindow = std::make_unique<QMainWindow>();
    qwindow->setAttribute(Qt::WA_DeleteOnClose, false);
    canvas = new CanvasWidget(this);
    qwindow->setCentralWidget(canvas);
    if (spec.menuBar) qwindow->menuBar();
    if (spec.minimumSize) canvas->setMinimumSize(int(std::ceil(spec.minimumSize->width)), int(std::ceil(spec.minimumSize->height)));
    int extra = spec.menuBar ? qwindow->menuBar()->sizeHint().height() : 0;
    qwindow->resize(int(std::lround(spec.defaultSize.width)), int(std::lround(spec.defaultSize.height)) + extra);
}

WindowImpl::~WindowImpl() {
    if (openMenu_) openMenu_->deleteLater();
}

QMenuBar* WindowImpl::menuBar() const { return spec.menuBar ? qwindow->menuBar() : nullptr; }

void WindowImpl::setNeedsBuild() {
    needsBuild_ = true;
    scheduleFrame();
}
void WindowImpl::setNeedsLayout() {
    needsLayout_ = true;
    scheduleFrame();
}

void WindowImpl::frame() {
    Handling h(this);
    if (titleDirty_) {
        titleDirty_ = false;
        std::string title = spec.title ? titleTracker_.track([&] { return spec.title(); }) : std::string();
        qwindow->setWindowTitle(qs(title));
    }
    if (menuDirty_) {
        menuDirty_ = false;
        rebuildMenuBar();
    }
    bool built = false;
    if (needsBuild_) {
        build();
        built = true;
    }
    if (built || needsLayout_) {
        needsLayout_ = false;
        layout();
        syncNativeWidgets();
        canvas->update();
        runAfterLayout();
    }
}

void WindowImpl::build() {
    needsBuild_ = false;
    ++builds;
    Resolver resolver(store_);
    contentTracker_.track([&] {
        content_ = resolver.build(spec.content ? spec.content() : AnyView(), "");
        overlay_.reset();
        Views layers;
        for (const auto& s : content_.sheets) layers.push_back(sheetView(s));
        if (!content_.alerts.empty()) layers.push_back(alertView(content_.alerts.front()));
        if (!layers.empty()) overlay_ = resolver.buildMore(ZStack(layers), "~overlay", content_);
    });
    resolver.finish();
    // Scroll offsets are kept between builds.
    auto restore = [&](Element& e) {
        if (e.kind == NodeKind::scroll) e.scrollOffset = store_.memos[e.memoKey].scrollOffset;
    };
    forEachElement(*content_.root, restore);
    if (overlay_) forEachElement(*overlay_, restore);
    applyAppearance();
}

void WindowImpl::applyAppearance() {
    ColorScheme scheme = content_.preferredScheme.value_or(Application::shared().colorScheme());
    Appearance a = scheme == ColorScheme::dark    ? Appearance::dark
                   : scheme == ColorScheme::light ? Appearance::light
                                                  : Application::shared().systemAppearance();
    if (a != appearance) {
        appearance = a;
        needsLayout_ = true;
    }
}

void WindowImpl::layout() {
    Size size{double(canvas->width()), double(canvas->height())};
    if (content_.root) layoutRoot(*content_.root, size);
    if (overlay_) layoutRoot(*overlay_, size);
    auto keep = [&](Element& e) {
        if (e.kind == NodeKind::scroll) store_.memos[e.memoKey].scrollOffset = e.scrollOffset;
    };
    if (content_.root) forEachElement(*content_.root, keep);
    if (overlay_) forEachElement(*overlay_, keep);
}

void WindowImpl::runAfterLayout() {
    std::vector<std::function<void()>> actions;
    actions.swap(content_.appearActions);
    for (auto& a : content_.changeActions) actions.push_back(std::move(a));
    content_.changeActions.clear();
    auto report = [&](const Element& e) {
        if (e.kind != NodeKind::frameReport) return;
        Memo& memo = store_.memos[e.memoKey];
        if (memo.lastFrame == e.frame) return;
        memo.lastFrame = e.frame;
        auto action = e.payload<FrameReportNode>().action;
        Rect r = e.frame;
        actions.push_back([action, r] { action(r); });
    };
    if (content_.root) forEachElement(static_cast<const Element&>(*content_.root), report);
    for (auto& a : actions)
        if (a) a();
}

static QPalette paletteFor(Appearance a) {
    QPalette p;
    bool dark = a == Appearance::dark;
    p.setColor(QPalette::Base, dark ? QColor(58, 58, 60) : QColor(255, 255, 255));
    p.setColor(QPalette::Text, dark ? QColor(235, 235, 235) : QColor(20, 20, 20));
    p.setColor(QPalette::PlaceholderText, dark ? QColor(140, 140, 140) : QColor(140, 140, 140));
    p.setColor(QPalette::Window, dark ? QColor(40, 40, 40) : QColor(237, 237, 237));
    p.setColor(QPalette::WindowText, dark ? QColor(235, 235, 235) : QColor(20, 20, 20));
    p.setColor(QPalette::Highlight, QColor(0, 102, 217));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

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
        std::string path = e.path;
        if (e.kind == NodeKind::textField) {
            const TextField& tf = e.payload<TextFieldNode>().field;
            bool fresh = !f.line;
            if (fresh) {
                f.line = new QLineEdit(canvas);
                f.line->setFrame(true);
                QObject::connect(f.line, &QLineEdit::textEdited, [this, path](const QString& t) { fieldEdited(path, ss(t)); });
                QObject::connect(f.line, &QLineEdit::returnPressed, [this, path] { fieldSubmitted(path); });
            }
            QLineEdit* line = f.line;
            line->setPlaceholderText(qs(tf.placeholder));
            line->setEchoMode(tf.isSecure ? QLineEdit::Password : QLineEdit::Normal);
            Font font = e.env.font;
            if (tf.fontSize) font.size = *tf.fontSize;
            line->setFont(qfont(font));
            QString text = qs(e.fieldText);
            if (line->text() != text) {
                // The binding answered another text: show it, the cursor where it was.
                int cursor = line->cursorPosition();
                line->setText(text);
                line->setCursorPosition(std::min(cursor, int(text.size())));
            }
            if (fresh && tf.autofocus) focusRequest = line;
            w = line;
        } else {
            if (!f.editor) {
                f.editor = new QPlainTextEdit(canvas);
                QObject::connect(f.editor, &QPlainTextEdit::textChanged, [this, path] {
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
            w = f.editor;
        }
        w->setPalette(palette);
        w->setEnabled(!e.env.disabled && (underOverlay || !overlayShown));
        Rect vis = visibleRect(e);
        QRect g(int(std::lround(e.frame.x)), int(std::lround(e.frame.y)), int(std::lround(e.frame.width)),
                int(std::lround(e.frame.height)));
        w->setGeometry(g);
        // A field partly scrolled or clipped away shows only its visible part.
        if (vis == e.frame) {
            w->clearMask();
        } else if (vis.width > 0 && vis.height > 0) {
            w->setMask(QRegion(int(std::lround(vis.x - e.frame.x)), int(std::lround(vis.y - e.frame.y)),
                               int(std::lround(vis.width)), int(std::lround(vis.height))));
        }
        w->setVisible(vis.width > 0 && vis.height > 0);
        if (underOverlay) w->raise();
    };
    if (content_.root) forEachElement(static_cast<const Element&>(*content_.root), [&](const Element& e) { sync(e, false); });
    if (overlay_) forEachElement(static_cast<const Element&>(*overlay_), [&](const Element& e) { sync(e, true); });
    if (focusRequest && focusRequest->isVisible()) focusRequest->setFocus(Qt::OtherFocusReason);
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

void WindowImpl::fieldEdited(const std::string& path, const std::string& text) {
    if (syncing_) return;
    Handling h(this);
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
    auto submit = e->payload<TextFieldNode>().field.onSubmit;
    if (submit) submit();
    scheduleFrame();
}

void WindowImpl::paint(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(canvas->rect(), qcolor(Color::windowBackground().resolved(appearance)));
    PaintState state{appearance, false};
    if (content_.root) paintElement(p, *content_.root, state);
    if (overlay_) paintElement(p, *overlay_, state);
    if (state.animating && !repaintScheduled_) {
        repaintScheduled_ = true;
        QPointer<CanvasWidget> c = canvas;
        QTimer::singleShot(33, canvas, [this, c] {
            repaintScheduled_ = false;
            if (c) c->update();
        });
    }
}

void WindowImpl::rebuildMenuBar() {
    QMenuBar* bar = menuBar();
    if (!bar) return;
    menuItems_ = menuTracker_.track([&] { return spec.menuBar(); });
    bar->clear();
    for (const auto& top : menuItems_) {
        QMenu* m = bar->addMenu(qs(top.title));
        buildMenu(m, top.children);
    }
}

std::vector<MenuSnapshot> WindowImpl::menuBarSnapshot() const {
    std::vector<MenuSnapshot> out;
    if (QMenuBar* bar = menuBar())
        for (QAction* a : bar->actions()) out.push_back(snapshot(a));
    return out;
}

void WindowImpl::showMenu(const std::vector<MenuItem>& items, Rect anchor) {
    if (openMenu_) openMenu_->deleteLater();
    auto* menu = new QMenu(canvas);
    buildMenu(menu, items);
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] { menu->deleteLater(); });
    openMenu_ = menu;
    menu->popup(canvas->mapToGlobal(QPoint(int(anchor.x), int(anchor.maxY()))));
}

// ---- input --------------------------------------------------------------------------------------

const Element* WindowImpl::hitTest(Point p) const {
    if (overlay_) return hit(*overlay_, p, appearance);
    return content_.root ? hit(*content_.root, p, appearance) : nullptr;
}

bool WindowImpl::runTap(const Element* target) {
    const Element* tap = enclosingTap(target);
    if (!tap || tap->env.disabled) return false;
    const auto& node = tap->payload<TapNode>();
    Handling h(this);
    if (node.actionInFrame) {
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
    pressedTap_ = tap ? tap->memoKey : std::string();
}

void WindowImpl::mouseReleased(Point p) {
    const Element* target = hitTest(p);
    const Element* tap = enclosingTap(target);
    bool same = tap && !pressedTap_.empty() && tap->memoKey == pressedTap_;
    pressedTap_.clear();
    if (same) runTap(target);
}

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
    blocked = overlay_ != nullptr;
    if (content_.root) forEachElement(static_cast<const Element&>(*content_.root), visit);
    blocked = false;
    if (overlay_) forEachElement(static_cast<const Element&>(*overlay_), visit);
    for (auto& [action, inside] : calls)
        if (action) action(inside);
    if (!calls.empty()) scheduleFrame();
}

void WindowImpl::scrolled(Point p, double dx, double dy) {
    for (const Element* e = hitTest(p); e; e = e->parent) {
        if (e->kind != NodeKind::scroll) continue;
        bool vertical = e->payload<ScrollNode>().axis == Axis::vertical;
        Memo& memo = store_.memos[e->memoKey];
        memo.scrollOffset = std::clamp(memo.scrollOffset + (vertical ? dy : dx), 0.0, e->scrollMax);
        const_cast<Element*>(e)->scrollOffset = memo.scrollOffset;
        setNeedsLayout();
        return;
    }
}

std::optional<std::string> WindowImpl::tooltipAt(Point p) const {
    for (const Element* e = hitTest(p); e; e = e->parent)
        if (e->kind == NodeKind::help) return e->payload<HelpNode>().text;
    // A tooltip also shows over a view's empty space.
    const Element* best = nullptr;
    auto visit = [&](const Element& e) {
        if (e.kind == NodeKind::help && visibleRect(e).contains(p)) best = &e;
    };
    if (!overlay_ && content_.root) forEachElement(static_cast<const Element&>(*content_.root), visit);
    if (best) return best->payload<HelpNode>().text;
    return std::nullopt;
}

bool WindowImpl::handleKey(const KeyPress& press) {
    Handling h(this);
    if (!content_.alerts.empty()) {
        const auto& alert = content_.alerts.front();
        std::vector<AlertButton> buttons = alert.buttons;
        if (buttons.empty()) buttons.push_back({"OK", {}, AlertButton::Role::normal});
        const AlertButton* chosen = nullptr;
        if (press.key == Key::enter) {
            for (const auto& b : buttons)
                if (b.role != AlertButton::Role::cancel) { chosen = &b; break; }
        } else if (press.key == Key::escape) {
            for (const auto& b : buttons)
                if (b.role == AlertButton::Role::cancel) chosen = &b;
            if (!chosen && buttons.size() == 1) chosen = &buttons.front();
        }
        if (chosen) {
            auto binding = alert.title;
            auto action = chosen->action;
            binding.set(std::nullopt);
            if (action) action();
            scheduleFrame();
        }
        return true;  // nothing under an alert takes keys
    }
    if (press.modifiers.ctrl || press.modifiers.alt || press.modifiers.meta) {
        if (const MenuItem* item = findShortcut(menuItems_, press)) {
            auto action = item->action;
            if (action) action();
            scheduleFrame();
            return true;
        }
    }
    if (press.key == Key::character) return false;
    std::vector<std::function<bool(const KeyPress&)>> handlers;
    auto collect = [&](const Element& e) {
        if (e.kind == NodeKind::keyPress && !e.env.disabled) handlers.push_back(e.payload<KeyPressNode>().handler);
    };
    if (overlay_) forEachElement(static_cast<const Element&>(*overlay_), collect);
    else if (content_.root) forEachElement(static_cast<const Element&>(*content_.root), collect);
    for (auto& handler : handlers) {
        if (handler && handler(press)) {
            scheduleFrame();
            return true;
        }
    }
    return false;
}

// ---- queries ------------------------------------------------------------------------------------

const Element* WindowImpl::findById(const std::string& id) const {
    auto pred = [&](const Element& e) { return e.explicitId == id; };
    if (const Element* e = findIn(overlay_.get(), pred)) return e;
    return findIn(content_.root.get(), pred);
}

const Element* WindowImpl::findByPath(const std::string& path) const {
    auto pred = [&](const Element& e) { return e.path == path && (e.kind == NodeKind::textField || e.kind == NodeKind::textEditor); };
    if (const Element* e = findIn(content_.root.get(), pred)) return e;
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

Window::Window(std::unique_ptr<detail::WindowImpl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;
const std::string& Window::id() const { return impl_->spec.id; }
std::string Window::title() const { return detail::ss(impl_->qwindow->windowTitle()); }
Size Window::size() const { return {double(impl_->canvas->width()), double(impl_->canvas->height())}; }
void Window::resize(Size s) {
    int extra = impl_->qwindow->height() - impl_->canvas->height();
    impl_->qwindow->resize(int(std::lround(s.width)), int(std::lround(s.height)) + extra);
    if (auto* l = impl_->qwindow->layout()) l->activate();
    impl_->setNeedsLayout();
}
void Window::activate() {
    impl_->qwindow->show();
    if (QGuiApplication::platformName() != "offscreen") impl_->qwindow->raise();
    impl_->qwindow->activateWindow();
}
void Window::close() { impl_->qwindow->hide(); }
bool Window::isOpen() const { return impl_->qwindow->isVisible(); }
Appearance Window::appearance() const { return impl_->appearance; }
void Window::updateNow() {
    if (impl_->hasPendingWork()) impl_->frame();
}
std::optional<Rect> Window::frameOf(const std::string& id) const {
    if (const auto* e = impl_->findById(id)) return e->frame;
    return std::nullopt;
}
Bitmap Window::render() {
    updateNow();
    QImage img = impl_->canvas->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    Bitmap b(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y) {
        const uchar* row = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x) b.setPixel(x, y, {row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]});
    }
    return b;
}
std::vector<MenuSnapshot> Window::menuBar() const { return impl_->menuBarSnapshot(); }
int Window::buildCount() const { return impl_->builds; }

}  // namespace ui
