#pragma once

// One window on Qt: a main window whose central widget paints the laid-out tree and hosts the
// platform's editing widgets for text fields.

#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/ui/Application.hpp"
#include "platform/ui/Internal/Element.hpp"

namespace ui::detail {

class WindowImpl;

class CanvasWidget : public QWidget {
public:
    explicit CanvasWidget(WindowImpl* owner);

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

struct NativeField {
    QPointer<QLineEdit> line;
    QPointer<QPlainTextEdit> editor;
};

class WindowImpl {
public:
    WindowImpl(SceneSpec spec);
    ~WindowImpl();

    // ---- frames
    void setNeedsBuild();
    void setNeedsLayout();
    bool hasPendingWork() const { return needsBuild_ || needsLayout_ || titleDirty_ || menuDirty_; }
    void frame();
    void paint(QPainter& painter);

    // ---- input
    bool handleKey(const KeyPress& press);
    void mousePressed(Point p);
    void mouseReleased(Point p);
    void mouseMoved(std::optional<Point> p);
    void scrolled(Point p, double dx, double dy);
    std::optional<std::string> tooltipAt(Point p) const;
    void showMenu(const std::vector<MenuItem>& items, Rect anchor);

    // ---- queries
    const Element* root() const { return content_.root.get(); }
    const Element* overlay() const { return overlay_.get(); }
    const Element* findById(const std::string& id) const;
    const Element* findByPath(const std::string& path) const;
    const std::vector<PresentedAlert>& alerts() const { return content_.alerts; }
    QWidget* nativeWidget(const std::string& path) const;
    const Element* hitTest(Point p) const;
    std::vector<MenuSnapshot> menuBarSnapshot() const;
    QMenu* openMenu() const { return openMenu_; }
    QMenuBar* menuBar() const;

    SceneSpec spec;
    std::unique_ptr<QMainWindow> qwindow;
    CanvasWidget* canvas = nullptr;
    Appearance appearance = Appearance::light;
    int builds = 0;

private:
    void build();
    void layout();
    void syncNativeWidgets();
    void applyAppearance();
    void rebuildMenuBar();
    void runAfterLayout();
    void fieldEdited(const std::string& path, const std::string& text);
    void fieldSubmitted(const std::string& path);
    bool runTap(const Element* hit);

    ViewStore store_;
    BuildResult content_;
    std::unique_ptr<Element> overlay_;
    ObservationTracker contentTracker_;
    ObservationTracker titleTracker_;
    ObservationTracker menuTracker_;
    bool needsBuild_ = true, needsLayout_ = true, titleDirty_ = true, menuDirty_ = true;
    std::map<std::string, NativeField> fields_;
    std::vector<MenuItem> menuItems_;
    QPointer<QMenu> openMenu_;
    std::string pressedTap_;
    bool syncing_ = false;
    bool repaintScheduled_ = false;
};

// The window whose event is being handled, for the layer's controls.
WindowImpl* currentWindow();
void scheduleFrame();

}  // namespace ui::detail
