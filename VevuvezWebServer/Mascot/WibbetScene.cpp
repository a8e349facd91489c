/*
 * Builds the mascot's scenes as plain data and turns the one asked for into JSON.
 * WibbetScene::json finds the name in wibbetPoses, calls the builder at the same index, joins each
 * part with its picture's size from wibbetSpriteSizes and dumps the result. The builders compute
 * nothing: each fills a fresh scene with fixed coordinates, and what they leave out keeps the
 * defaults of the struct. The sprite names in the scenes and the keys of the size table must agree
 * to the letter, since a part without a size is not sent.
 */
#include "VevuvezWebServer/Mascot/WibbetScene.hpp"
#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez::web {

namespace {

using Kind = WibbetMotion::Kind;
using Motions = std::vector<WibbetMotion>;

// These four set just the kind, so the meaning of the amount changes with the function: swing(5,
// ...) is five degrees, slideX(5, ...) five pixels, and grow(0.1, ...) a tenth of the size. A
// negative amount starts the motion the opposite way.
WibbetMotion swing(double amount, double period, double phase) { return {Kind::swing, amount, period, phase}; }
WibbetMotion slideX(double amount, double period, double phase) { return {Kind::slideX, amount, period, phase}; }
WibbetMotion slideY(double amount, double period, double phase) { return {Kind::slideY, amount, period, phase}; }
WibbetMotion grow(double amount, double period, double phase) { return {Kind::grow, amount, period, phase}; }

// The values are positional and must follow the field order of WibbetPart. No part made here has a
// path, so its JSON path is null; a builder that wants one has to set it afterwards.
WibbetPart part(std::string sprite, WibbetPoint pivot, WibbetPoint at, double rotation, double scale, bool flip, int z,
                Motions motions) {
    return {std::move(sprite), pivot, at, rotation, scale, flip, z, std::move(motions), std::nullopt};
}

WibbetProp prop(std::string kind, WibbetPoint at, WibbetSize size, double rotation, int z, Motions motions) {
    return {std::move(kind), at, size, rotation, z, std::move(motions), std::nullopt};
}

// Names the bare bool in the part lists, where a lone true would be hard to tell from its
// neighbours.
constexpr bool flipped = true;

// These texts are what the page's script reads, so renaming one here means changing the script
// too. The switch has no default, which lets a compiler warn when a new kind is added without its
// text; the empty return is for a value outside the enum.
const char* kindText(Kind kind) {
    switch (kind) {
        case Kind::swing:
            return "swing";
        case Kind::slideX:
            return "slideX";
        case Kind::slideY:
            return "slideY";
        case Kind::grow:
            return "grow";
    }
    return "";
}

const char* loopText(WibbetPath::Loop loop) {
    switch (loop) {
        case WibbetPath::Loop::once:
            return "once";
        case WibbetPath::Loop::repeating:
            return "repeating";
        case WibbetPath::Loop::pingPong:
            return "pingPong";
    }
    return "";
}

const char* easeText(WibbetPath::Ease ease) {
    switch (ease) {
        case WibbetPath::Ease::linear:
            return "linear";
        case WibbetPath::Ease::easeIn:
            return "easeIn";
        case WibbetPath::Ease::easeOut:
            return "easeOut";
        case WibbetPath::Ease::easeInOut:
            return "easeInOut";
    }
    return "";
}

// Points and sizes both become two-number arrays, x or width first: the base {250, 600} is sent as
// 250 and 600 in that order.
Json pair(WibbetPoint p) { return Json::array({p.x, p.y}); }
Json pair(WibbetSize s) { return Json::array({s.width, s.height}); }

Json motionsJson(const Motions& motions) {
    // Starts as an array so that a part without motions sends an empty list and not null.
    Json out = Json::array();
    for (const auto& m : motions) {
        out.push_back({{"kind", kindText(m.kind)}, {"amount", m.amount}, {"period", m.period}, {"phase", m.phase}});
    }
    return out;
}

}  // namespace

