// The printable labels and cards documents against the real standalone server on a generated
// library (20,000 books, 1,500 students, each given a photo here): GET /labels/print of every book
// on the A4 sheet of 21 labels, and of every pupil's card on the A4 sheet of 10 cards, each on one
// kept-alive connection as a browser makes it. Beside each, its floor: the same store reads and
// the same renderer call on a store of the bench's own over the same file, with no HTTP and no
// page route. Counters: document and floor p50 in ms, their ratio, and the document's size.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "LibraryGenerator.hpp"
#include "PageTimings.hpp"
#include "VevuvezKit/Printing/LabelData.hpp"
#include "VevuvezKit/Printing/LabelRenderer.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebConnection.hpp"
#include "WebServerProcess.hpp"

namespace {

using namespace vevuvez;
using bench::Answer;
using bench::Connection;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int rounds = 3;
constexpr size_t photoBytes = 12'000;

bench::ServedLibrary& fixture() {
    static bench::ServedLibrary made("labels", [](const bench::GeneratedLibrary& library) {
        // A photo for every pupil: a JPEG's signature and the size of a small portrait.
        LibraryStore store(library.path.string(), library.key);
        Bytes photo(photoBytes, 0x55);
        photo[0] = 0xFF, photo[1] = 0xD8, photo[2] = 0xFF, photo[3] = 0xE0;
        std::vector<PhotoFile> files;
        for (const auto& s : store.searchStudents("", std::nullopt, false))
            files.push_back({s.admissionNumber + ".jpg", photo});
        store.importStudentPhotos(files);
    });
    return made;
}

using bench::millisecondsSince;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void document(benchmark::State& state, const std::string& path, std::string (*floorRender)(LibraryStore&)) {
    auto& f = fixture();
    Connection page(f.port());
    page.send("GET", "/");
    LibraryStore store(f.library.path.string(), f.library.key);
    std::vector<double> timed, floor;
    int64_t failures = 0;
    size_t bytes = 0, floorBytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            auto start = Clock::now();
            Answer shown = page.send("GET", path);
            timed.push_back(millisecondsSince(start));
            if (shown.status != 200) ++failures;
            bytes = shown.body.size();

            start = Clock::now();
            floorBytes = floorRender(store).size();
            floor.push_back(millisecondsSince(start));
        }
    }
    if (floorBytes != bytes) ++failures;
    state.counters["document_p50_ms"] = median(timed);
    state.counters["floor_p50_ms"] = median(floor);
    state.counters["ratio_p50"] = median(timed) / std::max(median(floor), 1e-9);
    state.counters["document_MB"] = double(bytes) / 1e6;
    bench::countFailures(state, failures);
}

void BM_EveryBookLabel(benchmark::State& state) {
    document(state, "/labels/print?kind=books&sheet=0&scope=all", [](LibraryStore& store) {
        std::vector<BookLabel> labels;
        for (const auto& b : store.labelBooks(std::nullopt, "", Date::now())) labels.emplace_back(b);
        return LabelRenderer::labelsHTML(labels, LabelSheet::bookSheets()[0], store.settings().schoolName, 0, false,
                                         true);
    });
}
void BM_EveryPupilCard(benchmark::State& state) {
    document(state, "/labels/print?kind=cards&sheet=1", [](LibraryStore& store) {
        auto settings = store.settings();
        std::vector<StudentCard> cards;
        for (const auto& s : store.cardStudents("")) cards.emplace_back(s, store.studentPhoto(s.id));
        std::string colour = settings.schoolColour.empty() ? "#6b3fa0" : settings.schoolColour;
        return LabelRenderer::cardsHTML(cards, LabelSheet::cardSheets()[1], settings.schoolName, store.schoolLogo(), 0,
                                        colour, true, true, true);
    });
}
BENCHMARK(BM_EveryBookLabel)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_EveryPupilCard)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
