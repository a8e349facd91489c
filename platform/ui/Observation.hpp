#pragma once

// Observation for the declarative layer, on the user-interface thread only.
//
// A model keeps the fields views read as `Observed<T>`: every assignment notifies, even when the
// value is unchanged. A window builds its views inside an `ObservationTracker`, which records the
// fields read; a later assignment to any of them asks the window to rebuild at the next frame.
// `Binding<T>` is a get/set pair handed to controls; `State<T>` is a value kept by the layer for
// one view (see `localState`).

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace ui {

class ObservationTracker;

namespace detail {

// One observable value. Copying gives a fresh point with no observers.
class ObservationPoint {
public:
    ObservationPoint() = default;
    ObservationPoint(const ObservationPoint&) {}
    ObservationPoint& operator=(const ObservationPoint&) { return *this; }
    ~ObservationPoint();

    void didRead() const;
    void didChange() const;

private:
    friend class ui::ObservationTracker;
    mutable std::vector<ObservationTracker*> trackers_;
};

// The slot of a view-local state; defined by the view builder.
std::shared_ptr<void>& localStateSlot(const std::string& key, const std::type_info& type);

}  // namespace detail

// Records the observation points read while `track` runs; `onChange` is called on every later
// change of one of them until the next `track` or `clear`.
class ObservationTracker {
public:
    explicit ObservationTracker(std::function<void()> onChange);
    ~ObservationTracker();
    ObservationTracker(const ObservationTracker&) = delete;
    ObservationTracker& operator=(const ObservationTracker&) = delete;

    template <class F>
    decltype(auto) track(F&& f) {
        clear();
        Scope scope(this);
        return std::forward<F>(f)();
    }
    void clear();
    size_t observedCount() const { return points_.size(); }

private:
    friend class detail::ObservationPoint;
    struct Scope {
        explicit Scope(ObservationTracker* t);
        ~Scope();
        ObservationTracker* previous;
    };
    void record(const detail::ObservationPoint* p);
    void forget(const detail::ObservationPoint* p);
    std::function<void()> onChange_;
    std::vector<const detail::ObservationPoint*> points_;
};

// Reads the value without recording the read.
template <class T>
class Binding {
public:
    Binding() : get_([] { return T{}; }), set_([](T) {}) {}
    Binding(std::function<T()> get, std::function<void(T)> set) : get_(std::move(get)), set_(std::move(set)) {}
    static Binding constant(T value) {
        return Binding([value] { return value; }, [](T) {});
    }

    T get() const { return get_(); }
    void set(T value) const { set_(std::move(value)); }
    T operator()() const { return get_(); }

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
};

// A field of an observable model.
template <class T>
class Observed {
public:
    Observed() = default;
    Observed(T value) : value_(std::move(value)) {}
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    const T& get() const {
        point_.didRead();
        return value_;
    }
    operator const T&() const { return get(); }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }
    // The value without recording a read (for the model's own logic).
    const T& peek() const { return value_; }

    Observed& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    void set(T value) {
        value_ = std::move(value);
        point_.didChange();
    }
    // An in-place edit: one notification when it completes.
    template <class F>
    void modify(F&& f) {
        std::forward<F>(f)(value_);
        point_.didChange();
    }
    Binding<T> binding() {
        return Binding<T>([this] { return get(); }, [this](T v) { set(std::move(v)); });
    }

private:
    T value_{};
    detail::ObservationPoint point_;
};

// A value kept for one view. Copies share the value. Made standalone by the constructor, or kept
// by the layer for the view being built by `localState`.
template <class T>
class State {
public:
    explicit State(T initial = T{}) : box_(std::make_shared<Box>(std::move(initial))) {}

    const T& get() const {
        box_->point.didRead();
        return box_->value;
    }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }
    void set(T value) const {
        box_->value = std::move(value);
        box_->point.didChange();
    }
    template <class F>
    void modify(F&& f) const {
        std::forward<F>(f)(box_->value);
        box_->point.didChange();
    }
    Binding<T> binding() const {
        auto box = box_;
        return Binding<T>(
            [box] {
                box->point.didRead();
                return box->value;
            },
            [box](T v) {
                box->value = std::move(v);
                box->point.didChange();
            });
    }
    bool sharesValueWith(const State& other) const { return box_ == other.box_; }

private:
    template <class U>
    friend State<U> localState(U initial, const std::string& key);
    struct Box {
        explicit Box(T v) : value(std::move(v)) {}
        T value;
        detail::ObservationPoint point;
    };
    explicit State(std::shared_ptr<Box> box) : box_(std::move(box)) {}
    std::shared_ptr<Box> box_;
};

// Inside a component's `body()`: the state kept for this component on screen, made from `initial`
// the first time the component is shown and kept across rebuilds while its identity (its place in
// the tree, or its explicit id) stays; a component shown anew gets fresh state. States are told
// apart by `key`, or by their order in `body()` when no key is given. Outside a body, a standalone
// state.
template <class T>
State<T> localState(T initial, const std::string& key = {}) {
    using Box = typename State<T>::Box;
    std::shared_ptr<void>& slot = detail::localStateSlot(key, typeid(T));
    if (!slot) slot = std::make_shared<Box>(std::move(initial));
    return State<T>(std::static_pointer_cast<Box>(slot));
}

}  // namespace ui
