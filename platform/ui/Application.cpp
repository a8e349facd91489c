// The application on Qt's event loop: scenes and windows, coalesced frames, the task queue with
// its clock, keyboard routing, appearance, beeps and dialogs.

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QStyleHints>
#include <QTimer>

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>

#include "platform/ui/Clipboard.hpp"
#include "platform/ui/Internal/QtSupport.hpp"
#include "platform/ui/Internal/Services.hpp"
#include "platform/ui/Internal/WindowImpl.hpp"

namespace ui {

using detail::qs;
using detail::ss;

double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

namespace {

struct Timed {
    double due;
    bool atOnce;  // asked for with no wait
    uint64_t seq;
    std::function<void()> task;
    std::shared_ptr<bool> cancelled, done;
    bool operator>(const Timed& o) const { return due != o.due ? due > o.due : seq > o.seq; }
};

// Posted tasks may arrive from any thread before or after the application exists, and from a late
// worker after the process's statics are gone: never torn down.
auto& postedMutex = *new std::mutex;
auto& postedTasks = *new std::deque<std::function<void()>>;

std::function<void(Beep)> beepObserver;
std::function<std::optional<std::filesystem::path>(const FileDialogOptions&)> fileResponder;
std::function<std::optional<RGBA>(const ColorDialogOptions&)> colorResponder;

Key keyOf(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Up:
            return Key::up;
        case Qt::Key_Down:
            return Key::down;
        case Qt::Key_Left:
            return Key::left;
        case Qt::Key_Right:
            return Key::right;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return Key::enter;
        case Qt::Key_Escape:
            return Key::escape;
        case Qt::Key_Tab:
            return Key::tab;
        case Qt::Key_Backspace:
            return Key::backspace;
        case Qt::Key_Delete:
            return Key::deleteForward;
        case Qt::Key_Home:
            return Key::home;
        case Qt::Key_End:
            return Key::end;
        default:
            return Key::character;
    }
}

// The keys that would take a locked window's user to another program; presses and releases alike.
bool swallowedInKiosk(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_Menu || key == Qt::Key_Meta) return true;
    if (modifiers & Qt::AltModifier)
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape || key == Qt::Key_Space ||
            key == Qt::Key_F4)
            return true;
    return key == Qt::Key_Escape && (modifiers & Qt::ControlModifier);
}

// The digit of the key under a shifted sign: from the key's place on the keyboard where the
// platform gives it (the top row's keycodes 10 to 19 under X11, whatever the layout), else by
// the signs the common layouts put there.
std::string shiftedDigit(const QKeyEvent* e) {
    const quint32 code = e->nativeScanCode();
    if (code >= 10 && code <= 19) return std::string(1, "1234567890"[code - 10]);
    static const std::string signs = "!@#$%^&*()";
    const std::string typed = ss(e->text());
    const int k = e->key();
    const char sign = typed.size() == 1 ? typed[0] : (k > 0x20 && k < 0x7f ? char(k) : 0);
    const size_t at = sign ? signs.find(sign) : std::string::npos;
    return at == std::string::npos ? std::string() : std::string(1, "1234567890"[at]);
}

KeyPress pressOf(const QKeyEvent* e) {
    KeyPress p;
    p.key = keyOf(e->key());
    Qt::KeyboardModifiers m = e->modifiers();
    p.modifiers = {bool(m & Qt::ControlModifier), bool(m & Qt::AltModifier), bool(m & Qt::ShiftModifier),
                   bool(m & Qt::MetaModifier)};
    if (p.key == Key::character) {
        int k = e->key();
        if (k >= Qt::Key_A && k <= Qt::Key_Z)
            p.text = std::string(1, char('a' + (k - Qt::Key_A)));
        else if (k > 0x20 && k < 0x7f)
            p.text = std::string(1, char(k));
        else
            p.text = ss(e->text());
        // Accelerators name the key: Shift+1 is "1" with Shift, whatever sign the layout types.
        if (p.modifiers.shift)
            if (std::string digit = shiftedDigit(e); !digit.empty()) p.text = digit;
    }
    return p;
}

}  // namespace

struct Application::Impl : QObject {
    std::unique_ptr<QApplication> qapp;
    std::map<std::string, SceneSpec> scenes;
    std::vector<std::string> sceneOrder;
    std::map<std::string, std::unique_ptr<Window>> windows;  // scenes by id
    std::vector<std::unique_ptr<Window>> loose;              // made directly
    ColorScheme scheme = ColorScheme::system;
    std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    bool framePending = false;
    std::priority_queue<Timed, std::vector<Timed>, std::greater<>> timers;
    uint64_t timerSeq = 0;
    QTimer* timer = nullptr;

