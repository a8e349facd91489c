// The page printer through the real Chromium, a private CUPS server with a cups-pdf queue, and a
// recording `xdg-open` for the browser's road; pdfinfo and pdftoppm read what came out.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "Vevuvez/Printing/PagePrinter.hpp"
#include "Vevuvez/tests/Printing/PrintingTestSupport.hpp"
#include "VevuvezKit/Printing/LabelRenderer.hpp"
#include "VevuvezKit/Printing/LabelSheet.hpp"
#include "VevuvezKit/Reports/ReportRenderer.hpp"
#include "platform/PagePrinting/PagePrinting.hpp"
#include "platform/Process/Process.hpp"
#include "platform/ui/PrintDialog.hpp"
#include "platform/ui/TestKit.hpp"

// Exercises the page printer from its text handling to its output: the script put into a page,
// PDFs saved to a file, jobs sent to a private CUPS queue, the browser used when Chromium can't be
// found, and the print window's look, progress and closing. Saving and printing report through a
// callback, so a test hands over a Completions object, runs events until it is called, and then
// compares the recorded calls. Print windows outlive that callback in the shared list
// PagePrinter::openWindows(), so tests that print close or forget theirs. A scripted dialog
// answers for the user, and scoped environment variables make Chromium unfindable.
extern char** environ;

using namespace vevuvez::desktop;
using vvprinting::closeAllPrintWindows;
using vvprinting::Completions;
using vvprinting::pdfInfo;
using vvprinting::PrivateCUPS;
using vvprinting::readFile;
using vvprinting::RecordingOpener;
using vvprinting::runUntil;
using vvprinting::ScopedVariable;
using vvprinting::ScriptedDialog;

namespace {

// Builds a small report and puts a green background at the end of its head, with !important so
// that the report's own styles don't win over it. The renderer has to write a lowercase "</head>":
// without one, find() gives npos and insert() throws std::out_of_range.
std::string reportPage(int rows = 3) {
    vevuvez::Report report{.title = "Overdue books", .subtitle = "Year 4", .columns = {"Title", "Student"}};
    for (int i = 0; i < rows; ++i) report.rows.push_back({"Book " + std::to_string(i), "Pupil " + std::to_string(i)});
    std::string html = vevuvez::ReportRenderer::html(report, "Hill School", std::nullopt, false, std::nullopt);
    // A coloured page, to see that backgrounds are printed.
    auto head = html.find("</head>");
    return html.insert(head, "<style>html,body{background:#2a9d4a !important}</style>");
}

// Builds a sheet of labels with distinct codes, from B1000 upwards, on the first book sheet. The
// number of labels sets the number of pages: at 21 a page, 30 labels make 2 pages and 900 make 43.
std::string labelPage(int labels) {
    std::vector<vevuvez::BookLabel> list;
    for (int i = 0; i < labels; ++i) list.emplace_back("B" + std::to_string(1000 + i), "Title", "Author", "FIC");
    return vevuvez::LabelRenderer::labelsHTML(list, vevuvez::LabelSheet::bookSheets().front(), "Hill School", 0, false,
                                              false);
}

}  // namespace

TEST(PagePrinterScript, ThePrintScriptGoesBeforeEveryClosingBody) {
    const std::string script =
        "<script>window.addEventListener('load',function(){setTimeout(function(){window.print()},300)})</script>";
    // The tag is matched exactly as written in lowercase. A page with two of them gets the script
    // twice, and a page with none, or with "</BODY>", comes back unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<html><body>a</body></html>", "<html><body>a" + script + "</body></html>"},
        {"x</body>y</body>", "x" + script + "</body>y" + script + "</body>"},
        {"<p>no end</p>", "<p>no end</p>"},
        {"<p>shouted</BODY>", "<p>shouted</BODY>"},
        {"", ""},
    };
    for (const auto& [page, expected] : cases) EXPECT_EQ(PagePrinter::withPrintScript(page), expected) << page;
}

