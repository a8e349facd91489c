// A search field above a long list, on Qt's offscreen platform: the cost of one keystroke in the
// field and of scrolling the list by a page, at 200, 2,000 and 20,000 rows (every tenth row shows a
// cover picture). Each figure stands beside its floor, measured in the same run: for a keystroke,
// the same window holding the field alone; for a page, a window that builds and draws just the
// rows of one page afresh. Three runs each; min and median in milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ui/Controls.hpp"
#include "platform/ui/TestKit.hpp"

using namespace ui;
using ui::testing::TestWindow;
using Steady = std::chrono::steady_clock;

namespace {

constexpr double rowHeight = 64;
constexpr Size windowSize{800, 600};

struct Book {
    int64_t id;
    std::string title, author, due;
    bool hasCover;
};

struct Model {
    Observed<std::string> search{""};
    Observed<int> firstRow{0};
    std::vector<Book> books;
};

std::string coverBytes() {
    static const std::string bytes = [] {
        Bitmap b(300, 450);
        for (int y = 0; y < 450; ++y)
            for (int x = 0; x < 300; ++x) b.setPixel(x, y, {uint8_t(x), uint8_t(y / 2), uint8_t((x + y) / 3), 255});
        auto file = std::filesystem::temp_directory_path() / "vv-bench-cover.png";
        b.writePNG(file);
        std::ifstream in(file, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(file);
        return data;
    }();
    return bytes;
}

std::vector<Book> makeBooks(int count) {
    std::vector<Book> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        out.push_back({i + 1, "Title of book " + std::to_string(i + 1), "Author " + std::to_string(i % 97),
                       "Due " + std::to_string(1 + i % 28) + " March", i % 10 == 0});
    return out;
}

struct BookRow {
    Book book;
    AnyView body() const {
        AnyView cover = book.hasCover ? AnyView(Image(ImageSource::fromBytes(coverBytes())).resizable().frame(32, 48))
                                      : AnyView(Rectangle().fill(Color::grey(0.8)).frame(32, 48));
        return HStack(VerticalAlignment::center, 10,
                      {
                          cover,
                          VStack(HorizontalAlignment::leading, 2,
                                 {Text(book.title), Text(book.author).foregroundColor(Color::secondaryText())}),
                          Spacer(),
                          Text(book.due),
                      })
            .padding(EdgeInsets{8, 12, 8, 12})
            .frame(std::nullopt, rowHeight);
    }
};

struct SearchBar {
    Model* model;
    AnyView body() const { return TextField("Search", model->search.binding()).padding(8).id("search"); }
};

struct EagerList {
    Model* model;
    AnyView body() const {
        return ScrollView(VStack(HorizontalAlignment::leading, 0,
                                 {
                                     ForEach(
                                         model->books, [](const Book& b) { return b.id; },
                                         [](const Book& b) { return BookRow{b}; }),
                                 }))
            .id("list");
    }
};

struct LazyBookList {
    Model* model;
    AnyView body() const {
        return ScrollView(
                   LazyVStack(
                       model->books, [](const Book& b) { return b.id; }, [](const Book& b) { return BookRow{b}; }))
            .id("list");
    }
};

using Build = std::function<AnyView(Model&)>;

struct Variant {
    const char* name;
    Build list;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double min, median;
};

// Three runs of `repeats` actions each; the mean of a run is one sample.
Figures measure(int repeats, const std::function<void()>& action) {
    std::vector<double> runs;
    for (int run = 0; run < 3; ++run) {
        auto start = Steady::now();
        for (int i = 0; i < repeats; ++i) action();
        runs.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count() / repeats);
    }
    return {*std::min_element(runs.begin(), runs.end()), median(runs)};
}

void report(const char* what, const char* variant, int rows, Figures ours, Figures floor) {
    std::printf(
        "%-10s %-6s %6d rows   ours min %9.3f ms  median %9.3f ms   floor min %7.3f ms  median %7.3f ms   ratio "
        "%6.1f\n",
        what, variant, rows, ours.min, ours.median, floor.min, floor.median, ours.median / floor.median);
    std::fflush(stdout);
}

void benchKeystroke(const Variant& v, int rows, int repeats) {
    Model m;
    m.books = makeBooks(rows);
    TestWindow w(
        [&] {
            return AnyView(VStack(HorizontalAlignment::leading, 0, {SearchBar{&m}, v.list(m)}));
        },
        windowSize);
    w.focus("search");
    int paints = w.window().paintCount();
    Figures ours = measure(repeats, [&] { w.type("a"); });
    if (w.window().paintCount() - paints < 3 * repeats) std::printf("(a keystroke did not repaint the window)\n");

    Model alone;
    TestWindow f(
        [&] {
            return AnyView(VStack(HorizontalAlignment::leading, 0, {SearchBar{&alone}, Spacer()}));
        },
        windowSize);
    f.focus("search");
    Figures floor = measure(repeats, [&] { f.type("a"); });
    report("keystroke", v.name, rows, ours, floor);
}

void benchPage(const Variant& v, int rows, int repeats) {
    Model m;
    m.books = makeBooks(rows);
    TestWindow w(
        [&] {
            return AnyView(VStack(HorizontalAlignment::leading, 0, {SearchBar{&m}, v.list(m)}));
        },
        windowSize);
    Rect list = w.frame("list");
    double page = list.height;
    // Down a page at a time to the end, then back up.
    int pages = int((double(rows) * rowHeight - page) / page), at = 0, direction = 1;
    int paints = w.window().paintCount();
    Figures ours = measure(repeats, [&] {
        if (at + direction > pages || at + direction < 0) direction = -direction;
        at += direction;
        w.scroll(list.center(), page * direction);
    });

    if (w.window().paintCount() - paints < 3 * repeats) std::printf("(a page did not repaint the window)\n");

    // The floor builds the rows of one page, as a fresh page needs, and draws them.
    Model f;
    f.books = makeBooks(rows);
    int perPage = int(page / rowHeight) + 2;
    TestWindow fw(
        [&] {
            Views shown;
            int first = f.firstRow.get();
            for (int i = first; i < first + perPage && i < rows; ++i)
                shown.push_back(AnyView(BookRow{f.books[size_t(i)]}).id(std::to_string(i)));
            return AnyView(VStack(HorizontalAlignment::leading, 0,
                                  {SearchBar{&f}, VStack(HorizontalAlignment::leading, 0, shown)
                                                      .frame({.maxHeight = infinity, .alignment = Alignment::top()})
                                                      .clipped()}));
        },
        windowSize);
    Figures floor = measure(repeats, [&] {
        f.firstRow = (f.firstRow.peek() + perPage) % std::max(1, rows - perPage);
        fw.update();
    });
    report("page", v.name, rows, ours, floor);
}

}  // namespace

int main(int argc, char** argv) {
    // --eager also times the list built whole (a ScrollView of a VStack), as it was before lazy lists.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::vector<int> sizes = {200, 2000, 20000};
    bool eager = argc > 1 && std::string(argv[1]) == "--eager";
    std::vector<Variant> variants;
    if (eager) variants.push_back({"eager", [](Model& m) { return AnyView(EagerList{&m}); }});
    variants.push_back({"lazy", [](Model& m) { return AnyView(LazyBookList{&m}); }});
    for (const auto& v : variants) {
        for (int rows : sizes) {
            int repeats = rows >= 20000 && std::string(v.name) == "eager" ? 2 : 10;
            benchKeystroke(v, rows, repeats);
            benchPage(v, rows, repeats);
        }
    }
    return 0;
}
