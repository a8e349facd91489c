#pragma once

// Windows, scenes and the user-interface thread's event loop.
//
// Declare scenes by id and open them on request (a second request focuses the open window). A
// window rebuilds its content when something it read changes, at most once per frame, lays it
// out and paints it. Work from other threads is posted back with `post`; delayed work runs on the
// application's clock, which tests replace with a `ManualClock`.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Image.hpp"
#include "platform/ui/Menu.hpp"
#include "platform/ui/View.hpp"

namespace ui {

class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;  // seconds since 1970
};

class SystemClock : public Clock {
public:
    double now() const override;
};

// Time moves only when told; delayed tasks that fall due run on `advance`.
class ManualClock : public Clock {
public:
    explicit ManualClock(double start = 1'700'000'000) : now_(start) {}
    double now() const override { return now_; }
    void advance(double seconds);

private:
    double now_;
};

struct SceneSpec {
    std::string id;                      // "" for the main window
    std::function<std::string()> title;  // re-read when what it reads changes
    std::function<AnyView()> content;
    Size defaultSize{800, 600};
    std::optional<Size> minimumSize;
    bool opensAtLaunch = false;
    std::function<std::vector<MenuItem>()> menuBar;  // top-level items are the menus
    // Asked when the user (or `Window::requestClose`) would close the window; false keeps it open,
    // so a window with unsaved edits may ask first and close itself later.
    std::function<bool()> shouldClose;
    // Full screen, above other windows, the keyboard kept; it closes only when `shouldClose`
    // answers true (never without one), or by `Window::close`.
    bool isKiosk = false;
    // Escape and Ctrl+W close it as the user would, when nothing in it took the key first and no
    // sheet or alert is open.
    bool closesWithKeys = false;
    // Runs at the next turn after the window has closed, however it was closed.
    std::function<void()> onClosed;
};

namespace detail {
class WindowImpl;
}

class Window {
public:
    ~Window();
    const std::string& id() const;
    std::string title() const;
    Size size() const;
    void resize(Size size);
    void activate();
    // Closes the window without asking.
    void close();
    // Closes it as the user would, when its `shouldClose` allows; answers whether it closed.
    bool requestClose();
    bool isOpen() const;
    bool isFullScreen() const;
    bool staysOnTop() const;
    // Whether the platform keeps the keyboard for this (kiosk) window.
    bool keepsKeyboard() const;
    // Where the window's content lies on the screen.
    Rect screenFrame() const;
    // Locks the open window as a kiosk: no frame, above every other window and covering its
    // screen, the keyboard kept and the system's switching keys (Super, Menu, Alt with Tab, Esc,
    // Space or F4, Ctrl+Esc) swallowed; it cannot be closed, minimised, moved or resized. False
    // when it is not on screen; locking a locked window changes nothing.
    bool lockAsKiosk();
    // Gives back the frame, place and size it had before; nothing when it is not locked.
    void unlockKiosk();
    bool isKioskLocked() const;
    Appearance appearance() const;

    // Rebuilds, lays out and repaints now when something changed since the last frame.
    void updateNow();
    // The frame, in window coordinates, of the first view with this explicit id.
    std::optional<Rect> frameOf(const std::string& id) const;
    // Whether the window is the desktop's active one (it gets the keyboard).
    bool isActive() const;
    enum class FieldFocus { noField, focused, refused };
    // Gives the keyboard focus to the first text field lying wholly within `area` (window
    // coordinates), in Tab order.
    FieldFocus focusFirstField(Rect area);
    // Keeps the controls whose middle lies in `area` (window coordinates) in Tab's round while a
    // layer above the native controls holds it, as a guide's step that waits for one of them
    // needs; none when empty.
    void keepInTabRound(std::optional<Rect> area);
    Bitmap render();
    // The menu bar as the platform shows it.
    std::vector<MenuSnapshot> menuBar() const;
    // Number of frames in which something was built again (for checks of coalescing).
    int buildCount() const;
    // Number of times a layer of the window was painted.
    int paintCount() const;

    detail::WindowImpl& impl() { return *impl_; }
    const detail::WindowImpl& impl() const { return *impl_; }

private:
    friend class Application;
    explicit Window(std::unique_ptr<detail::WindowImpl> impl);
    std::unique_ptr<detail::WindowImpl> impl_;
};

class Application {
public:
    // The one application of the process, created on first use on the calling thread, which
    // becomes the user-interface thread.
    static Application& shared();