// ─── Saving as PDF ───

struct SavePDF : ::testing::Test {
    vvtest::TempFolder folder;
    // A fatal failure here keeps the test body from running, so a missing browser shows up as this
    // one message.
    void SetUp() override { ASSERT_TRUE(platform::pageBrowser()) << "Chromium is installed by tools/bootstrap.sh"; }
};

TEST_F(SavePDF, ThePaperAndMarginAreTheCallersAndBackgroundsPrint) {
    struct Paper {
        double width, height, widthPt, heightPt;
    };
    // Letter converts exactly: 215.9 mm / 25.4 × 72 = 612 points. A4 computes to 595.28, but the
    // width expected on the page is 595.92, and the tolerance of 0.01 below would reject the
    // computed figure.
    for (Paper paper : {Paper{210, 297, 595.92, 841.92}, Paper{215.9, 279.4, 612, 792}}) {
        auto target = folder.path / ("report " + std::to_string(int(paper.width)) + ".pdf");
        Completions done;
        PagePrinter::savePDF(reportPage(), paper.width, paper.height, 14, "Overdue books", target, done.callback());
        ASSERT_TRUE(done.waitOnce());
        // Comparing the whole list checks the number of calls along with the answer: a second call
        // would give {true, true} and fail.
        EXPECT_EQ(done.calls, std::vector<bool>{true});
        auto info = pdfInfo(target);
        EXPECT_EQ(info.pages, 1);
        EXPECT_NEAR(info.widthPt, paper.widthPt, 0.01);
        EXPECT_NEAR(info.heightPt, paper.heightPt, 0.01);

        auto picture = folder.path / "drawn";
        // With -singlefile pdftoppm adds no page number to the name, so the picture is
        // "drawn.png". At 20 dots an inch an A4 page is about 166 by 234 pixels, enough to sample
        // one colour. The second paper overwrites the first one's picture.
        platform::runProcess({.program = "/usr/bin/pdftoppm",
                              .arguments = {"-r", "20", "-png", "-singlefile", target.string(), picture.string()}});
        ui::Bitmap drawn = ui::Bitmap::readPNG(picture.string() + ".png");
        ASSERT_FALSE(drawn.isEmpty());
        // Inside the margins, below the table: the page's own green.
        EXPECT_TRUE(ui::near(drawn.pixel(drawn.width() / 2, drawn.height() * 3 / 4),
                             ui::RGBA{0x2a / 255.0, 0x9d / 255.0, 0x4a / 255.0, 1}, 24));
    }
}

TEST_F(SavePDF, EachRoadCallsTheCompletionOnce) {
    // A plain file stands where the target's folder should be, so creating the PDF fails for every
    // user. Taking away a folder's write permission wouldn't stop root.
    auto unwritable = folder.write("a file", "not a folder") / "report.pdf";
    struct Road {
        std::string name;
        std::optional<std::string> chromium;  // VEVUVEZ_CHROMIUM
        std::string path;                     // PATH
        std::filesystem::path target;
        bool expected;
    };
    // Copied into a string before the loop changes PATH, since the pointer from getenv may not
    // stay valid once the variable is set again.
    const std::string usual = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // The third road keeps a usable PATH and still expects failure: when VEVUVEZ_CHROMIUM names a
    // missing program, the search doesn't fall back to PATH.
    const std::vector<Road> roads = {
        {"good page", std::nullopt, usual, folder.path / "good.pdf", true},
        {"no Chromium on PATH", std::nullopt, (folder.path / "nothing").string(), folder.path / "none.pdf", false},
        {"the setting names no program", (folder.path / "chromium").string(), usual, folder.path / "set.pdf", false},
        {"target folder not writable", std::nullopt, usual, unwritable, false},
    };
    for (const auto& road : roads) {
        // Both variables hold until the end of the pass, after the completion has come, so the
        // whole save runs under them.
        ScopedVariable chromium("VEVUVEZ_CHROMIUM", road.chromium);
        ScopedVariable path("PATH", road.path);
        Completions done;
        PagePrinter::savePDF(reportPage(), 210, 297, 14, "Report", road.target, done.callback());
        ASSERT_TRUE(done.waitOnce()) << road.name;
        EXPECT_EQ(done.calls, std::vector<bool>{road.expected}) << road.name;
        EXPECT_EQ(std::filesystem::exists(road.target), road.expected) << road.name;
    }
}