    bool eventFilter(QObject* target, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
        auto* w = qobject_cast<QWidget*>(target);
        if (!w) return false;
        QWidget* top = w->window();
        for (auto* win : allWindows()) {
            if (win->impl().qwindow.get() != top) continue;
            auto* key = static_cast<QKeyEvent*>(event);
            if (win->isKioskLocked() && swallowedInKiosk(key->key(), key->modifiers())) return true;
            if (type != QEvent::KeyPress) return false;
            return win->impl().handleKey(pressOf(key));
        }
        return false;
    }

    std::vector<Window*> allWindows() {
        std::vector<Window*> out;
        for (auto& [id, w] : windows) out.push_back(w.get());
        for (auto& w : loose) out.push_back(w.get());
        return out;
    }

    void runFrame() {
        framePending = false;
        for (Window* w : allWindows())
            if (w->isOpen() && w->impl().hasPendingWork()) w->impl().frame();
    }

    void drainPosted() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(postedMutex);
                if (postedTasks.empty()) return;
                task = std::move(postedTasks.front());
                postedTasks.pop_front();
            }
            if (task) task();
        }
    }

    // Runs the timers due by `until` (by now, taken once), and those asked for at once, in their
    // order. A timer renewed by its own task waits for the next turn: one that takes longer than its
    // period (an animation on a slow machine) would otherwise never let this return.
    bool runDueTimers(std::optional<double> until = std::nullopt) {
        bool ran = false;
        const double by = until.value_or(clock->now());
        while (!timers.empty() && (timers.top().due <= by || timers.top().atOnce)) {
            Timed t = timers.top();
            timers.pop();
            *t.done = true;
            if (*t.cancelled) continue;
            ran = true;
            t.task();
        }
        armTimer();
        return ran;
    }

    void armTimer() {
        if (!timer) return;
        timer->stop();
        if (timers.empty() || dynamic_cast<ManualClock*>(clock.get())) return;
        double wait = std::max(0.0, timers.top().due - clock->now());
        timer->start(int(std::min(wait * 1000 + 1, 2.0e9)));
    }
};

static Application::Impl* theImpl = nullptr;

Application& Application::shared() {
    static Application* app = new Application();  // lives as long as the process
    return *app;
}

static int argcStore = 1;
static char argv0[] = "vevuvez";
static char* argvStore[] = {argv0, nullptr};

Application::Application() : impl_(std::make_unique<Impl>()) {
    // Workers come and go all day, and each new one may be given an allocator arena of its own
    // whose freed pages stay resident around what still lives there: two arenas keep a day's use
    // as small as its first hour.
    mallopt(M_ARENA_MAX, 2);
    theImpl = impl_.get();
    if (!QApplication::instance()) impl_->qapp = std::make_unique<QApplication>(argcStore, argvStore);
    QApplication::setFont(detail::qfont(Font::body()));
    qApp->installEventFilter(impl_.get());
    detail::installAccessibility();
    impl_->timer = new QTimer(impl_.get());
    impl_->timer->setSingleShot(true);
    QObject::connect(impl_->timer, &QTimer::timeout, impl_.get(), [this] { impl_->runDueTimers(); });
    std::lock_guard lock(postedMutex);
    if (!postedTasks.empty())
        QMetaObject::invokeMethod(
            impl_.get(), [this] { impl_->drainPosted(); }, Qt::QueuedConnection);
}

Application::~Application() = default;

void Application::addScene(SceneSpec scene) {
    std::string id = scene.id;
    if (!impl_->scenes.count(id)) impl_->sceneOrder.push_back(id);
    impl_->scenes[id] = std::move(scene);
}

Window& Application::openWindow(const std::string& id) {
    auto it = impl_->windows.find(id);
    if (it == impl_->windows.end()) {
        auto sit = impl_->scenes.find(id);
        if (sit == impl_->scenes.end()) throw std::out_of_range("no scene with the id \"" + id + "\"");
        it = impl_->windows
                 .emplace(id, std::unique_ptr<Window>(new Window(std::make_unique<detail::WindowImpl>(sit->second))))
                 .first;
    }
    Window& w = *it->second;
    bool wasOpen = w.isOpen();
    w.activate();
    if (auto* l = w.impl().qwindow->layout()) l->activate();
    if (!wasOpen) {
        w.impl().contentReappears();
        w.impl().setNeedsBuild();
        w.impl().frame();
    }
    return w;
}

