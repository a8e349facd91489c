/*
 * Checks the JSON descriptions of the mascot's scenes, and that the pictures they name exist at
 * the sizes given. Most tests go through scene(), which takes a pose name, asks WibbetScene::json
 * for the text and parses it. The numbers come from two sides that must agree: the sprite size
 * table and the scene descriptions on one, the PNG files in the resource bundle on the other. A
 * change to a scene, a sprite or a picture therefore has to be made in step with the others.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezWebServer/Mascot/WibbetScene.hpp"

using namespace vevuvez;
using namespace vevuvez::web;

namespace {

// Throws for an unknown pose, so a test fails with the pose's name instead of reading an empty
// optional.
Json scene(std::string_view pose) {
    auto text = WibbetScene::json(pose);
    if (!text) throw std::runtime_error("no scene for " + std::string(pose));
    return Json::parse(*text);
}

// Width and height from a PNG file's header.
std::optional<std::pair<uint32_t, uint32_t>> pngSize(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char head[24];
    // A missing or cut-off file yields no size at all, never one read from a half-filled buffer.
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
    if (std::string_view(reinterpret_cast<char*>(head + 1), 3) != "PNG") return std::nullopt;
    // PNG stores numbers with the high byte first: the bytes 0, 0, 1, 191 give 256 + 191 = 447.
    // The first byte is widened before its shift, because moving a large one 24 places would
    // overflow an int.
    auto word = [&](int at) {
        return uint32_t(head[at]) << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3];
    };
    return std::pair{word(16), word(20)};
}

}  // namespace

TEST(WibbetScene, PoseNamesAreExact) {
    EXPECT_EQ(wibbetPoseIndex("search"), 0u);
    EXPECT_EQ(wibbetPoseIndex("reading"), 4u);
    // Names are compared as they stand: case matters, and neither a trailing space nor an empty
    // name is forgiven. The index and the JSON must refuse the same names.
    for (const char* name : {"Search", "dance", "", "search "}) {
        EXPECT_FALSE(wibbetPoseIndex(name)) << name;
        EXPECT_FALSE(WibbetScene::json(name)) << name;
    }
}

TEST(WibbetScene, DescriptionsCarryTheMembersThePageReads) {
    struct Expected {
        const char* pose;
        size_t parts;
        bool popsIn;
        std::vector<std::tuple<std::string, double, double, int>> props;  // image, width, height, z
    };
    const Expected table[] = {
        {"search", 18, false, {{"search-0", 22, 22, 18}, {"search-1", 26, 26, 31}}},
        {"checkout", 11, true, {}},
        {"checkin", 10, true, {{"checkin-0", 60, 40, 30}}},
        {"celebrate", 12, true, {}},  // its one prop is confetti, which the page draws itself
        {"reading", 20, false, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.pose);
        Json s = scene(row.pose);
        // Counts the members exactly, so an addition fails here until it is expected. A missing
        // path is written as null and still counts as a member.
        EXPECT_EQ(s.size(), 8u);
        EXPECT_FALSE(s.contains("confetti"));
        EXPECT_EQ(s["popsIn"], row.popsIn);
        EXPECT_TRUE(s["path"].is_null());
        ASSERT_EQ(s["parts"].size(), row.parts);
        for (const auto& part : s["parts"]) {
            EXPECT_EQ(part.size(), 11u);
            EXPECT_TRUE(part["path"].is_null());
            // A part's width and height must be its sprite's natural size from the table, so a
            // sprite name with no entry fails before the lookup is used.
            auto size = wibbetSpriteSizes().find(part["sprite"].get<std::string>());
            ASSERT_NE(size, wibbetSpriteSizes().end());
            EXPECT_EQ(part["w"], size->second.width);
            EXPECT_EQ(part["h"], size->second.height);
            for (const auto& motion : part["motions"]) EXPECT_EQ(motion.size(), 4u);
        }
        // Stops on a different count, since the loop indexes both lists by the same position.
        ASSERT_EQ(s["props"].size(), row.props.size());
        for (size_t i = 0; i < row.props.size(); ++i) {
            const auto& prop = s["props"][i];
            EXPECT_EQ(prop.size(), 7u);
            EXPECT_FALSE(prop.contains("kind"));
            EXPECT_EQ(prop["image"], std::get<0>(row.props[i]));
            EXPECT_EQ(prop["size"], Json::array({std::get<1>(row.props[i]), std::get<2>(row.props[i])}));
            EXPECT_EQ(prop["z"], std::get<3>(row.props[i]));
            EXPECT_TRUE(prop["path"].is_null());
        }
    }
}

TEST(WibbetScene, PartsKeepTheirOrderSizesAndMotions) {
    Json checkout = scene("checkout");
    const auto& parts = checkout["parts"];
    EXPECT_EQ(parts[0]["sprite"], "Tail");
    EXPECT_EQ(parts[0]["w"], 110);
    EXPECT_EQ(parts[0]["h"], 103);
    // With the same z, only their place in the array tells the wings apart, so the order has to be
    // kept.
    EXPECT_EQ(parts[1]["z"], 1);  // both wings share a z
    EXPECT_EQ(parts[2]["z"], 1);
    EXPECT_EQ(parts[2]["flip"], true);
    EXPECT_EQ(parts[2]["motions"][0], (Json{{"kind", "swing"}, {"amount", -7}, {"period", 0.9}, {"phase", 0.1}}));
    EXPECT_EQ(parts[10]["sprite"], "Desk");
    EXPECT_EQ(parts[10]["w"], 447);
    EXPECT_EQ(parts[10]["h"], 151);
    // The pivot is the middle of the picture: 447 / 2 = 223.5 and 151 / 2 = 75.5.
    EXPECT_EQ(parts[10]["pivot"], Json::array({223.5, 75.5}));
    EXPECT_EQ(parts[10]["at"], Json::array({257, 437}));
    EXPECT_TRUE(parts[10]["motions"].empty());

    Json checkin = scene("checkin");
    EXPECT_EQ(checkin["width"], 500);
    EXPECT_EQ(checkin["height"], 555);
    EXPECT_EQ(checkin["base"], Json::array({250, 545}));
    EXPECT_EQ(checkin["motions"], Json::parse(R"([{"kind":"slideY","amount":70,"period":2.4,"phase":0},
                                                  {"kind":"swing","amount":1.5,"period":1.2,"phase":0}])"));
}

TEST(WibbetScene, PathsHaveTheirJSONForm) {
    // No path becomes null, the value the scenes above carry in their path members.
    EXPECT_TRUE(WibbetPath::jsonObject(std::nullopt).is_null());
    WibbetPath path{{{0, 0}, {10, -5}}, 2, 0.5, WibbetPath::Loop::pingPong, WibbetPath::Ease::easeInOut, 8};
    EXPECT_EQ(WibbetPath::jsonObject(path), Json::parse(R"({"points":[[0,0],[10,-5]],"duration":2,"delay":0.5,
                                                            "loop":"pingPong","ease":"easeInOut","tilt":8})"));
}

// The pictures in the resource bundle are the sizes the scenes are laid out for.
TEST(WibbetScene, EverySpriteHasItsPictureAtItsNaturalSize) {
    // The number is fixed on purpose: adding or removing a sprite must be matched here as well as
    // by its file.
    EXPECT_EQ(wibbetSpriteSizes().size(), 54u);
    auto parts = webResourceBundle() / "Resources/Mascot/parts";
    for (const auto& [name, size] : wibbetSpriteSizes()) {
        auto found = pngSize(parts / (name + ".png"));
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->first, size.width) << name;
        EXPECT_EQ(found->second, size.height) << name;
    }
    // Each pose also needs a whole picture of its own, for which no size is expected, and one file
    // for each prop at exactly the size its scene gives.
    for (auto pose : wibbetPoses) {
        Json s = scene(pose);
        EXPECT_TRUE(pngSize(webResourceBundle() / "Resources/Mascot" / (std::string(pose) + ".png"))) << pose;
        for (const auto& prop : s["props"]) {
            auto found =
                pngSize(webResourceBundle() / "Resources/Mascot/props" / (prop["image"].get<std::string>() + ".png"));
            ASSERT_TRUE(found) << prop["image"];
            EXPECT_EQ(found->first, prop["size"][0].get<double>());
            EXPECT_EQ(found->second, prop["size"][1].get<double>());
        }
    }
}
