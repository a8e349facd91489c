// The drawn views as the platform's accessibility tree: each layer of a window answers Qt's
// accessibility interfaces with the views a screen reader should meet (named controls, rows,
// texts and the platform's own fields), which Qt hands on to the desktop's accessibility bus.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <map>

#include "platform/ui/Internal/QtSupport.hpp"
#include "platform/ui/Internal/WindowImpl.hpp"

namespace ui::detail {

namespace {

using Role = Accessibility::Role;

const Accessibility* infoOf(const Element& e) {
    return e.kind == NodeKind::accessibility ? &e.payload<AccessibilityNode>().info : nullptr;
}

bool isField(const Element& e) { return e.kind == NodeKind::textField || e.kind == NodeKind::textEditor; }

// The field or list a plain label given to a view names: the first inside it.
const Element* namedByPlainLabel(const Element& e) {
    const Element* found = nullptr;
    forEachElement(e, [&](const Element& x) {
        if (!found && (isField(x) || x.kind == NodeKind::lazyStack)) found = &x;
    });
    return found;
}

// A plain label given to a view that holds a field or a list names that, which keeps its own
// role (the field stays the platform's).
bool labelsAControl(const Element& e) {
    const Accessibility* a = infoOf(e);
    return a && !a->label.empty() && !a->isButton && a->role == Role::automatic && namedByPlainLabel(e);
}

// A view of its own in the tree: one the views recorded, a control that takes clicks, a list, a
// text, or a platform field.
bool isNode(const Element& e) {
    if (labelsAControl(e)) return false;
    if (const Accessibility* a = infoOf(e)) return !a->label.empty() || a->isButton || a->role != Role::automatic;
    switch (e.kind) {
        case NodeKind::tap:
            return e.payload<TapNode>().focusable;
        case NodeKind::text:
        case NodeKind::lazyStack:
        case NodeKind::textField:
        case NodeKind::textEditor:
            return true;
        default:
            return false;
    }
}

const Element* tapIn(const Element& e) {
    const Element* found = nullptr;
    forEachElement(e, [&](const Element& x) {
        if (!found && x.kind == NodeKind::tap) found = &x;
    });
    return found;
}

// The accessibility info laid over `e` as an overlay, if any, and whether it is a button (which
// stands for the whole view under it) or a label (which names the view's first control).
const Accessibility* overlayInfo(const Element& e, bool& isButton) {
    if (e.kind != NodeKind::decoration || !e.payload<DecorationNode>().inFront || e.children.size() < 2) return nullptr;
    const Accessibility* found = nullptr;
    const Element* foundAt = nullptr;
    forEachElement(*e.child(1), [&](const Element& x) {
        if (const Accessibility* a = infoOf(x); !found && a && !a->label.empty()) {
            found = a;
            foundAt = &x;
        }
    });
    isButton = found && (found->isButton || found->role != Role::automatic || tapIn(*foundAt));
    return found;
}

// A control a label names before any other: one that takes a value.
bool takesInput(const Element& e) {
    if (isField(e)) return true;
    const Accessibility* a = infoOf(e);
    return a && (a->role == Role::checkBox || a->role == Role::slider || a->role == Role::comboBox);
}

bool isLabelRole(const Accessibility* a) { return a && (a->role == Role::text || a->role == Role::image); }

// A list is no control of its own: its rows are.
bool isControl(const Element& e) {
    return isField(e) || (e.kind != NodeKind::lazyStack && !isLabelRole(infoOf(e)) && tapIn(e));
}

// The platform's fields under a named button stay reachable; the drawn texts and pictures do not.
void fieldsBelow(const Element& e, std::vector<const Element*>& out) {
    for (const auto& c : e.children) {
        if (isField(*c))
            out.push_back(c.get());
        else
            fieldsBelow(*c, out);
    }
}

void nodesBelow(const Element& e, std::vector<const Element*>& out, const Element* skip = nullptr);

void nodesFrom(const Element& c, std::vector<const Element*>& out, const Element* skip = nullptr) {
    if (c.kind == NodeKind::opacity && c.payload<OpacityNode>().value <= 0) return;
    bool isButton = false;
    if (&c == skip) {
        nodesBelow(c, out, skip);
    } else if (isNode(c)) {
        out.push_back(&c);
    } else if (overlayInfo(c, isButton) && isButton) {
        fieldsBelow(*c.child(0), out);
        nodesFrom(*c.child(1), out, skip);
    } else if (overlayInfo(c, isButton)) {
        // A label names the first control of the view under it; over a view without controls
        // it stands for the view.
        std::vector<const Element*> base;
        nodesFrom(*c.child(0), base, skip);
        if (std::any_of(base.begin(), base.end(), [](const Element* x) { return isControl(*x); }))
            out.insert(out.end(), base.begin(), base.end());
        else
            nodesFrom(*c.child(1), out, skip);
    } else {
        nodesBelow(c, out, skip);
    }
}

void nodesBelow(const Element& e, std::vector<const Element*>& out, const Element* skip) {
    for (const auto& c : e.children) nodesFrom(*c, out, skip);
}

// The control of `base` a label laid over it names.
const Element* labelledControl(const Element& base) {
    std::vector<const Element*> nodes;
    nodesFrom(base, nodes);
    for (const Element* n : nodes)
        if (takesInput(*n)) return n;
    for (const Element* n : nodes)
        if (isControl(*n)) return n;
    return nullptr;
}

// The nearest label that names `control` (the label of its row, for one).
const Accessibility* labelNaming(const Element& control) {
    for (const Element* below = &control; below->parent; below = below->parent) {
        const Element& p = *below->parent;
        if (labelsAControl(p) && namedByPlainLabel(p) == &control) return infoOf(p);
        bool isButton = false;
        const Accessibility* a = overlayInfo(p, isButton);
        if (a && !isButton && p.child(0) == below && labelledControl(*below) == &control) return a;
    }
    return nullptr;
}

// A name of one symbol ("☰", "‹", "…") says nothing to a listener.
bool isGlyph(const QString& name) {
    QString t = name.trimmed();
    t.remove(QChar(0xFE0F));
    if (t.isEmpty()) return false;
    const auto units = t.toUcs4();
    return units.size() == 1 && !QChar::isLetterOrNumber(units[0]);
}

std::string helpAbove(const Element& e) {
    for (const Element* p = e.parent; p; p = p->parent)
        if (p->kind == NodeKind::help) return p->payload<HelpNode>().text;
    return {};
}

std::string textsIn(const Element& e) {
    std::string out;
    forEachElement(e, [&](const Element& x) {
        if (x.kind != NodeKind::text) return;
        const std::string& t = x.payload<TextNode>().text;
        if (t.empty()) return;
        if (!out.empty()) out += " ";
        out += t;
    });
    return out;
}

std::string keyOf(const Element& e) { return e.path + "|" + std::to_string(int(e.kind)) + "|" + e.memoKey; }

// A list row and a table and its rows hold their cells; the row's own click (a row that takes the
// keyboard) is the row's, not a control among them.
bool holdsCells(const Element& e) {
    const Accessibility* a = infoOf(e);
    return e.kind == NodeKind::lazyStack ||
           (a && (a->role == Role::listItem || a->role == Role::table || a->role == Role::tableRow));
}
const Element* ownTap(const Element& e) {
    const Accessibility* a = infoOf(e);
    return a && (a->role == Role::listItem || a->role == Role::tableRow) ? tapIn(e) : nullptr;
}
bool isOwnTap(const Element& tap) {
    if (tap.kind != NodeKind::tap) return false;
    for (const Element* p = tap.parent; p; p = p->parent)
        if (isNode(*p)) return ownTap(*p) == &tap;
    return false;
}

class LayerAccessible;

// A drawn view, found again by its identity at every question, so it outlives rebuilds.
class DrawnAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    DrawnAccessible(LayerAccessible* layer, std::string key) : layer_(layer), key_(std::move(key)) {}

