/*
 * Turns HTML into a PDF on a background thread, then writes it to a chosen file or shows it in a
 * print window. For printing, the window joins the openWindows list and appears first; the worker
 * then fills the job's private folder and posts its progress, and the finishing step stores the
 * paths and opens the print dialog, whose choice goes to send. The list is the windows' lasting
 * owner and the closures hold weak references, so forget ends a job and the destructor deletes its
 * folder. If no PDF comes out, the HTML goes to ReceiptPrinter with a print script.
 */
#include "Vevuvez/Printing/PagePrinter.hpp"

#include <algorithm>
#include <fstream>
#include <functional>

#include "Vevuvez/Printing/ReceiptPrinter.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"
#include "platform/Process/Process.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

namespace {

// Pictures of the pages, drawn small enough that a window shows a whole A4 page across.
constexpr int previewDotsPerInch = 60;

// Creates a new folder for one job and returns its path. An empty path means it couldn't be made;
// makeJob then gives up at once, and the page goes to the browser instead.
std::filesystem::path privateFolder() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "vevuvez-print-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so `pattern` must be a writable string; afterwards
    // it holds the real name. The folder is created readable by its owner only.
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing before the test flushes what is still buffered, so a disk that fills up at the last
    // moment counts as a failure too. A partly written file is then removed.
    out.close();
    if (out) return true;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return false;
}

// What makeJob hands back. `pages` may be empty, when pdftoppm is missing or drew nothing, and the
// PDF can still be printed.
struct PrintedJob {
    std::filesystem::path pdf;
    std::vector<std::filesystem::path> pages;
};

// The PDF's page count as pdfinfo reads it; 0 when it can't say.
int64_t pdfPageCount(const std::filesystem::path& pdf) {
    auto reader = platform::findProgram("pdfinfo");
    if (!reader) return 0;
    platform::ProcessResult info = platform::runProcess({.program = *reader,
                                                         .arguments = {pdf.string()},
                                                         .captureOutput = true,
                                                         .timeLimit = std::chrono::seconds(30)});
    // The leading newline ties the match to the start of a line, so a document title containing
    // "Pages:" isn't taken for the count.
    const size_t at = info.output.find("\nPages:");
    if (at == std::string::npos) return 0;
    try {
        // Seven characters are skipped: the newline and "Pages:". stoll passes over the padding
        // and stops after the digits, so "\nPages:     12\n" gives 12; text without a number
        // throws and becomes 0.
        return std::stoll(info.output.substr(at + 7));
    } catch (const std::exception&) {
        return 0;
    }
}

// Pages drawn in a run of pdftoppm, so the window can count them as they come.
constexpr int64_t pagesDrawnAtOnce = 10;

// Off the user-interface thread: the PDF as the page lays itself out, and a picture of each page;
// `progress` hears the pages drawn and their total as it goes.
std::optional<PrintedJob> makeJob(const std::string& html, double widthMM, double heightMM, double marginMM,
                                  const std::filesystem::path& folder,
                                  const std::function<void(int64_t, int64_t)>& progress) {
    if (folder.empty()) return std::nullopt;
    // The page's own size rules win here over the paper passed in, unlike in savePDF, which leaves
    // pageSizeFromPage unset.
    auto printed = platform::printPage({.html = html,
                                        .paper = {widthMM, heightMM},
                                        .margins = platform::PageMargins::uniform(marginMM),
                                        .pageSizeFromPage = true});
    PrintedJob job{folder / "page.pdf", {}};
    if (!printed.printed() || !writeFile(job.pdf, printed.pdf)) return std::nullopt;
    // The pictures are only a preview: without pdftoppm the job is still returned, with no pages
    // to show.
    if (auto drawer = platform::findProgram("pdftoppm")) {
        const int64_t total = pdfPageCount(job.pdf);
        // Reported before drawing starts, so the window can change from a spinner to a bar as soon
        // as the total is known.
        progress(0, total);
        auto draw = [&](std::vector<std::string> range) {
            // At 60 dots per inch an A4 page, 210 mm or about 8.27 inches wide, comes out about
            // 496 pixels wide and fits the window's default width of 640.
            std::vector<std::string> arguments{"-r", std::to_string(previewDotsPerInch), "-png"};
            arguments.insert(arguments.end(), range.begin(), range.end());
            arguments.push_back(job.pdf.string());
            // The last argument is a prefix, not a file: pdftoppm adds a dash, the page number and
            // ".png" to it, which is the form the folder scan below looks for.
            arguments.push_back((folder / "page").string());
            platform::runProcess(
                {.program = *drawer, .arguments = std::move(arguments), .timeLimit = std::chrono::seconds(60)});
        };
        // With the count unknown, one run without a range draws the whole document, and the loop
        // below doesn't execute.
        if (total == 0) draw({});
        for (int64_t first = 1; first <= total; first += pagesDrawnAtOnce) {
            // The last run is cut to the total: 23 pages are drawn as 1–10, 11–20 and 21–23, with
            // progress of 10, 20 and 23 reported after them.
            const int64_t last = std::min(total, first + pagesDrawnAtOnce - 1);
            draw({"-f", std::to_string(first), "-l", std::to_string(last)});
            progress(last, total);
        }
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            // The dash in the prefix leaves out page.pdf, which lies in the same folder. Directory
            // order is unspecified, hence the sort that follows.
            if (name.rfind("page-", 0) == 0 && entry.path().extension() == ".png") job.pages.push_back(entry.path());
        }
        // "page-1.png" … or "page-01.png" …: the same width throughout, so names sort as numbers.
        std::sort(job.pages.begin(), job.pages.end());
    }
    return job;
}

