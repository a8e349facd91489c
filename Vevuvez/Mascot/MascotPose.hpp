#pragma once

// The mascot's five poses on the desktop. The scenes and the sprite-size table are the web
// pages' own (one copy of the tables for both); this names them as poses.

#include <array>
#include <optional>
#include <string_view>

#include "VevuvezWebServer/Mascot/WibbetScene.hpp"

namespace vevuvez::desktop {

using web::WibbetMotion;
using web::WibbetPart;
using web::WibbetPath;
using web::WibbetPoint;
using web::WibbetProp;
using web::WibbetScene;
using web::WibbetSize;

enum class WibbetPose { search, checkout, checkin, celebrate, reading };

inline constexpr std::array<WibbetPose, 5> allWibbetPoses = {
    WibbetPose::search, WibbetPose::checkout, WibbetPose::checkin, WibbetPose::celebrate, WibbetPose::reading};

std::string_view rawValue(WibbetPose pose);
// Exact, letter case included: "Search" is no pose.
std::optional<WibbetPose> wibbetPose(std::string_view raw);

// A new scene of the pose's table; the caller owns it.
WibbetScene sceneOf(WibbetPose pose);
// The scene's width over its height.
double aspectRatio(WibbetPose pose);

using web::wibbetSpriteSizes;

}  // namespace vevuvez::desktop