    const Element* element() const;
    bool isValid() const override { return element() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    LayerAccessible* layer_;
    std::string key_;
};

// A layer of the window (the content, or the alerts and sheets above it).
class LayerAccessible : public QAccessibleWidget {
public:
    LayerAccessible(CanvasWidget* w, WindowImpl* owner)
        : QAccessibleWidget(w, w->isOverlay ? QAccessible::Dialog : QAccessible::Client), owner(owner), canvas(w) {}
    ~LayerAccessible() override {
        for (auto& [key, id] : ids_) QAccessible::deleteAccessibleInterface(id);
    }

    const Element* top() const { return canvas->isOverlay ? owner->overlay() : owner->root(); }
    // Elements by key, made again after every layout (which may build or drop rows).
    const Element* find(const std::string& key) const {
        if (indexed_ != owner->layouts || indexedTop_ != top()) {
            index_.clear();
            if (const Element* t = top()) forEachElement(*t, [&](const Element& e) { index_.emplace(keyOf(e), &e); });
            indexed_ = owner->layouts;
            indexedTop_ = top();
        }
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : it->second;
    }
    std::vector<const Element*> nodesOf(const Element* e) const {
        std::vector<const Element*> out;
        if (e)
            nodesBelow(*e, out, ownTap(*e));
        else if (const Element* t = top())
            nodesBelow(*t, out);
        return out;
    }
    // The interface of a node: the platform's own for its fields, one of ours for the drawn.
    QAccessibleInterface* wrap(const Element* e) const {
        if (e->kind == NodeKind::textField || e->kind == NodeKind::textEditor) {
            QWidget* w = owner->nativeWidget(e->path);
            return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
        }
        std::string key = keyOf(*e);
        auto it = ids_.find(key);
        if (it != ids_.end()) {
            if (QAccessibleInterface* i = QAccessible::accessibleInterface(it->second)) return i;
        }
        auto* made = new DrawnAccessible(const_cast<LayerAccessible*>(this), key);
        ids_[key] = QAccessible::registerAccessibleInterface(made);
        return made;
    }
    // Lets go of the views no longer shown, so a day of searches and scrolled lists doesn't pile
    // up one object for every row ever read out. They are deleted on the next turn of the event
    // loop, after any question the bus is in the middle of.
    void forgetVanished() {
        find("");
        std::vector<QAccessible::Id> gone;
        for (auto it = ids_.begin(); it != ids_.end();) {
            if (index_.count(it->first)) {
                ++it;
                continue;
            }
            gone.push_back(it->second);
            it = ids_.erase(it);
        }
        if (gone.empty()) return;
        QTimer::singleShot(0, [gone] {
            for (QAccessible::Id id : gone)
                if (QAccessible::accessibleInterface(id)) QAccessible::deleteAccessibleInterface(id);
        });
    }
    const Element* parentNode(const Element* e) const {
        for (const Element* p = e->parent; p; p = p->parent)
            if (isNode(*p) && !isOwnTap(*p)) return p;
        return nullptr;
    }
    int indexIn(const Element* parent, const QAccessibleInterface* child) const {
        auto nodes = nodesOf(parent);
        for (size_t i = 0; i < nodes.size(); ++i)
            if (wrap(nodes[i]) == child) return int(i);
        return -1;
    }
    QRect screenRect(const Rect& r) const {
        QPoint origin = canvas->mapToGlobal(QPoint(0, 0));
        return QRect(origin.x() + int(r.x), origin.y() + int(r.y), int(r.width), int(r.height));
    }

