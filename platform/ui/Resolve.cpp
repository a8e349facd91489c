// Builds the element tree from the views: identities, environment, local state and the
// modifiers' memory between builds.

#include <algorithm>

#include "platform/ui/Internal/Element.hpp"

namespace ui::detail {

namespace {
// What localStateSlot needs while one body runs. counter starts at 0 on each run, so a body must
// ask for its unnamed slots in the same order every time.
struct ComponentScope {
    Resolver* resolver = nullptr;
    ViewStore* store = nullptr;
    std::set<std::string>* used = nullptr;
    std::string path;
    int counter = 0;
};
thread_local ComponentScope* currentScope = nullptr;
// Handed out when state is asked for outside a body. It is emptied on each such request, so
// nothing put in it lasts until the next one.
thread_local std::shared_ptr<void> looseSlot;
}  // namespace

// Finds the slot by the component's path and either a key or the request's place in the body. At
// "p<row>" the unnamed requests get "p<row>$0", then "p<row>$1", while one keyed "open" gets
// "p<row>$k:open" and leaves the counter alone.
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
    // A slot last used with another type is emptied, so the old value is not read as the wrong
    // type.
    if (t && *t != type) slot.reset();
    t = &type;
    return slot;
}

// Modifiers add nothing to the path, so several of one kind can share it and need a number. Their
// child is resolved before this call, so of two nested taps the inner gets ".0" and the outer
// ".1". A change in that order would swap their memos.
std::string Resolver::memoKey(const std::string& path, NodeKind kind) {
    std::string base = path + "|" + std::to_string(int(kind));
    int n = memoCounts_[base]++;
    std::string key = base + "." + std::to_string(n);
    usedMemos_.insert(key);
    return key;
}

std::unique_ptr<Element> Resolver::buildRoot(std::function<AnyView()> content, const std::string& path) {
    memoCounts_.clear();
    auto n = std::make_shared<ComponentNode>();
    n->body = std::move(content);
    auto e = resolve(n, path, Env{}, std::nullopt, nullptr);
    prefixes_.push_back(e->path);
    return e;
}

// Runs the body again in the existing element, with the environment stored there. The counts start
// over because the memo keys must come out as they did last time.
void Resolver::rebuild(Element& e) {
    memoCounts_.clear();
    prefixes_.push_back(e.path);
    const auto& c = as<ComponentNode>(*e.node);
    if (c.body) {
        runBody(e, c.body);
    } else {
        Element* self = &e;
        runBody(e, [&c, self] { return c.bodyInEnv(self->env); });
    }
}

// The path has the row's id and not its index, so state stays with a row that moves. The body
// holds the stack node, which keeps it alive. No prefix is recorded, so building a row alone never
// makes finish() erase anything.
std::unique_ptr<Element> Resolver::buildRow(Element& lazy, size_t index) {
    memoCounts_.clear();
    auto stackNode = std::static_pointer_cast<const LazyStackNode>(lazy.node);
    auto n = std::make_shared<ComponentNode>();
    n->type = "row";
    n->body = [stackNode, index] { return stackNode->stack.rowAt(index); };
    return resolve(n, lazy.path + "[" + stackNode->stack.idAt(index) + "]", lazy.env, Axis::vertical, &lazy);
}

