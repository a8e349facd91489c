// The mascot's rig: motion weights, the element and figure rules with the hop and the pop-in,
// paths by arc length, and the poses' tables as the web pages receive them.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Vevuvez/Mascot/MascotRig.hpp"
#include "VevuvezKit/Core/Json.hpp"

namespace {

using namespace vevuvez::desktop;
using Kind = WibbetMotion::Kind;
using Loop = WibbetPath::Loop;
using Ease = WibbetPath::Ease;

// Used where the expected value comes from a closed formula. Points found by walking a path's
// length get a looser bound.
constexpr double tight = 1e-9;

// The weight runs from 0 at rest to 1 at full and back. One period is only the way out, so a whole
// swing takes two: with period 1.3 it is 1 at 1.3 s and 0 again at 2.6 s. The phase counts in
// periods, so phase 1 starts at full. At 13 s, ten periods on, the motion is at rest again.
TEST(MascotRig, MotionWeightEasesOutAndBackOverTwoPeriods) {
    struct Case {
        double period, phase, t, weight;
    };
    const Case cases[] = {
        {1.3, 0, 0, 0},      {1.3, 0, 1.3, 1}, {1.3, 0, 2.6, 0}, {1.3, 1, 0, 1},
        {1.3, 0, 0.65, 0.5}, {2, 0.5, 0, 0.5}, {2, 0, 3, 0.5},   {1.3, 0, 13, 0},
    };
    for (const auto& c : cases) {
        WibbetMotion m{Kind::swing, 1, c.period, c.phase};
        EXPECT_NEAR(motionWeight(m, c.t), c.weight, tight)
            << "period " << c.period << " phase " << c.phase << " t " << c.t;
    }
}

// Each expected transform is the resting one changed by amount times weight. A swing adds to the
// rotation (10 + 5 = 15), a slide to one offset, and a grow changes both scales alike. Negative y
// is up, so slideY turns the sign of its amount while slideX keeps it.
TEST(MascotRig, ElementMotionsMoveFromTheRestingValues) {
    struct Case {
        const char* what;
        WibbetMotion motion;
        double t;
        WibbetTransform expected;  // from rotation 10, scales 1
    };
    const Case cases[] = {
        {"swing at rest", {Kind::swing, 5, 1.7, 0}, 0, {10, 1, 1, 0, 0}},
        {"swing at full", {Kind::swing, 5, 1.7, 0}, 1.7, {15, 1, 1, 0, 0}},
        {"swing back at rest", {Kind::swing, 5, 1.7, 0}, 3.4, {10, 1, 1, 0, 0}},
        {"slideY up", {Kind::slideY, 7, 1.4, 0}, 1.4, {10, 1, 1, 0, -7}},
        {"negative slideY down", {Kind::slideY, -10, 1, 0}, 1, {10, 1, 1, 0, 10}},
        {"slideX", {Kind::slideX, -22, 0.8, 0}, 0.8, {10, 1, 1, -22, 0}},
        {"grow", {Kind::grow, 0.1, 1, 0}, 1, {10, 1.1, 1.1, 0, 0}},
        {"negative grow shrinks", {Kind::grow, -0.2, 3, 0}, 3, {10, 0.8, 0.8, 0, 0}},
    };
    for (const auto& c : cases) {
        // One motion and no path, so a value that strays can only come from the motion named in
        // the case.
        auto got = elementTransform(10, 1, 1, {c.motion}, std::nullopt, c.t);
        EXPECT_NEAR(got.rotation, c.expected.rotation, tight) << c.what;
        EXPECT_NEAR(got.scaleX, c.expected.scaleX, tight) << c.what;
        EXPECT_NEAR(got.scaleY, c.expected.scaleY, tight) << c.what;
        EXPECT_NEAR(got.x, c.expected.x, tight) << c.what;
        EXPECT_NEAR(got.y, c.expected.y, tight) << c.what;
    }
}

// A part's swing uses the weight as it is, from 0 to the amount. The figure's swing spreads the
// same weight over both sides, from minus the amount at weight 0 to plus the amount at weight 1.
TEST(MascotRig, APartSwingsToOneSideTheFigureToBoth) {
    WibbetScene scene;
    scene.motions = {{Kind::swing, 2.2, 2.1, 0}};
    WibbetPart part{"Tail", {92, 34}, {184, 331}, 0, 1, false, -1, {{Kind::swing, 5, 1.7, 0}}, std::nullopt};
    double partLow = 1e9, partHigh = -1e9, figureLow = 1e9, figureHigh = -1e9;
    // Nine seconds hold more than two whole swings of both, 3.4 s for the part and 4.2 s for the
    // figure, so the scan meets both extremes. Steps of 0.01 s can miss the exact peak slightly,
    // hence the bound of 1e-3.
    for (double t = 0; t <= 9; t += 0.01) {
        double r = partTransform(part, t).rotation;
        partLow = std::min(partLow, r);
        partHigh = std::max(partHigh, r);
        double f = figureFrame(scene, t).transform.rotation;
        figureLow = std::min(figureLow, f);
        figureHigh = std::max(figureHigh, f);
    }
    EXPECT_NEAR(partLow, 0, 1e-3);
    EXPECT_NEAR(partHigh, 5, 1e-3);
    EXPECT_NEAR(figureLow, -2.2, 1e-3);
    EXPECT_NEAR(figureHigh, 2.2, 1e-3);
    EXPECT_NEAR(figureFrame(scene, 0).transform.rotation, -2.2, tight);
    EXPECT_NEAR(figureFrame(scene, 2.1).transform.rotation, 2.2, tight);
}

// The grow multiplies the part's own scale: at full, 1.5 * 1.1 = 1.65. The flip then shows only as
// the sign of scaleX, so the part is mirrored left to right and keeps its size.
TEST(MascotRig, AFlippedPartMirrorsItsScale) {
    WibbetPart part{"Wing", {86, 48}, {293, 265}, 0, 1.5, true, 1, {{Kind::grow, 0.1, 1, 0}}, std::nullopt};
    auto t = partTransform(part, 1);
    EXPECT_NEAR(t.scaleX, -1.65, tight);
    EXPECT_NEAR(t.scaleY, 1.65, tight);
}

TEST(MascotRig, FromFortyTheFigureHopsBelowItBobs) {
    struct Case {
        double amount, q, y, squash;
    };
    const Case cases[] = {
        {40, 0.18, -40, 1.04},
        {40, 0.36, 0, 0.94 + (1.04 - 0.94) * (0.01 / 0.19)},
        {40, 0.37, -0.3 * 40 * std::sin(0.01 / 0.12 * M_PI / 2), 0.94},
        {40, 0.48, -12, 1.0 - 0.06 * (0.02 / 0.13)},
        {40, 0.58, 0, 1},
        {40, 0.8, 0, 1},
        {40, 0.09, -40 * std::sin(M_PI / 4), 1.02},
    };
    for (const auto& c : cases) {
        WibbetScene scene;
        scene.motions = {{Kind::slideY, c.amount, 2, 0.7}};  // the phase plays no part in a hop
        // The period is 2, so 2 * q is the moment within a hop and the added 4 skips two whole
        // periods. The case passes only if the hop repeats with each period.
        auto got = figureFrame(scene, 2 * c.q + 4).transform;
        EXPECT_NEAR(got.y, c.y, 1e-6) << "q " << c.q;
        EXPECT_NEAR(got.scaleY, c.squash, 1e-6) << "q " << c.q;
        EXPECT_NEAR(got.scaleX, 1, tight);
    }
    // Just under the limit the ordinary weight applies. After one period the figure is at its full
    // 39.9 up, where a hop would be back on the ground, and at q 0.18 there is no stretch to 1.04.
    WibbetScene bob;
    bob.motions = {{Kind::slideY, 39.9, 2, 0}};
    EXPECT_NEAR(figureFrame(bob, 2).transform.y, -39.9, tight);
    EXPECT_NEAR(figureFrame(bob, 2 * 0.18).transform.scaleY, 1, tight);
}

// With phase 1 the first motion is still near its full amount at 0.18 s, so adding the two offsets
// would miss -50 by far. The hop sets y and does not add to it, which makes the order of the
// motions matter.
TEST(MascotRig, AHopReplacesTheOffsetOfEarlierMotions) {
    WibbetScene scene;
    scene.motions = {{Kind::slideY, 10, 1, 1}, {Kind::slideY, 50, 1, 0}};
    EXPECT_NEAR(figureFrame(scene, 0.18).transform.y, -50, tight);
}

// The corners are 1 at 0, 1.04 at 0.18, 0.94 at 0.37 and 1 from 0.5 on. The cases at 0.09 and
// 0.435 lie halfway between two corners and must give the mean, such as (0.94 + 1) / 2 = 0.97.
// Past the end of the period the value stays 1.
TEST(MascotRig, HopSquashIsPiecewiseLinear) {
    const std::pair<double, double> cases[] = {{0, 1},   {0.09, 1.02}, {0.18, 1.04}, {0.37, 0.94}, {0.435, 0.97},
                                               {0.5, 1}, {0.75, 1},    {1, 1},       {1.4, 1}};
    for (auto [q, squash] : cases) EXPECT_NEAR(hopSquash(q), squash, tight) << "q " << q;
}

TEST(MascotRig, APopInSceneSpringsUpAndFadesIn) {
    WibbetScene scene = sceneOf(WibbetPose::checkout);
    struct Case {
        double t, scale, opacity;
    };
    const Case cases[] = {
        {0, 0.5, 0},
        {0.1, 1 - 0.5 * std::exp(-0.5) * std::cos(1.2), 0.5},
        {0.2, 1 - 0.5 * std::exp(-1.0) * std::cos(2.4), 1},
        {1.5, 1, 1},
        {3, 1, 1},
    };
    for (const auto& c : cases) {
        auto frame = figureFrame(scene, c.t);
        EXPECT_NEAR(frame.transform.scaleX, c.scale, tight) << "t " << c.t;
        EXPECT_NEAR(frame.transform.scaleY, c.scale, tight) << "t " << c.t;
        // The opacity is optional and must be there before it is read. Only a scene that pops in
        // is expected to carry one; the last check finds none for search.
        ASSERT_TRUE(frame.opacity);
        EXPECT_NEAR(*frame.opacity, c.opacity, tight) << "t " << c.t;
    }
    // The bare formula would still be about 0.0002 away from 1 here, so from 1.5 s the scale has
    // to be set to 1 outright. The exact comparison holds that.
    EXPECT_EQ(figureFrame(scene, 1.5).transform.scaleX, 1.0);
    EXPECT_FALSE(figureFrame(sceneOf(WibbetPose::search), 0).opacity);
}

// Builds a path that takes 2 seconds and starts without delay, so t / 2 is the share of the way on
// the first run.
WibbetPath pathThrough(std::vector<WibbetPoint> points, Loop loop = Loop::once, Ease ease = Ease::linear,
                       double tilt = 0) {
    return {std::move(points), 2, 0, loop, ease, tilt};
}

TEST(MascotRig, PathsRunAlongTheirLengthAtEvenSpeed) {
    // A path without points has nothing to interpolate and gives the origin; with a single point
    // it gives that point at any time.
    auto none = pathThrough({});
    EXPECT_NEAR(evaluatePath(none, 1).x, 0, tight);
    auto one = pathThrough({{7, -3}}, Loop::repeating);
    for (double t : {0.0, 0.7, 5.0}) {
        EXPECT_NEAR(evaluatePath(one, t).x, 7, tight);
        EXPECT_NEAR(evaluatePath(one, t).y, -3, tight);
    }
    // The spline through two points has an uneven parameter; the walk by length is even.
    auto two = pathThrough({{0, 0}, {100, 40}});
    for (double share : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        auto p = evaluatePath(two, 2 * share);
        EXPECT_NEAR(p.x, 100 * share, 0.05) << share;
        EXPECT_NEAR(p.y, 40 * share, 0.05) << share;
    }
    // At a quarter of its parameter the spline has come only 20.3 of the 100 units, while the walk
    // above must be at 25. Using the parameter as the share of the way would therefore make the
    // speed uneven.
    EXPECT_NEAR(splinePoint(two, 0.25).x, 100 * (0.5 * 0.25 + 1.5 * 0.0625 - 0.015625), tight);
    // Through every point of a curve.
    auto curve = pathThrough({{0, 0}, {50, 80}, {120, 10}});
    // The parameter of splinePoint counts points, so 1 is the second of the three. The argument of
    // pathPoint is a share of the whole length, so 1 is the end.
    EXPECT_NEAR(splinePoint(curve, 1).x, 50, tight);
    EXPECT_NEAR(splinePoint(curve, 1).y, 80, tight);
    EXPECT_NEAR(pathPoint(curve, 1).x, 120, 1e-6);
}

// The delay of 1 s comes before the 2 s of running. At 0.5 s the figure waits on the first point,
// at 2 s it is halfway at 30, and at 9 s it holds the last point. The tilt belongs to movement, so
// the angle is exactly 0 once the path is done.
TEST(MascotRig, AOncePathWaitsRunsAndHolds) {
    WibbetPath path{{{0, 0}, {60, 0}}, 2, 1, Loop::once, Ease::linear, 10};
    auto before = evaluatePath(path, 0.5);
    EXPECT_NEAR(before.x, 0, tight);
    auto moving = evaluatePath(path, 2);
    EXPECT_NEAR(moving.x, 30, 0.05);
    EXPECT_NEAR(moving.angle, 10, 1e-6);
    auto after = evaluatePath(path, 9);
    EXPECT_NEAR(after.x, 60, 1e-6);
    EXPECT_EQ(after.angle, 0);
}

TEST(MascotRig, TiltsLeanIntoTheDirectionOfTravel) {
    // Each way takes the full 2 seconds, so 1 s is the middle of the way out and 3 s the middle of
    // the way back. Both are at x 40 and differ only in the sign of the tilt.
    auto pingPong = pathThrough({{0, 0}, {80, 0}}, Loop::pingPong, Ease::linear, 6);
    EXPECT_NEAR(evaluatePath(pingPong, 1).angle, 6, 1e-6);   // out
    EXPECT_NEAR(evaluatePath(pingPong, 3).angle, -6, 1e-6);  // back
    EXPECT_NEAR(evaluatePath(pingPong, 3).x, 40, 0.05);
    // The lean follows the horizontal part of the direction, and a straight climb has none.
    auto vertical = pathThrough({{0, 0}, {0, 80}}, Loop::repeating, Ease::linear, 6);
    EXPECT_NEAR(evaluatePath(vertical, 1).angle, 0, tight);
    auto eased = pathThrough({{0, 0}, {80, 0}}, Loop::repeating, Ease::easeInOut, 6);
    EXPECT_EQ(evaluatePath(eased, 0.01).angle, 0);  // slope below 0.05 at the start
    // An ease-in-out is steepest in the middle, yet the angle is the plain tilt of 6: the slope
    // scales the lean down but never beyond the full tilt.
    EXPECT_NEAR(evaluatePath(eased, 1).angle, 6, 1e-6);
    auto easeIn = pathThrough({{0, 0}, {80, 0}}, Loop::repeating, Ease::easeIn, 6);
    EXPECT_NEAR(evaluatePath(easeIn, 0.5).angle, 6 * 0.5, 1e-6);  // slope 2p = 0.5 at p = 0.25
}

// Dividing by a zero duration would not stop the program but give infinity or NaN, which would
// spread through every later transform. Each loop kind turns time into a share in its own way, so
// all three are tried.
TEST(MascotRig, ZeroDurationsDoNotDivideByZero) {
    for (Loop loop : {Loop::once, Loop::repeating, Loop::pingPong}) {
        WibbetPath path{{{0, 0}, {10, 0}}, 0, 0, loop, Ease::linear, 5};
        auto p = evaluatePath(path, 0.123);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.angle));
    }
}

