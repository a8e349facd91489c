// Builds the element tree from the views: identities, environment, local state and the
// modifiers' memory between builds.

#include "platform/ui/Internal/Element.hpp"

namespace ui::detail {

namespace {
struct ComponentScope {
    Resolver* resolver = nullptr;
    ViewStore* store = nullptr;
    std::set<std::string>* used = nullptr;
    std::string path;
    int counter = 0;
};
thread_local ComponentScope* currentScope = nullptr;
thread_local std::shared_ptr<void> looseSlot;
}  // namespace

std::shared_ptr<void>& localStateSlot(const std::string& key, const std::type_info& type) {
    if (!currentScope) {
        looseSlot.reset();
        return looseSlot;
    }
    auto& s = *currentScope;
    std::string full = s.path + "$" + (key.empty() ? std::to_string(s.counter++) : "k:" + key);
    s.used->insert(full);
    auto& slot = s.store->states[full];
    auto& t = s.store->stateTypes[full];
    if (t && *t != type) slot.reset();
    t = &type;
    return slot;
}

std::string Resolver::memoKey(const std::string& path, NodeKind kind) {
    std::string base = path + "|" + std::to_string(int(kind));
    int n = memoCounts_[base]++;
    std::string key = base + "." + std::to_string(n);
    usedMemos_.insert(key);
    return key;
}

BuildResult Resolver::build(const AnyView& view, const std::string& rootPath) {
    BuildResult r;
    result_ = &r;
    r.root = resolve(view.node(), rootPath, Env{}, std::nullopt, nullptr);
    result_ = nullptr;
    return r;
}

std::unique_ptr<Element> Resolver::buildMore(const AnyView& view, const std::string& rootPath, BuildResult& into) {
    result_ = &into;
    auto e = resolve(view.node(), rootPath, Env{}, std::nullopt, nullptr);
    result_ = nullptr;
    return e;
}

void Resolver::finish() {
    for (auto it = store_.states.begin(); it != store_.states.end();) {
        if (!usedStates_.count(it->first)) {
            store_.stateTypes.erase(it->first);
            it = store_.states.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = store_.memos.begin(); it != store_.memos.end();) {
        it = usedMemos_.count(it->first) ? std::next(it) : store_.memos.erase(it);
    }
    store_.appeared = appearedNow_;
}

void Resolver::resolveChildren(Element& e, const Views& views, const Env& env, std::optional<Axis> axis) {
    for (size_t i = 0; i < views.size(); ++i) {
        const NodePtr& n = views[i].node();
        std::string slot = e.path + "/" + std::to_string(i);
        if (n->kind == NodeKind::forEach) {
            for (const auto& [key, view] : as<ForEachNode>(*n).items) {
                e.children.push_back(resolve(view.node(), slot + "[" + key + "]", env, axis, &e));
            }
        } else {
            e.children.push_back(resolve(n, slot, env, axis, &e));
        }
    }
}

std::unique_ptr<Element> Resolver::resolve(const NodePtr& node, const std::string& path, const Env& env,
                                           std::optional<Axis> axis, Element* parent) {
    // Environment modifiers only change what their subtree reads.
    if (node->kind == NodeKind::environment) {
        const auto& n = as<EnvironmentNode>(*node);
        Env inner = env;
        if (n.font) inner.font = *n.font;
        if (n.foreground) inner.foreground = n.foreground;
        if (n.lineLimit) inner.lineLimit = *n.lineLimit;
        if (n.textAlignment) inner.textAlignment = *n.textAlignment;
        if (n.disabled) inner.disabled = inner.disabled || *n.disabled;
        if (n.colorScheme && result_ && !result_->preferredScheme) result_->preferredScheme = n.colorScheme;
        return resolve(n.child.node(), path, inner, axis, parent);
    }

    auto e = std::make_unique<Element>();
    e->kind = node->kind;
    e->node = node;
    e->path = path;
    e->env = env;
    e->stackAxis = axis;
    e->parent = parent;

    auto modifierChild = [&](const std::string& childPath) {
        const auto& m = as<ModifierNode>(*node);
        e->children.push_back(resolve(m.child.node(), childPath, env, axis, e.get()));
    };

    switch (node->kind) {
    case NodeKind::empty:
    case NodeKind::text:
    case NodeKind::spacer:
    case NodeKind::shape:
    case NodeKind::image:
    case NodeKind::canvas:
    case NodeKind::textEditor:
        if (node->kind == NodeKind::textEditor) e->fieldText = as<TextEditorNode>(*node).editor.text.get();
        break;
    case NodeKind::textField:
        e->fieldText = as<TextFieldNode>(*node).field.text.get();
        break;
    case NodeKind::vstack:
        resolveChildren(*e, as<StackNode>(*node).children, env, Axis::vertical);
        break;
    case NodeKind::hstack:
        resolveChildren(*e, as<StackNode>(*node).children, env, Axis::horizontal);
        break;
    case NodeKind::zstack:
        resolveChildren(*e, as<StackNode>(*node).children, env, std::nullopt);
        break;
    case NodeKind::forEach: {
        // Outside a stack a list lays out as a column.
        e->kind = NodeKind::vstack;
        auto stackNode = std::make_shared<StackNode>(NodeKind::vstack);
        stackNode->alignment = Alignment::center();
        stackNode->children = {AnyView(node)};
        e->node = stackNode;
        resolveChildren(*e, stackNode->children, env, Axis::vertical);
        break;
    }
    case NodeKind::scroll: {
        const auto& s = as<ScrollNode>(*node);
        e->memoKey = memoKey(path, node->kind);
        e->children.push_back(resolve(s.content.node(), path + "/s", env, std::nullopt, e.get()));
        break;
    }
    case NodeKind::component: {
        const auto& c = as<ComponentNode>(*node);
        e->path = path + "<" + c.type + ">";
        ComponentScope scope{this, &store_, &usedStates_, e->path, 0};
        ComponentScope* previous = currentScope;
        currentScope = &scope;
        AnyView body;
        try {
            body = c.body ? c.body() : c.bodyInEnv(env);
        } catch (...) {
            currentScope = previous;
            throw;
        }
        currentScope = previous;
        e->children.push_back(resolve(body.node(), e->path, env, axis, e.get()));
        break;
    }
    case NodeKind::decoration: {
        const auto& d = as<DecorationNode>(*node);
        modifierChild(path);
        e->memoKey = memoKey(path, node->kind);
        e->children.push_back(resolve(d.decoration.node(), e->memoKey + "/d", env, std::nullopt, e.get()));
        break;
    }
    case NodeKind::id: {
        const auto& n = as<IdNode>(*node);
        e->explicitId = n.identity;
        e->path = path + "#" + n.identity;
        e->children.push_back(resolve(n.child.node(), e->path, env, axis, e.get()));
        break;
    }
    case NodeKind::appear: {
        modifierChild(path);
        e->memoKey = memoKey(path, node->kind);
        appearedNow_.insert(e->memoKey);
        if (!store_.appeared.count(e->memoKey) && result_) result_->appearActions.push_back(as<AppearNode>(*node).action);
        break;
    }
    case NodeKind::change: {
        const auto& n = as<ChangeNode>(*node);
        modifierChild(path);
        e->memoKey = memoKey(path, node->kind);
        Memo& memo = store_.memos[e->memoKey];
        if (memo.lastValue && !n.equal(memo.lastValue.get(), n.value.get()) && result_) {
            auto value = n.value;
            auto action = n.action;
            result_->changeActions.push_back([value, action] { action(value.get()); });
        }
        memo.lastValue = n.value;
        break;
    }
    case NodeKind::alert: {
        const auto& n = as<AlertNode>(*node);
        modifierChild(path);
        if (result_) {
            if (auto title = n.title.get()) result_->alerts.push_back({n.title, *title, n.buttons});
        }
        break;
    }
    case NodeKind::sheet: {
        const auto& n = as<SheetNode>(*node);
        modifierChild(path);
        if (result_ && n.isPresented.get()) result_->sheets.push_back({n.isPresented, n.content});
        break;
    }
    case NodeKind::hover:
    case NodeKind::frameReport:
    case NodeKind::tap:
        modifierChild(path);
        e->memoKey = memoKey(path, node->kind);
        store_.memos[e->memoKey];
        break;
    case NodeKind::environment:
        break;
    default:  // the other modifiers: one child at the same identity
        modifierChild(path);
        break;
    }
    return e;
}

Rect visibleRect(const Element& e) {
    Rect r = e.frame;
    for (const Element* p = e.parent; p; p = p->parent) {
        if (p->kind == NodeKind::clip || p->kind == NodeKind::scroll) r = r.intersection(p->frame);
    }
    return r;
}

}  // namespace ui::detail
