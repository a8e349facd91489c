#pragma once

// Reading summaries on paper: one self-contained HTML document, a page per pupil sized for the
// paper, for the desktop's print view and the web's printable summaries.

#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Mail/ReadingSummary.hpp"
#include "VevuvezKit/Records/RegionStyle.hpp"

namespace vevuvez::ReadingSummaryRenderer {

// A4 unless the region prints on Letter.
struct Paper {
    double widthMM = 210;
    double heightMM = 297;
    static constexpr Paper a4() { return {210, 297}; }
    static constexpr Paper letter() { return {215.9, 279.4}; }
    static constexpr Paper forRegion(RegionStyle region) { return region == RegionStyle::us ? letter() : a4(); }
};

// `logo` shows when it is a PNG, JPEG or WebP; `colour` falls back to "#6b3fa0" unless it is a
// six-digit colour; `autoPrint` adds the script that opens the print dialog once loaded.
std::string page(const std::vector<ReadingSummary>& summaries, const std::string& schoolName,
                 const std::optional<Bytes>& logo, const std::string& colour, const std::string& note,
                 double paperWidthMM, double paperHeightMM, bool autoPrint);

// A length as its shortest exact decimal with at least one digit after the point: 210.0, 278.9.
std::string millimetres(double value);

}  // namespace vevuvez::ReadingSummaryRenderer