Window* Application::window(const std::string& id) {
    auto it = impl_->windows.find(id);
    return it == impl_->windows.end() ? nullptr : it->second.get();
}

Window* Application::windowTitled(const std::string& title) {
    for (Window* w : impl_->allWindows())
        if (w->isOpen() && w->title() == title) return w;
    return nullptr;
}

Window& Application::makeWindow(SceneSpec spec) {
    impl_->loose.push_back(std::unique_ptr<Window>(new Window(std::make_unique<detail::WindowImpl>(std::move(spec)))));
    Window& w = *impl_->loose.back();
    w.activate();
    if (auto* l = w.impl().qwindow->layout()) l->activate();
    w.impl().frame();
    return w;
}

void Application::destroyWindow(Window& window) {
    window.close();
    auto& loose = impl_->loose;
    for (auto it = loose.begin(); it != loose.end(); ++it) {
        if (it->get() == &window) {
            loose.erase(it);
            return;
        }
    }
}

void Application::closeAllWindows() {
    for (auto& [id, w] : impl_->windows) w->close();
    impl_->windows.clear();
    for (auto& w : impl_->loose) w->close();
    impl_->loose.clear();
}

void Application::setColorScheme(ColorScheme scheme) {
    impl_->scheme = scheme;
    for (Window* w : impl_->allWindows()) w->impl().refreshAppearance();
}
ColorScheme Application::colorScheme() const { return impl_->scheme; }

Appearance Application::systemAppearance() const {
    // Qt 6.4 has no colour-scheme hint: a dark window colour in the desktop's palette means dark.
    QColor window = QApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? Appearance::dark : Appearance::light;
}

namespace {

// A signal handler may only write to a descriptor; the loop reads the other end and quits.
int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    char byte = 1;
    [[maybe_unused]] auto written = ::write(terminationPipe[0], &byte, 1);
}