    // The window's content is named by its window, as a screen reader announces a focused pane.
    QString text(QAccessible::Text t) const override {
        QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty() && canvas->window()) return canvas->window()->windowTitle();
        return own;
    }
    // The sheets and alerts shown above the content follow its views, as the platform's own dialogs
    // are; the content's widget holds their layer, which our tree would otherwise hide.
    QAccessibleInterface* sheets() const {
        if (canvas->isOverlay || !owner->overlayCanvas || !owner->overlay() || owner->overlayCanvas->isHidden())
            return nullptr;
        return QAccessible::queryAccessibleInterface(owner->overlayCanvas);
    }
    // An open pop-up menu is a window of its own, which the bus leaves out of the application's
    // windows: the content it was opened from holds it, as the menu names the content its parent.
    QAccessibleInterface* openMenu() const {
        QMenu* m = canvas->isOverlay ? nullptr : owner->openMenu();
        return m && m->isVisible() ? QAccessible::queryAccessibleInterface(m) : nullptr;
    }
    std::vector<QAccessibleInterface*> above() const {
        std::vector<QAccessibleInterface*> out;
        for (QAccessibleInterface* i : {sheets(), openMenu()})
            if (i) out.push_back(i);
        return out;
    }
    int childCount() const override { return int(nodesOf(nullptr).size() + above().size()); }
    QAccessibleInterface* child(int index) const override {
        auto nodes = nodesOf(nullptr);
        if (index < 0) return nullptr;
        if (size_t(index) < nodes.size()) return wrap(nodes[size_t(index)]);
        auto more = above();
        return size_t(index) - nodes.size() < more.size() ? more[size_t(index) - nodes.size()] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto more = above();
        if (auto it = std::find(more.begin(), more.end(), child); it != more.end())
            return int(nodesOf(nullptr).size() + size_t(it - more.begin()));
        return indexIn(nullptr, child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = childCount() - 1; i >= 0; --i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y)) return c;
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const Element* f = owner->focusedElement();
        return f && canvas->hasFocus() ? wrap(f) : QAccessibleWidget::focusChild();
    }