Json WibbetPath::jsonObject(const std::optional<WibbetPath>& path) {
    if (!path) return nullptr;
    // Each point becomes an array of its own inside this one, in the order the path runs through
    // them.
    Json points = Json::array();
    for (const auto& p : path->points) points.push_back(pair(p));
    return {{"points", points},
            {"duration", path->duration},
            {"delay", path->delay},
            {"loop", loopText(path->loop)},
            {"ease", easeText(path->ease)},
            {"tilt", path->tilt}};
}

WibbetScene WibbetScene::search() {
    WibbetScene s;
    s.width = 500;
    s.height = 610;
    // Ten pixels above the bottom edge of the 610 high scene, so the figure turns about a point
    // under its feet.
    s.base = {250, 600};
    // The two periods don't divide each other: 1.3 and 2.1 seconds meet again after 27.3 seconds
    // (21 bobs, 13 swings), so the hovering doesn't look like a short loop.
    s.motions = {slideY(16, 1.3, 0), swing(2.2, 2.1, 0)};
    // The pivot is laid on the at point, so Body covers x from 247 - 70 = 177 to 317 and y from
    // 307 - 87 = 220 to 400. A pivot may lie outside its picture: the last three parts have nearly
    // the same at point and the same grow, so the bubble and the two pictures in it swell as one
    // about the bubble's lower left corner. With its half scale taken about the pivot, the book
    // starts at x 316 + 129 / 2 = 380.5, inside the bubble.
    s.parts = {
        part("Tail", {92, 34}, {184, 331}, 0, 1, false, -1, {swing(5, 1.7, 0)}),
        part("Wing", {92, 52}, {199, 271}, 0, 1, false, 0, {swing(7, 0.9, 0)}),
        part("Wing", {86, 48}, {293, 265}, 0, 1, flipped, 1, {swing(-7, 0.9, 0.1)}),
        part("Leg", {20, 23}, {277, 369}, 0, 1, false, 1, {swing(5, 1, 0.28)}),
        part("Left-Arm", {9, 15}, {282, 254}, -11, 1, false, 2, {swing(2.5, 1.9, 0)}),
        part("Body", {70, 87}, {247, 307}, 0, 1, false, 3, {grow(0.01, 2.4, 0)}),
        part("Head", {81, 148}, {245, 241}, 0, 1, false, 5, {slideY(7, 1.4, 0)}),
        part("Spyglass", {30, 115}, {261, 283}, 0, 1, false, 6, {swing(-2.5, 1.9, 0.3)}),
        part("Holding-Arm", {46.5, 34}, {235, 279}, 0, 1, false, 8, {swing(-2.5, 1.9, 0.3)}),
        part("Leg", {27, 26}, {212, 375}, 17.3, 1, false, 9, {swing(5, 1, 0)}),
        part("ClosedBook2", {29.5, 22.5}, {441, 367}, 0, 1, false, 32, {slideY(26, 2.3, 0.4), swing(5, 1, 0)}),
        part("OpenBook1", {36, 16.5}, {391, 422}, 0, 1, false, 33, {slideY(20, 1.7, 0.7)}),
        part("ClosedBook1", {29.5, 22.5}, {423, 302}, 0, 1, false, 34, {slideY(22, 1.9, 0)}),
        part("OpenBook2", {31, 14}, {434, 234}, 0, 1, false, 35, {slideY(5, 1, 0), grow(0.1, 1, 0)}),
        part("OpenBook1", {36, 16.5}, {434, 164}, 0, 1, false, 36, {slideY(15, 3, 0.7)}),
        part("Bubble", {4, 115}, {315, 137}, 0, 1, false, 37, {grow(-0.2, 3, 0)}),
        part("book-treasure-quest", {-129, 201}, {316, 136}, 0, 0.5, false, 38, {grow(-0.2, 3, 0)}),
        part("Compass", {-28, 79}, {317, 136}, 0, 1.18, false, 39, {grow(-0.2, 3, 0)}),
    };
    // A prop has no pivot: at is its corner, so the second sparkle covers x from 361 to 387 and y
    // from 351 to 377. Its phase of 0.5 keeps it out of step with the first.
    s.props = {
        prop("sparkle:pink", {470, 270}, {22, 22}, 0, 18, {grow(0.3, 1.1, 0)}),
        prop("sparkle", {361, 351}, {26, 26}, 0, 31, {grow(0.35, 0.9, 0.5)}),
    };
    return s;
}

