// Painting the laid-out tree with QPainter; the graphics context of canvases; pictures.

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <list>
#include <map>
#include <optional>
#include <tuple>

#include "platform/ui/Internal/QtSupport.hpp"
#include "platform/ui/Internal/Render.hpp"

namespace ui {

// ---- pictures -------------------------------------------------------------------------------

namespace detail {

namespace {
// Decoded pictures by content and size, least recently drawn dropped first past the budget.
struct ImageCache {
    // 96 MiB, or 100,663,296 bytes of decoded pixels. A 4000 by 3000 picture at four bytes a pixel
    // takes 48,000,000, so two fit and a third pushes out the one drawn longest ago.
    static constexpr size_t budget = size_t(96) << 20;
    // The size is part of the key, so one picture drawn at two sizes has two entries. The byte
    // length backs up the digest: contents of different length stay apart even if their digests
    // collide.
    struct Key {
        uint64_t digest;
        size_t length;
        int width, height;
        bool operator<(const Key& o) const {
            return std::tie(digest, length, width, height) < std::tie(o.digest, o.length, o.width, o.height);
        }
    };
    std::list<std::pair<Key, QImage>> order;  // most recent first
    // Points into order. List iterators stay valid while other nodes come and go, so an entry
    // needs no update until its own node is dropped.
    std::map<Key, std::list<std::pair<Key, QImage>>::iterator> entries;
    size_t bytes = 0, decodes = 0;