// Forgets the state, memos and appearances under the rebuilt paths that this build did not use.
// Call it after all rebuilds and rows of one build, since the marks of use are cleared here.
std::vector<std::function<void()>> Resolver::finish() {
    auto under = [](const std::string& key, const std::string& prefix) {
        return key.compare(0, prefix.size(), prefix) == 0;
    };
    for (const std::string& prefix : prefixes_) {
        // Keys are sorted, so those with the prefix lie together from lower_bound on. A
        // component's path ends in ">", so "/1<a>" does not take in the keys of "/10<a>".
        for (auto it = store_.states.lower_bound(prefix); it != store_.states.end() && under(it->first, prefix);) {
            if (!usedStates_.count(it->first)) {
                store_.stateTypes.erase(it->first);
                it = store_.states.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = store_.memos.lower_bound(prefix); it != store_.memos.end() && under(it->first, prefix);)
            it = usedMemos_.count(it->first) ? std::next(it) : store_.memos.erase(it);
        for (auto it = store_.appeared.lower_bound(prefix); it != store_.appeared.end() && under(*it, prefix);)
            it = appearedNow_.count(*it) ? std::next(it) : store_.appeared.erase(it);
    }
    prefixes_.clear();
    usedStates_.clear();
    usedMemos_.clear();
    appearedNow_.clear();
    memoCounts_.clear();
    std::vector<std::function<void()>> actions;
    actions.swap(actions_);
    return actions;
}

void Resolver::runBody(Element& e, const std::function<AnyView()>& body) {
    e.children.clear();
    e.dirty = false;
    if (!e.tracker) {
        e.life = std::make_shared<char>();
        // The callback holds the element by plain pointer, so it checks through the weak pointer
        // that the element still exists. The dirty test lets dirty_ run once however many values
        // change before the next run.
        std::weak_ptr<char> life = e.life;
        Element* self = &e;
        e.tracker = std::make_unique<ObservationTracker>([this, life, self] {
            if (life.expired() || self->dirty) return;
            self->dirty = true;
            dirty_(*self);
        });
    }
    // What the body reads, and what its views read as they are resolved (field texts, alert
    // titles), is this component's; the components inside track their own.
    e.tracker->track([&] {
        ComponentScope scope{this, &store_, &usedStates_, e.path, 0};
        ComponentScope* previous = currentScope;
        // The scope covers the body alone and is put back on both ways out, else currentScope
        // would point into a finished call.
        currentScope = &scope;
        AnyView view;
        try {
            view = body();
        } catch (...) {
            currentScope = previous;
            throw;
        }
        currentScope = previous;
        e.children.push_back(resolve(view.node(), e.path, e.env, e.stackAxis, &e));
    });
}

namespace {
Element* enclosingScroll(Element* e) {
    for (; e; e = e->parent)
        if (e->kind == NodeKind::scroll && e->payload<ScrollNode>().axis == Axis::vertical) return e;
    return nullptr;
}
}  // namespace

// A forEach takes one slot however many items it has: text, forEach(a, b), text give /0, /1[a],
// /1[b] and /2. Adding an item therefore leaves later siblings their identity. Keys must differ
// within one forEach, as equal keys give equal paths.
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
        if (n.cutsInTheMiddle) inner.cutsInTheMiddle = *n.cutsInTheMiddle;
        if (n.textAlignment) inner.textAlignment = *n.textAlignment;
        // Once an outer view is disabled, an inner one cannot switch itself back on.
        if (n.disabled) inner.disabled = inner.disabled || *n.disabled;
        auto child = resolve(n.child.node(), path, inner, axis, parent);
        if (n.colorScheme) child->preferredScheme = n.colorScheme;  // the outermost wins
        return child;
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
            break;
        case NodeKind::textEditor:
            e->fieldText = as<TextEditorNode>(*node).editor.text.get();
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
            // The node is replaced along with the kind, since code that sees a vstack reads a
            // StackNode from it. The items get paths under "/0".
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
            // The offset outlives the element: it is kept in the memo and read back here at each
            // build.
            e->scrollOffset = store_.memos[e->memoKey].scrollOffset;
            e->children.push_back(resolve(s.content.node(), path + "/s", env, std::nullopt, e.get()));
            break;
        }
        case NodeKind::lazyStack: {
            const LazyVStack& s = as<LazyStackNode>(*node).stack;
            e->memoKey = memoKey(path, node->kind);
            e->lazy = std::make_unique<LazyRows>();
            if (s.scrollTarget) e->lazy->pendingTarget = s.scrollTarget->get();
            // Rows came or went above the top row: the scroll view above follows that row.
            Memo& m = store_.memos[e->memoKey];
            // Looks for the remembered row when it no longer stands at its index. The search goes
            // outward: from 5 it tries 5, 4, 6, 3, 7. from is cut to the last row in case the list
            // got shorter, and d <= from guards the unsigned subtraction.
            if (m.anchorId && s.count > 0 && !(m.anchorIndex < s.count && s.idAt(m.anchorIndex) == *m.anchorId)) {
                std::optional<size_t> found;
                size_t from = std::min(m.anchorIndex, s.count - 1);
                for (size_t d = 0; !found && (d <= from || from + d < s.count); ++d) {
                    if (d <= from && s.idAt(from - d) == *m.anchorId)
                        found = from - d;
                    else if (from + d < s.count && s.idAt(from + d) == *m.anchorId)
                        found = from + d;
                }
                Element* scroll = enclosingScroll(parent);
                if (found && scroll && m.estimate > 0) {
                    // With the row gone from 5 to 7, an estimate of 20 and a spacing of 4, the
                    // offset grows by 2 * 24 = 48. Rows removed above make the shift negative, and
                    // the offset stops at 0.
                    double shift = (double(*found) - double(m.anchorIndex)) * (m.estimate + s.spacing);
                    scroll->scrollOffset = std::max(0.0, scroll->scrollOffset + shift);
                    // The memo must follow, as the next build takes the offset from there.
                    store_.memos[scroll->memoKey].scrollOffset = scroll->scrollOffset;
                    invalidatePlacement(*scroll);
                }
                if (found) m.anchorIndex = *found;
            }
            break;
        }
        case NodeKind::component: {
            const auto& c = as<ComponentNode>(*node);
            // With the type in the path, another type of component in the same place does not take
            // over this one's state.
            e->path = path + "<" + c.type + ">";
            if (c.body) {
                runBody(*e, c.body);
            } else {
                Element* self = e.get();
                runBody(*e, [&c, self] { return c.bodyInEnv(self->env); });
            }
            break;
        }
        case NodeKind::decoration: {
            const auto& d = as<DecorationNode>(*node);
            modifierChild(path);
            e->memoKey = memoKey(path, node->kind);
            // Hanging the decoration under its numbered memo key keeps nested decorations at one
            // path apart. children[0] is the content, children[1] the decoration.
            e->children.push_back(resolve(d.decoration.node(), e->memoKey + "/d", env, std::nullopt, e.get()));
            break;
        }
        case NodeKind::id: {
            const auto& n = as<IdNode>(*node);
            e->explicitId = n.identity;
            // A new identity gives a new path, so everything below starts with fresh state.
            e->path = path + "#" + n.identity;
            e->children.push_back(resolve(n.child.node(), e->path, env, axis, e.get()));
            break;
        }
        case NodeKind::appear: {
            modifierChild(path);
            e->memoKey = memoKey(path, node->kind);
            appearedNow_.insert(e->memoKey);
            // insert() succeeds once; the key then stays until a rebuild around it no longer meets
            // it. The child came first, so its actions are queued ahead of this one.
            if (store_.appeared.insert(e->memoKey).second) actions_.push_back(as<AppearNode>(*node).action);
            break;
        }
        case NodeKind::change: {
            const auto& n = as<ChangeNode>(*node);
            modifierChild(path);
            e->memoKey = memoKey(path, node->kind);
            Memo& memo = store_.memos[e->memoKey];
            // The first build only records the value. The queued closure holds copies because it
            // runs after the build, when the node may be gone.
            if (memo.lastValue && !n.equal(memo.lastValue.get(), n.value.get())) {
                auto value = n.value;
                auto action = n.action;
                actions_.push_back([value, action] { action(value.get()); });
            }
            memo.lastValue = n.value;
            break;
        }
        case NodeKind::alert: {
            const auto& n = as<AlertNode>(*node);
            modifierChild(path);
            auto title = n.title.get();
            e->flag = title.has_value();
            e->fieldText = title.value_or("");
            break;
        }
        case NodeKind::sheet:
            modifierChild(path);
            e->flag = as<SheetNode>(*node).isPresented.get();
            break;
        case NodeKind::focus:
            modifierChild(path);
            e->flag = as<FocusNode>(*node).isFocused.get();
            break;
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

Rect visibleRect(const Element& e) { return visibleRect(e, e.frame); }

// Starts at the parent, so a clip or scroll element does not cut its own rectangle. r must be in
// the same coordinates as the frames.
Rect visibleRect(const Element& e, Rect r) {
    for (const Element* p = e.parent; p; p = p->parent) {
        if (p->kind == NodeKind::clip || p->kind == NodeKind::scroll) r = r.intersection(p->frame);
    }
    return r;
}

}  // namespace ui::detail
