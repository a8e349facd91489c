/*
 * Plays a pose's scene: loading turns it into tracks with their pictures, each pass of the loop
 * renders them for the time elapsed, and drawing composes the result into view units.
 * wibbetCanvasContent joins a canvas to the view tree by updating it, reading its frame number and
 * attaching a token. The loop holds the canvas only weakly and uses that token to notice when the
 * view has gone. Loading stops the running loop before it replaces the scene, so just one loop
 * drives a canvas.
 */
#include "Vevuvez/Mascot/MascotView.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include "Vevuvez/Shell/ResourceFolder.hpp"
#include "platform/ui/Animations.hpp"

namespace vevuvez::desktop {

namespace {

constexpr double framePeriod = 0.02;
constexpr int confettiCount = 30;
constexpr double confettiWidth = 6, confettiHeight = 10, confettiRadius = 2;
constexpr double confettiLife = 3.2;
// A scene that pops in has settled by then; shown still, it shows that frame.
constexpr double settledTime = 1.5;

constexpr ui::RGBA byBytes(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1}; }
const ui::RGBA confettiColours[] = {
    byBytes(232, 117, 143), byBytes(242, 153, 74),  byBytes(242, 201, 76),
    byBytes(45, 183, 163),  byBytes(155, 107, 201), byBytes(88, 166, 224),
};

std::string lowerCased(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // plain char can give for letters beyond ASCII.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Scale, then rotation about `origin`, then translation.
ui::Transform aboutOrigin(const WibbetTransform& t, ui::Point origin) {
    // The last transform in the chain acts on a point first: the origin is moved to 0, scaled and
    // turned there, then moved back with the offset. The origin itself therefore shifts by x and y
    // alone, whatever the rotation and scale.
    return ui::Transform::translation(t.x + origin.x, t.y + origin.y)
        .concatenating(ui::Transform::rotation(t.rotation))
        .concatenating(ui::Transform::scale(t.scaleX, t.scaleY))
        .concatenating(ui::Transform::translation(-origin.x, -origin.y));
}

// Pictures are read and decoded once per file for the program's life.
std::optional<ui::ImageSource> cachedPicture(const std::filesystem::path& file) {
    // Shared by all canvases and never trimmed, so a picture replaced on disk is not read again
    // while the program runs.
    static std::map<std::filesystem::path, ui::ImageSource> pictures;
    auto found = pictures.find(file);
    if (found == pictures.end()) found = pictures.emplace(file, ui::ImageSource::fromFile(file)).first;
    return found->second;
}

}  // namespace

// One run of the frame loop, held both by the canvas and by the pending pass. Each run has its own
// flag, so a pass left over from an old scene stops without touching the new run.
struct WibbetCanvas::Loop {
    double start = 0;
    bool cancelled = false;
    ui::TaskHandle next;
};

// The constructor is private, so every canvas is made here and owned by a shared_ptr, which
// startLoop needs for weak_from_this.
std::shared_ptr<WibbetCanvas> WibbetCanvas::make(std::filesystem::path mascotFolder) {
    return std::shared_ptr<WibbetCanvas>(new WibbetCanvas(std::move(mascotFolder)));
}

WibbetCanvas::WibbetCanvas(std::filesystem::path mascotFolder) : mascotFolder_(std::move(mascotFolder)) {}

// A loop still pending finds no canvas at its next pass and ends.
WibbetCanvas::~WibbetCanvas() = default;

std::filesystem::path WibbetCanvas::defaultMascotFolder() { return resourceFolder() / "Resources" / "Mascot"; }

void WibbetCanvas::update(WibbetPose pose, double height) {
    if (!pose_ || *pose_ != pose) {
        pose_ = pose;
        viewHeight_ = height;
        load(pose);
    } else if (height != viewHeight_) {
        // Tracks stay in scene units and drawList applies the height, so the animation runs on
        // without a reload.
        viewHeight_ = height;
    }
}

// Unlike update, this starts the pose again even when it is already the one shown.
void WibbetCanvas::load(WibbetPose pose) {
    pose_ = pose;
    loadScene(sceneOf(pose), rawValue(pose));
}

void WibbetCanvas::loadScene(const WibbetScene& scene, std::string_view poseName) {
    stopLoop();
    tracks_.clear();
    confetti_.clear();
    scene_ = scene;
    ++loadCount_;
    // A scene starts seen whole, whatever the scene before it left the fade at.
    opacity_ = 1;
    const auto& sizes = wibbetSpriteSizes();
    // The items point into the canvas's own copy of the scene. The tracks copy what they need from
    // them.
    for (const WibbetItem& item : drawingOrder(*scene_)) {
        WibbetTrack track;
        if (item.part) {
            const WibbetPart& part = *item.part;
            auto size = sizes.find(part.sprite);
            // A sprite missing from the size table has no frame and is dropped, whereas one with
            // just its picture missing keeps its track.
            if (size == sizes.end()) continue;
            double w = size->second.width, h = size->second.height;
            track.name = part.sprite;
            track.image = picture("parts", track.name);
            // `at` is where the pivot lands. With at (100, 80) and pivot (20, 10), the frame
            // starts at (80, 70) and turns about (100, 80).
            track.frame = {part.at.x - part.pivot.x, part.at.y - part.pivot.y, w, h};
            track.origin = {part.at.x, part.at.y};
            track.rotation = part.rotation;
            track.scaleX = part.flip ? -part.scale : part.scale;
            track.scaleY = part.scale;
            track.motions = part.motions;
            track.path = part.path;
        } else {
            const WibbetProp& prop = *item.prop;
            // The index is the place in the scene's props list, not in drawing order: the third
            // prop of the reading pose is "reading-2".
            track.name = std::string(poseName) + "-" + std::to_string(item.propIndex);
            track.image = picture("props", track.name);
            track.frame = {prop.at.x, prop.at.y, prop.size.width, prop.size.height};
            track.origin = {prop.at.x + prop.size.width / 2, prop.at.y + prop.size.height / 2};
            track.rotation = prop.rotation;
            track.motions = prop.motions;
            track.path = prop.path;
        }
        tracks_.push_back(std::move(track));
    }
    if (scene_->confetti) makeConfetti();
    if (ui::animationsEnabled()) {
        // Gives the tracks their transforms at once, as the first pass comes only after this call
        // has returned.
        render(0);
        startLoop();
    } else {
        // At time 0 a scene that pops in has opacity 0, so a still picture of that moment would be
        // blank.
        render(scene_->popsIn ? settledTime : 0);
    }
}

void WibbetCanvas::makeConfetti() {
    // The fixed seed gives the same fall at each load. Unsigned overflow wraps, which the
    // generator relies on, and each draw is from 0 to 0.9999.
    uint64_t state = 11;
    auto draw = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double((state >> 33) % 10000) / 10000.0;
    };
    for (int i = 0; i < confettiCount; ++i) {
        WibbetConfettiPiece piece;
        // The draws are taken in sequence, so adding or reordering one changes every later value.
        // They give starts within 3.4 s, speeds of 38 to 78 and spins of -270 to 270 degrees a
        // second.
        piece.start = 3.4 * draw();
        piece.x = draw();
        piece.speed = 38 + 40 * draw();
        piece.spin = (draw() - 0.5) * 540;
        piece.color = confettiColours[i % std::size(confettiColours)];
        confetti_.push_back(piece);
    }
}

