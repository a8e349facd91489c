#pragma once

// How the desktop puts an HTML page on paper or into a PDF file. The page goes through Chromium
// (platform/PagePrinting) off the user-interface thread; printing shows the result in a window of
// its own under the system's print dialog and hands the chosen pages to CUPS. Where Chromium
// can't make the page, it goes to the web browser with a script that prints it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Application.hpp"
#include "platform/ui/Observation.hpp"
#include "platform/ui/PrintDialog.hpp"

namespace vevuvez::desktop {

// One print job's window: the page as pictures, and what became of sending it.
class PrintWindow {
public:
    explicit PrintWindow(std::string jobName);
    ~PrintWindow();
    PrintWindow(const PrintWindow&) = delete;
    PrintWindow& operator=(const PrintWindow&) = delete;

    const std::string jobName;
    ui::Window* window = nullptr;
    std::filesystem::path folder;  // private to the job, removed with it
    std::filesystem::path pdf;
    ui::Observed<std::vector<std::filesystem::path>> pages;  // one picture a page, in order
    ui::Observed<std::string> message;                       // empty, or how sending it went
    ui::Observed<bool> messageIsError{false};
    // While the page is being made: the pages drawn so far, of how many (0 until the PDF is made).
    ui::Observed<bool> making{true};
    ui::Observed<int64_t> pagesDrawn{0}, pageTotal{0};

    ui::AnyView content() const;
    // Sends the PDF as the dialog chose, off the user-interface thread.
    void send(const ui::PrintChoice& choice);
};

class PagePrinter {
public:
    using Completion = std::function<void(bool)>;

    // Shows the page in a print window titled `jobName` with the print dialog over it; true once
    // the dialog is open. The page's own print rules lay it out: the paper and margin given are
    // used only where it has none. `saveTo` is not read.
    static void print(const std::string& html, double paperWidthMM, double paperHeightMM, double marginMM,
                      const std::string& jobName, const std::optional<std::filesystem::path>& saveTo,
                      Completion completion);
    // The same with the page made by `makePage` off the user-interface thread, after the window
    // and its progress show.
    static void print(std::function<std::string()> makePage, double paperWidthMM, double paperHeightMM, double marginMM,
                      const std::string& jobName, Completion completion);

    // Writes the page as a PDF of this paper with this margin on all four sides, backgrounds
    // printed, replacing a file at `to`; true when the file is there afterwards.
    static void savePDF(const std::string& html, double paperWidthMM, double paperHeightMM, double marginMM,
                        const std::string& jobName, const std::filesystem::path& to, Completion completion);

    // The print windows still open, oldest first.
    static std::vector<std::shared_ptr<PrintWindow>>& openWindows();
    // Drops every entry that is this window and frees it.
    static void forget(const PrintWindow* window);

    // The page with a script before every "</body>" that opens the browser's print dialog 300 ms
    // after loading.
    static std::string withPrintScript(const std::string& html);
};

}  // namespace vevuvez::desktop
