#pragma once

// Conversions between the layer's values and Qt's, for the layer's own sources only.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <string>

#include "platform/ui/Color.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/Geometry.hpp"

namespace ui::detail {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline std::string ss(const QString& s) { return s.toStdString(); }
inline QRectF qrect(const Rect& r) { return QRectF(r.x, r.y, r.width, r.height); }
inline QColor qcolor(RGBA c) {
    auto f = [](double v) { return float(v < 0 ? 0 : v > 1 ? 1 : v); };
    return QColor::fromRgbF(f(c.r), f(c.g), f(c.b), f(c.a));
}

QFont qfont(const Font& f);

// Encoded bytes, and what is known of them without decoding: a digest of the content and the
// natural size read from the header. Decoded pictures live in a cache shared by every source of the
// same content, one entry for each size they are drawn at, so views made afresh at every redraw
// decode nothing new.
struct ImageData {
    std::string bytes;
    bool inspected = false;
    uint64_t digest = 0;
    QSize natural;           // invalid when no decoder reads the bytes
    int decodeLongSide = 0;  // when set, decoded once with its longer side at most this long
    void inspect();
    // The picture at its natural size.
    QImage full();
    // The picture for drawing `size` device pixels: decoded at that size when it is smaller.
    QImage at(QSize size);
};

// Entries and bytes held by the cache of decoded pictures (for checks).
struct ImageCacheStats {
    size_t entries = 0, bytes = 0, decodes = 0;
};
ImageCacheStats imageCacheStats();
void clearImageCache();

}  // namespace ui::detail