void WibbetCanvas::render(double t) {
    if (!scene_) return;
    lastTime_ = t;
    for (auto& track : tracks_)
        track.transform = elementTransform(track.rotation, track.scaleX, track.scaleY, track.motions, track.path, t);
    WibbetFigureFrame figure = figureFrame(*scene_, t);
    figure_ = figure.transform;
    // Without a pop-in there is no opacity here, and the 1 set by loadScene stands.
    if (figure.opacity) opacity_ = *figure.opacity;
    for (auto& piece : confetti_) {
        double age = t - piece.start;
        if (age >= 0 && age < confettiLife) {
            // A piece starts 8 units above the top and speeds up: at speed 40 it is at 44 after
            // one second. It falls once and does not start again.
            piece.translateY = piece.speed * age - 8 + 12 * age * age;
            piece.rotation = piece.spin * age;
            piece.opacity = std::max(0.0, 1 - 0.9 * age / confettiLife);
        } else {
            piece.opacity = 0;
        }
    }
}

ui::Size WibbetCanvas::size() const {
    // Guards the division for a missing or flat scene; drawList does the same.
    if (!scene_ || scene_->height <= 0) return {0, viewHeight_};
    return {scene_->width * viewHeight_ / scene_->height, viewHeight_};
}

WibbetDrawList WibbetCanvas::drawList() const {
    WibbetDrawList list;
    list.size = size();
    list.opacity = opacity_;
    if (!scene_ || scene_->height <= 0) return list;
    double s = viewHeight_ / scene_->height;
    // An element's own transform acts first, then the figure's about the base point, then the
    // scale to the view.
    ui::Transform view =
        ui::Transform::scale(s, s).concatenating(aboutOrigin(figure_, {scene_->base.x, scene_->base.y}));
    list.sprites.reserve(tracks_.size());
    for (const auto& track : tracks_)
        list.sprites.push_back(
            {track.image, track.frame, view.concatenating(aboutOrigin(track.transform, track.origin))});
    for (const auto& piece : confetti_) {
        if (piece.opacity <= 0) continue;
        // Pieces spread a little past both edges: in a view 100 wide they start from -5 to about
        // 105. They ignore the figure's transform and the view's scale, so their size is the same
        // at every height.
        ui::Rect frame{list.size.width * (1.1 * piece.x - 0.05), 0, confettiWidth, confettiHeight};
        WibbetTransform t;
        t.rotation = piece.rotation;
        t.y = piece.translateY;
        list.confetti.push_back({frame, aboutOrigin(t, frame.center()), piece.color, piece.opacity});
    }
    return list;
}

