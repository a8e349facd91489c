/*
 * Checks how AppModel loads, counts, previews and prints book labels and student cards, with a
 * recording function in place of the print window. With a local library the loading runs on
 * labelWorker, which opens a connection of its own with the key from the vault, and its results
 * are applied on the test's thread. A test therefore calls settle() before it looks at them. With
 * a store over a backend the same calls load and print at once and there is no worker. Counting
 * and printing start from labelBooksCache and cardStudentsCache, which some tests fill by hand.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

using vvdesktop::MemoryVault;

struct PrintJob {
    std::string html;
    double width = 0, height = 0;
    std::string jobName;
};

struct LabelsModelTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    std::shared_ptr<MemoryVault> vault = std::make_shared<MemoryVault>();
    std::unique_ptr<AppModel> model;
    std::vector<PrintJob> printed;
    bool printerAnswers = true;

    void SetUp() override {
        // The worker opens the file itself and cannot borrow the store's connection, so the vault
        // needs the key under the library's path.
        vault->keys.insert_or_assign(library.path, LibraryKey{*library.store->libraryKey()});
        AppModel::Environment e = environment();
        e.libraryPath = library.path;
        e.vault = vault;
        model = std::make_unique<AppModel>(e);
        model->store = library.store;
        model->labelPrint = [this](std::function<std::string()> makePage, double w, double h, const std::string& job,
                                   std::function<void(bool)> sent) {
            // Makes the page and answers at once on the calling thread. The answer is
            // printerAnswers, so a test can play a cancelled dialog.
            printed.push_back({makePage(), w, h, job});
            sent(printerAnswers);
        };
    }
    void TearDown() override {
        // The model goes first and the events still waiting are run while the fixture exists, so
        // none is left over for the next test.
        model.reset();
        ui::Application::shared().processEvents();
    }

    // Also called when no worker was made, which counts as settled. A failure here ends this
    // helper and not the test that called it.
    void settle() { ASSERT_TRUE(vvdesktop::settleWorker(model->labelWorker.get())); }

    // Numbering from 1000 keeps the barcodes equally long, so a search for Elm1001 in a page
    // cannot match part of a longer code.
    void addBooks(int count, const std::string& prefix) {
        for (int i = 0; i < count; ++i)
            vvtest::addBook(*library.store, prefix + std::to_string(1000 + i), prefix + " " + std::to_string(i));
    }
};

TEST_F(LabelsModelTest, AFreshModelPrintsBookLabelsOnTheFirstSheetAndTenCardsToCutOut) {
    EXPECT_EQ(model->labelKind.peek(), LabelKind::books);
    EXPECT_EQ(model->bookSheetIndex.peek(), 0);
    EXPECT_EQ(model->currentBookSheet().perPage(), 21);
    EXPECT_EQ(model->labelScope.peek(), BookLabelScope::all);
    EXPECT_EQ(model->cardGroup.peek(), "");
    EXPECT_TRUE(model->cardShowClass.peek());
    EXPECT_EQ(model->currentCardSheet().perPage(), 10);
    EXPECT_EQ(model->labelSkip.peek(), 0);
    EXPECT_EQ(model->labelMessage.peek(), "");
    // An empty library still counts as one page, not none.
    EXPECT_EQ(model->labelPageCount(), 1);
}

TEST_F(LabelsModelTest, ALocalLibraryLoadsOnTheWorkerWithItsOwnConnection) {
    addBooks(3, "Owl");
    model->reloadLabels();
    ASSERT_TRUE(model->labelWorker);
    EXPECT_TRUE(model->labelBooksCache.empty()) << "the list arrives later, on this thread";
    settle();
    EXPECT_EQ(model->labelBooksCache.size(), 3u);
    EXPECT_EQ(model->labelCount.peek(), 3);
    // One attempt to open the library is enough for the load.
    EXPECT_EQ(model->labelWorker->openAttempts(), 1);
}

TEST_F(LabelsModelTest, OfTwoQuickChangesOnlyTheSecondLoadIsApplied) {
    addBooks(130, "Fox");  // 7 sheets of 21
    // The sixth of seven sheets. It is a valid page for 130 books but not for an empty search, so
    // it survives only if the first load is never applied.
    model->labelPreviewPage = 5;
    model->labelScope = BookLabelScope::search;
    model->labelSearch = "matches nothing";
    model->reloadLabels();  // applied, it would pull the page back to 0
    model->labelScope = BookLabelScope::all;
    model->reloadLabels();
    settle();
    EXPECT_EQ(model->labelBooksCache.size(), 130u);
    EXPECT_EQ(model->labelPreviewPage.peek(), 5);
}

TEST_F(LabelsModelTest, SwitchingToCardsMidLoadKeepsTheBooksListedBefore) {
    addBooks(2, "Elm");
    model->reloadLabels();
    settle();
    ASSERT_EQ(model->labelBooksCache.size(), 2u);
    addBooks(3, "Oak");
    vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace", "7A", "7");
    // This load would find five books. It is overtaken by the change to cards, so the two listed
    // before must remain.
    model->reloadLabels();
    model->labelKind = LabelKind::cards;
    model->reloadLabels();
    settle();
    EXPECT_EQ(model->labelBooksCache.size(), 2u);
    ASSERT_EQ(model->cardStudentsCache.size(), 1u);
    EXPECT_EQ(model->labelCount.peek(), 1);
    EXPECT_EQ(model->cardOptions.peek().forms, std::vector<std::string>{"7A"});
}

// Skipped labels take up places on the first sheet: 21 books and 1 skipped need 22 places, so two
// sheets of 21. Cards ignore the skip: ten cards with a skip of 5 still fit one sheet, where
// counting it would give two.
TEST_F(LabelsModelTest, PagesCountSkippedLabelsForLabelsOnly) {
    struct Case {
        LabelKind kind;
        int books, students;
        int64_t skip;
        int64_t pages;
    };
    const Case cases[] = {
        {LabelKind::books, 21, 0, 1, 2}, {LabelKind::books, 21, 0, 0, 1}, {LabelKind::books, 0, 0, 20, 1},
        {LabelKind::books, 0, 0, 0, 1},  {LabelKind::cards, 0, 10, 5, 1}, {LabelKind::cards, 0, 11, 0, 2},
    };
    for (const Case& c : cases) {
        model->labelKind = c.kind;
        model->labelBooksCache.assign(static_cast<size_t>(c.books), Book{.barcode = "B", .title = "T"});
        model->cardStudentsCache.assign(static_cast<size_t>(c.students), Student{});
        model->labelSkip = c.skip;
        // The caches were filled by hand, so the count has to be refreshed before the pages are
        // worked out from it.
        model->refreshLabelCount();
        EXPECT_EQ(model->labelPageCount(), c.pages)
            << c.books << " books, " << c.students << " students, skip " << c.skip;
    }
}

// Page numbers start at 0. With 22 books on sheets of 21 there are two pages, so 7 becomes 1. The
// card preview is held to the same count even while labels are chosen: three pages of ten, so 3
// becomes 2.
TEST_F(LabelsModelTest, CountingPullsAPreviewPagePastTheEndBackToTheLast) {
    model->labelBooksCache.assign(22, Book{.barcode = "B", .title = "T"});
    model->labelPreviewPage = 7;
    model->cardPreviewPage = 3;
    model->refreshLabelCount();
    EXPECT_EQ(model->labelPreviewPage.peek(), 1);
    EXPECT_EQ(model->cardPreviewPage.peek(), 2) << "22 on ten-card sheets is three pages";
}

TEST_F(LabelsModelTest, NothingLoadedPrintsNothingAndSaysSo) {
    model->printLabelsOrCards();
    EXPECT_EQ(model->labelMessage.peek(), "There are no books to label.");
    model->labelKind = LabelKind::cards;
    model->printLabelsOrCards();
    EXPECT_EQ(model->labelMessage.peek(), "There are no students to print cards for.");
    settle();
    EXPECT_TRUE(printed.empty());
    EXPECT_FALSE(model->labelWorker) << "nothing to print needs no worker";
}

TEST_F(LabelsModelTest, OnlyAPrintTheDialogTookSaysSentToThePrinter) {
    addBooks(1, "Ash");
    model->reloadLabels();
    settle();
    // The page is still made and handed over, but the window reports that nothing was sent.
    printerAnswers = false;
    model->labelMessage = "earlier";
    model->printLabelsOrCards();
    // The earlier message is cleared as soon as printing starts, so a cancelled print does not
    // leave an old result standing.
    EXPECT_EQ(model->labelMessage.peek(), "");
    settle();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(model->labelMessage.peek(), "");
    EXPECT_EQ(printed[0].jobName, "Book labels");
    // The sheet is passed in millimetres, here A4 upright.
    EXPECT_DOUBLE_EQ(printed[0].width, 210);
    EXPECT_DOUBLE_EQ(printed[0].height, 297);
    EXPECT_NE(printed[0].html.find("Ash1000"), std::string::npos);

    printerAnswers = true;
    model->printLabelsOrCards();
    settle();
    EXPECT_EQ(model->labelMessage.peek(), "Sent to the printer.");
}

// Printing this computer's labels asks for the print window at once, before anything else runs,
// and hands it what makes the page, which is made on another thread with every label.
TEST_F(LabelsModelTest, BookLabelsAskForTheWindowAtOnceAndAreMadeBehindIt) {
    addBooks(40, "Elm");
    model->reloadLabels();
    settle();
    std::function<std::string()> maker;
    // Keeps the page maker and does not call it, as a window that is still open would.
    model->labelPrint = [&maker](std::function<std::string()> makePage, double, double, const std::string&,
                                 std::function<void(bool)>) { maker = std::move(makePage); };
    model->printLabelsOrCards();
    ASSERT_TRUE(maker) << "the window is asked for at once, not once the page is made";
    std::string html;
    // Run away from the main thread, as a print window may do. Joining before html is read makes
    // the result visible here.
    std::thread([&] { html = maker(); }).join();
    for (int i = 0; i < 40; ++i) EXPECT_NE(html.find("Elm" + std::to_string(1000 + i)), std::string::npos) << i;
}

TEST_F(LabelsModelTest, CardsPrintInTheDefaultPurpleAndOutlinedOnlyOnSheetsOfSeveral) {
    vvtest::addStudent(*library.store, "20260412", "Ada", "Lovelace", "7A", "7");
    model->labelKind = LabelKind::cards;
    model->reloadLabels();
    settle();
    model->printLabelsOrCards();
    settle();
    // The first print used the default sheet of ten, where the grey outline shows where to cut. A
    // single card fills its page and must have none.
    model->cardSheetIndex = 0;  // the card printer: one card a page
    model->printLabelsOrCards();
    settle();
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0].jobName, "Student cards");
    EXPECT_NE(printed[0].html.find("#6b3fa0"), std::string::npos);
    EXPECT_NE(printed[0].html.find("20260412"), std::string::npos);
    EXPECT_NE(printed[0].html.find("solid #999"), std::string::npos);
    EXPECT_EQ(printed[1].html.find("solid #999"), std::string::npos);
}

// Cards read their photos from the library on the worker (book labels need only the books).
TEST_F(LabelsModelTest, AWorkerThatCannotOpenTheLibraryDoesNothingAndTriesAgainNextTime) {
    vvtest::addStudent(*library.store, "20260413", "Yew", "Pupil", "7A", "7");
    model->labelKind = LabelKind::cards;
    // Filled by hand, because reloadLabels() would have the worker open the library while the key
    // is still in the vault.
    model->cardStudentsCache = library.store->cardStudents("");
    const LibraryKey key = vault->keys.at(library.path);
    vault->keys.clear();
    model->printLabelsOrCards();
    settle();
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(model->labelMessage.peek(), "");
    // Kept as a starting point, since the test does not fix how often the failed print tried to
    // open.
    const int tried = model->labelWorker->openAttempts();
    EXPECT_GE(tried, 1);

    vault->keys.insert_or_assign(library.path, key);
    model->printLabelsOrCards();
    settle();
    EXPECT_EQ(model->labelWorker->openAttempts(), tried + 1) << "opened once, then kept";
    EXPECT_EQ(printed.size(), 1u);
    EXPECT_EQ(model->labelMessage.peek(), "Sent to the printer.");
}

TEST_F(LabelsModelTest, ANewStoreGetsANewWorkerAndTheOldOneGoes) {
    std::shared_ptr<LabelWorker> first = model->labelWorkerIfLocal();
    ASSERT_TRUE(first);
    EXPECT_EQ(model->labelWorkerIfLocal(), first);
    std::weak_ptr<LabelWorker> old = first;
    // Lets go of the test's own share, so that the weak pointer expires as soon as the model drops
    // its worker.
    first.reset();
    // The same file and key in another store object: the worker belongs to the store, not to the
    // path.
    model->store = std::make_shared<LibraryStore>(library.path, *library.store->libraryKey());
    std::shared_ptr<LabelWorker> second = model->labelWorkerIfLocal();
    ASSERT_TRUE(second);
    EXPECT_TRUE(old.expired());
}

TEST_F(LabelsModelTest, OverAServerNoWorkerIsMadeAndTheServerLoadsAndRenders) {
    addBooks(2, "Bay");
    vvtest::addStudent(*library.store, "S9", "Bo", "Brown", "8B", "8");
    // Puts the local library behind a backend, which makes the store count as remote although the
    // data is the same.
    model->store = std::make_shared<LibraryStore>(std::make_shared<vvdesktop::FailingBackend>(library.store));
    model->reloadLabels();
    EXPECT_FALSE(model->labelWorkerIfLocal());
    EXPECT_EQ(model->labelBooksCache.size(), 2u) << "loaded at once";
    model->labelKind = LabelKind::cards;
    model->reloadLabels();
    EXPECT_EQ(model->cardStudentsCache.size(), 1u);
    EXPECT_EQ(model->cardOptions.peek().years, std::vector<std::string>{"8"});
    model->printLabelsOrCards();
    ASSERT_EQ(printed.size(), 1u) << "printed at once";
    EXPECT_NE(printed[0].html.find("S9"), std::string::npos);
    EXPECT_FALSE(model->labelWorker);
}

// Neither reloadLabels() nor printLabelsOrCards() is called here; the general section commands
// have to lead to them.
TEST_F(LabelsModelTest, OpeningTheSectionAndItsPrintCommandReachTheLabels) {
    addBooks(1, "Fir");
    model->loadSection(Section::labels);
    settle();
    EXPECT_EQ(model->labelCount.peek(), 1);
    model->printCurrentSection();
    settle();
    EXPECT_EQ(printed.size(), 1u);
}

}  // namespace