    std::optional<QImage> find(const Key& k) {
        auto it = entries.find(k);
        if (it == entries.end()) return std::nullopt;
        // Moves the node to the front without copying it; the iterator held in entries still
        // points at it.
        order.splice(order.begin(), order, it->second);
        return it->second->second;
    }
    void add(const Key& k, const QImage& image) {
        if (entries.count(k)) return;
        order.emplace_front(k, image);
        entries[k] = order.begin();
        bytes += size_t(image.sizeInBytes());
        // The newest picture stays even when it alone exceeds the budget, so a huge picture is
        // still cached until the next one is added.
        while (bytes > budget && order.size() > 1) {
            auto& last = order.back();
            bytes -= size_t(last.second.sizeInBytes());
            // last refers into the list node, so the map entry must go before pop_back destroys
            // the key.
            entries.erase(last.first);
            order.pop_back();
        }
    }
};

ImageCache& imageCache() {
    static ImageCache cache;  // the user-interface thread's
    return cache;
}

uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    // unsigned char matters: a signed byte above 127 would be sign-extended and flip the upper
    // bits of h. The product wraps modulo 2^64, which is well defined for an unsigned type.
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

QImage decode(const std::string& bytes, std::optional<QSize> scaled) {
    // fromRawData does not copy, so bytes must stay alive and unchanged until the read below is
    // done. The returned picture has pixels of its own.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (scaled) reader.setScaledSize(*scaled);
    // Counts attempts, including those that fail and return a null picture.
    ++imageCache().decodes;
    return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
}  // namespace

ImageCacheStats imageCacheStats() {
    auto& c = imageCache();
    return {c.entries.size(), c.bytes, c.decodes};
}
// Drops the pictures but leaves the decodes count running. A QImage already handed out stays
// usable, because QImage shares its pixels by reference count.
void clearImageCache() {
    auto& c = imageCache();
    c.order.clear();
    c.entries.clear();
    c.bytes = 0;
}

// Reads the header and digests the bytes once, without decoding pixels. The bytes must be in place
// before the first call, since later changes would leave digest and natural stale.
void ImageData::inspect() {
    if (inspected) return;
    inspected = true;
    digest = fnv1a(bytes);
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // An unreadable picture gets an invalid QSize, which full and at test for and answer with a
    // null picture.
    natural = reader.canRead() ? reader.size() : QSize();
    // A turned photo reads its size before the turn.
    if (natural.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90)) natural.transpose();
}

// The whole picture, though at still reduces it when decodeLongSide is set.
QImage ImageData::full() {
    inspect();
    if (!natural.isValid()) return {};
    return at(natural);
}

QImage ImageData::at(QSize size) {
    inspect();
    if (!natural.isValid() || size.isEmpty()) return {};
    // One decode at the size asked for, whatever size it is drawn at.
    if (decodeLongSide > 0) {
        // With decodeLongSide 1000, a 4000 by 3000 picture gets scale 0.25 and is decoded at 1000
        // by 750. The cap of 1.0 keeps a smaller picture at its own size.
        int longest = std::max(natural.width(), natural.height());
        double scale = std::min(1.0, double(decodeLongSide) / double(longest));
        // Very thin pictures would round to nothing: a height of 1 at scale 0.25 gives 0, which is
        // raised to 1.
        size = QSize(std::max(1, int(std::lround(natural.width() * scale))),
                     std::max(1, int(std::lround(natural.height() * scale))));
    }
    // Drawn larger than it is: the natural picture, scaled when painted.
    if (size.width() >= natural.width() || size.height() >= natural.height()) size = natural;
    // Built after the size has been settled, so requests for 5000 by 4000 and 8000 by 6000 of a
    // 4000 by 3000 picture share one entry.
    ImageCache::Key key{digest, bytes.size(), size.width(), size.height()};
    auto& cache = imageCache();
    if (auto hit = cache.find(key)) return *hit;
    QImage image = decode(bytes, size == natural ? std::nullopt : std::optional<QSize>(size));
    // Clearing natural makes later calls return early instead of decoding again, and size() then
    // reports 0 by 0. A failure at a reduced size does not clear it, as the natural size may still
    // decode.
    if (image.isNull() && size == natural) natural = QSize();  // the header lied
    if (!image.isNull()) cache.add(key, image);
    return image;
}

}  // namespace detail

ImageSource::ImageSource() : data_(std::make_shared<detail::ImageData>()) {}

ImageSource ImageSource::fromBytes(std::string_view bytes) {
    ImageSource s;
    s.data_->bytes.assign(bytes.begin(), bytes.end());
    return s;
}
ImageSource ImageSource::fromBytes(const std::vector<uint8_t>& bytes) {
    return fromBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
// A file that cannot be opened raises no error: the bytes stay empty, isValid() is false and the
// size is 0 by 0.
ImageSource ImageSource::fromFile(const std::filesystem::path& path) {
    ImageSource s;
    QFile f(QString::fromStdString(path.string()));
    if (f.open(QIODevice::ReadOnly)) s.data_->bytes = f.readAll().toStdString();
    return s;
}
ImageSource ImageSource::fromFile(const std::filesystem::path& path, int decodeLongSide) {
    ImageSource s = fromFile(path);
    // A negative limit becomes 0, which at treats as no limit.
    s.data_->decodeLongSide = std::max(0, decodeLongSide);
    return s;
}
// Goes past the header and decodes, so damaged pixel data is noticed too. That costs a full decode
// when the picture is not in the cache, while size() needs just the header.
bool ImageSource::isValid() const { return !data_->full().isNull(); }
Size ImageSource::size() const {
    data_->inspect();
    // An invalid QSize is -1 by -1; callers get 0 by 0 instead.
    return {double(std::max(0, data_->natural.width())), double(std::max(0, data_->natural.height()))};
}

bool Bitmap::writePNG(const std::filesystem::path& path) const {
    // This format stores red, green, blue, alpha in that byte order on every machine, so the
    // channels can be written one by one below.
    QImage img(width_, height_, QImage::Format_RGBA8888);
    for (int y = 0; y < height_; ++y) {
        // Rows are fetched one at a time because QImage decides where each begins.
        auto* row = img.scanLine(y);
        for (int x = 0; x < width_; ++x) {
            // The cast comes first so that the index is computed in size_t and cannot overflow int
            // on a large bitmap.
            const Pixel& p = pixels_[size_t(y) * width_ + x];
            row[x * 4] = p.r, row[x * 4 + 1] = p.g, row[x * 4 + 2] = p.b, row[x * 4 + 3] = p.a;
        }
    }
    return img.save(QString::fromStdString(path.string()), "PNG");
}

Bitmap Bitmap::readPNG(const std::filesystem::path& path) {
    QImage img(QString::fromStdString(path.string()));
    // A missing or undecodable file gives an empty bitmap.
    if (img.isNull()) return {};
    img = img.convertToFormat(QImage::Format_RGBA8888);
    Bitmap b(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x)
            b.setPixel(x, y, {row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]});
    }
    return b;
}