void WibbetCanvas::paint(ui::GraphicsContext& g) const { paintWibbet(g, drawList()); }

void paintWibbet(ui::GraphicsContext& g, const WibbetDrawList& list) {
    if (list.opacity <= 0) return;
    bool grouped = list.opacity < 1;
    // Fading as a group treats the mascot as one picture; fading each sprite alone would let the
    // ones beneath show through where they overlap.
    if (grouped) g.beginGroup(list.opacity);
    for (const auto& sprite : list.sprites) {
        if (!sprite.image) continue;
        g.save();
        g.concat(sprite.transform);
        g.drawImage(*sprite.image, sprite.frame);
        g.restore();
    }
    for (const auto& piece : list.confetti) {
        g.save();
        g.concat(piece.transform);
        ui::Path shape;
        shape.addRoundedRect(piece.frame, confettiRadius);
        ui::RGBA colour = piece.color;
        colour.a *= piece.opacity;
        g.fill(shape, ui::Color(colour));
        g.restore();
    }
    if (grouped) g.endGroup();
}

std::optional<ui::ImageSource> WibbetCanvas::picture(std::string_view folder, std::string_view name) {
    auto file = spriteFile(mascotFolder_ / folder, name);
    if (!file) return std::nullopt;
    return cachedPicture(*file);
}

std::optional<std::filesystem::path> WibbetCanvas::spriteFile(const std::filesystem::path& folder,
                                                              std::string_view name) {
    std::string fileName = std::string(name) + ".png";
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / fileName, error)) return folder / fileName;
    // Listed in order, so the same file is taken every time.
    std::vector<std::filesystem::path> entries;
    // The error_code forms do not throw, so a folder that is absent or cannot be read ends as no
    // picture.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    if (error) return std::nullopt;
    std::sort(entries.begin(), entries.end());
    std::string wanted = lowerCased(fileName);
    for (const auto& entry : entries) {
        if (lowerCased(entry.filename().string()) == wanted) return entry;
    }
    return std::nullopt;
}

void WibbetCanvas::stopLoop() {
    if (!loop_) return;
    // The flag stops a pass that runs in spite of the cancelled task.
    loop_->cancelled = true;
    loop_->next.cancel();
    loop_.reset();
}

void WibbetCanvas::startLoop() {
    loop_ = std::make_shared<Loop>();
    loop_->start = ui::Application::shared().clock().now();
    // With a weak pointer, a waiting pass does not keep a discarded canvas alive.
    std::weak_ptr<WibbetCanvas> weak = weak_from_this();
    auto loop = loop_;
    // The first pass runs at the loop's next turn, without waiting.
    loop_->next = ui::after(0, [weak, loop] { pass(weak, loop); });
}

void WibbetCanvas::pass(const std::weak_ptr<WibbetCanvas>& weak, const std::shared_ptr<Loop>& loop) {
    if (loop->cancelled) return;
    auto canvas = weak.lock();
    if (!canvas) return;
    // A canvas that has not yet been seen in a window plays on; only one that was seen and then
    // lost its token stops.
    if (canvas->isInWindow()) {
        canvas->wasLoaded_ = true;
    } else if (canvas->wasLoaded_) {
        // Shown and then taken away: the last frame stays.
        canvas->loop_.reset();
        return;
    }
    // Time comes from the clock, not from counting passes, so a late pass skips ahead instead of
    // slowing the motion.
    canvas->render(ui::Application::shared().clock().now() - loop->start);
    // The view has read this number, so changing it is what gets the new frame painted.
    canvas->frameNumber_ = canvas->frameNumber_.peek() + 1;
    loop->next = ui::after(framePeriod, [weak, loop] { pass(weak, loop); });
}

ui::AnyView WibbetCanvasView::body() const {
    struct Holder {
        std::shared_ptr<WibbetCanvas> canvas;
    };
    auto holder = ui::localState<std::shared_ptr<Holder>>(std::make_shared<Holder>(), "wibbet").get();
    // The body is built again and again while the mascot plays. The kept holder makes its canvas
    // once, so the animation is not restarted.
    if (!holder->canvas) holder->canvas = WibbetCanvas::make();
    return wibbetCanvasContent(holder->canvas, pose, height);
}

ui::AnyView wibbetCanvasContent(const std::shared_ptr<WibbetCanvas>& canvas, WibbetPose pose, double height) {
    canvas->update(pose, height);
    // The value is dropped on purpose: reading it ties the view to the frame count.
    canvas->frameNumber();
    // Lives as long as the element made from this view.
    auto host = std::make_shared<char>();
    // Each build hands over a new token, and the canvas watches just the latest. The drawing
    // closure below owns it, so it expires with that closure.
    canvas->attach(host);
    return ui::Canvas([canvas, host](ui::GraphicsContext& g) { canvas->paint(g); })
        .passingClicks()
        .frame(height * aspectRatio(pose), height);
}

ui::AnyView Wibbet::body() const { return WibbetCanvasView{pose, height}; }

}  // namespace vevuvez::desktop