void quitOnTerminationSignals() {
    if (terminationPipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0) return;
    auto* notifier = new QSocketNotifier(terminationPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte;
        [[maybe_unused]] auto got = ::read(terminationPipe[1], &byte, 1);
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int Application::run() {
    quitOnTerminationSignals();
    for (const auto& id : impl_->sceneOrder)
        if (impl_->scenes[id].opensAtLaunch) openWindow(id);
    QApplication::setQuitOnLastWindowClosed(true);
    return QApplication::exec();
}

void Application::quit() { QApplication::quit(); }

void Application::processEvents() {
    // A timer that comes due while this runs waits for the next call: an animation renewing itself
    // faster than a busy machine paints would otherwise keep every call painting for 100 rounds.
    const double started = impl_->clock->now();
    for (int round = 0; round < 100; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        impl_->drainPosted();
        bool ran = impl_->runDueTimers(started);
        bool frame = impl_->framePending;
        if (frame) impl_->runFrame();
        bool posted;
        {
            std::lock_guard lock(postedMutex);
            posted = !postedTasks.empty();
        }
        if (!ran && !frame && !posted && !impl_->framePending) break;
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Application::setClock(std::shared_ptr<Clock> clock) {
    impl_->clock = clock ? std::move(clock) : std::make_shared<SystemClock>();
    impl_->armTimer();
}
Clock& Application::clock() { return *impl_->clock; }

void ManualClock::advance(double seconds) {
    now_ += seconds;
    Application& app = Application::shared();
    if (&app.clock() == this) app.processEvents();
}

namespace detail {
void scheduleFrame() {
    Application::Impl* impl = theImpl;
    if (!impl || impl->framePending) return;
    impl->framePending = true;
    QMetaObject::invokeMethod(
        impl, [impl] { impl->runFrame(); }, Qt::QueuedConnection);
}

namespace {
// Every worker not yet joined, and those whose jobs have returned. A worker's thread still has its
// own leaving to do after its job (what Qt and the libraries keep per thread), which must not meet
// the process's end: the ended ones are joined before the next starts and by whoever waits.
// None of it is ever torn down: a worker nobody waited for is left running, as a detached one
// would be, and still counts itself ended after the process's statics are gone.
auto& workersMutex = *new std::mutex;
auto& workersDone = *new std::condition_variable;
int runningWorkers = 0;
auto& workerThreads = *new std::map<std::thread::id, std::thread>;
auto& endedWorkers = *new std::vector<std::thread::id>;
// Set as the process's exit begins: nobody joins a worker that ends after it, so such a worker
// lets its own thread go, as a detached one (a thread left unjoined at the end is a leak).
bool exitBegun = false;

void joinEndedWorkers() {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(workersMutex);
        for (const std::thread::id& id : endedWorkers) {
            auto found = workerThreads.find(id);
            if (found == workerThreads.end()) continue;
            ended.push_back(std::move(found->second));
            workerThreads.erase(found);
        }
        endedWorkers.clear();
    }
    for (std::thread& thread : ended)
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

void joinAtExit() {
    static const bool registered = [] {
        std::atexit([] {
            {
                std::lock_guard lock(workersMutex);
                exitBegun = true;
            }
            joinEndedWorkers();
        });
        return true;
    }();
    (void)registered;
}
}  // namespace

void startWorker(std::function<void()> job) {
    joinAtExit();
    joinEndedWorkers();
    // Held while the thread is made, so it is listed before it can count itself ended.
    std::lock_guard lock(workersMutex);
    ++runningWorkers;
    std::thread thread([job = std::move(job)]() mutable {
        struct Leaving {
            std::function<void()>& job;
            ~Leaving() {
                // What the job holds (a library and its connection) goes before the work counts
                // as done, so whoever waits for it finds the library let go.
                job = nullptr;
                std::lock_guard lock(workersMutex);
                auto own = workerThreads.find(std::this_thread::get_id());
                if (exitBegun && own != workerThreads.end()) {
                    own->second.detach();
                    workerThreads.erase(own);
                } else {
                    endedWorkers.push_back(std::this_thread::get_id());
                }
                if (--runningWorkers == 0) workersDone.notify_all();
            }
        } leaving{job};
        job();
    });
    const std::thread::id id = thread.get_id();
    workerThreads.emplace(id, std::move(thread));
}
}  // namespace detail

bool waitForBackgroundWork(double seconds) {
    bool done = false;
    {
        std::unique_lock lock(detail::workersMutex);
        done = detail::workersDone.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)),
                                            [] { return detail::runningWorkers == 0; });
    }
    detail::joinEndedWorkers();
    return done;
}

TaskHandle after(double seconds, std::function<void()> task) {
    Application::Impl* impl = theImpl;
    if (!impl) {
        Application::shared();
        impl = theImpl;
    }
    TaskHandle h;
    h.cancelled_ = std::make_shared<bool>(false);
    h.done_ = std::make_shared<bool>(false);
    impl->timers.push({impl->clock->now() + std::max(0.0, seconds), seconds <= 0, impl->timerSeq++, std::move(task),
                       h.cancelled_, h.done_});
    impl->armTimer();
    return h;
}

// ---- tasks ---------------------------------------------------------------------------------------

void post(std::function<void()> task) {
    {
        std::lock_guard lock(postedMutex);
        postedTasks.push_back(std::move(task));
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app,
            [] {
                Application::shared();
                for (;;) {
                    std::function<void()> t;
                    {
                        std::lock_guard lock(postedMutex);
                        if (postedTasks.empty()) return;
                        t = std::move(postedTasks.front());
                        postedTasks.pop_front();
                    }
                    if (t) t();
                }
            },
            Qt::QueuedConnection);
    }
}

void TaskHandle::cancel() {
    if (cancelled_) *cancelled_ = true;
}
bool TaskHandle::isPending() const { return done_ && !*done_ && !*cancelled_; }

void runInBackground(std::function<void()> work, std::function<void()> done) {
    detail::startWorker([work = std::move(work), done = std::move(done)]() mutable {
        work();
        post(std::move(done));
    });
}

double detail::animationTime() { return Application::shared().clock().now(); }

// ---- beeps, keys ---------------------------------------------------------------------------------

namespace {
bool sessionEndRefused = false;
}

void setRefusesSessionEnd(bool refuses) {
    static bool connected = false;
    sessionEndRefused = refuses;
#ifndef QT_NO_SESSIONMANAGER
    if (connected || !qApp) return;
    connected = true;
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, [](QSessionManager& manager) {
        if (sessionEndRefused && manager.allowsInteraction()) manager.cancel();
    });
#endif
}
bool refusesSessionEnd() { return sessionEndRefused; }

void beep(Beep kind) {
    if (beepObserver) beepObserver(kind);
    // The desktop has one message sound for both kinds.
    // Qt's beep needs its application object; a model used before any window has none.
    if (!beepObserver && QCoreApplication::instance()) QApplication::beep();
}
void setBeepObserver(std::function<void(Beep)> observer) { beepObserver = std::move(observer); }