// The names are keys: the same strings fetch the web pages' scenes and begin the names of the prop
// images. Their spelling and order are fixed here, each must lead back to its pose, and another
// letter case or an empty string must give none.
TEST(MascotRig, PosesAreNamedExactly) {
    std::vector<std::string> names;
    for (WibbetPose pose : allWibbetPoses) names.emplace_back(rawValue(pose));
    EXPECT_EQ(names, (std::vector<std::string>{"search", "checkout", "checkin", "celebrate", "reading"}));
    for (WibbetPose pose : allWibbetPoses) EXPECT_EQ(wibbetPose(rawValue(pose)), pose);
    EXPECT_FALSE(wibbetPose("Search"));
    EXPECT_FALSE(wibbetPose(""));
    EXPECT_NEAR(aspectRatio(WibbetPose::search), 500.0 / 610, tight);
    EXPECT_NEAR(aspectRatio(WibbetPose::reading), 700.0 / 600, tight);
}

TEST(MascotRig, EverySpriteOfThePosesIsInTheSizeTable) {
    const auto& sizes = wibbetSpriteSizes();
    // Both counts are pinned. Of the 54 sprites the poses use 31, each counted once through the
    // set, and 23 are used by none. Adding a sprite, or using one of the idle ones in a pose,
    // means changing these numbers.
    EXPECT_EQ(sizes.size(), 54u);
    std::set<std::string> used;
    for (WibbetPose pose : allWibbetPoses) {
        for (const auto& part : sceneOf(pose).parts) {
            EXPECT_TRUE(sizes.count(part.sprite)) << rawValue(pose) << ": " << part.sprite;
            used.insert(part.sprite);
        }
    }
    EXPECT_EQ(sizes.size() - used.size(), 23u);
}