WibbetScene WibbetScene::checkout() {
    WibbetScene s;
    s.width = 560;
    s.height = 600;
    s.base = {280, 590};
    s.popsIn = true;
    s.motions = {slideY(12, 1.8, 0)};
    // Parts that belong together carry equal motions and must be changed together. Bubble and
    // Check share one slide, so the tick stays in place in the bubble. Scanner and Holding-Arm
    // share one swing about almost the same point, {178, 317} and {177, 320}, which keeps the
    // scanner in the hand; its pivot of -22 puts the picture 22 pixels to the right of that point.
    // Body and Scanner both have z 6, so just their order in the list tells them apart.
    s.parts = {
        part("Tail", {94, 35}, {152, 382}, 0, 1, false, 0, {swing(5, 1.7, 0)}),
        part("Wing", {95, 53}, {173, 323}, 0, 1, false, 1, {swing(7, 0.9, 0)}),
        part("Wing", {92, 50}, {259, 313}, 0, 1, flipped, 1, {swing(-7, 0.9, 0.1)}),
        part("Left-Arm", {41, 57}, {298, 345}, -11.4, 1, false, 3, {swing(2.5, 1.9, 0)}),
        part("Body", {70, 90}, {215, 359}, 0, 1, false, 6, {grow(0.01, 2.4, 0)}),
        part("Scanner", {-22, 6}, {178, 317}, 0, 1, false, 6, {swing(-2.5, 1.9, 0.3)}),
        part("Holding-Arm", {26, 10}, {177, 320}, 15, 1, false, 8, {swing(-2.5, 1.9, 0.3)}),
        part("Head-Mouth-Closed", {77.5, 81}, {210, 223}, 0, 1, false, 18, {slideY(7, 1.4, 0)}),
        part("Bubble", {80.5, 59.5}, {383, 174}, 0, 1, false, 32, {slideY(14, 1.6, 0)}),
        part("Check", {42.5, 30}, {389, 161}, 0, 1, false, 33, {slideY(14, 1.6, 0)}),
        part("Desk", {223.5, 75.5}, {257, 437}, 0, 1, false, 34, {}),
    };
    return s;
}

WibbetScene WibbetScene::checkin() {
    WibbetScene s;
    s.width = 500;
    s.height = 555;
    s.base = {250, 545};
    s.popsIn = true;
    // The swing's 1.2 seconds fit twice into the slide's 2.4, so the whole figure repeats every
    // 2.4 seconds.
    s.motions = {slideY(70, 2.4, 0), swing(1.5, 1.2, 0)};
    // The book slides by the same amount and period as the arrow prop below; change both or they
    // drift apart. The two wings swing by 7 and -7 degrees, which turns them opposite ways, the
    // second a little later by its phase of 0.1.
    s.parts = {
        part("Tail", {92, 35}, {170, 325}, 0, 1, false, 0, {swing(5, 1.7, 0)}),
        part("Wing", {89, 53}, {182, 263}, 0, 1, false, 1, {swing(7, 0.9, 0)}),
        part("Wing", {90, 49}, {280, 265}, 0, 1, flipped, 1, {swing(-7, 0.9, 0.1)}),
        part("Leg", {33.5, 59}, {273, 380}, 0, 1, false, 2, {}),
        part("Left-Arm", {41, 56}, {321, 280}, -38, 1, false, 3, {swing(2.5, 1.9, 0)}),
        part("Body", {70, 90}, {233, 304}, 0, 1, false, 6, {grow(0.01, 2.4, 0)}),
        part("Head-Eyes-Closed", {89, 81}, {239, 166}, 0, 1, false, 6, {slideY(7, 1.4, 0)}),
        part("book-treasure-quest", {8, 75}, {247, 297}, 18.6, 1, false, 7, {slideX(-22, 0.8, 0)}),
        part("Holding-Arm", {46.5, 34}, {204, 289}, 29.7, 1, false, 8, {swing(-2.5, 1.9, 0.3)}),
        part("Leg", {33.5, 59}, {197, 380}, 0, 1, false, 9, {}),
    };
    s.props = {
        prop("arrow:left", {412, 290}, {60, 40}, 0, 30, {slideX(-22, 0.8, 0)}),
    };
    return s;
}