bool near(Pixel p, RGBA c, int tolerance) {
    // Brings a 0 to 1 channel to 0 to 255, clamping first. 0.5 gives 127.5, rounded to 128, so a
    // tolerance of 1 accepts 127 to 129. Each channel, alpha included, must pass by itself.
    auto ch = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return std::abs(p.r - ch(c.r)) <= tolerance && std::abs(p.g - ch(c.g)) <= tolerance &&
           std::abs(p.b - ch(c.b)) <= tolerance && std::abs(p.a - ch(c.a)) <= tolerance;
}

// ---- paths and transforms ------------------------------------------------------------------------

Path& Path::moveTo(Point p) {
    elements_.push_back({Op::move, {p.x, p.y}});
    return *this;
}
Path& Path::lineTo(Point p) {
    elements_.push_back({Op::line, {p.x, p.y}});
    return *this;
}
Path& Path::quadTo(Point c, Point e) {
    elements_.push_back({Op::quad, {c.x, c.y, e.x, e.y}});
    return *this;
}
Path& Path::curveTo(Point c1, Point c2, Point e) {
    elements_.push_back({Op::cubic, {c1.x, c1.y, c2.x, c2.y, e.x, e.y}});
    return *this;
}
Path& Path::close() {
    elements_.push_back({Op::close, {}});
    return *this;
}
Path& Path::addRect(Rect r) {
    elements_.push_back({Op::rect, {r.x, r.y, r.width, r.height}});
    return *this;
}
Path& Path::addRoundedRect(Rect r, double radius) {
    elements_.push_back({Op::roundedRect, {r.x, r.y, r.width, r.height, radius}});
    return *this;
}
Path& Path::addEllipse(Rect r) {
    elements_.push_back({Op::ellipse, {r.x, r.y, r.width, r.height}});
    return *this;
}

Transform Transform::rotation(double degrees) {
    // Turns the x axis towards the y axis: at 90 degrees c is 0 and s is 1, so (1, 0) goes to (0,
    // 1). With y pointing down that is clockwise on screen.
    double t = degrees * M_PI / 180, c = std::cos(t), s = std::sin(t);
    return {c, s, -s, c, 0, 0};
}
// f acts first. If this moves by (10, 0) and f scales by 2, then (3, 0) becomes (6, 0) and then
// (16, 0).
Transform Transform::concatenating(const Transform& f) const {
    // (this ∘ f)(p) = this(f(p))
    return {a * f.a + c * f.b, b * f.a + d * f.b,        a * f.c + c * f.d,
            b * f.c + d * f.d, a * f.tx + c * f.ty + tx, b * f.tx + d * f.ty + ty};
}

namespace detail {

// Replays the elements in the order they were added. The number of values used in v depends on op,
// and must match what the Path methods above store.
static QPainterPath qpath(const Path& p) {
    QPainterPath q;
    for (const auto& el : p.elements()) {
        const double* v = el.v;
        switch (el.op) {
            case Path::Op::move:
                q.moveTo(v[0], v[1]);
                break;
            case Path::Op::line:
                q.lineTo(v[0], v[1]);
                break;
            case Path::Op::quad:
                q.quadTo(v[0], v[1], v[2], v[3]);
                break;
            case Path::Op::cubic:
                q.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
                break;
            case Path::Op::close:
                q.closeSubpath();
                break;
            case Path::Op::rect:
                q.addRect(v[0], v[1], v[2], v[3]);
                break;
            case Path::Op::roundedRect:
                // One radius serves both axes, and Qt takes it as a length here, not as a
                // percentage.
                q.addRoundedRect(v[0], v[1], v[2], v[3], v[4], v[4]);
                break;
            case Path::Op::ellipse:
                q.addEllipse(v[0], v[1], v[2], v[3]);
                break;
        }
    }
    return q;
}

// Both sides use the same order, so a, b, c, d pass straight to m11, m12, m21, m22; transform()
// below relies on this to convert back.
static QTransform qtransform(const Transform& t) { return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty); }

// The pixels a rectangle covers on the painter's device, for decoding pictures at that size.
static QSize devicePixels(const QPainter& p, const Rect& r) {
    // Uses the bounding box of the mapped rectangle: a 100 by 50 rectangle under a scale of 2 on a
    // device of ratio 1.5 gives 300 by 150, while a 100 by 100 square turned by 45 degrees gives
    // 142 by 142.
    QRectF mapped = p.transform().mapRect(qrect(r));
    double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // At least one pixel each way, since ImageData::at returns nothing for an empty size.
    return QSize(std::max(1, int(std::ceil(mapped.width() * ratio))),
                 std::max(1, int(std::ceil(mapped.height() * ratio))));
}

