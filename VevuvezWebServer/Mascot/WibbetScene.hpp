#pragma once

// The mascot's five poses on the web pages: the rig of each scene (body parts drawn from sprite
// pictures, props, motions and paths), the sprites' natural sizes, and the JSON form the page's
// animation script reads.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezWebServer/Core/WebResources.hpp"

namespace vevuvez::web {

struct WibbetPoint {
    double x = 0;
    double y = 0;
};

struct WibbetSize {
    double width = 0;
    double height = 0;
};

struct WibbetMotion {
    // The case names are also the JSON texts.
    enum class Kind { swing, slideX, slideY, grow };
    Kind kind = Kind::swing;
    double amount = 0;  // degrees, pixels (slideY upwards) or a share of the size
    double period = 0;  // seconds
    double phase = 0;
};

struct WibbetPath {
    enum class Loop { once, repeating, pingPong };
    enum class Ease { linear, easeIn, easeOut, easeInOut };
    std::vector<WibbetPoint> points;
    double duration = 0;
    double delay = 0;
    Loop loop = Loop::once;
    Ease ease = Ease::linear;
    double tilt = 0;

    // null for none.
    static Json jsonObject(const std::optional<WibbetPath>& path);
};

struct WibbetPart {
    std::string sprite;
    WibbetPoint pivot;  // inside the picture
    WibbetPoint at;     // in the scene, where the pivot goes
    double rotation = 0;
    double scale = 1;
    bool flip = false;
    int z = 0;
    std::vector<WibbetMotion> motions;
    std::optional<WibbetPath> path;
};

struct WibbetProp {
    std::string kind;  // "sparkle", "sparkle:pink", "arrow:left", "confetti"
    WibbetPoint at;    // top left corner
    WibbetSize size;
    double rotation = 0;
    int z = 0;
    std::vector<WibbetMotion> motions;
    std::optional<WibbetPath> path;
};

struct WibbetScene {
    double width = 0;
    double height = 0;
    std::vector<WibbetPart> parts;
    std::vector<WibbetProp> props;
    bool confetti = false;  // drawn by the page itself
    bool popsIn = false;
    WibbetPoint base;  // the whole figure sways and grows about it
    std::vector<WibbetMotion> motions;
    std::optional<WibbetPath> path;

    static WibbetScene search();
    static WibbetScene checkout();
    static WibbetScene checkin();
    static WibbetScene celebrate();
    static WibbetScene reading();

    // Compact JSON of the pose's scene; none for a name that is not one of the five.
    static std::optional<std::string> json(std::string_view named);
};

inline constexpr std::string_view wibbetPoses[] = {"search", "checkout", "checkin", "celebrate", "reading"};

// Exact and case-sensitive.
std::optional<size_t> wibbetPoseIndex(std::string_view name);

// Sprite name → natural size of its picture: the lower-case and the capitalised sets.
const std::map<std::string, WibbetSize, std::less<>>& wibbetSpriteSizes();

}  // namespace vevuvez::web