TEST_F(SavePDF, AFileAtTheTargetIsReplacedAndGoneWhenTheNewOneFails) {
    auto target = folder.write("report.pdf", "an old file");
    Completions saved;
    PagePrinter::savePDF(reportPage(), 210, 297, 14, "Report", target, saved.callback());
    ASSERT_TRUE(saved.waitOnce());
    EXPECT_EQ(saved.calls, std::vector<bool>{true});
    // rfind with position 0 only tests the start of the text. The old file's text doesn't begin
    // this way, so a match shows that it was replaced.
    EXPECT_EQ(readFile(target).rfind("%PDF-", 0), 0u);

    // The PDF from the first save is still at the target here. Finding no file after the failure
    // therefore shows that it was removed, so a caller can't take the older report for the new
    // one.
    ScopedVariable noChromium("PATH", (folder.path / "nothing").string());
    Completions failed;
    PagePrinter::savePDF(reportPage(), 210, 297, 14, "Report", target, failed.callback());
    ASSERT_TRUE(failed.waitOnce());
    EXPECT_EQ(failed.calls, std::vector<bool>{false});
    EXPECT_FALSE(std::filesystem::exists(target));
}

// ─── Printing through CUPS ───

namespace {

struct Printing : ::testing::Test {
    PrivateCUPS cups;
    ScriptedDialog dialog;
    // The process id keeps this run's job titles, and the file names made from them, apart from
    // those of another run.
    std::string prefix = "vv" + std::to_string(::getpid()) + " ";
    std::vector<std::filesystem::path> made;

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "cups-pdf writes its files only under a root cupsd";
        ASSERT_TRUE(std::filesystem::exists("/usr/sbin/cupsd")) << "cups is installed by tools/bootstrap.sh";
        ASSERT_TRUE(platform::pageBrowser());
        ASSERT_TRUE(cups.start()) << cups.log();
    }
    void TearDown() override {
        closeAllPrintWindows();
        ui::Application::shared().processEvents();
        // The error_code overload doesn't throw, so a file that is already gone doesn't stop the
        // rest from being removed.
        std::error_code ignored;
        for (const auto& file : made) std::filesystem::remove(file, ignored);
    }
    // cups-pdf names the file after the title, spaces made underscores.
    std::vector<std::filesystem::path> landed(const std::string& job, size_t count = 1) {
        std::string title = job;
        std::replace(title.begin(), title.end(), ' ', '_');
        auto files = cups.outputs(title, count);
        // Noted before any check on the files, so TearDown removes them even when a later
        // assertion ends the test.
        made.insert(made.end(), files.begin(), files.end());
        return files;
    }
};

}  // namespace

