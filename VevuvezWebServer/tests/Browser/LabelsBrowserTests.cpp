// The labels and cards pages in a real browser: run by tools/browser-tests.sh with
// VV_BROWSER_TESTS set. Chromium saves the printable documents as PDF; poppler reads their pages
// and draws them at print resolution, and zbarimg reads the bars back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// A printed PDF is read back into its page count, page size and barcode texts, and these are
// compared with what the test put in the library. The test seeds books, pupils and photo files,
// lets the browser script save labels.pdf and cards.pdf in the library's folder, and passes each
// to readPDF. The codes are multisets, so a code that is missing or printed twice shows up while
// the order on the page does not matter. The photos are checked through the store.
struct ReadPDF {
    int pages = 0;
    double width = 0, height = 0;  // points
    std::multiset<std::string> codes;
};

// pdfinfo supplies the figures, pdftoppm draws the pages as images and zbarimg reads the bars from
// them. If a tool yields nothing, the zeros or the empty set remain, and the caller's comparisons
// fail on them.
ReadPDF readPDF(const std::filesystem::path& pdf) {
    ReadPDF result;
    auto info = vevuvez::testing::runProgram({"pdfinfo", pdf.string()});
    std::smatch m;
    if (std::regex_search(info.out, m, std::regex("Pages:\\s+(\\d+)"))) result.pages = std::stoi(m[1]);
    // A line such as "Page size: 612 x 792 pts" gives a width of 612 and a height of 792.
    if (std::regex_search(info.out, m, std::regex("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")))
        result.width = std::stod(m[1]), result.height = std::stod(m[2]);
    // Named after the PDF, so labels.pdf gets labels-images beside it and the pages of the two
    // documents stay apart.
    auto images = pdf.parent_path() / (pdf.stem().string() + "-images");
    std::filesystem::create_directory(images);
    // At 400 dots an inch a Letter page of 612 by 792 points, or 8.5 by 11 inches, becomes 3400 by
    // 4400 pixels.
    vevuvez::testing::runProgram({"pdftoppm", "-r", "400", "-gray", "-png", pdf.string(), (images / "page").string()});
    // The order matters: every symbology is turned off first and Code 128 alone turned on again,
    // so bars of another kind are not counted. Raw output leaves out the type prefix, so each line
    // is the bare code.
    std::vector<std::string> scan{"zbarimg", "--quiet", "--raw", "-Sdisable", "-Scode128.enable"};
    for (const auto& entry : std::filesystem::directory_iterator(images)) scan.push_back(entry.path().string());
    // The first five entries are the program and its options and must stay in front, so an added
    // option means changing this 5. The directory is listed in no fixed order, and sorting the
    // names makes the command the same each time.
    std::sort(scan.begin() + 5, scan.end());
    std::istringstream lines(vevuvez::testing::runProgram(scan).out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) result.codes.insert(line);
    return result;
}

}  // namespace

TEST(BrowserLabels, PrintSavePdfAndAddPhotosInChromium) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    auto admin = addAdministrator(store);
    store.updateSettings([](LibrarySettings& s) { s.schoolName = "Hill School"; });
    std::multiset<std::string> barcodes, ids;
    // The codes run from BK4100 to BK4121. Twenty-two is one more than a sheet of 21 holds, which
    // forces a second page.
    for (int i = 0; i < 22; ++i) {
        std::string code = "BK" + std::to_string(4100 + i);
        addBook(store, code, "Book " + std::to_string(i));
        barcodes.insert(code);
    }
    // Ten pupils, numbered 20261000 to 20261009, likewise overflow a sheet of eight cards.
    for (int i = 0; i < 10; ++i) {
        Student s;
        s.admissionNumber = "2026" + std::to_string(1000 + i);
        s.firstName = "Pupil";
        s.lastName = std::string(1, char('A' + i));
        s.yearGroup = "Year 7";
        s.form = i < 5 ? "7A" : "7B";
        store.saveStudent(s);
        ids.insert(s.admissionNumber);
    }
    auto folder = library.folder.path;
    std::vector<std::string> photos;
    // The file names carry the match: the first three are admission numbers of seeded pupils, and
    // nobody.jpg belongs to none of them.
    for (auto [name, colour] : {std::pair{"20261000.png", "xc:#cc3333"}, std::pair{"20261001.jpg", "xc:#3333cc"},
                                std::pair{"20261002.jpg", "xc:#33cc33"}, std::pair{"nobody.jpg", "xc:#999999"}}) {
        auto path = folder / name;
        ASSERT_EQ(runProgram({"convert", "-size", "60x74", colour, path.string()}).status, 0);
        photos.push_back(path.string());
    }

    AppState app(library.store);
    RunningServer server(app.makeRouter());
    auto lookup = app.session(std::nullopt);
    app.sessions.setStaff(lookup.token, admin);
    std::vector<std::string> command = {"node", std::string(VV_TEST_DATA_DIR) + "/Browser/labels.mjs", server.url(""),
                                        lookup.token, folder.string()};
    command.insert(command.end(), photos.begin(), photos.end());
    auto result = runProgram(command);
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;

    // The options page said "22 labels on 2 pages" (A4, 21 a sheet) and "10 cards on 2 pages"
    // (Letter, 8 a sheet).
    auto labels = readPDF(folder / "labels.pdf");
    EXPECT_EQ(labels.pages, 2);
    // Chromium keeps page sizes to whole CSS pixels.
    EXPECT_NEAR(labels.width, 595.28, 1);
    EXPECT_NEAR(labels.height, 841.89, 1);
    EXPECT_EQ(labels.codes, barcodes);
    auto cards = readPDF(folder / "cards.pdf");
    EXPECT_EQ(cards.pages, 2);
    EXPECT_NEAR(cards.width, 612, 1);
    EXPECT_NEAR(cards.height, 792, 1);
    EXPECT_EQ(cards.codes, ids);

    for (const char* number : {"20261000", "20261001", "20261002"})
        EXPECT_TRUE(store.studentPhoto(store.studentScanned(number)->id)) << number;
    // This pupil exists but no file bears the number, so a photo here would mean that nobody.jpg
    // had been given to the wrong pupil.
    EXPECT_FALSE(store.studentPhoto(store.studentScanned("20261003")->id));
}