// Hands the page to the browser with a script that prints it. Failures are swallowed because print
// reports false after this call in either case.
void fallBackToBrowser(const std::string& html) {
    try {
        ReceiptPrinter::open(PagePrinter::withPrintScript(html));
    } catch (const std::exception&) {
        // The caller hears false either way.
    }
}

// Numbers the window identifiers: the first is "print-1". It only goes up, so closing a window
// doesn't free its number for a later one.
int windowCount = 0;

}  // namespace

// ─── The print window ───

PrintWindow::PrintWindow(std::string name) : jobName(std::move(name)) {}

// The PDF and pictures exist only in this folder, so they live as long as the window object. The
// empty check covers a job whose folder couldn't be created.
PrintWindow::~PrintWindow() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

// Builds the window from its observed state, top to bottom: progress while `making` is set, then a
// message if there is one, then the pages in a scrolling column.
ui::AnyView PrintWindow::content() const {
    ui::Views column;
    // Shown at once, and counting, while a long page is made.
    if (making.get()) {
        // Zero stands for "not known yet", which picks the spinner and the text without numbers;
        // the bar is built only with a total above zero.
        const int64_t total = pageTotal.get();
        ui::Views progress{ui::Text(total == 0 ? tr("Making the pages…")
                                               : tr("Drawing the pages: %@ of %@",
                                                    {std::to_string(pagesDrawn.get()), std::to_string(total)}))
                               .foregroundColor(toolkit::Theme::text())};
        progress.push_back(
            total == 0
                ? ui::AnyView(ui::ProgressView())
                : ui::AnyView(ui::ProgressBar(double(pagesDrawn.get()), double(total)).frame(240, std::nullopt)));
        column.push_back(ui::VStack(ui::HorizontalAlignment::center, 10, progress)
                             .padding(24)
                             .frame({.maxWidth = ui::infinity})
                             .id("print.progress"));
    }
    if (!message.get().empty())
        column.push_back(ui::Text(message.get())
                             .foregroundColor(messageIsError.get() ? toolkit::Theme::red() : toolkit::Theme::text())
                             .padding(8)
                             .id("print.message"));
    ui::Views sheets;
    // Numbered from 1 in list order, so the label and identifier of a sheet match its page in the
    // PDF.
    int number = 0;
    for (const auto& page : pages.get()) {
        ++number;
        ui::ImageSource picture = ui::ImageSource::fromFile(page);
        ui::Size size = picture.size();
        // The frame is the picture's own size, so pages of different sizes in one document keep
        // their proportions.
        sheets.push_back(ui::AnyView(ui::Image(picture))
                             .frame(size.width, size.height)
                             .overlay(ui::AnyView(ui::Rectangle().stroke(toolkit::Theme::hairline(), 1)))
                             .accessibility({.label = tr("Page %@", {std::to_string(number)})})
                             .id("print.page." + std::to_string(number)));
    }
    column.push_back(
        ui::ScrollView(
            ui::AnyView(
                ui::VStack(ui::HorizontalAlignment::center, 16, sheets).padding(16).frame({.maxWidth = ui::infinity})))
            .frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity}));
    return ui::VStack(ui::HorizontalAlignment::leading, 0, column)
        .frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity})
        .background(toolkit::Theme::panelBackground());
}