TEST_F(Printing, ALabelSheetAndAReportLandOnThePrinterAsTheirPagesSay) {
    dialog.answer = [&] { return ui::PrintChoice{.printer = cups.queue}; };
    struct Job {
        std::string name, html;
        int pages;
    };
    // The first book sheet holds 21 labels a page; the report takes the paper given, A4.
    const std::vector<Job> jobs = {{prefix + "labels", labelPage(30), 2}, {prefix + "report", reportPage(), 1}};
    for (const auto& job : jobs) {
        Completions done;
        PagePrinter::print(job.html, 210, 297, 10, job.name, std::nullopt, done.callback());
        ASSERT_TRUE(done.waitOnce()) << job.name;
        EXPECT_EQ(done.calls, std::vector<bool>{true}) << job.name;
        ASSERT_FALSE(PagePrinter::openWindows().empty());
        // The first job's window is still open during the second pass, so the newest one is taken
        // from the back of the list.
        auto& window = *PagePrinter::openWindows().back();
        EXPECT_EQ(window.window->title(), job.name);
        EXPECT_EQ(window.pages.peek().size(), size_t(job.pages)) << job.name;
        EXPECT_EQ(dialog.shown.back().pageCount, job.pages);

        auto files = landed(job.name);
        ASSERT_EQ(files.size(), 1u) << job.name << "\n" << cups.log();
        auto info = pdfInfo(files[0]);
        EXPECT_EQ(info.pages, job.pages) << job.name;
        // The tolerance accepts both the computed A4 width of 595.28 and the 595.92 that a page
        // saved by Chromium has.
        EXPECT_NEAR(info.widthPt, 595, 1.5) << job.name;
        EXPECT_NEAR(info.heightPt, 842, 1.5) << job.name;
        // The completion doesn't stand for a finished job. The message about the printer may be
        // set after it, so it gets a wait of its own.
        ASSERT_TRUE(runUntil([&] { return !window.message.peek().empty(); }));
        EXPECT_EQ(window.message.peek(), "Sent to the printer.");
    }
}

TEST_F(Printing, CopiesAndAPageRangeReachTheQueue) {
    dialog.answer = [&] {
        return ui::PrintChoice{.printer = cups.queue, .copies = 2, .pages = ui::PrintChoice::Pages{2, 3}};
    };
    Completions done;
    const std::string job = prefix + "range";
    // 63 labels fill exactly 3 pages of 21, so the range 2 to 3 leaves out the first page and
    // keeps two.
    PagePrinter::print(labelPage(21 * 3), 210, 297, 10, job, std::nullopt, done.callback());
    ASSERT_TRUE(done.waitOnce());
    auto files = landed(job);
    ASSERT_EQ(files.size(), 1u) << cups.log();
    // The two copies don't show in the file, which has 2 pages and not 4. That is why the number
    // of copies is looked for in the log.
    EXPECT_EQ(pdfInfo(files[0]).pages, 2);
    // The job's options as CUPS handed them to its filters: copies, then the options.
    const std::string log = cups.log();
    EXPECT_NE(log.find("argv[4]=\"2\""), std::string::npos);
    EXPECT_NE(log.find("page-ranges=2-3"), std::string::npos);
}

TEST_F(Printing, CancelSendsNothingAndAFailingQueueShowsInTheWindow) {
    // No answer has been scripted yet, and the dialog takes that as a cancel.
    Completions cancelled;
    PagePrinter::print(reportPage(), 210, 297, 10, prefix + "cancelled", std::nullopt, cancelled.callback());
    ASSERT_TRUE(cancelled.waitOnce());
    // The completion gets true even though nothing was printed: it tells that the page was made
    // and offered, not that a job was sent.
    EXPECT_EQ(cancelled.calls, std::vector<bool>{true});
    EXPECT_EQ(dialog.shown.size(), 1u);
    // The condition is never met, so events run for the whole time limit and a job sent late would
    // still be counted below.
    runUntil([] { return false; }, 1);
    EXPECT_EQ(cups.jobsEver(), 0);
    EXPECT_TRUE(PagePrinter::openWindows().back()->message.peek().empty());

    dialog.answer = [] { return ui::PrintChoice{.printer = "no-such-queue"}; };
    Completions refused;
    PagePrinter::print(reportPage(), 210, 297, 10, prefix + "refused", std::nullopt, refused.callback());
    ASSERT_TRUE(refused.waitOnce());
    auto& window = *PagePrinter::openWindows().back();
    ASSERT_TRUE(runUntil([&] { return !window.message.peek().empty(); }));
    EXPECT_TRUE(window.messageIsError.peek());
    // The message is a fixed opening followed by the reason for the refusal. Only a fragment of
    // the reason is checked, so its remaining words may vary.
    EXPECT_EQ(window.message.peek().rfind("The page couldn't be sent to the printer: ", 0), 0u)
        << window.message.peek();
    EXPECT_NE(window.message.peek().find("does not exist"), std::string::npos) << window.message.peek();
}

