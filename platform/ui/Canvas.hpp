#pragma once

// Free drawing: a `Canvas` view calls its draw function with a graphics context sized to the
// canvas, at every redraw. Transforms and group opacity nest through `save`/`restore` and
// `beginGroup`/`endGroup`.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.hpp"

namespace ui {

class Path {
public:
    enum class Op { move, line, quad, cubic, close, rect, roundedRect, ellipse };
    struct Element {
        Op op;
        double v[6];
    };
    Path& moveTo(Point p);
    Path& lineTo(Point p);
    Path& quadTo(Point control, Point end);
    Path& curveTo(Point c1, Point c2, Point end);
    Path& close();
    Path& addRect(Rect r);
    Path& addRoundedRect(Rect r, double radius);
    Path& addEllipse(Rect r);
    const std::vector<Element>& elements() const { return elements_; }

private:
    std::vector<Element> elements_;
};

// An affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static Transform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Transform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Transform rotation(double degrees);
    // This transform applied after `first`.
    Transform concatenating(const Transform& first) const;
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool operator==(const Transform&) const = default;
};

namespace detail {
struct GraphicsBackend;
}

class GraphicsContext {
public:
    explicit GraphicsContext(detail::GraphicsBackend& backend) : backend_(backend) {}
    Size size() const;
    Appearance appearance() const;

    void save();
    void restore();
    void translate(double x, double y);
    void scale(double sx, double sy);
    void rotate(double degrees);
    void concat(const Transform& t);
    Transform transform() const;
    // Everything drawn until the matching `endGroup` is composited at once with `opacity`.
    void beginGroup(double opacity);
    void endGroup();

    void fill(const Path& path, Color color);
    void stroke(const Path& path, Color color, double width = 1);
    void fillRect(Rect r, Color color);
    void drawImage(const ImageSource& image, Rect r);
    void drawText(const std::string& text, Point baselineStart, Font font, Color color);

private:
    detail::GraphicsBackend& backend_;
};

// Takes what it is offered (its ideal is 10 by 10).
struct Canvas : View<Canvas> {
    std::function<void(GraphicsContext&)> draw;
    bool takesClicks = true;
    explicit Canvas(std::function<void(GraphicsContext&)> draw) : draw(std::move(draw)) {}
    // Clicks and the pointer pass through to whatever lies beneath.
    Canvas passingClicks() const {
        Canvas c = *this;
        c.takesClicks = false;
        return c;
    }
    detail::NodePtr makeNode() const;
};

}  // namespace ui