    WindowImpl* owner;
    CanvasWidget* canvas;

private:
    mutable std::map<std::string, QAccessible::Id> ids_;
    mutable std::map<std::string, const Element*> index_;
    mutable int indexed_ = -1;
    mutable const Element* indexedTop_ = nullptr;
};

const Element* DrawnAccessible::element() const { return layer_->find(key_); }
QWindow* DrawnAccessible::window() const { return layer_->window(); }

QAccessibleInterface* DrawnAccessible::parent() const {
    const Element* e = element();
    const Element* p = e ? layer_->parentNode(e) : nullptr;
    return p ? layer_->wrap(p) : layer_;
}
int DrawnAccessible::childCount() const {
    const Element* e = element();
    if (!e || e->kind == NodeKind::text) return 0;
    // A control is named by the texts inside it; only a list and its rows hold views of their own.
    if (!holdsCells(*e)) return 0;
    return int(layer_->nodesOf(e).size());
}
QAccessibleInterface* DrawnAccessible::child(int index) const {
    const Element* e = element();
    if (!e || index < 0 || index >= childCount()) return nullptr;
    return layer_->wrap(layer_->nodesOf(e)[size_t(index)]);
}
int DrawnAccessible::indexOfChild(const QAccessibleInterface* c) const {
    const Element* e = element();
    return e && childCount() > 0 ? layer_->indexIn(e, c) : -1;
}
QAccessibleInterface* DrawnAccessible::childAt(int x, int y) const {
    for (int i = childCount() - 1; i >= 0; --i)
        if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y)) return c;
    return nullptr;
}

QString DrawnAccessible::text(QAccessible::Text t) const {
    const Element* e = element();
    if (!e) return {};
    const Accessibility* a = infoOf(*e);
    const Accessibility* label = a && !a->label.empty() ? nullptr : labelNaming(*e);
    switch (t) {
        case QAccessible::Name: {
            if (a && !a->label.empty()) return qs(a->label);
            if (label) return qs(label->label);
            // A list and a table row are named by what they hold.
            if (e->kind == NodeKind::lazyStack || (a && a->role == Role::tableRow)) return {};
            // A control that shows only a symbol is named by its help, which says what it does.
            QString shown = qs(textsIn(*e));
            if (isGlyph(shown) && isControl(*e))
                if (std::string help = helpAbove(*e); !help.empty()) return qs(help);
            return shown;
        }
        case QAccessible::Description: {
            // A description that says the name again says nothing.
            QString said = a && a->hint ? qs(*a->hint) : label && label->hint ? qs(*label->hint) : qs(helpAbove(*e));
            return said == text(QAccessible::Name) ? QString() : said;
        }
        case QAccessible::Value:
            if (a && a->value) return qs(*a->value);
            return a && a->role == Role::comboBox ? qs(textsIn(*e)) : QString();
        default:
            return {};
    }
}

