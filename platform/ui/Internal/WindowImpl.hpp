#pragma once

// One window on Qt: a main window whose central widget paints the laid-out tree and hosts the
// platform's editing widgets for text fields.

#include <QAbstractNativeEventFilter>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/ui/Application.hpp"
#include "platform/ui/Internal/Element.hpp"

namespace ui::detail {

class WindowImpl;

// Paints one layer of the window and hands its pointer events to the window: the content, and
// above the content's own editing widgets, the layer of alerts and sheets with its dimming.
class CanvasWidget : public QWidget {
public:
    CanvasWidget(WindowImpl* owner, QWidget* parent, bool isOverlay);
    const bool isOverlay;
    WindowImpl* owner() const { return owner_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent*) override;

private:
    WindowImpl* owner_;
};

// Draws the content's raised views above its editing widgets, masked to what they draw, so a
// click anywhere else reaches the fields and the content under it; the content has its events.
class RaisedLayer : public QWidget {
public:
    RaisedLayer(WindowImpl* owner, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    WindowImpl* owner_;
};

// The top-level window: asks the window before it closes.
class HostWindow : public QMainWindow {
public:
    explicit HostWindow(WindowImpl* owner) : owner_(owner) {}
    // A new native window in place of one another program destroyed.
    void recreateNative() {
        destroy(true, true);
        create();
    }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WindowImpl* owner_;
};

struct NativeField {
    QPointer<QLineEdit> line;
    QPointer<QPlainTextEdit> editor;
    uint64_t selectAllSeen = 0;
};

class WindowImpl {
public:
    WindowImpl(SceneSpec spec);
    ~WindowImpl();

    // ---- frames
    void setNeedsBuild();
    void setNeedsLayout();
    void setNeedsFullLayout();
    // The window comes on screen again: every view is built again and its appear actions run again.
    void contentReappears();
    // The application's colour scheme changed.
    void refreshAppearance();
    bool hasPendingWork() const { return needsBuild_ || needsLayout_ || titleDirty_ || menuDirty_; }
    void frame();
    void paint(QPainter& painter, bool overlayLayer);
    void paintRaised(QPainter& painter);

    // ---- input
    bool handleKey(const KeyPress& press);
    void mousePressed(Point p);
    void mouseReleased(Point p);
    void mouseMoved(std::optional<Point> p);
    void mouseDragged(Point p);
    void scrolled(Point p, double dx, double dy);
    void scrollToShow(Rect area);
    std::optional<std::string> tooltipAt(Point p) const;
    // Presses a drawn control as a click would (screen readers' actions).
    void press(const Element* tap) {
        if (tap) runTap(tap);
    }
    // Tells the accessibility bus the views changed.
    void announceChanges();
    void showMenu(const std::vector<MenuItem>& items, Rect anchor);

    // ---- focus
    // The views Tab and Shift-Tab go through, in order: drawn controls and native fields.
    std::vector<const Element*> focusables() const;
    // The stops Tab moves between: the focusables, or only those of a raised layer that has any.
    std::vector<const Element*> tabStops();
    // The focused element: a native field's, or a drawn control's while the canvas has the focus.
    const Element* focusedElement() const;
    void focusElement(const Element* e);
    void moveFocus(bool forward);
    // Down or Up from a control in a scrolled list to the row below or above; false when none.
    bool moveFocusAcrossRows(bool down);
    const Element* stopAcrossRows(const Element& from, bool down);
    // Scrolls the list of the control named `key` to show `reach` times its height past it (before
    // it) and lays out the rows that came in: `end` when it scrolls no further that way.
    enum class Reveal { end, inView, scrolled };
    Reveal revealBeyond(const std::string& key, bool forward, double reach);
    void focusChanged();

    // ---- closing
    bool mayClose();
    bool requestClose();
    bool closeByKey();
    bool forcedClose = false;

    // ---- queries
    const Element* root() const { return root_.get(); }
    const Element* overlay() const { return overlay_.get(); }
    const Element* findById(const std::string& id) const;
    const Element* findByPath(const std::string& path) const;
    const std::vector<PresentedAlert>& alerts() const { return alerts_; }
    const Element* findByMemo(const std::string& memoKey) const;
    QWidget* nativeWidget(const std::string& path) const;
    const Element* hitTest(Point p) const;
    std::vector<MenuSnapshot> menuBarSnapshot() const;
    QMenu* openMenu() const { return openMenu_; }
    QMenuBar* menuBar() const;