// Group opacity: each group draws into a layer of its own, composited when it ends.
struct GraphicsBackend {
    // The painter in use now: the canvas's own, or that of the innermost open group. beginGroup
    // and endGroup swap it, so each drawing call must fetch it anew.
    QPainter* painter;
    Size size;
    Appearance appearance;
    struct Layer {
        QImage image;
        // Declared after image so that it is destroyed first; a QPainter must not outlive the
        // device it paints on.
        std::unique_ptr<QPainter> painter;
        QPainter* outer;
        double opacity;
    };
    std::vector<std::unique_ptr<Layer>> layers;  // stable: each painter points at its image
};

}  // namespace detail

using namespace detail;

Size GraphicsContext::size() const { return backend_.size; }
Appearance GraphicsContext::appearance() const { return backend_.appearance; }
void GraphicsContext::save() { backend_.painter->save(); }
void GraphicsContext::restore() { backend_.painter->restore(); }
void GraphicsContext::translate(double x, double y) { backend_.painter->translate(x, y); }
void GraphicsContext::scale(double sx, double sy) { backend_.painter->scale(sx, sy); }
void GraphicsContext::rotate(double degrees) { backend_.painter->rotate(degrees); }
// The true combines t with the present transform instead of replacing it: points go through t
// first, then through what was set before.
void GraphicsContext::concat(const Transform& t) { backend_.painter->setTransform(qtransform(t), true); }
Transform GraphicsContext::transform() const {
    QTransform q = backend_.painter->transform();
    return {q.m11(), q.m12(), q.m21(), q.m22(), q.dx(), q.dy()};
}
void GraphicsContext::beginGroup(double opacity) {
    QPainter* outer = backend_.painter;
    QRect device = outer->device() ? QRect(0, 0, outer->device()->width(), outer->device()->height()) : QRect();
    auto layer = std::make_unique<GraphicsBackend::Layer>();
    // As large as the outer device, so the outer transform can be copied unchanged and the layer
    // lines up when drawn at 0, 0.
    layer->image = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
    layer->image.fill(Qt::transparent);
    layer->painter = std::make_unique<QPainter>(&layer->image);
    layer->painter->setRenderHint(QPainter::Antialiasing);
    layer->painter->setTransform(outer->transform());
    // Must follow setTransform: Qt gives and takes the clip region in logical coordinates, so
    // setting it earlier would put it in the wrong place.
    if (outer->hasClipping()) layer->painter->setClipRegion(outer->clipRegion());
    layer->outer = outer;
    layer->opacity = std::clamp(opacity, 0.0, 1.0);
    backend_.painter = layer->painter.get();
    backend_.layers.push_back(std::move(layer));
}
void GraphicsContext::endGroup() {
    // An endGroup without a matching beginGroup does nothing.
    if (backend_.layers.empty()) return;
    auto layer = std::move(backend_.layers.back());
    backend_.layers.pop_back();
    // Painting on the layer must end before its image is drawn elsewhere.
    layer->painter->end();
    QPainter* outer = layer->outer;
    outer->save();
    // The layer already holds device pixels; leaving the transform in place would apply it twice.
    outer->resetTransform();
    // Multiplied, not replaced, so nested fades add up: 0.5 inside 0.5 shows at 0.25.
    outer->setOpacity(outer->opacity() * layer->opacity);
    outer->drawImage(0, 0, layer->image);
    outer->restore();
    backend_.painter = outer;
}
void GraphicsContext::fill(const Path& path, Color color) {
    backend_.painter->fillPath(qpath(path), qcolor(color.resolved(backend_.appearance)));
}
void GraphicsContext::stroke(const Path& path, Color color, double width) {
    QPen pen(qcolor(color.resolved(backend_.appearance)), width);
    // Round caps reach half the width past each end of an open path.
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    backend_.painter->strokePath(qpath(path), pen);
}
void GraphicsContext::fillRect(Rect r, Color color) {
    backend_.painter->fillRect(qrect(r), qcolor(color.resolved(backend_.appearance)));
}
void GraphicsContext::drawImage(const ImageSource& image, Rect r) {
    QImage img = image.data()->at(devicePixels(*backend_.painter, r));
    if (!img.isNull()) backend_.painter->drawImage(qrect(r), img);
}
void GraphicsContext::drawText(const std::string& text, Point p, Font font, Color color) {
    backend_.painter->setFont(qfont(font));
    backend_.painter->setPen(qcolor(color.resolved(backend_.appearance)));
    // p is the left end of the baseline, not the top left corner of the text.
    backend_.painter->drawText(QPointF(p.x, p.y), qs(text));
}