TEST(MascotRig, DrawingOrderIsByZKeepingTheListsOrder) {
    WibbetScene scene = sceneOf(WibbetPose::checkout);
    auto items = drawingOrder(scene);
    ASSERT_EQ(items.size(), scene.parts.size());
    for (size_t i = 1; i < items.size(); ++i) EXPECT_LE(items[i - 1].z, items[i].z);
    // Gives the sprite's place in the drawing order, or the number of items if it is not there.
    auto at = [&](const std::string& sprite) {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].part && items[i].part->sprite == sprite) return i;
        return items.size();
    };
    EXPECT_LT(at("Body"), at("Scanner"));  // both z 6: the list decides
    // Parts come before props of the same z; a raining scene leaves its confetti prop out.
    WibbetScene mixed;
    mixed.props = {{"sparkle", {0, 0}, {1, 1}, 0, 2, {}, std::nullopt},
                   {"confetti", {0, 0}, {1, 1}, 0, 0, {}, std::nullopt}};
    mixed.parts = {{"Body", {0, 0}, {0, 0}, 0, 1, false, 2, {}, std::nullopt}};
    auto order = drawingOrder(mixed);
    ASSERT_EQ(order.size(), 3u);
    // The confetti prop has z 0 and comes first, then the part and the sparkle, both z 2.
    // propIndex is the place in the scene's own list of props, here 1, and not the place in the
    // drawing order.
    EXPECT_EQ(order[0].propIndex, 1u);
    EXPECT_TRUE(order[1].part);
    mixed.confetti = true;
    EXPECT_EQ(drawingOrder(mixed).size(), 2u);
}