// Copies the PDF to a file or passes it to lp, on a worker, then shows the outcome in this window.
// The worker's string is empty on success and otherwise holds the reason.
void PrintWindow::send(const ui::PrintChoice& choice) {
    // The window finds its own weak reference by looking for itself in the list. If it is closed
    // before the answer arrives, the lock fails and the outcome is dropped.
    std::weak_ptr<PrintWindow> self;
    for (const auto& open : PagePrinter::openWindows())
        if (open.get() == this) self = open;
    // Copied so that the worker reads neither of these members from a window that the interface
    // thread may have destroyed.
    const std::filesystem::path file = pdf;
    const std::string name = jobName;
    ui::runInBackground<std::string>(
        [choice, file, name]() -> std::string {
            if (choice.toFile) {
                std::error_code error;
                std::filesystem::copy_file(file, *choice.toFile, std::filesystem::copy_options::overwrite_existing,
                                           error);
                return error ? error.message() : "";
            }
            auto lp = platform::findProgram("lp");
            if (!lp) return tr("Printing isn't set up on this computer.");
            std::vector<std::string> arguments;
            // With no printer named, -d is left out and lp uses the default destination.
            if (!choice.printer.empty()) arguments.insert(arguments.end(), {"-d", choice.printer});
            // A count below 1 is raised to 1. Two copies of pages 3 to 5 become "-n 2 -P 3-5";
            // without a page range, -P is left out and everything is printed.
            arguments.insert(arguments.end(), {"-n", std::to_string(std::max(1, choice.copies))});
            if (choice.pages)
                arguments.insert(arguments.end(), {"-P", std::to_string(choice.pages->first) + "-" +
                                                             std::to_string(choice.pages->last)});
            // "--" ends the options, so what follows is read as a file name whatever it begins
            // with.
            arguments.insert(arguments.end(), {"-t", name, "--", file.string()});
            auto result =
                platform::runProcess({.program = *lp, .arguments = arguments, .timeLimit = std::chrono::seconds(60)});
            // Both are needed: a process that never started has no meaningful exit status.
            if (result.started && result.exitStatus == 0) return "";
            // The trailing newlines are cut so the reason fits at the end of the window's message;
            // when nothing remains, a general sentence takes its place.
            std::string why = result.errorOutput;
            while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
            return why.empty() ? tr("The printing service didn't answer.") : why;
        },
        [self](std::string failure) {
            auto window = self.lock();
            if (!window) return;
            window->messageIsError = !failure.empty();
            window->message = failure.empty() ? tr("Sent to the printer.")
                                              : tr("The page couldn't be sent to the printer: %@", {failure});
        });
}

// ─── Printing and saving ───

std::vector<std::shared_ptr<PrintWindow>>& PagePrinter::openWindows() {
    // Never destroyed: windows still open when the program ends go with the process.
    static auto* windows = new std::vector<std::shared_ptr<PrintWindow>>();
    return *windows;
}