// ---- the element tree -------------------------------------------------------------------------

namespace detail {

static QPainterPath shapePath(ShapeKind kind, const Rect& r, double radius) {
    QPainterPath p;
    switch (kind) {
        case ShapeKind::rectangle:
            p.addRect(qrect(r));
            break;
        case ShapeKind::roundedRectangle: {
            // Limited to half the shorter side: radius 30 on a 100 by 20 frame becomes 10.
            double rad = std::min(radius, std::min(r.width, r.height) / 2);
            p.addRoundedRect(qrect(r), rad, rad);
            break;
        }
        case ShapeKind::circle: {
            // The largest circle that fits, centred: a 100 by 40 frame gives a diameter of 40 with
            // 30 free on each side.
            double d = std::min(r.width, r.height);
            p.addEllipse(QRectF(r.midX() - d / 2, r.midY() - d / 2, d, d));
            break;
        }
        case ShapeKind::capsule: {
            double rad = std::min(r.width, r.height) / 2;
            p.addRoundedRect(qrect(r), rad, rad);
            break;
        }
    }
    return p;
}

// The shape filling a view's frame, through the modifiers that leave its frame as it is.
static std::optional<std::pair<ShapeKind, double>> outlineOf(const Element& border) {
    const Element* x = border.child();
    // Follows single children while they keep exactly the border's frame. Anything that changes
    // the frame, such as an inset, ends the walk and the border is drawn as a plain rectangle.
    while (x && x->frame == border.frame) {
        if (x->kind == NodeKind::shape) {
            const Shape& sh = x->payload<ShapeNode>().shape;
            return std::pair{sh.kind, sh.cornerRadius};
        }
        if (x->kind == NodeKind::clip) {
            const auto& c = x->payload<ClipNode>();
            return std::pair{c.shape, c.radius};
        }
        // Past a branching node no single child stands for the outline.
        if (x->kind == NodeKind::decoration || x->children.size() != 1) return std::nullopt;
        x = x->child();
    }
    return std::nullopt;
}

static Color foreground(const Element& e) { return e.env.foreground.value_or(Color::primaryText()); }

static void paintChildren(QPainter& p, const Element& e, PaintState& s) {
    for (const auto& c : e.children) paintElement(p, *c, s);
}

static void paintText(QPainter& p, const Element& e, PaintState& s) {
    const auto& text = e.payload<TextNode>().text;
    // Broken into lines again at the width of the final frame, with the line limit and cutting
    // mode from the environment.
    MeasuredText m = measureText(text, e.env.font, e.frame.width, e.env.lineLimit, e.env.cutsInTheMiddle);
    p.setFont(qfont(e.env.font));
    p.setPen(qcolor(foreground(e).resolved(s.appearance)));
    // Centres the block vertically: 30 of text in a frame of 40 starts 5 down. Text taller than
    // its frame overhangs equally above and below.
    double y = e.frame.y + (e.frame.height - m.size.height) / 2;
    for (const auto& line : m.lines) {
        double x = e.frame.x;
        if (e.env.textAlignment == HorizontalAlignment::center) x += (e.frame.width - line.width) / 2;
        if (e.env.textAlignment == HorizontalAlignment::trailing) x += e.frame.width - line.width;
        // drawText wants the baseline, which lies ascent below the top of the line.
        p.drawText(QPointF(x, y + m.ascent), qs(line.text));
        y += m.lineHeight;
    }
}

static void paintShape(QPainter& p, const Element& e, PaintState& s) {
    const Shape& shape = e.payload<ShapeNode>().shape;
    QPainterPath path = shapePath(shape.kind, e.frame, shape.cornerRadius);
    if (!shape.gradient.empty()) {
        const Rect& r = e.frame;
        // Start and end are fractions of the frame: from x 0 to x 1 on a frame at 10 and 200 wide,
        // the gradient runs from 10 to 210.
        QLinearGradient g(QPointF(r.x + shape.gradientStart.x * r.width, r.y + shape.gradientStart.y * r.height),
                          QPointF(r.x + shape.gradientEnd.x * r.width, r.y + shape.gradientEnd.y * r.height));
        for (const auto& stop : shape.gradient)
            g.setColorAt(std::clamp(stop.location, 0.0, 1.0), qcolor(stop.color.resolved(s.appearance)));
        p.fillPath(path, QBrush(g));
    } else {
        // Without a fill colour the shape takes the foreground colour, so a shape that is to show
        // just its stroke needs a fully transparent fill.
        Color fill = shape.fillColor.value_or(foreground(e));
        RGBA f = fill.resolved(s.appearance);
        if (f.a > 0) p.fillPath(path, qcolor(f));
    }
    if (shape.strokeColor) {
        // The stroke lies inside the shape, as a border does.
        double w = shape.strokeWidth;
        // A stroke is centred on its path, so the path moves in by half the width: with width 4, a
        // 100 wide frame gives a path 96 wide starting 2 in, and the outer edge meets the frame.
        Rect inner{e.frame.x + w / 2, e.frame.y + w / 2, std::max(0.0, e.frame.width - w),
                   std::max(0.0, e.frame.height - w)};
        QPen pen(qcolor(shape.strokeColor->resolved(s.appearance)), w);
        // The radius shrinks by the same half width so the outer edge keeps its curve: 10 becomes
        // 8 on the path, and the stroke adds 2 back.
        p.strokePath(shapePath(shape.kind, inner, std::max(0.0, shape.cornerRadius - w / 2)), pen);
    }
}

static void paintOpacityGroup(QPainter& p, const Element& e, PaintState& s, double opacity) {
    // Nothing below is visited, so a canvas inside a fully transparent group does not set
    // animating either.
    if (opacity <= 0) return;
    if (opacity >= 1) return paintChildren(p, e, s);
    QPaintDevice* device = p.device();
    // The layer covers the element and a margin for what its children draw past it (shadows,
    // rings), not the window: a window of dimmed controls would otherwise fill and blend one
    // window-sized picture for each, on every frame.
    constexpr double margin = 64;
    // Worked out in device coordinates: the mapped frame grows by the margin, is rounded outwards
    // to whole pixels and is cut to the device.
    const QRect area = p.transform()
                           .mapRect(QRectF(e.frame.x, e.frame.y, e.frame.width, e.frame.height))
                           .adjusted(-margin, -margin, margin, margin)
                           .toAlignedRect() &
                       QRect(0, 0, device->width(), device->height());
    if (area.isEmpty()) return;
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // The inner block ends this painter before the layer is drawn below.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.setRenderHint(QPainter::TextAntialiasing);
        // The shift comes after the painter's own transform: with the area at (250, 150), what
        // would land on (300, 200) lands on (50, 50) of the layer.
        lp.setTransform(p.transform() * QTransform::fromTranslate(-area.x(), -area.y()));
        if (p.hasClipping()) lp.setClipRegion(p.clipRegion());
        paintChildren(lp, e, s);
    }
    p.save();
    p.resetTransform();
    p.setOpacity(p.opacity() * opacity);
    p.drawImage(area.topLeft(), layer);
    p.restore();
}

