// The drawn views as the platform's accessibility tree: each layer of a window answers Qt's
// accessibility interfaces with the views a screen reader should meet (named controls, rows,
// texts and the platform's own fields), which Qt hands on to the desktop's accessibility bus.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include <map>

#include "platform/ui/Internal/QtSupport.hpp"
#include "platform/ui/Internal/WindowImpl.hpp"

namespace ui::detail {

namespace {

using Role = Accessibility::Role;

const Accessibility* infoOf(const Element& e) {
    return e.kind == NodeKind::accessibility ? &e.payload<AccessibilityNode>().info : nullptr;
}

// A view of its own in the tree: one the views recorded, a control that takes clicks, a list, a
// text, or a platform field.
bool isNode(const Element& e) {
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

// An overlay that carries a spoken name speaks for the view under it.
bool namesItsBase(const Element& e) {
    if (e.kind != NodeKind::decoration || !e.payload<DecorationNode>().inFront || e.children.size() < 2) return false;
    bool named = false;
    forEachElement(*e.child(1), [&](const Element& x) {
        if (const Accessibility* a = infoOf(x); a && !a->label.empty()) named = true;
    });
    return named;
}

// The platform's fields under a named overlay stay reachable; the drawn texts and pictures do not.
void fieldsBelow(const Element& e, std::vector<const Element*>& out) {
    for (const auto& c : e.children) {
        if (c->kind == NodeKind::textField || c->kind == NodeKind::textEditor)
            out.push_back(c.get());
        else
            fieldsBelow(*c, out);
    }
}

void nodesBelow(const Element& e, std::vector<const Element*>& out);

void nodesFrom(const Element& c, std::vector<const Element*>& out) {
    if (c.kind == NodeKind::opacity && c.payload<OpacityNode>().value <= 0) return;
    if (isNode(c)) {
        out.push_back(&c);
    } else if (namesItsBase(c)) {
        fieldsBelow(*c.child(0), out);
        nodesFrom(*c.child(1), out);
    } else {
        nodesBelow(c, out);
    }
}

void nodesBelow(const Element& e, std::vector<const Element*>& out) {
    for (const auto& c : e.children) nodesFrom(*c, out);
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

const Element* tapIn(const Element& e) {
    const Element* found = nullptr;
    forEachElement(e, [&](const Element& x) {
        if (!found && x.kind == NodeKind::tap) found = &x;
    });
    return found;
}

std::string keyOf(const Element& e) { return e.path + "|" + std::to_string(int(e.kind)) + "|" + e.memoKey; }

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
            nodesBelow(*e, out);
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
    const Element* parentNode(const Element* e) const {
        for (const Element* p = e->parent; p; p = p->parent)
            if (isNode(*p)) return p;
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

    int childCount() const override { return int(nodesOf(nullptr).size()); }
    QAccessibleInterface* child(int index) const override {
        auto nodes = nodesOf(nullptr);
        return index >= 0 && size_t(index) < nodes.size() ? wrap(nodes[size_t(index)]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override { return indexIn(nullptr, child); }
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
    // A control is named by the texts inside it; only a list holds views of its own.
    if (e->kind != NodeKind::lazyStack) return 0;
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
    switch (t) {
        case QAccessible::Name:
            if (a && !a->label.empty()) return qs(a->label);
            return e->kind == NodeKind::lazyStack ? QString() : qs(textsIn(*e));
        case QAccessible::Description:
            if (a && a->hint) return qs(*a->hint);
            for (const Element* p = e->parent; p; p = p->parent)
                if (p->kind == NodeKind::help) return qs(p->payload<HelpNode>().text);
            return {};
        case QAccessible::Value:
            return a && a->value ? qs(*a->value) : QString();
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
    const Element* tap = tapIn(*e);
    if (tap && !e->env.disabled) s.focusable = true;
    const Element* focused = layer_->owner->focusedElement();
    s.focused = focused && tap == focused && layer_->canvas->window()->focusWidget() == layer_->owner->canvas;
    if (visibleRect(*e).width <= 0) s.invisible = true;
    return s;
}

QStringList DrawnAccessible::actionNames() const {
    const Element* e = element();
    if (!e || e->env.disabled || !tapIn(*e)) return {};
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
    if (auto* canvas = dynamic_cast<CanvasWidget*>(object)) return new LayerAccessible(canvas, canvas->owner());
    return nullptr;
}

}  // namespace

void installAccessibility() { QAccessible::installFactory(layerFactory); }

void WindowImpl::announceChanges() {
    if (!QAccessible::isActive()) return;
    for (QWidget* w : {static_cast<QWidget*>(canvas), static_cast<QWidget*>(overlayCanvas)}) {
        QAccessibleEvent event(w, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace ui::detail