void copyToClipboard(const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); }
std::string clipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }

std::string KeyboardShortcut::displayText() const {
    std::string out;
    if (modifiers.ctrl) out += "Ctrl+";
    if (modifiers.alt) out += "Alt+";
    if (modifiers.shift) out += "Shift+";
    if (modifiers.meta) out += "Meta+";
    std::string k = key;
    if (k.size() == 1 && k[0] >= 'a' && k[0] <= 'z') k[0] = char(k[0] - 'a' + 'A');
    return out + k;
}

bool KeyboardShortcut::matches(const KeyPress& press) const {
    if (press.key != Key::character) return false;
    std::string a = key, b = press.text;
    for (auto* s : {&a, &b})
        for (char& c : *s)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (a != b) return false;
    bool letterOrDigit = a.size() == 1 && std::isalnum(static_cast<unsigned char>(a[0]));
    KeyModifiers want = modifiers, got = press.modifiers;
    // Signs such as "?" need Shift on most keyboards without naming it.
    if (!letterOrDigit) want.shift = got.shift = false;
    return want == got;
}

// ---- dialogs -------------------------------------------------------------------------------------

void setDialogResponders(std::function<std::optional<std::filesystem::path>(const FileDialogOptions&)> files,
                         std::function<std::optional<RGBA>(const ColorDialogOptions&)> colors) {
    fileResponder = std::move(files);
    colorResponder = std::move(colors);
}

static QWidget* dialogParent() {
    if (auto* w = detail::currentWindow()) return w->qwindow.get();
    return QApplication::activeWindow();
}

void showFileDialog(FileDialogOptions o, std::function<void(std::optional<std::filesystem::path>)> done) {
    if (fileResponder) {
        auto answer = fileResponder(o);
        post([done, answer] { done(answer); });
        return;
    }
    auto* d = new QFileDialog(dialogParent(), qs(o.title));
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setOption(QFileDialog::DontUseNativeDialog, false);
    if (o.directory) d->setDirectory(qs(o.directory->string()));
    if (!o.defaultButton.empty()) d->setLabelText(QFileDialog::Accept, qs(o.defaultButton));
    if (o.showsHiddenFiles) d->setFilter(d->filter() | QDir::Hidden);
    switch (o.kind) {
        case FileDialogOptions::Kind::openFile:
            d->setFileMode(QFileDialog::ExistingFile);
            d->setAcceptMode(QFileDialog::AcceptOpen);
            break;
        case FileDialogOptions::Kind::saveFile:
            d->setFileMode(QFileDialog::AnyFile);
            d->setAcceptMode(QFileDialog::AcceptSave);
            d->selectFile(qs(o.suggestedName));
            break;
        case FileDialogOptions::Kind::chooseFolder:
            d->setFileMode(QFileDialog::Directory);
            d->setOption(QFileDialog::ShowDirsOnly);
            break;
    }
    if (!o.allowedExtensions.empty()) {
        QStringList patterns;
        for (const auto& e : o.allowedExtensions) patterns << "*." + qs(e);
        // The kinds the chooser takes come first; any other file can still be picked.
        d->setNameFilters({patterns.join(' '), QStringLiteral("All Files (*)")});
    }
    QObject::connect(d, &QFileDialog::finished, d, [d, done](int result) {
        std::optional<std::filesystem::path> answer;
        if (result == QDialog::Accepted && !d->selectedFiles().isEmpty())
            answer = std::filesystem::path(d->selectedFiles().front().toStdString());
        done(answer);
        detail::scheduleFrame();
    });
    d->open();
}

void showColorDialog(ColorDialogOptions o, std::function<void(std::optional<RGBA>)> done) {
    if (colorResponder) {
        auto answer = colorResponder(o);
        post([done, answer] { done(answer); });
        return;
    }
    auto* d = new QColorDialog(detail::qcolor(o.initial), dialogParent());
    d->setAttribute(Qt::WA_DeleteOnClose);
    if (!o.title.empty()) d->setWindowTitle(qs(o.title));
    d->setOption(QColorDialog::ShowAlphaChannel, o.supportsOpacity);
    QObject::connect(d, &QColorDialog::finished, d, [d, done](int result) {
        std::optional<RGBA> answer;
        if (result == QDialog::Accepted) {
            QColor c = d->currentColor();
            answer = RGBA{double(c.redF()), double(c.greenF()), double(c.blueF()), double(c.alphaF())};
        }
        done(answer);
        detail::scheduleFrame();
    });
    d->open();
}

}  // namespace ui