TEST_F(Printing, ClosingOnePrintWindowForgetsThatOneAlone) {
    Completions first, second;
    PagePrinter::print(reportPage(), 210, 297, 10, prefix + "first", std::nullopt, first.callback());
    PagePrinter::print(reportPage(), 210, 297, 10, prefix + "second", std::nullopt, second.callback());
    ASSERT_TRUE(first.waitOnce());
    ASSERT_TRUE(second.waitOnce());
    ASSERT_EQ(PagePrinter::openWindows().size(), 2u);
    // Windows are listed in the order they were asked for, so index 0 is "first" and index 1 is
    // "second". Holding shared pointers lets the survivor be compared by identity after the list
    // has shrunk.
    auto kept = PagePrinter::openWindows()[1];
    auto closing = PagePrinter::openWindows()[0];
    // A copy of the path, because it is needed after the window object has been let go.
    auto folder = closing->folder;
    EXPECT_TRUE(std::filesystem::exists(folder));
    EXPECT_TRUE(closing->window->requestClose());
    // Gives up the test's own share, so that nothing here keeps the closed window and its folder
    // alive. The list is then given time to drop its entry, as closing needn't remove it at once.
    closing.reset();
    ASSERT_TRUE(runUntil([] { return PagePrinter::openWindows().size() == 1; }, 5));
    EXPECT_EQ(PagePrinter::openWindows()[0], kept);
    EXPECT_EQ(kept->window->title(), prefix + "second");
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(PrintFallback, WithoutChromiumThePageGoesToTheBrowserWithItsPrintScript) {
    RecordingOpener opener;
    vvtest::TempFolder runtime;
    ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", runtime.path.string());
    ScopedVariable noChromium("VEVUVEZ_CHROMIUM", (runtime.path / "no chromium").string());
    ScriptedDialog dialog;
    Completions done;
    PagePrinter::print("<html><body><p>Recovery code</p></body></html>", 210, 297, 10, "Recovery code", std::nullopt,
                       done.callback());
    ASSERT_TRUE(done.waitOnce());
    // False although the browser did receive the page: the completion tells whether the page
    // reached the print window, and here the dialog was never shown either.
    EXPECT_EQ(done.calls, std::vector<bool>{false});
    EXPECT_TRUE(dialog.shown.empty());
    auto arguments = opener.arguments();
    // The result is empty when the opener was never run, so it is tested before it is
    // dereferenced. The single argument is the path of the page file, whose text is compared in
    // full.
    ASSERT_TRUE(arguments && arguments->size() == 1);
    EXPECT_EQ(readFile(arguments->front()),
              "<html><body><p>Recovery code</p><script>window.addEventListener('load',function(){setTimeout("
              "function(){window.print()},300)})</script></body></html>");
    // The window stays, empty, until the user closes it.
    ASSERT_EQ(PagePrinter::openWindows().size(), 1u);
    EXPECT_TRUE(PagePrinter::openWindows()[0]->pages.peek().empty());
    closeAllPrintWindows();
}

TEST(PrintWindowLook, LightAndDark) {
    ASSERT_TRUE(platform::pageBrowser());
    ScriptedDialog dialog;
    Completions done;
    PagePrinter::print(labelPage(30), 210, 297, 10, "Book labels", std::nullopt, done.callback());
    ASSERT_TRUE(done.waitOnce());
    // Fatal, because without made pages the pictures below would show an empty print window.
    ASSERT_EQ(done.calls, std::vector<bool>{true});
    auto& window = *PagePrinter::openWindows().back()->window;
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        ui::Application::shared().setColorScheme(scheme);
        // Brings the window up to date with the new scheme before it is drawn. The pictures aren't
        // compared with anything: the checks are that each one has content and could be written.
        window.updateNow();
        ui::Bitmap drawn = window.render();
        ASSERT_FALSE(drawn.isEmpty());
        auto name = std::string("print-window-") + (scheme == ui::ColorScheme::light ? "light" : "dark") + ".png";
        std::filesystem::create_directories(ui::testing::screenshotFolder());
        EXPECT_TRUE(drawn.writePNG(ui::testing::screenshotFolder() / name));
    }
    // The scheme belongs to the shared application, so leaving it dark would carry over into later
    // tests.
    ui::Application::shared().setColorScheme(ui::ColorScheme::light);
    closeAllPrintWindows();
}

