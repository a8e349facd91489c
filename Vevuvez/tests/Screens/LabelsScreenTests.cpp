/*
 * Checks label and card sheets on two levels. The layout tests need no window: they turn a count,
 * a sheet and a page into a paging, the paging into a picture, and then count and measure the
 * picture's marks by role. The page tests draw LabelsView over a model whose store reads a test
 * library, so they add their data before the window opens or reload afterwards. Pages count from 0
 * in the code and from 1 in captions.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Printing/PreviewViews.hpp"
#include "Vevuvez/Screens/Labels/LabelsView.hpp"
#include "Vevuvez/Screens/Labels/SheetPicture.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Printing/LabelSheet.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

// The sheet helpers return references into the sheet lists, which therefore have to outlive the
// call. This first sheet holds 21 labels in three columns.
const LabelSheet& a4Labels() { return LabelSheet::bookSheets()[0]; }
const LabelSheet& labelPrinter() { return LabelSheet::bookSheets().back(); }
const LabelSheet& cardsOf(int64_t perPage) {
    // Matched by its measures rather than its place in the list; with no match the throw below
    // fails the test.
    for (const LabelSheet& sheet : LabelSheet::cardSheets())
        if (sheet.perPage() == perPage && sheet.pageWidth == 210) return sheet;
    throw std::runtime_error("no such card sheet");
}

// Barcodes start at B100 and titles at Title 0, so Title 21 is the 22nd book. None of them is
// saved to a library.
std::vector<Book> books(int count, const std::string& author = "") {
    std::vector<Book> out;
    for (int i = 0; i < count; ++i) {
        Book b{.barcode = "B" + std::to_string(100 + i), .title = "Title " + std::to_string(i)};
        b.authors = author;
        b.dewey = "823";
        out.push_back(b);
    }
    return out;
}

// The marks keep the picture's order. The result is a fresh vector, so copy a mark out of it
// instead of keeping a reference.
std::vector<SheetMark> marksOf(const SheetPicture& p, SheetMark::Role role) {
    std::vector<SheetMark> out;
    std::copy_if(p.marks.begin(), p.marks.end(), std::back_inserter(out),
                 [role](const SheetMark& m) { return m.role == role; });
    return out;
}

TEST(LabelPreviewLayout, PagesSkipsAndCells) {
    // 22 books on 21 labels: the second page holds one label and 20 outlined blanks.
    PreviewPaging second = labelPaging(22, a4Labels(), 0, 1);
    EXPECT_EQ(second.pages, 2);
    SheetPicture page2 = labelSheetPicture(books(22), a4Labels(), second, "");
    EXPECT_EQ(marksOf(page2, SheetMark::Role::outline).size(), 21u);
    ASSERT_EQ(marksOf(page2, SheetMark::Role::title).size(), 1u);
    EXPECT_EQ(marksOf(page2, SheetMark::Role::title)[0].text, "Title 21");

    // Skip 5: the first book is in row 1, column 2; 16 books fill one page, 17 need two.
    PreviewPaging skipped = labelPaging(16, a4Labels(), 5, 0);
    // 5 skipped cells and 16 books make 21, exactly a sheet; a 17th book makes 22.
    EXPECT_EQ(skipped.pages, 1);
    EXPECT_EQ(labelPaging(17, a4Labels(), 5, 0).pages, 2);
    // Each cell holds the index of its book or nothing: cells 0 to 4 are the skipped ones, and
    // cell 5 gets book 0.
    std::vector<std::optional<size_t>> cells = pageCells(skipped, 16);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(cells[static_cast<size_t>(i)]);
    EXPECT_EQ(cells[5], 0u);
    SheetPicture first = labelSheetPicture(books(16), a4Labels(), skipped, "");
    const SheetMark title = marksOf(first, SheetMark::Role::title).front();
    const double s = first.scale;
    // Cell 5 in three columns is row 5 / 3 = 1 and column 5 % 3 = 2. Its left edge is the margin
    // plus two label widths of 63.5 with their gaps of 2.54; its top is the margin plus one height
    // of 38.1, with no gap between rows. The title need only fall inside these edges.
    const double cellLeft = pointsOf(a4Labels().marginLeft, s) + 2 * (pointsOf(63.5, s) + pointsOf(2.54, s));
    const double cellTop = pointsOf(a4Labels().marginTop, s) + pointsOf(38.1, s) + pointsOf(0, s);
    EXPECT_GT(title.frame.x, cellLeft);
    EXPECT_LT(title.frame.x, cellLeft + pointsOf(63.5, s));
    EXPECT_GT(title.frame.y, cellTop);
    EXPECT_LT(title.frame.y, cellTop + pointsOf(38.1, s));

    // Skips past the sheet count as one less than a sheet; a one-label printer skips nothing.
    EXPECT_EQ(labelPaging(1, a4Labels(), 25, 0).skip, 20);
    EXPECT_EQ(labelPaging(1, a4Labels(), -3, 0).skip, 0);
    EXPECT_EQ(labelPaging(1, labelPrinter(), 5, 0).skip, 0);

    // A stored page out of range shows the last or the first.
    EXPECT_EQ(labelPaging(50, a4Labels(), 0, 7).page, 2);
    // 50 labels fill sheets of 21, 21 and 8, so the last index is 2: page 7 comes down to it, and
    // -1 comes up to 0. In the same way 25 cards at 10 a sheet end at index 2.
    EXPECT_EQ(labelPaging(50, a4Labels(), 0, -1).page, 0);
    EXPECT_EQ(cardPaging(25, cardsOf(10), 7).page, 2);
}

TEST(LabelPreviewLayout, ScaleAndBarHeights) {
    EXPECT_DOUBLE_EQ(previewScale(labelPrinter()), 6);
    SheetPicture printer = labelSheetPicture(books(1), labelPrinter(), labelPaging(1, labelPrinter(), 0, 0), "");
    // At scale 6 this is a label of 50 by 25. The A4 sheet is fitted to a width of 600 instead:
    // 297 / 210 * 600 is about 848.6, which comes out as 849.
    EXPECT_EQ(printer.size, (ui::Size{300, 150}));
    SheetPicture a4 = labelSheetPicture(books(1), a4Labels(), labelPaging(1, a4Labels(), 0, 0), "");
    EXPECT_EQ(a4.size, (ui::Size{600, 849}));

    struct Case {
        std::string school, author;
        double bars;
    };
    // Without a school and an author the bars are 16 taller, 70 against 54, and the school's mark
    // is left out altogether rather than drawn empty.
    for (const Case& c : {Case{"Hill School", "Ann Author", 54}, Case{"", "", 70}}) {
        SheetPicture p = labelSheetPicture(books(1, c.author), a4Labels(), labelPaging(1, a4Labels(), 0, 0), c.school);
        std::vector<SheetMark> bars = marksOf(p, SheetMark::Role::bar);
        // Without this the loop below would pass on a picture with no bars.
        ASSERT_FALSE(bars.empty());
        for (const SheetMark& bar : bars) EXPECT_EQ(bar.frame.height, c.bars) << "“" << c.school << "”";
        EXPECT_EQ(marksOf(p, SheetMark::Role::schoolLine).size(), c.school.empty() ? 0u : 1u);
    }
    // A barcode Code 128 can't carry draws no bars but keeps its text.
    std::vector<Book> odd = books(1);
    odd[0].barcode = "caf\xc3\xa9";
    SheetPicture p = labelSheetPicture(odd, a4Labels(), labelPaging(1, a4Labels(), 0, 0), "");
    EXPECT_TRUE(marksOf(p, SheetMark::Role::bar).empty());
    EXPECT_EQ(marksOf(p, SheetMark::Role::code).at(0).text, "caf\xc3\xa9");
}

TEST(CardPreviewLayout, BandColours) {
    struct Case {
        std::string colour;
        int red, green, blue;
        bool blackText;
    };
    // 107, 63, 160 is the fallback for an empty text, too few digits or a letter that is no hex
    // digit; 6b3fa0 spells that same colour. A sign is read as part of the number: #+00001 gives
    // blue 1 and #-00000 gives black, but a value below zero falls back. Black text goes with the
    // bright bands, yellow and white.
    const Case cases[] = {
        {"#FFEE00", 255, 238, 0, true},  {"", 107, 63, 160, false},        {"6b3fa0", 107, 63, 160, false},
        {"#12345", 107, 63, 160, false}, {"#GG0000", 107, 63, 160, false}, {"#ffffff", 255, 255, 255, true},
        {"#+00001", 0, 0, 1, false},     {"#-00000", 0, 0, 0, false},      {"#-00001", 107, 63, 160, false},
    };
    for (const Case& c : cases) {
        BandColour b = bandColour(c.colour);
        EXPECT_EQ(b.red, c.red) << c.colour;
        EXPECT_EQ(b.green, c.green) << c.colour;
        EXPECT_EQ(b.blue, c.blue) << c.colour;
        EXPECT_EQ(b.blackText, c.blackText) << c.colour;
    }
}

TEST(CardPreviewLayout, TheEighteenCardSheetIsShortAndNarrow) {
    vvtest::TempFolder folder;
    const LabelSheet& sheet = cardsOf(18);
    Student ada;
    ada.id = 1;
    ada.firstName = "Ada";
    ada.lastName = "Lovelace";
    ada.admissionNumber = "20260412";
    ada.yearGroup = "7";
    ada.form = "7A";
    CardDrawing drawing;
    // No file is written at this path: the layout adds a photo mark on the strength of the path
    // alone. The lambda holds folder by reference, so folder has to outlive drawing.
    drawing.photo = [&](const Student&) { return std::optional(folder.path / "photo.jpg"); };
    SheetPicture p = cardSheetPicture({ada}, sheet, cardPaging(1, sheet, 0), drawing);
    const double s = p.scale;
    // The expected sizes go through pointsOf with the picture's own scale, so they can be compared
    // exactly.
    EXPECT_EQ(marksOf(p, SheetMark::Role::band).at(0).frame.height, pointsOf(9, s));
    EXPECT_EQ(marksOf(p, SheetMark::Role::bar).at(0).frame.height, pointsOf(10, s));
    const SheetMark photo = marksOf(p, SheetMark::Role::photo).at(0);
    EXPECT_EQ(photo.frame.width, pointsOf(13, s));
    EXPECT_EQ(photo.frame.height, pointsOf(16, s));
    EXPECT_EQ(marksOf(p, SheetMark::Role::studentClass).at(0).text, "7 \u00b7 7A");
    EXPECT_EQ(marksOf(p, SheetMark::Role::title).at(0).text, "Library card");
    EXPECT_EQ(marksOf(p, SheetMark::Role::outline).size(), 1u) << "missing cards are simply absent";

    drawing.showClass = false;
    drawing.photo = [](const Student&) { return std::optional<std::filesystem::path>(); };
    SheetPicture plain = cardSheetPicture({ada}, sheet, cardPaging(1, sheet, 0), drawing);
    EXPECT_TRUE(marksOf(plain, SheetMark::Role::studentClass).empty());
    EXPECT_TRUE(marksOf(plain, SheetMark::Role::photo).empty());
}

TEST(CardPreviewLayout, DraftPictureFilesAreNamedByTheirBytes) {
    vvtest::TempFolder folder;
    // One byte whose hash is known. The same bytes give the same name, so the repeated call below
    // returns the same path.
    const Bytes bytes{'a'};
    std::optional<std::filesystem::path> file = draftPictureFile(bytes, folder.path);
    ASSERT_TRUE(file);
    // FNV-1a of "a" is af63dc4c8601ec8c.
    EXPECT_EQ(file->filename(), "draft-af63dc4c8601ec8c.jpg");
    EXPECT_TRUE(std::filesystem::exists(*file));
    EXPECT_EQ(draftPictureFile(bytes, folder.path), file);
    // On Linux /proc takes no new folders, even from root, so the write fails and no path comes
    // back.
    EXPECT_FALSE(draftPictureFile(bytes, "/proc/no-such-folder"));
}

TEST(PageButtonsView, ButtonsChooseTheirPagesAndNeverGoPastTheEnds) {
    const std::vector<const char*> buttons = {"\u00AB", "\u2039 Previous", "Next \u203A", "\u00BB"};
    struct Case {
        int64_t current, pages;
        std::string caption;
        std::vector<int64_t> chosen;  // by the four buttons in turn; disabled ones choose nothing
    };
    // Current page 2 of 5 reads "Page 3 of 5", and its buttons choose first 0, previous 1, next 3
    // and last 4.
    const Case cases[] = {
        {2, 5, "Page 3 of 5", {0, 1, 3, 4}},
        {0, 3, "Page 1 of 3", {1, 2}},
        {2, 3, "Page 3 of 3", {0, 1}},
        {0, 1, "Page 1 of 1", {}},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> chosen;
        TestWindow w(
            [&] { return ui::AnyView(PageButtons(c.current, c.pages, [&](int64_t p) { chosen.push_back(p); })); },
            {520, 60});
        EXPECT_TRUE(w.findText(c.caption)) << c.caption;
        // The click's result is ignored because some of the buttons are disabled on purpose. The
        // callback only records, and c.current doesn't move, so each click starts from the same
        // page.
        for (const char* button : buttons) w.click(button);
        EXPECT_EQ(chosen, c.chosen) << c.caption;
    }
}

struct LabelsPageTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    std::unique_ptr<AppModel> model;
    void SetUp() override {
        // Over a server-less in-process road the lists load at once, which keeps the page's
        // tests free of waiting.
        model = std::make_unique<AppModel>(environment());
        model->store = std::make_shared<LibraryStore>(std::make_shared<vvdesktop::FailingBackend>(library.store));
    }
};

std::vector<std::string> titles(const std::vector<ui::MenuSnapshot>& menu) {
    std::vector<std::string> out;
    for (const ui::MenuSnapshot& item : menu) out.push_back(item.isSeparator ? "—" : item.title);
    return out;
}

TEST_F(LabelsPageTest, TheGroupPopupOffersWhatTheLibraryHas) {
    model->labelKind = LabelKind::cards;
    TestWindow w([&] { return ui::AnyView(LabelsView(*model)); }, {900, 900});
    ASSERT_TRUE(w.click("Everyone"));
    EXPECT_EQ(titles(w.openMenu()), (std::vector<std::string>{"Everyone", "Custom…"}));
    EXPECT_TRUE(w.findText("0 cards on 1 page"));
    w.press(ui::Key::escape);

    vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace", "7A", "7");
    // The group is set by hand to the "7" given to the new student, who went straight into the
    // library; the model needs the reload to find her.
    model->cardGroup = "7";
    model->reloadLabels();
    w.update();
    ASSERT_TRUE(w.click("7"));
    std::vector<ui::MenuSnapshot> menu = w.openMenu();
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"7", "—", "Everyone", "Year", "Form", "Custom…"}));
    // The current group is none of the fixed choices, so it heads the menu as a line that can't be
    // chosen.
    EXPECT_FALSE(menu.at(0).isEnabled);
    EXPECT_TRUE(w.findText("1 card on 1 page"));
}

TEST_F(LabelsPageTest, TheCountLineAndSkipField) {
    vvtest::addBook(*library.store, "B1", "Only Book");
    TestWindow w([&] { return ui::AnyView(LabelsView(*model)); }, {900, 1100});
    w.update();
    EXPECT_TRUE(w.findText("1 label on 1 page"));
    ASSERT_TRUE(w.replaceText("labels.skip", "25"));
    w.update();
    EXPECT_EQ(model->labelSkip.peek(), 20);
    EXPECT_TRUE(w.findText("1 label on 1 page")) << "21 labels fill one sheet";
    ASSERT_TRUE(w.replaceText("labels.skip", "-3"));
    // The model follows the text as it is entered, so no update is needed before reading the skip.
    EXPECT_EQ(model->labelSkip.peek(), 0);

    // This index has to match the printer's place among the book sheets. With one label to a sheet
    // its skip can only be 0, so the field goes away.
    model->bookSheetIndex = 4;  // the label printer
    w.update();
    EXPECT_FALSE(w.findText("Skip labels"));
}

bool samePicture(const ui::Bitmap& a, const ui::Bitmap& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.pixel(x, y) == b.pixel(x, y))) return false;
    return true;
}

TEST_F(LabelsPageTest, UntickingShowYearAndFormRedrawsWithoutAReload) {
    vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace", "7A", "7");
    auto backend = std::make_shared<vvdesktop::RecordingBackend>(library.store);
    model->store = std::make_shared<LibraryStore>(backend);
    model->labelKind = LabelKind::cards;
    TestWindow w([&] { return ui::AnyView(LabelsView(*model)); }, {900, 1100});
    w.update();
    ASSERT_EQ(model->cardStudentsCache.size(), 1u);
    const ui::Bitmap before = w.render();
    // Drops the calls of the first load, leaving only those made from the click on.
    backend->calls.clear();
    ASSERT_TRUE(w.click("Show year and form"));
    w.update();
    EXPECT_FALSE(model->cardShowClass.peek());
    // The message is evaluated only on failure, when calls does have a front to read.
    EXPECT_TRUE(backend->calls.empty()) << backend->calls.front().first;
    EXPECT_FALSE(samePicture(before, w.render())) << "the card lost its class line";
}

// Pictures of the page to look at: empty, one page and several, light and dark.
TEST_F(LabelsPageTest, Screenshots) {
    struct Shot {
        const char* name;
        LabelKind kind;
        int count;
    };
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string look = scheme == ui::ColorScheme::light ? "light" : "dark";
        for (const Shot& shot :
             {Shot{"labels-empty", LabelKind::books, 0}, Shot{"labels-one-page", LabelKind::books, 5},
              Shot{"labels-pages", LabelKind::books, 30}, Shot{"cards-empty", LabelKind::cards, 0},
              Shot{"cards-one-page", LabelKind::cards, 4}, Shot{"cards-pages", LabelKind::cards, 14}}) {
            // A new library for each shot, so the counts don't add up from one to the next.
            vvtest::LibraryFile shown;
            // Books and students are added in equal number, and the shot's kind decides which of
            // them the page shows.
            for (int i = 0; i < shot.count; ++i) {
                Book b{.barcode = "B" + std::to_string(2000 + i), .title = "The Book Number " + std::to_string(i)};
                b.authors = "Ann Author";
                b.dewey = "823 AUT";
                shown.store->saveBook(b);
                vvtest::addStudent(*shown.store, std::to_string(20260400 + i), "Pupil", std::to_string(i), "7B", "7");
            }
            model->store = std::make_shared<LibraryStore>(std::make_shared<vvdesktop::FailingBackend>(shown.store));
            model->labelKind = shot.kind;
            TestWindow w([&] { return ui::AnyView(LabelsView(*model, {})); }, {900, 1300}, scheme);
            w.update();
            EXPECT_TRUE(std::filesystem::exists(w.writePNG(std::string(shot.name) + "-" + look)));
        }
    }
}

}  // namespace