// The desktop's scenes are the ones the web pages receive, member for member.
TEST(MascotRig, ScenesEqualTheWebPagesScenes) {
    // Indexed by the number of the enum value, so this list must stay in the order in which Kind
    // declares its values.
    const char* kinds[] = {"swing", "slideX", "slideY", "grow"};
    // The numbers are compared exactly, so writing the JSON may not round them. A failed ASSERT
    // leaves only this lambda, and the checks after the call still run.
    auto sameMotions = [&](const vevuvez::Json& json, const std::vector<WibbetMotion>& motions,
                           const std::string& where) {
        ASSERT_EQ(json.size(), motions.size()) << where;
        for (size_t i = 0; i < motions.size(); ++i) {
            EXPECT_EQ(json[i]["kind"], kinds[int(motions[i].kind)]) << where;
            EXPECT_EQ(json[i]["amount"].get<double>(), motions[i].amount) << where;
            EXPECT_EQ(json[i]["period"].get<double>(), motions[i].period) << where;
            EXPECT_EQ(json[i]["phase"].get<double>(), motions[i].phase) << where;
        }
    };
    for (WibbetPose pose : allWibbetPoses) {
        auto text = WibbetScene::json(rawValue(pose));
        ASSERT_TRUE(text);
        auto json = vevuvez::Json::parse(*text);
        WibbetScene scene = sceneOf(pose);
        std::string name(rawValue(pose));
        EXPECT_EQ(json["width"].get<double>(), scene.width) << name;
        EXPECT_EQ(json["height"].get<double>(), scene.height) << name;
        EXPECT_EQ(json.size(), 8u) << name;  // the page rains confetti by its own means
        EXPECT_EQ(json["popsIn"].get<bool>(), scene.popsIn) << name;
        EXPECT_EQ(json["base"][0].get<double>(), scene.base.x) << name;
        EXPECT_EQ(json["base"][1].get<double>(), scene.base.y) << name;
        EXPECT_TRUE(json["path"].is_null()) << name;
        sameMotions(json["motions"], scene.motions, name);
        ASSERT_EQ(json["parts"].size(), scene.parts.size()) << name;
        for (size_t i = 0; i < scene.parts.size(); ++i) {
            const auto& p = scene.parts[i];
            const auto& j = json["parts"][i];
            std::string where = name + " part " + std::to_string(i);
            EXPECT_EQ(j["sprite"], p.sprite) << where;
            // Width and height are not members of the part; the JSON takes them from the sprite
            // table.
            EXPECT_EQ(j["w"].get<double>(), wibbetSpriteSizes().at(p.sprite).width) << where;
            EXPECT_EQ(j["h"].get<double>(), wibbetSpriteSizes().at(p.sprite).height) << where;
            EXPECT_EQ(j["pivot"][0].get<double>(), p.pivot.x) << where;
            EXPECT_EQ(j["pivot"][1].get<double>(), p.pivot.y) << where;
            EXPECT_EQ(j["at"][0].get<double>(), p.at.x) << where;
            EXPECT_EQ(j["at"][1].get<double>(), p.at.y) << where;
            EXPECT_EQ(j["rotation"].get<double>(), p.rotation) << where;
            EXPECT_EQ(j["scale"].get<double>(), p.scale) << where;
            EXPECT_EQ(j["flip"].get<bool>(), p.flip) << where;
            EXPECT_EQ(j["z"].get<int>(), p.z) << where;
            EXPECT_TRUE(j["path"].is_null()) << where;
            sameMotions(j["motions"], p.motions, where);
        }
        // Counts the props the JSON holds. The page's list closes the gap left by the confetti,
        // but the image names keep the index of the full list: with confetti at index 0, the prop
        // at index 1 would be the first entry and its image would still end in -1.
        size_t shown = 0;
        for (size_t i = 0; i < scene.props.size(); ++i) {
            const auto& p = scene.props[i];
            if (scene.confetti && p.kind == "confetti") continue;
            const auto& j = json["props"][shown++];
            std::string where = name + " prop " + std::to_string(i);
            EXPECT_EQ(j["image"], name + "-" + std::to_string(i)) << where;
            EXPECT_EQ(j["at"][0].get<double>(), p.at.x) << where;
            EXPECT_EQ(j["size"][1].get<double>(), p.size.height) << where;
            EXPECT_EQ(j["z"].get<int>(), p.z) << where;
            sameMotions(j["motions"], p.motions, where);
        }
        EXPECT_EQ(json["props"].size(), shown) << name;
    }
}

}  // namespace
