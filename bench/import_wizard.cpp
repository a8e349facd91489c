// The web import wizard against the real standalone server on the generated library (20,000
// books, bench/LibraryGenerator): the upload of an xlsx workbook of 20,000 new books made by
// LibreOffice (soffice on PATH), then the preview of its rows. While the preview runs, a second
// connection asks for the On Loan page, which needs the store lock: its wait shows how long the
// preview held the lock. Beside them, the floor: the same workbook read (TabularFile) and the
// importer's preview of its rows on a store of the bench's own over the same file, with no HTTP.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "LibraryGenerator.hpp"
#include "PageTimings.hpp"
#include "VevuvezKit/Import/ImportPreview.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebConnection.hpp"
#include "WebServerProcess.hpp"
#include "shared-readers/TabularFile.hpp"

namespace {

using namespace vevuvez;
using bench::Answer;
using bench::Connection;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int rowsInFile = 20000;

// Keeps the workbook's bytes in memory for the upload, and the file on disk for the floor's own
// read. The server starts last, once the library it serves is complete.
struct Fixture {
    fs::path folder;
    bench::GeneratedLibrary library;
    std::unique_ptr<bench::WebServerProcess> server;
    std::string workbook;

    Fixture() {
        folder = fs::temp_directory_path() / ("vv-bench-import-wizard-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        library = bench::generateLibrary(folder / "Library.sqlite");
        {
            std::ofstream csv(folder / "books.csv");
            csv << "Barcode,ISBN,Title,Author,Pages,Year published,Genre,Price\n";
            // The last row, i = 19,999, gives barcode WEB119999, Author 59, 499 pages, year 1999,
            // Genre 7 and price 20.99.
            for (int i = 0; i < rowsInFile; ++i)
                csv << "WEB" << 100000 + i << ",,Imported title " << i << ",Author " << i % 997 << "," << 100 + i % 400
                    << " pages," << 1950 + i % 70 << ",Genre " << i % 12 << "," << 1 + i % 20 << ".99\n";
        }
        std::string command = "soffice --headless -env:UserInstallation=file://" + (folder / "profile").string() +
                              " --convert-to xlsx --outdir '" + folder.string() + "' '" +
                              (folder / "books.csv").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("soffice could not make the workbook");
        // Binary mode keeps the xlsx bytes unchanged, as they are sent inside the upload's body.
        std::ifstream in(folder / "books.xlsx", std::ios::binary);
        workbook.assign(std::istreambuf_iterator<char>(in), {});
        server = std::make_unique<bench::WebServerProcess>(folder, library);
    }
    ~Fixture() {
        // The server has to end before the folder holding its library is deleted.
        server.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Takes the digits after the last colon, since the scheme has a colon of its own: a URL ending
    // in :8123 gives 8123.
    int port() const { return std::stoi(server->url.substr(server->url.rfind(':') + 1)); }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

using bench::millisecondsSince;

// Finds the hexadecimal form token, relying on the name attribute standing directly before the
// value. A page without one gives an empty string, not an exception, so trouble shows only in the
// later status checks.
std::string csrfOf(const std::string& page) {
    std::smatch m;
    if (!std::regex_search(page, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\""))) return "";
    return m[1];
}

// The steps depend on each other: the import page gives the token, the upload's redirect gives the
// job key, and the preview's form needs both.
void BM_UploadAndPreview(benchmark::State& state) {
    auto& f = fixture();
    Connection page(f.port());
    std::string csrf = csrfOf(page.send("GET", "/settings/import").body);
    Connection desk(f.port());
    // Gets this connection's first exchange over with, so that the timed wait below holds only the
    // On Loan request.
    desk.send("GET", "/");
    LibraryStore store(f.library.path.string(), f.library.key);
    double upload = 0, preview = 0, deskWait = 0, floorRead = 0, floorPreview = 0;
    int64_t failures = 0;
    for (auto _ : state) {
        const std::string boundary = "vvbenchboundary";
        // Three parts: the token, the target and the file. An empty line ends each part's headers,
        // and the closing boundary has two more dashes. The boundary text must not occur within
        // the workbook's bytes.
        std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"_csrf\"\r\n\r\n" + csrf +
                           "\r\n--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"target\"\r\n\r\nbooks\r\n--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"books.xlsx\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           f.workbook + "\r\n--" + boundary + "--\r\n";
        auto start = Clock::now();
        Answer uploaded =
            page.send("POST", "/settings/import/upload", body, "multipart/form-data; boundary=" + boundary);
        upload = millisecondsSince(start);
        std::string location = bench::header(uploaded, "Location");
        // The key is all that follows the first equals sign. With no such sign, npos + 1 wraps to
        // 0 and the whole header is taken, which the check for 24 characters is there to catch.
        std::string key = location.substr(location.find('=') + 1);
        if (uploaded.status != 303 || key.size() != 24) ++failures;

        // Columns are numbered from 0 in the CSV's order, so these four are the barcode, ISBN,
        // title and authors.
        std::string form = "_csrf=" + csrf + "&job=" + key +
                           "&col0=book.barcode&col1=book.isbn&col2=book.title&col3=book.authors&existing=skip";
        start = Clock::now();
        // The explicit async policy gives the request a thread of its own; a deferred one would
        // run only at get(), after the preview. The 20 ms pause lets the preview begin first and
        // isn't part of the wait: a lock released 300 ms after the start would show as about 280
        // ms.
        auto waited = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            auto asked = Clock::now();
            bool ok = desk.send("GET", "/loans").status == 200;
            return std::pair{millisecondsSince(asked), ok};
        });
        Answer previewed = page.send("POST", "/settings/import/preview", form);
        // Read before waited.get(), so that a slow On Loan answer can't lengthen the preview's
        // time.
        preview = millisecondsSince(start);
        auto [wait, ok] = waited.get();
        deskWait = wait;
        if (previewed.status != 303 || !ok) ++failures;

        // The read and the preview are timed apart, as each is the floor of a different request:
        // the read for the upload, the preview for the preview.
        start = Clock::now();
        auto rows = readers::TabularFile::read(f.folder / "books.xlsx").front().rows;
        floorRead = millisecondsSince(start);
        ImportOptions options{.target = ImportTarget::books};
        options.mapping = Importer::suggestedMapping(rows, true, ImportTarget::books, {});
        start = Clock::now();
        auto made = Importer::preview(rows, options, store, nullptr);
        floorPreview = millisecondsSince(start);
        // Every row must come out as a new book; a row matched to an existing one would make the
        // floor's work different.
        if (made.count(ImportAction::create) != rowsInFile) ++failures;
    }
    state.counters["upload_ms"] = upload;
    state.counters["preview_ms"] = preview;
    state.counters["desk_wait_ms"] = deskWait;
    state.counters["floor_read_ms"] = floorRead;
    state.counters["floor_preview_ms"] = floorPreview;
    // The tiny lower bound keeps a floor of zero from dividing by zero. An upload of 300 ms over a
    // read of 150 ms gives 2.
    state.counters["ratio_upload"] = upload / std::max(floorRead, 1e-9);
    state.counters["ratio_preview"] = preview / std::max(floorPreview, 1e-9);
    bench::countFailures(state, failures);
}
// The times are overwritten on each pass, not gathered, so a single iteration makes the counters
// the figures of that one run.
BENCHMARK(BM_UploadAndPreview)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