namespace {
// A leaf draws within its frame, give or take an overhanging line of text or a stroke; one well
// outside what is visible draws nothing there.
bool outOfSight(const Element& e, const PaintState& s) {
    // Without a visible rectangle there is nothing to test against, so everything is painted.
    if (!s.visible) return false;
    switch (e.kind) {
        case NodeKind::text:
        case NodeKind::shape:
        case NodeKind::image:
        case NodeKind::canvas:
            break;
        default:
            return false;
    }
    const Rect& f = e.frame;
    // Reaches one frame size plus 50 past each side: a frame 100 wide at x 200 covers 50 to 450.
    Rect reach{f.x - f.width - 50, f.y - f.height - 50, f.width * 3 + 100, f.height * 3 + 100};
    Rect overlap = reach.intersection(*s.visible);
    return overlap.width <= 0 || overlap.height <= 0;
}

// Narrows what is visible to a clipping view while it paints its children.
struct Narrowed {
    // Intersects with the rectangle already in force, so nested clipping views can just shrink it.
    // The destructor puts the old one back, so siblings painted afterwards are tested against the
    // right area.
    Narrowed(PaintState& s, const Rect& frame) : state(s), previous(s.visible) {
        s.visible = s.visible ? s.visible->intersection(frame) : frame;
    }
    ~Narrowed() { state.visible = previous; }
    PaintState& state;
    std::optional<Rect> previous;
};
}  // namespace