WibbetScene WibbetScene::celebrate() {
    WibbetScene s;
    s.width = 500;
    s.height = 672;
    s.base = {250, 650};
    // Goes with the confetti prop below: with this flag set, json leaves that prop out of the
    // list.
    s.confetti = true;
    s.popsIn = true;
    s.motions = {slideY(90, 1.1, 0), swing(4, 0.35, 0)};
    // Left-Arm serves as both arms here, once turned by 253.7 degrees and once flipped and turned
    // by 108.1. The three book piles have no motion of their own.
    s.parts = {
        part("books-adventures", {81, 126}, {264, 643}, 0, 1, false, -1, {}),
        part("Tail", {95, 37}, {217, 478}, -8.1, 1, false, 0, {swing(4, 1.7, 0)}),
        part("Wing", {86, 54}, {224, 416}, 11.1, 1, false, 1, {swing(7, 0.9, 0)}),
        part("Wing", {83, 48}, {333, 414}, -14, 1, flipped, 1, {swing(-7, 0.9, 0.1)}),
        part("books-history", {71, 103}, {185, 665}, 0, 1, false, 3, {}),
        part("books-myths", {64, 94}, {330, 674}, 0, 1, false, 3, {}),
        part("Leg", {30, 20}, {298, 509}, -42.1, 1, false, 4, {}),
        part("Left-Arm", {16, 15}, {322, 415}, 253.7, 1, false, 6, {swing(-5, 1.9, 0.3)}),
        part("Body", {70, 87}, {276, 459}, 0, 1, false, 31, {grow(0.01, 2.4, 0)}),
        part("Leg", {18, 20}, {224, 526}, -39.2, 1, false, 32, {}),
        part("Head", {82, 154}, {275, 397}, 0, 1, false, 33, {slideY(7, 1.4, 0)}),
        part("Left-Arm", {41, 57}, {221, 382}, 108.1, 1, flipped, 34, {swing(2.5, 1.9, 0)}),
    };
    s.props = {
        prop("confetti", {30, 120}, {440, 400}, 0, 36, {}),
    };
    return s;
}