QRect DrawnAccessible::rect() const {
    const Element* e = element();
    return e ? layer_->screenRect(visibleRect(*e)) : QRect();
}

QAccessible::Role DrawnAccessible::role() const {
    const Element* e = element();
    if (!e) return QAccessible::NoRole;
    if (const Accessibility* a = infoOf(*e)) {
        switch (a->role) {
            case Role::button:
                return QAccessible::Button;
            case Role::checkBox:
                return QAccessible::CheckBox;
            case Role::slider:
                return QAccessible::Slider;
            case Role::progressBar:
                return QAccessible::ProgressBar;
            case Role::listItem:
                return QAccessible::ListItem;
            case Role::text:
                return QAccessible::StaticText;
            case Role::image:
                return QAccessible::Graphic;
            case Role::pageTab:
                return QAccessible::PageTab;
            case Role::menuButton:
                return QAccessible::ButtonMenu;
            case Role::comboBox:
                return QAccessible::ComboBox;
            case Role::table:
                return QAccessible::Table;
            case Role::tableRow:
                return QAccessible::Row;
            case Role::tableCell:
                return QAccessible::Cell;
            case Role::columnHeader:
                return QAccessible::ColumnHeader;
            case Role::automatic:
                return a->isButton ? QAccessible::Button : QAccessible::StaticText;
        }
    }
    switch (e->kind) {
        case NodeKind::lazyStack:
            return QAccessible::List;
        case NodeKind::tap:
            return QAccessible::Button;
        default:
            return QAccessible::StaticText;
    }
}

QAccessible::State DrawnAccessible::state() const {
    QAccessible::State s;
    const Element* e = element();
    if (!e) {
        s.invalid = true;
        return s;
    }
    s.disabled = e->env.disabled;
    const Accessibility* a = infoOf(*e);
    if (a && a->isChecked) {
        s.checkable = true;
        s.checked = *a->isChecked;
    }
    if (a && a->isSelected) {
        s.selectable = true;
        s.selected = *a->isSelected;
    }
    if (a && (a->role == Role::menuButton || a->role == Role::comboBox)) s.hasPopup = true;
    const Element* tap = isControl(*e) ? tapIn(*e) : nullptr;
    if (tap && !e->env.disabled) s.focusable = true;
    const Element* focused = layer_->owner->focusedElement();
    s.focused = focused && tap == focused && layer_->canvas->window()->focusWidget() == layer_->owner->canvas;
    // A closed window keeps its objects, which no longer show.
    if (visibleRect(*e).width <= 0 || !layer_->canvas->isVisible()) s.invisible = true;
    return s;
}

QStringList DrawnAccessible::actionNames() const {
    const Element* e = element();
    if (!e || e->env.disabled || !isControl(*e)) return {};
    const Accessibility* a = infoOf(*e);
    if (a && a->role == Role::checkBox) return {toggleAction()};
    return {pressAction()};
}

void DrawnAccessible::doAction(const QString& name) {
    const Element* e = element();
    if (!e || !actionNames().contains(name)) return;
    layer_->owner->press(tapIn(*e));
}

QAccessibleInterface* layerFactory(const QString&, QObject* object) {
    auto* canvas = dynamic_cast<CanvasWidget*>(object);
    if (!canvas) return nullptr;
    canvas->owner()->accessibilityAsked = true;
    return new LayerAccessible(canvas, canvas->owner());
}

}  // namespace

void installAccessibility() { QAccessible::installFactory(layerFactory); }

void WindowImpl::announceChanges() {
    if (accessibilityAsked)
        for (CanvasWidget* w : {canvas, overlayCanvas})
            if (w)
                if (auto* layer = dynamic_cast<LayerAccessible*>(QAccessible::queryAccessibleInterface(w)))
                    layer->forgetVanished();
    if (!QAccessible::isActive()) return;
    for (QWidget* w : {static_cast<QWidget*>(canvas), static_cast<QWidget*>(overlayCanvas)}) {
        QAccessibleEvent event(w, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace ui::detail