void paintElement(QPainter& p, const Element& e, PaintState& s) {
    // A canvas skipped here does not reach the line that sets animating, so out of sight it asks
    // for no further frames through this flag.
    if (outOfSight(e, s)) return;
    switch (e.kind) {
        case NodeKind::text:
            paintText(p, e, s);
            break;
        case NodeKind::shape:
            paintShape(p, e, s);
            break;
        case NodeKind::image: {
            QImage img = e.payload<ImageNode>().image.source.data()->at(devicePixels(p, e.frame));
            if (!img.isNull()) {
                // Keeps the smoothing hint from leaking into what is painted next.
                p.save();
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(qrect(e.frame), img);
                p.restore();
            }
            break;
        }
        case NodeKind::canvas: {
            const auto& c = e.payload<CanvasNode>();
            // Set here but not reset, so one animating canvas anywhere in the walk is enough; the
            // flag's starting value is up to the caller.
            if (c.animates) s.animating = true;
            p.save();
            // The clip must come before the translation, because the frame is given in the
            // parent's coordinates. The callback then draws with its origin at the frame's corner.
            p.setClipRect(qrect(e.frame), Qt::IntersectClip);
            p.translate(e.frame.x, e.frame.y);
            GraphicsBackend backend{&p, e.frame.size(), s.appearance, {}};
            GraphicsContext g(backend);
            // Groups the callback leaves open are closed by the loop that follows; otherwise their
            // layers would be thrown away undrawn.
            if (c.draw) c.draw(g);
            while (!backend.layers.empty()) g.endGroup();
            p.restore();
            break;
        }
        case NodeKind::decoration: {
            // Child 0 is the content and child 1 its decoration, and both must exist. Painting
            // order alone decides which is on top.
            bool front = e.payload<DecorationNode>().inFront;
            if (!front) paintElement(p, *e.child(1), s);
            paintElement(p, *e.child(0), s);
            if (front) paintElement(p, *e.child(1), s);
            break;
        }
        case NodeKind::clip: {
            const auto& c = e.payload<ClipNode>();
            p.save();
            // IntersectClip narrows the clip of enclosing views; replacing it would let content
            // show outside them.
            p.setClipPath(shapePath(c.shape, e.frame, c.radius), Qt::IntersectClip);
            Narrowed narrowed(s, e.frame);
            paintChildren(p, e, s);
            p.restore();
            break;
        }
        case NodeKind::scroll: {
            p.save();
            p.setClipRect(qrect(e.frame), Qt::IntersectClip);
            Narrowed narrowed(s, e.frame);
            // No scroll offset is applied here: children are painted, and tested for visibility,
            // at their own frames, which must already hold the scrolled position.
            paintChildren(p, e, s);
            p.restore();
            break;
        }
        case NodeKind::border: {
            // Children come first so that the border lies over them.
            paintChildren(p, e, s);
            const auto& b = e.payload<BorderNode>();
            QPen pen(qcolor(b.color.resolved(s.appearance)), b.width);
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // Inside its width, along the outline of a shape it borders (a circle's is a circle).
            Rect inner{e.frame.x + b.width / 2, e.frame.y + b.width / 2, std::max(0.0, e.frame.width - b.width),
                       std::max(0.0, e.frame.height - b.width)};
            // With width 2 on a 100 by 40 frame, inner is 98 by 38. An outline radius of 10
            // becomes 9, so the outer edge keeps the shape's curve.
            if (auto outline = outlineOf(e))
                p.drawPath(shapePath(outline->first, inner, std::max(0.0, outline->second - b.width / 2)));
            else
                p.drawRect(qrect(inner));
            break;
        }
        case NodeKind::opacity:
            paintOpacityGroup(p, e, s, e.payload<OpacityNode>().value);
            break;
        case NodeKind::raised:
            // The whole subtree is left out unless the caller has set raisedLayer in the paint
            // state.
            if (s.raisedLayer) paintChildren(p, e, s);
            break;
        // Other kinds paint nothing of their own here and just pass the walk on to their children.
        default:
            paintChildren(p, e, s);
            break;
    }
}

}  // namespace detail
}  // namespace ui
