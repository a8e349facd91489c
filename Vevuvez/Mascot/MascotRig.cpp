/*
 * Computes where each part, each prop and the whole mascot stand at a given time, keeping no state
 * between calls, so times can be asked for in any order. motionWeight turns a motion into a share
 * of its amount; elementTransform and figureFrame combine those shares with the offset and tilt
 * from evaluatePath. There, time becomes eased progress, pathPoint turns progress into a place by
 * distance, and splinePoint gives the curve itself. y grows downward, so upward moves are
 * subtracted.
 */
#include "Vevuvez/Mascot/MascotRig.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vevuvez::desktop {

namespace {

using Kind = WibbetMotion::Kind;
constexpr double pi = std::numbers::pi;

// The height of a hop at phase q: up, down, a small rebound, then rest.
double hopHeight(double amount, double q) {
    // Each quarter wave meets the next at the same height, so the hop has no jumps. With an amount
    // of 50 it peaks at 50 at q = 0.18, lands at 0.36, rebounds to 15 at 0.48 and rests from 0.58
    // on.
    if (q < 0.18) return amount * std::sin(q / 0.18 * pi / 2);
    if (q < 0.36) return amount * std::cos((q - 0.18) / 0.18 * pi / 2);
    if (q < 0.48) return 0.3 * amount * std::sin((q - 0.36) / 0.12 * pi / 2);
    if (q < 0.58) return 0.3 * amount * std::cos((q - 0.48) / 0.10 * pi / 2);
    return 0;
}

constexpr double hopThreshold = 40;  // a scene's slideY from this amount on hops rather than bobs

}  // namespace

double motionWeight(const WibbetMotion& motion, double t) {
    // Written as a negation so that a NaN period is refused along with zero and negative ones,
    // before the division.
    if (!(motion.period > 0)) return 0;
    double u = t / motion.period + motion.phase;
    // The remainder of u by 2 covers one sweep out and one back. With period 2 and phase 0, t = 3
    // gives u = 1.5, tri = 0.5 and a weight of 0.5; the weight is 1 at t = 2 and 0 again at t = 4.
    double r = u - 2 * std::trunc(u / 2);
    double tri = r < 1 ? r : 2 - r;
    return 0.5 - 0.5 * std::cos(pi * tri);
}

WibbetTransform elementTransform(double rotation, double scaleX, double scaleY,
                                 const std::vector<WibbetMotion>& motions, const std::optional<WibbetPath>& path,
                                 double t) {
    WibbetTransform out;
    out.rotation = rotation;
    double g = 1;
    for (const auto& m : motions) {
        double a = m.amount * motionWeight(m, t);
        switch (m.kind) {
            case Kind::swing:
                out.rotation += a;
                break;
            case Kind::slideX:
                out.x += a;
                break;
            case Kind::slideY:
                out.y -= a;
                break;
            case Kind::grow:
                // Growth multiplies, so two motions at 0.1 each give 1.21, and a mirrored element
                // keeps its negative scaleX.
                g *= 1 + a;
                break;
        }
    }
    if (path) {
        auto p = evaluatePath(*path, t);
        out.x += p.x;
        out.y += p.y;
        out.rotation += p.angle;
    }
    out.scaleX = scaleX * g;
    out.scaleY = scaleY * g;
    return out;
}

WibbetTransform partTransform(const WibbetPart& part, double t) {
    // A flip is a negative horizontal scale, which mirrors the part about its own origin.
    return elementTransform(part.rotation, part.flip ? -part.scale : part.scale, part.scale, part.motions, part.path,
                            t);
}

WibbetTransform propTransform(const WibbetProp& prop, double t) {
    return elementTransform(prop.rotation, 1, 1, prop.motions, prop.path, t);
}