    void addScene(SceneSpec scene);
    // Opens the scene's window, or brings the open one to the front.
    Window& openWindow(const std::string& id);
    Window* window(const std::string& id);
    // The open window whose title is exactly this, if any.
    Window* windowTitled(const std::string& title);
    // A window of its own, not declared as a scene.
    Window& makeWindow(SceneSpec spec);
    // Closes a window made with `makeWindow` and frees it.
    void destroyWindow(Window& window);
    void closeAllWindows();

    // Light, dark or the system's appearance for every window, applied at once.
    void setColorScheme(ColorScheme scheme);
    ColorScheme colorScheme() const;
    Appearance systemAppearance() const;

    // Opens the launch scenes and runs the event loop until `quit`. SIGTERM and SIGINT end it as
    // `quit` does, so a program stopped by its session or by Ctrl-C still answers 0.
    int run();
    void quit();
    // Runs posted tasks, due timers and pending frames until nothing is left (tests).
    void processEvents();

    void setClock(std::shared_ptr<Clock> clock);
    Clock& clock();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    struct Impl;  // the platform's side

private:
    Application();
    ~Application();
    std::unique_ptr<Impl> impl_;
};

// A press or release of the main pointer button on a window's content, in window coordinates.
struct PointerEvent {
    Window* window = nullptr;
    bool isDown = false;
    Point location;
    bool windowIsActive = false;
};
// Told of every such event of every window before the views handle it; one observer, replaced by
// the next call and cleared with an empty function.
void setPointerObserver(std::function<void(const PointerEvent&)> observer);
// The window whose views are being built and laid out, or whose event is being handled; null
// otherwise.
Window* windowInProgress();

// Runs `task` on the user-interface thread at its next turn; callable from any thread.
void post(std::function<void()> task);

class TaskHandle {
public:
    TaskHandle() = default;
    void cancel();
    bool isPending() const;

private:
    friend TaskHandle after(double, std::function<void()>);
    std::shared_ptr<bool> cancelled_;
    std::shared_ptr<bool> done_;
};

// Runs `task` on the user-interface thread `seconds` later by the application's clock.
TaskHandle after(double seconds, std::function<void()> task);

// Runs `work` on a worker thread and `done` with its result on the user-interface thread.
template <class R>
void runInBackground(std::function<R()> work, std::function<void(R)> done);
void runInBackground(std::function<void()> work, std::function<void()> done);
// Waits until every worker started by runInBackground has returned, at most `seconds`; false
// when some still run. The program calls it on its way out, so no write is cut off by the exit.
bool waitForBackgroundWork(double seconds);

// While set, the desktop session's request to end (log out, shut down) is refused where its
// session manager lets a program object; best effort.
void setRefusesSessionEnd(bool refuses);
bool refusesSessionEnd();

enum class Beep { information, error };
void beep(Beep kind);
// Called on every beep when set (tests count them).
void setBeepObserver(std::function<void(Beep)> observer);

// Opens a web address (http, https, mailto) or an existing file or folder with the desktop's
// default program, through `xdg-open` with an argument vector; false when refused or not started.
bool openWithDefaultProgram(const std::string& urlOrPath);

// ---- dialogs ----------------------------------------------------------------------------------

struct FileDialogOptions {
    enum class Kind { openFile, saveFile, chooseFolder };
    Kind kind = Kind::openFile;
    std::string title;
    std::string message;
    std::string defaultButton;
    std::optional<std::filesystem::path> directory;
    std::string suggestedName;                   // save dialogs
    std::vector<std::string> allowedExtensions;  // "csv", "pdf"; empty allows any
    bool showsHiddenFiles = false;
};

struct ColorDialogOptions {
    std::string title;
    RGBA initial;
    bool supportsOpacity = true;
};

// Asks for a file or folder; `done` gets the chosen path, or nothing when cancelled.
void showFileDialog(FileDialogOptions options, std::function<void(std::optional<std::filesystem::path>)> done);
void showColorDialog(ColorDialogOptions options, std::function<void(std::optional<RGBA>)> done);

// Answers dialogs in place of the platform (tests); cleared with empty functions.
void setDialogResponders(std::function<std::optional<std::filesystem::path>(const FileDialogOptions&)> files,
                         std::function<std::optional<RGBA>(const ColorDialogOptions&)> colors);

// ---- templates --------------------------------------------------------------------------------

namespace detail {
void startWorker(std::function<void()> job);
}

template <class R>
void runInBackground(std::function<R()> work, std::function<void(R)> done) {
    detail::startWorker([work = std::move(work), done = std::move(done)]() mutable {
        auto result = std::make_shared<R>(work());
        post([done = std::move(done), result] { done(std::move(*result)); });
    });
}

}  // namespace ui
