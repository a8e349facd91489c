#pragma once

// HTML pages to PDF through headless Chromium, driven over its DevTools pipe, so the paper size
// and margins are ours to set rather than the browser's defaults; what the page logs as an error
// (console errors, uncaught exceptions, resources that fail to load) comes back with the PDF.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct PaperSize {
    double widthMM = 210, heightMM = 297;
    static constexpr PaperSize a4() { return {210, 297}; }
    static constexpr PaperSize letter() { return {215.9, 279.4}; }
};

struct PageMargins {
    double topMM = 10, rightMM = 10, bottomMM = 10, leftMM = 10;
    static constexpr PageMargins uniform(double mm) { return {mm, mm, mm, mm}; }
};

struct PagePrintRequest {
    std::string html;  // a whole document, written to a private file and loaded from there
    PaperSize paper = PaperSize::a4();
    PageMargins margins;
    // Whether the page's own @page size wins over `paper` (its @page margins always do).
    bool pageSizeFromPage = false;
    std::chrono::milliseconds timeLimit{60'000};
};

struct PagePrintResult {
    std::string pdf;  // empty when nothing was printed
    std::string failure;
    std::vector<std::string> pageErrors;  // in the order the page reported them
    bool printed() const { return !pdf.empty(); }
};

// The program VEVUVEZ_CHROMIUM names (an absolute path; none when it isn't an executable file),
// else the first "chromium" or "chromium-browser" on $PATH; none when there is neither.
std::optional<std::filesystem::path> pageBrowser();

// Starts a browser of its own for this page (a private profile, removed afterwards), waits for
// the page's load event, prints and closes it. Never throws; a browser that doesn't answer
// within the time limit is killed.
PagePrintResult printPage(const PagePrintRequest& request);

}  // namespace platform