WibbetScene WibbetScene::reading() {
    WibbetScene s;
    s.width = 700;
    s.height = 600;
    s.base = {350, 585};
    // The growth is taken about the base, so near the bottom hardly anything moves: 3 percent
    // shifts a point 200 pixels above the base by 6 pixels.
    s.motions = {slideY(12, 2.2, 0), grow(0.03, 2.6, 0)};
    // A sprite may appear more than once, as StackBookThickRed does with z -2, 11 and 15, so its
    // name can't serve as a key for a part. The piles are told apart by their at points and tilts.
    // The scale of 0.84 makes one 176 by 41 book about 148 by 34.
    s.parts = {
        part("StackBookThickRed", {88, 27.5}, {259, 524}, 0, 1, flipped, -2, {}),
        part("StackBookThickDBl", {88, 27.5}, {274, 494}, 0, 1, flipped, -1, {}),
        part("StackBookShortPurp", {88, 20.5}, {291, 465}, 0, 1, flipped, 0, {}),
        part("Wing", {93, 55}, {333, 389}, 0, 1, false, 1, {swing(7, 0.9, 0)}),
        part("Wing", {88, 47}, {419, 369}, 0, 1, flipped, 1, {swing(-7, 0.9, 0.1)}),
        part("StackBookThickGreen", {88, 27.5}, {506, 542}, 0, 1, flipped, 9, {}),
        part("StackBookThickBl", {88, 27.5}, {506, 513}, 0, 1, flipped, 10, {}),
        part("StackBookThickRed", {88, 27.5}, {497, 480}, 4.6, 1, false, 11, {}),
        part("StackBookShortRed", {88, 20.5}, {500, 456}, 3.3, 1, false, 12, {}),
        part("StackBookShortGreen", {88, 20.5}, {501, 434}, 3.7, 0.84, false, 13, {}),
        part("StackBookThickDBl", {88, 27.5}, {369, 542}, 5.4, 1, false, 14, {}),
        part("StackBookThickRed", {88, 27.5}, {367, 511}, 5.7, 1, false, 15, {}),
        part("Leg", {33.5, 59}, {443, 499}, -30.6, 1, false, 18, {}),
        part("Tail", {90, 38}, {313, 438}, -7, 1, false, 19, {swing(4, 1.7, 0)}),
        part("Left-Arm", {41, 57}, {459, 397}, -18.6, 1, false, 20, {swing(-2.5, 1.9, 0.3)}),
        part("Body", {70, 90}, {377, 417}, 0, 1, false, 21, {grow(0.01, 2.4, 0)}),
        part("Leg", {33.5, 59}, {334, 510}, -13.5, 1, flipped, 23, {}),
        part("Head", {77.5, 81}, {372, 283}, 0, 1, false, 24, {slideY(7, 1.4, 0)}),
        part("Book", {57.5, 59}, {430, 415}, 23.1, 1, false, 25, {}),
        part("Holding-Arm", {23, 9}, {339, 370}, 14.6, 1, false, 26, {swing(2.5, 1.9, 0)}),
    };
    return s;
}

std::optional<size_t> wibbetPoseIndex(std::string_view name) {
    // The index is also the place of the pose's builder in json, so the order of wibbetPoses
    // matters beyond this search.
    for (size_t i = 0; i < std::size(wibbetPoses); ++i) {
        if (wibbetPoses[i] == name) return i;
    }
    return std::nullopt;
}

