#pragma once

// The mascot drawn in the desktop windows: `Wibbet` is the view of a pose at a height; its
// `WibbetCanvas` builds the pose's pictures once per pose, and a frame loop on the
// user-interface thread moves them every 20 ms by the rig's rules (falling confetti included).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Vevuvez/Mascot/MascotRig.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Canvas.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

// One animated picture: where it is placed in the scene, what it turns about, its resting values
// and its motions; `transform` is the element's transform at the last frame.
struct WibbetTrack {
    std::string name;                      // the sprite, or the prop's picture
    std::optional<ui::ImageSource> image;  // none when the file is missing: an empty moving area
    ui::Rect frame;                        // scene units, before the transform
    ui::Point origin;                      // scene units: the pivot, or the prop's centre
    double rotation = 0;
    double scaleX = 1;
    double scaleY = 1;
    std::vector<WibbetMotion> motions;
    std::optional<WibbetPath> path;
    WibbetTransform transform;
};

struct WibbetConfettiPiece {
    double start = 0;  // seconds after the scene starts
    double x = 0;      // 0 to 1 across the view
    double speed = 0;  // view units a second
    double spin = 0;   // degrees a second
    ui::RGBA color;
    // At the last frame:
    double translateY = 0;
    double rotation = 0;
    double opacity = 0;
};

// What a frame paints, in view units.
struct WibbetDrawList {
    struct Sprite {
        std::optional<ui::ImageSource> image;
        ui::Rect frame;           // scene units
        ui::Transform transform;  // the element's, the figure's and the view's scale
    };
    struct Confetti {
        ui::Rect frame;  // view units
        ui::Transform transform;
        ui::RGBA color;
        double opacity = 0;
    };
    ui::Size size;
    double opacity = 1;  // of the whole canvas, confetti included
    std::vector<Sprite> sprites;
    std::vector<Confetti> confetti;
};

class WibbetCanvas : public std::enable_shared_from_this<WibbetCanvas> {
public:
    // `mascotFolder` holds the "parts" and "props" picture folders.
    static std::shared_ptr<WibbetCanvas> make(std::filesystem::path mascotFolder = defaultMascotFolder());
    static std::filesystem::path defaultMascotFolder();
    ~WibbetCanvas();

    // A new pose loads it and plays it from 0; a new height only resizes; otherwise nothing.
    void update(WibbetPose pose, double height);
    void load(WibbetPose pose);
    // Builds `scene` as the pose named `poseName` (its props' pictures are "<poseName>-<index>").
    void loadScene(const WibbetScene& scene, std::string_view poseName);
    // The frame for t seconds since the scene started.
    void render(double t);

    WibbetDrawList drawList() const;
    void paint(ui::GraphicsContext& g) const;

    std::optional<WibbetPose> pose() const { return pose_; }
    double viewHeight() const { return viewHeight_; }
    ui::Size size() const;
    const std::vector<WibbetTrack>& tracks() const { return tracks_; }
    const std::vector<WibbetConfettiPiece>& confetti() const { return confetti_; }
    const std::optional<WibbetScene>& scene() const { return scene_; }
    double opacity() const { return opacity_; }
    std::optional<double> lastRenderedTime() const { return lastTime_; }
    bool isPlaying() const { return loop_ != nullptr; }
    bool wasLoaded() const { return wasLoaded_; }
    // How many times it has been loaded (a new scene built).
    int loadCount() const { return loadCount_; }

    // The view showing this canvas hands over a token that lives as long as its element is in a
    // window; the canvas counts as shown while the token lives.
    void attach(const std::shared_ptr<void>& host) { host_ = host; }
    bool isInWindow() const { return !host_.expired(); }
    // Read by the view, so that every frame the loop draws is painted.
    int64_t frameNumber() const { return frameNumber_.get(); }

    // The picture of `name` in `folder`: "<name>.png", else the first entry of the sorted listing
    // whose name matches it whatever the letter case.
    static std::optional<std::filesystem::path> spriteFile(const std::filesystem::path& folder, std::string_view name);

private:
    explicit WibbetCanvas(std::filesystem::path mascotFolder);
    struct Loop;
    void stopLoop();
    void startLoop();
    static void pass(const std::weak_ptr<WibbetCanvas>& weak, const std::shared_ptr<Loop>& loop);
    void makeConfetti();
    std::optional<ui::ImageSource> picture(std::string_view folder, std::string_view name);

    std::filesystem::path mascotFolder_;
    std::optional<WibbetPose> pose_;
    double viewHeight_ = 0;
    std::optional<WibbetScene> scene_;
    std::vector<WibbetTrack> tracks_;
    std::vector<WibbetConfettiPiece> confetti_;
    WibbetTransform figure_;
    double opacity_ = 1;
    std::optional<double> lastTime_;
    std::shared_ptr<Loop> loop_;
    std::weak_ptr<void> host_;
    bool wasLoaded_ = false;
    int loadCount_ = 0;
    ui::Observed<int64_t> frameNumber_{0};
};

// Paints a frame: the sprites in order, then the confetti, all under the canvas's opacity.
void paintWibbet(ui::GraphicsContext& g, const WibbetDrawList& list);

// Shows `canvas` updated to the pose and height; it counts as in a window while this view is.
ui::AnyView wibbetCanvasContent(const std::shared_ptr<WibbetCanvas>& canvas, WibbetPose pose, double height);

// The view backed by a canvas kept for it while it is shown: its size is the height by the
// pose's aspect ratio.
struct WibbetCanvasView {
    WibbetPose pose;
    double height;
    ui::AnyView body() const;
};

// The mascot to place in a window. It takes no clicks: they reach what lies beneath.
struct Wibbet {
    WibbetPose pose;
    double height;
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