    SceneSpec spec;
    Window* publicWindow = nullptr;
    std::unique_ptr<HostWindow> qwindow;
    CanvasWidget* canvas = nullptr;
    CanvasWidget* overlayCanvas = nullptr;
    // The field last given the keyboard for an area (`Window::focusFirstField`, a guide's step):
    // Tab keeps it in the round of a raised layer.
    std::string keyboardOutsideRaised_;
    // What had the keyboard last outside a raised layer, and whether the layer has had it since.
    std::string keyboardBeforeRaised_;
    bool raisedHadKeyboard_ = false;
    // The area below a raised layer whose controls Tab also reaches (`Window::keepInTabRound`).
    std::optional<Rect> tabRoundArea_;
    RaisedLayer* raisedLayer = nullptr;
    Appearance appearance = Appearance::light;
    int builds = 0;
    int paints = 0;
    int layouts = 0;                  // element pointers stay valid between two layouts
    bool accessibilityAsked = false;  // a screen reader (or a test) has asked for the tree
    bool keyboardKept = false;
    int grabAttempts = 0;

    // ---- kiosk lock of an open window
    bool lockAsKiosk();
    void unlockKiosk();
    // Puts a locked window back over its whole screen when something moved, sized or minimised it.
    void keepKioskInPlace();
    void keepKeyboard(int attemptsLeft);
    // Another program destroyed the locked window's native window: a new one takes its place.
    void replaceDestroyedKiosk();
    std::unique_ptr<QAbstractNativeEventFilter> destroyWatch;
    uintptr_t lockedNativeWindow = 0;
    bool kioskLocked = false;
    bool kioskRestorePending = false;
    QRect geometryBeforeLock;
    Qt::WindowFlags flagsBeforeLock;

private:
    bool build();
    void noteDirty(Element& e);
    void collectPresented();
    void layout();
    void syncNativeWidgets();
    void syncRaisedLayer();
    void applyFocusRequests();
    // An alert come up takes the keyboard on its default button; the alerts and sheets gone, the
    // field that had it before gets it back.
    void keyboardAroundOverlay();
    void keyboardAfterRaised();
    void applyAppearance();
    void rebuildMenuBar();
    void runAfterLayout(std::vector<std::function<void()>> actions);
    void paintFocusRing(QPainter& painter, bool raisedLayer);
    void fieldEdited(const std::string& path, const std::string& text);
    void fieldSubmitted(const std::string& path);
    bool runTap(const Element* hit);

    ViewStore store_;
    Resolver resolver_;
    std::vector<std::pair<std::weak_ptr<char>, Element*>> dirty_;
    std::unique_ptr<Element> root_;
    std::unique_ptr<Element> overlay_;
    std::vector<PresentedAlert> alerts_;
    std::vector<PresentedSheet> sheets_;
    std::string presentedKey_;                       // what the overlay was built for
    std::string focusKey_;                           // the drawn control with the focus, by memo key
    std::set<std::string> focusGranted_;             // focus modifiers whose request was carried out
    std::vector<QPointer<QLineEdit>> selectAllDue_;  // fields asked to select their text this frame
    std::string keyboardBeforeOverlay_;              // the field with the keyboard as the overlay came
    bool overlayCame_ = false, overlayWent_ = false;
    ObservationTracker titleTracker_;
    ObservationTracker menuTracker_;
    bool needsBuild_ = true, needsLayout_ = true, titleDirty_ = true, menuDirty_ = true;
    bool reportingFocus_ = false;
    std::map<std::string, NativeField> fields_;
    std::vector<MenuItem> menuItems_;
    QPointer<QMenu> openMenu_;
    std::string pressedTap_;
    bool syncing_ = false;
    bool repaintScheduled_ = false;
};

// What a menu of the platform's holds, as tests and checks read it.
MenuSnapshot menuSnapshot(QAction* action);
// A menu item's text as Qt draws it: a lone "&" marks a mnemonic and is not drawn, "&&" draws "&".
std::string shownMenuText(const QAction* action);

// Qt's accessibility interfaces for the layer's windows; once, before the first window.
void installAccessibility();

// The window whose event is being handled, for the layer's controls.
WindowImpl* currentWindow();
void scheduleFrame();

}  // namespace ui::detail