WibbetFigureFrame figureFrame(const WibbetScene& scene, double t) {
    WibbetFigureFrame frame;
    WibbetTransform& out = frame.transform;
    double g = 1, squash = 1;
    for (const auto& m : scene.motions) {
        double w = motionWeight(m, t);
        switch (m.kind) {
            case Kind::swing:
                // The figure sways to both sides, from -amount to +amount, while a swing in
                // elementTransform goes from 0 to the amount and back.
                out.rotation += m.amount * (2 * w - 1);
                break;
            case Kind::slideX:
                out.x += m.amount * w;
                break;
            case Kind::slideY:
                if (m.amount < hopThreshold) {
                    out.y -= m.amount * w;
                } else if (m.period > 0) {
                    double q = std::fmod(t, m.period) / m.period;
                    // Assigned, not added: a hop replaces the vertical offset of the motions
                    // listed before it. The path's offset is still added afterwards.
                    out.y = -hopHeight(m.amount, q);
                    squash = hopSquash(q);
                }
                break;
            case Kind::grow:
                g *= 1 + m.amount * w;
                break;
        }
    }
    if (scene.path) {
        auto p = evaluatePath(*scene.path, t);
        out.x += p.x;
        out.y += p.y;
        out.rotation += p.angle;
    }
    // Starts at half size, overshoots to about 1.13 near t = 0.26 and settles. By 1.5 s the swing
    // left is under 0.001, so the switch to exactly 1 does not show.
    double pop = scene.popsIn && t < 1.5 ? 1 - 0.5 * std::exp(-5 * t) * std::cos(12 * t) : 1;
    out.scaleX = g * pop;
    out.scaleY = squash * g * pop;
    if (scene.popsIn) frame.opacity = std::min(t / 0.2, 1.0);
    return frame;
}

double hopSquash(double q) {
    static constexpr WibbetPoint curve[] = {{0, 1.0}, {0.18, 1.04}, {0.37, 0.94}, {0.5, 1.0}, {0.58, 1.0}, {1.0, 1.0}};
    for (size_t i = 1; i < std::size(curve); ++i) {
        // Takes the first knot at or past q and blends from the one before it. For q = 0.275,
        // halfway from 0.18 to 0.37, the result is 0.99, halfway from 1.04 to 0.94.
        if (curve[i].x >= q) {
            const auto& a = curve[i - 1];
            const auto& b = curve[i];
            double f = b.x > a.x ? (q - a.x) / (b.x - a.x) : 0;
            return a.y + (b.y - a.y) * f;
        }
    }
    return curve[std::size(curve) - 1].y;
}

WibbetPathSample evaluatePath(const WibbetPath& path, double t) {
    using Loop = WibbetPath::Loop;
    using Ease = WibbetPath::Ease;
    // Until the delay is over, local time stays 0 and the element waits at the path's start.
    double local = std::max(t - path.delay, 0.0);
    double d = std::max(path.duration, 0.01);
    double p = 0, raw = 0;
    switch (path.loop) {
        case Loop::once:
            p = std::min(local / d, 1.0);
            break;
        case Loop::repeating:
            p = std::fmod(local, d) / d;
            break;
        case Loop::pingPong:
            // raw runs from 0 to 2, the second half being the way back. With a duration of 2,
            // local time 3 gives raw = 1.5 and p = 0.5.
            raw = std::fmod(local, std::max(2 * path.duration, 0.02)) / d;
            p = raw < 1 ? raw : 2 - raw;
            break;
    }
    // slope is the derivative of the eased progress e by p, so it tells how fast the element is
    // moving; the tilt below uses it.
    double e = p, slope = 1;
    switch (path.ease) {
        case Ease::linear:
            break;
        case Ease::easeIn:
            e = p * p;
            slope = 2 * p;
            break;
        case Ease::easeOut:
            e = 1 - (1 - p) * (1 - p);
            slope = 2 * (1 - p);
            break;
        case Ease::easeInOut:
            e = 0.5 - 0.5 * std::cos(pi * p);
            slope = pi / 2 * std::sin(pi * p);
            break;
    }
    WibbetPoint at = pathPoint(path, e);
    WibbetPathSample out{at.x, at.y, 0};
    // No tilt when the element is nearly still or a single run has ended, so it comes to rest
    // upright.
    if (path.tilt != 0 && slope > 0.05 && (path.loop != Loop::once || p < 1)) {
        WibbetPoint a = pathPoint(path, std::min(e + 0.01, 1.0));
        WibbetPoint b = pathPoint(path, std::max(e - 0.01, 0.0));
        double dx = a.x - b.x, dy = a.y - b.y;
        double length = std::sqrt(dx * dx + dy * dy);
        // The two samples are taken in the path's forward direction, so the way back has to turn
        // the sign round.
        double direction = path.loop == Loop::pingPong && raw >= 1 ? -1 : 1;
        // The tilt follows the horizontal share of the travel: full when moving straight sideways,
        // none when moving straight up or down. Slow stretches reduce it in proportion.
        if (length > 0) out.angle = std::min(slope, 1.0) * path.tilt * direction * dx / length;
    }
    return out;
}