// A long page's window says at once that it is being made, counts the pages as they are drawn,
// and the program answers meanwhile; the count goes once the pages are shown.
TEST(PrintWindowProgress, ALongPageShowsItsProgressAtOnceAndCountsThePagesDrawn) {
    ASSERT_TRUE(platform::pageBrowser());
    ScriptedDialog dialog;
    Completions done;
    PagePrinter::print(labelPage(900), 210, 297, 10, "Book labels", std::nullopt, done.callback());
    ASSERT_EQ(PagePrinter::openWindows().size(), 1u);
    std::shared_ptr<PrintWindow> job = PagePrinter::openWindows().back();
    // Draws the job's content in a window of the test's own, where its texts and identifiers can
    // be searched. The lambda holds a share of the job, so the content stays valid as long as the
    // view does.
    ui::testing::TestWindow view([job] { return job->content(); }, {640, 760});
    view.update();
    EXPECT_TRUE(view.find("print.progress"));
    EXPECT_TRUE(view.findText("Making the pages…"));
    // Every count the window is given, however fast they come on a busy computer; what the window
    // shows is checked against the count it has at each frame drawn.
    std::vector<int64_t> given;
    ui::ObservationTracker watch([&] { given.push_back(job->pagesDrawn.peek()); });
    // Reading with get() inside track() is what ties the watcher to the count. The peek() calls
    // elsewhere only look at the value.
    watch.track([&] { return job->pagesDrawn.get(); });
    int countsShown = 0;
    int timersLate = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            // Each pass plants a timer with no delay and allows it two frames to fire; if it
            // hasn't by then, the pass counts as late. The flag is shared with the timer because a
            // late one fires after this pass has returned.
            auto fired = std::make_shared<bool>(false);
            ui::after(0, [fired] { *fired = true; });
            for (int frame = 0; frame < 2 && !*fired; ++frame) view.update();
            timersLate += *fired ? 0 : 1;
            if (job->making.peek() && job->pagesDrawn.peek() > 0) {
                ++countsShown;
                EXPECT_TRUE(view.findText("Drawing the pages: " + std::to_string(job->pagesDrawn.peek()) + " of " +
                                          std::to_string(job->pageTotal.peek())));
            }
            return !done.calls.empty();
        },
        120));
    // Stops the recording before the list is read and edited, as the watcher's callback writes to
    // it by reference.
    watch.clear();
    EXPECT_EQ(done.calls, std::vector<bool>{true});
    EXPECT_EQ(timersLate, 0) << "the window answered throughout";
    const int64_t total = job->pageTotal.peek();
    ASSERT_GT(total, 10) << "drawn in more than one run";
    std::erase(given, 0);  // the total, before any page is drawn
    ASSERT_FALSE(given.empty());
    // Counts come a run of pages at a time, the first after 10 pages. With 43 pages there is more
    // than one run, so a count that only appeared at the end would fail here.
    EXPECT_EQ(given.front(), 10) << "counted as they came: " << ::testing::PrintToString(given);
    // A sorted list may repeat a count but never go back to a lower one.
    EXPECT_TRUE(std::is_sorted(given.begin(), given.end())) << ::testing::PrintToString(given);
    EXPECT_GT(countsShown, 0) << "a count was drawn";
    view.update();
    EXPECT_FALSE(view.find("print.progress"));
    EXPECT_EQ(int64_t(job->pages.peek().size()), total);
    // Pages are numbered from one, so the last page's identifier carries the total.
    EXPECT_TRUE(view.find("print.page." + std::to_string(total)));
    closeAllPrintWindows();
}

