/*
 * Turns a desktop pose into its name, its web scene and its proportions, and a name back into a
 * pose. Names and poses are matched by index alone.
 */
#include "Vevuvez/Mascot/MascotPose.hpp"

namespace vevuvez::desktop {

// The web's list of pose names is in the same order as the enumeration.
std::string_view rawValue(WibbetPose pose) { return web::wibbetPoses[size_t(pose)]; }

std::optional<WibbetPose> wibbetPose(std::string_view raw) {
    auto index = web::wibbetPoseIndex(raw);
    if (!index) return std::nullopt;
    return allWibbetPoses[*index];
}

WibbetScene sceneOf(WibbetPose pose) {
    switch (pose) {
        case WibbetPose::search:
            return WibbetScene::search();
        case WibbetPose::checkout:
            return WibbetScene::checkout();
        case WibbetPose::checkin:
            return WibbetScene::checkin();
        case WibbetPose::celebrate:
            return WibbetScene::celebrate();
        case WibbetPose::reading:
            return WibbetScene::reading();
    }
    return {};
}

double aspectRatio(WibbetPose pose) {
    // A whole scene is built here and dropped again for these two numbers, so keep the result
    // rather than asking in a tight loop.
    WibbetScene scene = sceneOf(pose);
    return scene.width / scene.height;
}

}  // namespace vevuvez::desktop
