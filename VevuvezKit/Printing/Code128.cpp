/*
 * Encodes text as Code 128 in three stages: symbols picks code sets and adds the check symbol,
 * modules turns symbol values into bar and space widths, and svg draws the bars. Each stage calls
 * the one before it, and unsupported text surfaces as EncodeError until svg turns it into none.
 */
#include "VevuvezKit/Printing/Code128.hpp"

#include <array>

namespace vevuvez::Code128 {

namespace {

constexpr int codeC = 99, codeB = 100, startB = 104, startC = 105, stop = 106;

// Indexed by symbol value. The digits are widths, bar first, adding up to 11 modules a symbol and
// 13 for the stop.
constexpr std::array<std::string_view, 107> patterns{
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312",  "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211",  "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",  "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113",  "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113",  "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",  "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112",  "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112",  "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113",  "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
int setB(char c) { return static_cast<unsigned char>(c) - 32; }
// Both characters must be digits; callers make sure of a run of at least two.
int pair(std::string_view text, size_t p) { return (text[p] - '0') * 10 + (text[p + 1] - '0'); }

}  // namespace

std::vector<int> symbols(std::string_view text) {
    if (text.empty()) throw EncodeError();
    // Keeps setB within 0 to 94, so its values can't collide with the switch and start symbols.
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126) throw EncodeError();
    }
    std::vector<int> out;
    out.reserve(text.size() + 4);
    size_t p = 0;
    bool inC = false;
    while (p < text.size()) {
        size_t run = 0;
        while (p + run < text.size() && isDigit(text[p + run])) ++run;
        // A short run in the middle costs more in switches than set C saves.
        bool longEnough = (p == 0 || p + run == text.size()) ? run >= 4 : run >= 6;
        if (inC) {
            // Set C only holds digit pairs, so a lone last digit or any other character forces a
            // return to set B.
            if (run >= 2) {
                out.push_back(pair(text, p));
                p += 2;
            } else {
                out.push_back(codeB);
                inC = false;
                out.push_back(setB(text[p]));
                p += 1;
            }
        } else if (longEnough) {
            if (p == 0 && run % 2 == 0) {
                out.push_back(startC);
            } else if (p == 0) {
                // An odd leading run spends its first digit in set B to leave whole pairs. "12345"
                // becomes 104, 17, 99, 23, 45.
                out.push_back(startB);
                out.push_back(setB(text[0]));
                out.push_back(codeC);
                p = 1;
            } else {
                out.push_back(codeC);
            }
            out.push_back(pair(text, p));
            p += 2;
            inC = true;
        } else {
            if (out.empty()) out.push_back(startB);
            out.push_back(setB(text[p]));
            p += 1;
        }
    }
    // The start symbol counts once and the others by position: for "12345", 104 + 17 + 198 + 69 +
    // 180 = 568, and 568 % 103 = 53.
    long check = out[0];
    for (size_t i = 1; i < out.size(); ++i) check += static_cast<long>(out[i]) * static_cast<long>(i);
    out.push_back(static_cast<int>(check % 103));
    out.push_back(stop);
    return out;
}

std::vector<int> modules(std::string_view text) {
    auto syms = symbols(text);
    std::vector<int> out;
    out.reserve(6 * syms.size() + 1);
    for (int s : syms)
        for (char w : patterns[static_cast<size_t>(s)]) out.push_back(w - '0');
    return out;
}

std::optional<std::string> svg(std::string_view text, int quietZone) {
    std::vector<int> widths;
    try {
        widths = modules(text);
    } catch (const EncodeError&) {
        return std::nullopt;
    }
    std::string rects;
    rects.reserve(widths.size() * 20);
    long x = quietZone;
    for (size_t i = 0; i < widths.size(); ++i) {
        // Symbols before the stop have six widths, an even number, so each starts on a bar and
        // even indexes are bars throughout.
        if (i % 2 == 0)
            rects += "<rect x=\"" + std::to_string(x) + "\" y=\"0\" width=\"" + std::to_string(widths[i]) +
                     "\" height=\"1\"/>";
        x += widths[i];
    }
    // x already stands past the last bar, so this adds the right margin. "A" with a quiet zone of
    // 10 is 10 + 3 * 11 + 13 + 10 = 66 wide.
    long total = x + quietZone;
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(total) +
           " 1\" preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\">" + rects + "</svg>";
}

}  // namespace vevuvez::Code128