// A page still being made: its window shows with its progress before the page exists, the program
// answers meanwhile, and the page is made off the interface thread.
TEST(PrintWindowProgress, AWindowShowsItsProgressWhileItsPageIsStillBeingMade) {
    ASSERT_TRUE(platform::pageBrowser());
    ScriptedDialog dialog;
    Completions done;
    std::promise<void> letGo;
    std::shared_future<void> released = letGo.get_future().share();
    // A failed check still lets the page go, so nothing waits for it at the end.
    std::shared_ptr<void> release(nullptr, [&letGo, released](void*) {
        // The deleter runs on reset() or at the end of the scope, even though the pointer is null.
        // Setting a promise twice throws, so a wait of zero seconds first asks whether it has been
        // set.
        if (released.wait_for(std::chrono::seconds(0)) != std::future_status::ready) letGo.set_value();
    });
    // Atomic because it is written on the thread that makes the page and read on the test's own.
    std::atomic<bool> madeOffTheInterface{false};
    const std::thread::id interface = std::this_thread::get_id();
    PagePrinter::print(
        [released, &madeOffTheInterface, interface] {
            madeOffTheInterface = std::this_thread::get_id() != interface;
            // Holds the page back until the test releases it, so the checks below surely run
            // before the page exists. On the interface thread this wait would never end, since the
            // release comes later on that same thread.
            released.wait();
            return labelPage(30);
        },
        210, 297, 10, "Book labels", done.callback());
    ASSERT_EQ(PagePrinter::openWindows().size(), 1u);
    std::shared_ptr<PrintWindow> job = PagePrinter::openWindows().back();
    ui::testing::TestWindow view([job] { return job->content(); }, {640, 760});
    for (int frame = 0; frame < 5; ++frame) view.update();
    EXPECT_TRUE(view.findText("Making the pages…")) << "shown while the page is still being made";
    auto fired = std::make_shared<bool>(false);
    ui::after(0, [fired] { *fired = true; });
    view.update();
    EXPECT_TRUE(*fired) << "the window answers meanwhile";
    // Runs the deleter above and so lets the page be made. It has to come before the wait for the
    // completion, which depends on it.
    release.reset();
    ASSERT_TRUE(runUntil([&] { return !done.calls.empty(); }, 120));
    EXPECT_EQ(done.calls, std::vector<bool>{true});
    EXPECT_TRUE(madeOffTheInterface);
    closeAllPrintWindows();
}

TEST(PrintFallback, AWindowClosedBeforeThePageIsReadySendsItNowhere) {
    RecordingOpener opener;
    vvtest::TempFolder runtime;
    ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", runtime.path.string());
    ScopedVariable noChromium("VEVUVEZ_CHROMIUM", (runtime.path / "no chromium").string());
    ScriptedDialog dialog;
    Completions done;
    PagePrinter::print("<html><body>x</body></html>", 210, 297, 10, "Closed early", std::nullopt, done.callback());
    ASSERT_EQ(PagePrinter::openWindows().size(), 1u);
    // Drops the window while its page is still on the way. Chromium is missing here as in the
    // earlier fallback test, so without this call the page would go to the browser.
    PagePrinter::forget(PagePrinter::openWindows()[0].get());
    ASSERT_TRUE(done.waitOnce());
    // The completion still comes, with false, so a caller waiting for it isn't left hanging when
    // the window goes early.
    EXPECT_EQ(done.calls, std::vector<bool>{false});
    // An absence can only be checked by allowing some time, so the opener gets a short wait in
    // which it must not be run.
    EXPECT_FALSE(opener.arguments(0.5)) << "the browser was given a page nobody wants";
    EXPECT_TRUE(dialog.shown.empty());
}
