#pragma once

// Conversions between the layer's values and Qt's, for the layer's own sources only.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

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

struct ImageData {
    std::string bytes;
    bool decoded = false;
    QImage image;
    const QImage& get();
};

}  // namespace ui::detail