// Takes the window out of the list first and destroys it afterwards. Called from a window's
// onClosed and usable directly; a window that isn't in the list is left alone.
void PagePrinter::forget(const PrintWindow* window) {
    auto& windows = openWindows();
    // Keeps the jobs alive until the function ends, so `job->window` can still be read after the
    // entries are erased. When nothing else holds them, their folders are deleted as this goes out
    // of scope.
    std::vector<std::shared_ptr<PrintWindow>> dropped;
    for (auto it = windows.begin(); it != windows.end();) {
        if (it->get() == window) {
            dropped.push_back(*it);
            it = windows.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& job : dropped)
        if (job->window) {
            ui::Window* shown = job->window;
            // Cleared before the window is destroyed, so a nested call, or print's finishing step,
            // finds no window rather than a dangling pointer.
            job->window = nullptr;
            ui::Application::shared().destroyWindow(*shown);
        }
}

// Copies the page piece by piece, replacing each exact "</body>" with the script followed by the
// same tag. A page without that tag comes back unchanged.
std::string PagePrinter::withPrintScript(const std::string& html) {
    static const std::string body = "</body>";
    static const std::string script =
        "<script>window.addEventListener('load',function(){setTimeout(function(){window.print()},300)})</script>"
        "</body>";
    std::string out;
    out.reserve(html.size() + script.size());
    size_t from = 0;
    // The search moves on in the original text, past the tag just matched, so the "</body>" inside
    // the inserted script is never found again.
    for (size_t at; (at = html.find(body, from)) != std::string::npos; from = at + body.size()) {
        out.append(html, from, at - from);
        out += script;
    }
    out.append(html, from, std::string::npos);
    return out;
}

// Wraps a finished page in a function returning it and uses the overload below; the lambda holds
// its own copy because it runs later, on the worker.
void PagePrinter::print(const std::string& html, double paperWidthMM, double paperHeightMM, double marginMM,
                        const std::string& jobName, const std::optional<std::filesystem::path>&,
                        Completion completion) {
    print([html] { return html; }, paperWidthMM, paperHeightMM, marginMM, jobName, std::move(completion));
}

namespace {
// The HTML travels back with the job because the browser fallback needs it when `job` is empty.
struct MadePage {
    std::string html;
    std::optional<PrintedJob> job;
};
}  // namespace

// Shows the window, makes the page on a worker, then opens the dialog over the window.
// `completion` gets true once the dialog has been requested; how the sending went appears only in
// the window's message.
void PagePrinter::print(std::function<std::string()> makePage, double paperWidthMM, double paperHeightMM,
                        double marginMM, const std::string& jobName, Completion completion) {
    auto job = std::make_shared<PrintWindow>(jobName);
    job->folder = privateFolder();
    // The closures below capture this instead of `job`; a strong reference in them could keep the
    // job and its folder after forget has dropped it.
    std::weak_ptr<PrintWindow> weak = job;
    ui::SceneSpec spec{
        .id = "print-" + std::to_string(++windowCount),
        .title = [jobName] { return jobName; },
        .content = [weak] { return weak.expired() ? ui::AnyView(ui::EmptyView()) : weak.lock()->content(); },
        .defaultSize = {640, 760},
    };
    spec.onClosed = [weak] {
        if (auto closed = weak.lock()) forget(closed.get());
    };
    // From here the list owns the job, which outlives the local `job` when this function returns.
    openWindows().push_back(job);
    job->window = &ui::Application::shared().makeWindow(std::move(spec));

    const std::filesystem::path folder = job->folder;
    ui::runInBackground<MadePage>(
        [makePage, paperWidthMM, paperHeightMM, marginMM, folder, weak] {
            MadePage page{makePage(), std::nullopt};
            page.job =
                makeJob(page.html, paperWidthMM, paperHeightMM, marginMM, folder, [weak](int64_t drawn, int64_t total) {
                    // The worker doesn't touch the window's observed values; it posts the change
                    // to the interface thread. A report that arrives after `making` is cleared is
                    // ignored.
                    ui::post([weak, drawn, total] {
                        if (auto shown = weak.lock(); shown && shown->making.peek()) {
                            shown->pageTotal = total;
                            shown->pagesDrawn = drawn;
                        }
                    });
                });
            return page;
        },
        [weak, completion](MadePage page) {
            const std::string& html = page.html;
            std::optional<PrintedJob>& made = page.job;
            // Cleared before the outcome is examined, so the progress display ends on failure as
            // well.
            if (auto shown = weak.lock()) shown->making = false;
            auto window = weak.lock();
            // Closed while the page was being made: the user no longer wants it printed.
            if (!window || !window->window) {
                completion(false);
                return;
            }
            // This follows the closed check on purpose: closing the window must not send the page
            // to the browser.
            if (!made) {
                fallBackToBrowser(html);
                completion(false);
                return;
            }
            window->pdf = made->pdf;
            window->pages = made->pages;
            // The dialog is told at least one page, since the picture list is empty when nothing
            // could be drawn.
            ui::showPrintDialog(*window->window,
                                {.title = window->jobName, .pageCount = std::max<int>(1, int(made->pages.size()))},
                                [weak](std::optional<ui::PrintChoice> choice) {
                                    auto shown = weak.lock();
                                    if (shown && choice) shown->send(*choice);
                                });
            completion(true);
        });
}

// Prints at the given paper size with no window and no browser fallback; any failure is reported
// as false.
void PagePrinter::savePDF(const std::string& html, double paperWidthMM, double paperHeightMM, double marginMM,
                          const std::string&, const std::filesystem::path& to, Completion completion) {
    ui::runInBackground<bool>(
        [html, paperWidthMM, paperHeightMM, marginMM, to] {
            std::error_code ignored;
            // Any earlier file is removed first, so the existence check at the end can't mistake
            // it for the new one.
            std::filesystem::remove(to, ignored);
            auto printed = platform::printPage({.html = html,
                                                .paper = {paperWidthMM, paperHeightMM},
                                                .margins = platform::PageMargins::uniform(marginMM)});
            if (!printed.printed() || !writeFile(to, printed.pdf)) return false;
            return std::filesystem::exists(to, ignored);
        },
        [completion](bool saved) { completion(saved); });
}

}  // namespace vevuvez::desktop
