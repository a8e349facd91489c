#pragma once

// The rules that turn a mascot scene and a time into the transform of each element and of the
// whole figure. Pure functions of their inputs; the clock is the caller's (seconds since the
// scene started).

#include <optional>
#include <vector>

#include "Vevuvez/Mascot/MascotPose.hpp"

namespace vevuvez::desktop {

// Scale, then rotation (degrees, clockwise) about the element's origin, then translation.
struct WibbetTransform {
    double rotation = 0;
    double scaleX = 1;
    double scaleY = 1;
    double x = 0;
    double y = 0;
};

struct WibbetFigureFrame {
    WibbetTransform transform;      // about the scene's base point
    std::optional<double> opacity;  // only for a scene that pops in
};

struct WibbetPathSample {
    double x = 0;
    double y = 0;
    double angle = 0;  // the tilt to add to the rotation
};

// 0 at rest, 1 at the full amount, easing in and out; one sweep takes `period` seconds.
double motionWeight(const WibbetMotion& motion, double t);

// A part or prop: its resting rotation and scales with its motions and path at t.
WibbetTransform elementTransform(double rotation, double scaleX, double scaleY,
                                 const std::vector<WibbetMotion>& motions, const std::optional<WibbetPath>& path,
                                 double t);
WibbetTransform partTransform(const WibbetPart& part, double t);
WibbetTransform propTransform(const WibbetProp& prop, double t);

// The whole figure: sway, bob or hop, grow, path, and the pop-in with its fade.
WibbetFigureFrame figureFrame(const WibbetScene& scene, double t);

// The vertical squash of a hop at phase q (0 to 1).
double hopSquash(double q);

// Offset and tilt along the path at time t.
WibbetPathSample evaluatePath(const WibbetPath& path, double t);
// The point at this share (0 to 1) of the path's length.
WibbetPoint pathPoint(const WibbetPath& path, double progress);
// The Catmull-Rom curve through the points at parameter s, 0 to (points - 1).
WibbetPoint splinePoint(const WibbetPath& path, double s);

// One element of a scene in drawing order: a part, or a prop with its index in the props list.
struct WibbetItem {
    const WibbetPart* part = nullptr;
    const WibbetProp* prop = nullptr;
    size_t propIndex = 0;
    int z = 0;
};

// Lower z first; equal z keeps the lists' order, all parts before all props. The items point
// into `scene`. A scene that rains confetti leaves its confetti prop out.
std::vector<WibbetItem> drawingOrder(const WibbetScene& scene);

}  // namespace vevuvez::desktop