std::optional<std::string> WibbetScene::json(std::string_view named) {
    auto index = wibbetPoseIndex(named);
    if (!index) return std::nullopt;
    // Must stay in the order of wibbetPoses: "checkin" has index 2 and so calls the third builder.
    // There is no bounds check below, so a name added there needs its builder added here at the
    // same place.
    static WibbetScene (*const builders[])() = {search, checkout, checkin, celebrate, reading};
    WibbetScene scene = builders[*index]();

    const auto& sizes = wibbetSpriteSizes();
    Json parts = Json::array();
    for (const auto& p : scene.parts) {
        auto size = sizes.find(p.sprite);
        // Without a size the page couldn't lay the picture out, so the part is left out and the
        // rest of the scene still goes. The lookup is case-sensitive: "Body" is 140 by 180, "body"
        // 183 by 231.
        if (size == sizes.end()) continue;
        // The width and height are the natural ones, with the scale sent beside them and not yet
        // applied; the pivot counts in the same unscaled pixels.
        parts.push_back({{"sprite", p.sprite},
                         {"w", size->second.width},
                         {"h", size->second.height},
                         {"pivot", pair(p.pivot)},
                         {"at", pair(p.at)},
                         {"rotation", p.rotation},
                         {"scale", p.scale},
                         {"flip", p.flip},
                         {"z", p.z},
                         {"motions", motionsJson(p.motions)},
                         {"path", WibbetPath::jsonObject(p.path)}});
    }
    Json props = Json::array();
    // The loop needs the index because it names the picture: the sparkles of search are "search-0"
    // and "search-1". It is the place in scene.props and not in the output, so a skipped prop
    // still uses up its number, and reordering the props changes which picture each name means.
    for (size_t i = 0; i < scene.props.size(); ++i) {
        const auto& p = scene.props[i];
        if (scene.confetti && p.kind == "confetti") continue;
        props.push_back({{"image", std::string(named) + "-" + std::to_string(i)},
                         {"at", pair(p.at)},
                         {"size", pair(p.size)},
                         {"rotation", p.rotation},
                         {"z", p.z},
                         {"motions", motionsJson(p.motions)},
                         {"path", WibbetPath::jsonObject(p.path)}});
    }
    Json out = {{"width", scene.width},
                {"height", scene.height},
                {"base", pair(scene.base)},
                {"popsIn", scene.popsIn},
                {"motions", motionsJson(scene.motions)},
                {"path", WibbetPath::jsonObject(scene.path)},
                {"parts", parts},
                {"props", props}};
    // A scene that can't be dumped gives none, the same answer as for an unknown name, so a caller
    // can't tell the two apart.
    try {
        return out.dump();
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

const std::map<std::string, WibbetSize, std::less<>>& wibbetSpriteSizes() {
    // Built once, at the first call, and kept until the program ends, so the returned reference
    // stays good. The pivots in the scenes are measured in these pixels, often at the centre: Desk
    // is 447 by 151 and its pivot {223.5, 75.5}. When a picture is replaced by one of another
    // size, its entry here and its pivots have to change together.
    static const std::map<std::string, WibbetSize, std::less<>> sizes = {
        {"head-with-glasses-and-bow", {187, 186}},
        {"head", {175, 163}},
        {"wing-left", {141, 94}},
        {"wing-right", {141, 95}},
        {"arm-left", {84, 130}},
        {"arm-right", {86, 125}},
        {"body", {183, 231}},
        {"leg-left", {104, 137}},
        {"leg-right", {104, 137}},
        {"tail", {162, 177}},
        {"book-treasure-quest", {127, 132}},
        {"glasses", {127, 58}},
        {"bow-tie", {93, 56}},
        {"arm-magnifier", {326, 347}},
        {"arm-scanner", {325, 241}},
        {"barcode", {85, 76}},
        {"arm-open-left", {214, 173}},
        {"arm-open-right", {218, 172}},
        {"books-myths", {128, 94}},
        {"books-history", {143, 103}},
        {"books-sci-fi", {140, 106}},
        {"books-adventures", {162, 126}},
        {"Arrow-In", {30, 27}},
        {"Barcode", {70, 62}},
        {"Body", {140, 180}},
        {"Book", {115, 118}},
        {"Bubble", {161, 119}},
        {"Check", {85, 60}},
        {"ClosedBook1", {59, 45}},
        {"ClosedBook2", {59, 45}},
        {"Compass", {42, 50}},
        {"Desk", {447, 151}},
        {"Head-Eyes-Closed", {178, 162}},
        {"Head-Mouth-Closed", {155, 162}},
        {"Head", {155, 162}},
        {"Holding-Arm", {93, 68}},
        {"Left-Arm", {82, 114}},
        {"Leg", {67, 118}},
        {"OpenBook1", {72, 33}},
        {"OpenBook2", {62, 28}},
        {"Scanner", {187, 97}},
        {"Spyglass", {114, 152}},
        {"StackBookShortBl", {176, 41}},
        {"StackBookShortDBl", {176, 41}},
        {"StackBookShortGreen", {176, 41}},
        {"StackBookShortPurp", {176, 41}},
        {"StackBookShortRed", {176, 41}},
        {"StackBookThickBl", {176, 55}},
        {"StackBookThickDBl", {176, 55}},
        {"StackBookThickGreen", {176, 55}},
        {"StackBookThickPurp", {176, 55}},
        {"StackBookThickRed", {176, 55}},
        {"Tail", {110, 103}},
        {"Wing", {99, 77}},
    };
    return sizes;
}

}  // namespace vevuvez::web