WibbetPoint pathPoint(const WibbetPath& path, double progress) {
    size_t n = path.points.size();
    if (n == 0) return {};
    if (n == 1) return path.points[0];
    constexpr size_t perSegment = 24;
    // Three points make two segments and so 48 steps. The polyline is measured anew on each call.
    size_t m = (n - 1) * perSegment;
    double segments = double(n - 1);
    // Equal progress is equal distance: walk the running length of a fine polyline.
    std::vector<double> length(m + 1, 0.0);
    WibbetPoint previous = splinePoint(path, 0);
    for (size_t k = 1; k <= m; ++k) {
        WibbetPoint sample = splinePoint(path, segments * double(k) / double(m));
        length[k] = length[k - 1] + std::hypot(sample.x - previous.x, sample.y - previous.y);
        previous = sample;
    }
    double target = progress * length[m];
    // The last step is the fallback when no earlier sample reaches the target, as at progress 1.
    size_t k = m;
    for (size_t i = 1; i < m; ++i) {
        if (length[i] >= target) {
            k = i;
            break;
        }
    }
    double span = length[k] - length[k - 1];
    // When the points coincide the span is 0, and the fraction stays 0 rather than dividing by it.
    double f = span > 0 ? (target - length[k - 1]) / span : 0;
    return splinePoint(path, segments * (double(k - 1) + f) / double(m));
}

WibbetPoint splinePoint(const WibbetPath& path, double s) {
    const auto& pts = path.points;
    size_t n = pts.size();
    if (n == 0) return {};
    if (n == 1) return pts[0];
    // Stopping at n - 2 keeps pts[i + 1] in range. With 4 points, s = 3 gives segment 2 and t = 1,
    // which is exactly the last point.
    auto i = size_t(std::clamp(std::floor(s), 0.0, double(n - 2)));
    double t = std::clamp(s - double(i), 0.0, 1.0);
    // The first and last segments lack an outer neighbour, so the end point stands in for it.
    const WibbetPoint& p0 = pts[i == 0 ? 0 : i - 1];
    const WibbetPoint& p1 = pts[i];
    const WibbetPoint& p2 = pts[i + 1];
    const WibbetPoint& p3 = pts[std::min(i + 2, n - 1)];
    auto curve = [t](double a, double b, double c, double d) {
        return 0.5 * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t * t + (-a + 3 * b - 3 * c + d) * t * t * t);
    };
    return {curve(p0.x, p1.x, p2.x, p3.x), curve(p0.y, p1.y, p2.y, p3.y)};
}

std::vector<WibbetItem> drawingOrder(const WibbetScene& scene) {
    std::vector<WibbetItem> items;
    items.reserve(scene.parts.size() + scene.props.size());
    for (const auto& part : scene.parts) items.push_back({&part, nullptr, 0, part.z});
    for (size_t i = 0; i < scene.props.size(); ++i) {
        const auto& prop = scene.props[i];
        // The skipped prop still uses up its index, so the props after it keep their picture
        // names.
        if (scene.confetti && prop.kind == "confetti") continue;
        items.push_back({nullptr, &prop, i, prop.z});
    }
    // The sort must be stable, or elements of equal z could change places.
    std::stable_sort(items.begin(), items.end(), [](const WibbetItem& a, const WibbetItem& b) { return a.z < b.z; });
    return items;
}

}  // namespace vevuvez::desktop
