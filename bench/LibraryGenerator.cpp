#include "LibraryGenerator.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include <unistd.h>

#include "VevuvezKit/Records/TitleKey.hpp"
#include "VevuvezKit/Security/Hashes.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::bench {

namespace {

constexpr int64_t day = 86'400;

const std::array<const char*, 24> words = {"Dragon", "Secret", "Garden", "River", "Night",  "Island",
                                           "Stolen", "Winter", "Fox",    "Giant", "Lost",   "Silver",
                                           "Storm",  "Castle", "Moon",   "Wild",  "Last",   "Hidden",
                                           "Ocean",  "Clock",  "Forest", "Star",  "Shadow", "Journey"};
const std::array<const char*, 16> givenNames = {"Amara", "Ben",  "Chloe", "Dev",  "Ella", "Finn", "Grace", "Hugo",
                                                "Isla",  "Jack", "Kiran", "Leah", "Milo", "Nia",  "Omar",  "Poppy"};
const std::array<const char*, 16> familyNames = {"Ahmed",  "Brown",  "Clarke", "Davies", "Evans", "Fraser",
                                                 "Green",  "Hughes", "Iqbal",  "Jones",  "Khan",  "Lewis",
                                                 "Morgan", "Nowak",  "Owen",   "Patel"};
const std::array<const char*, 6> levels = {"", "Red", "Blue", "Green", "Gold", "Black"};

std::string isbn13(int64_t n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "978%09lld", static_cast<long long>(n % 1'000'000'000));
    int sum = 0;
    for (int i = 0; i < 12; ++i) sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
    digits[12] = char('0' + (10 - sum % 10) % 10);
    digits[13] = 0;
    return digits;
}

struct Title {
    std::string title, authors, isbn, dewey, level, key;
};

}  // namespace

void moveToNow(GeneratedLibrary& library) {
    SQLiteDatabase moving(library.path.string(), library.key);
    const int64_t by = Date::now().databaseValue() - library.now;
    moving.transaction([&] {
        for (const char* sql :
             {"UPDATE loans SET loaned_at = loaned_at + ?1, due_at = due_at + ?1, returned_at = returned_at + ?1",
              "UPDATE books SET added_at = added_at + ?1",
              "UPDATE students SET added_at = added_at + ?1, left_at = left_at + ?1",
              "UPDATE reservations SET reserved_at = reserved_at + ?1, ready_at = ready_at + ?1"})
            moving.query(sql, {by});
    });
    library.now += by;
}

namespace {

GeneratedLibrary generateFresh(const std::filesystem::path& path, const LibraryShape& shape) {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix, ignored);

    GeneratedLibrary made;
    made.path = path;
    made.key = LibraryKey::random().bytes;
    made.shape = shape;
    made.now = 1'717'000'000;
    // The store's construction creates the schema; the rows go in through one plain connection.
    { LibraryStore store(path.string(), made.key); }
    SQLiteDatabase db(path.string(), made.key);
    std::mt19937_64 random(shape.seed);
    auto pick = [&](auto n) { return decltype(n)(random() % uint64_t(n)); };

    std::vector<Title> titles(size_t(shape.titles));
    for (int t = 0; t < shape.titles; ++t) {
        Title& title = titles[size_t(t)];
        int length = 1 + pick(3);
        for (int w = 0; w < length; ++w) title.title += std::string(w ? " " : "") + words[pick(words.size())];
        title.title += " " + std::to_string(t + 1);  // titles stay distinct, as real ones mostly are
        title.authors = std::string(givenNames[pick(givenNames.size())]) + " " + familyNames[pick(familyNames.size())];
        if (pick(100) < 85) title.isbn = isbn13(9'780'000'000 + t * 7);
        char dewey[16];
        std::snprintf(dewey, sizeof dewey, "%03d.%d", int(pick(1000)), int(pick(10)));
        title.dewey = pick(100) < 40 ? dewey : "";
        title.level = levels[pick(levels.size())];
        title.key = titleKey(title.isbn, title.title, title.authors);
    }
    // Each title once, then the other copies: mostly one or two extra, and a few class sets.
    std::vector<int> copyOf;
    for (int t = 0; t < shape.titles && int(copyOf.size()) < shape.books; ++t) copyOf.push_back(t);
    while (int(copyOf.size()) < shape.books) {
        int t = pick(shape.titles);
        int extra = pick(100) < 3 ? 10 + pick(20) : 1;
        for (int i = 0; i < extra && int(copyOf.size()) < shape.books; ++i) copyOf.push_back(t);
    }
    std::shuffle(copyOf.begin() + std::min<ptrdiff_t>(shape.titles, ptrdiff_t(copyOf.size())), copyOf.end(), random);

    Bytes cover(size_t(shape.coverBytes));
    for (auto& byte : cover) byte = uint8_t(random());
    std::vector<std::set<int64_t>> copiesOfTitle(titles.size());

    db.transaction([&] {
        for (size_t i = 0; i < copyOf.size(); ++i) {
            const Title& title = titles[size_t(copyOf[i])];
            char barcode[32];
            std::snprintf(barcode, sizeof barcode, "B%06zu", i + 1);
            bool withCover = double(pick(10'000)) < shape.coverShare * 10'000;
            db.query(
                "INSERT INTO books(id, barcode, isbn, title, authors, publisher, publish_date, page_count, dewey, "
                "subjects, price, notes, reading_level, age_from, age_to, synopsis, added_at, cover, title_key) "
                "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                {int64_t(i + 1), barcode, title.isbn, title.title, title.authors, "Northfield Press",
                 std::to_string(1980 + pick(44)), int64_t(32 + pick(400)), title.dewey, "Fiction", "6.99", "",
                 title.level, int64_t(7 + pick(4)), int64_t(11 + pick(6)), "A story of " + title.title + ".",
                 made.now - int64_t(pick(3000)) * day, withCover ? SQLiteValue(cover) : SQLiteValue(), title.key});
            made.barcodes.push_back(barcode);
            copiesOfTitle[size_t(copyOf[i])].insert(int64_t(i + 1));
        }
        for (size_t t = 0; t < titles.size(); ++t)
            if (copiesOfTitle[t].size() > 1 && !titles[t].isbn.empty()) made.sharedISBNs.push_back(titles[t].isbn);

        for (int s = 0; s < shape.students; ++s) {
            char admission[32];
            std::snprintf(admission, sizeof admission, "S%05d", s + 1);
            int year = 7 + pick(7);
            bool left = pick(100) < 5;
            db.query(
                "INSERT INTO students(id, admission_number, first_name, last_name, year_group, form, added_at, "
                "left_at) "
                "VALUES(?,?,?,?,?,?,?,?)",
                {int64_t(s + 1), admission, givenNames[pick(givenNames.size())], familyNames[pick(familyNames.size())],
                 "Year " + std::to_string(year), std::to_string(year) + char('A' + pick(4)),
                 made.now - int64_t(pick(2000)) * day,
                 left ? SQLiteValue(made.now - int64_t(pick(300)) * day) : SQLiteValue()});
            made.admissionNumbers.push_back(admission);
        }

        // Returned loans over three years, oldest first.
        int64_t span = 3 * 365 * day;
        for (int l = 0; l < shape.historicalLoans; ++l) {
            int64_t loanedAt = made.now - span + span * l / std::max(1, shape.historicalLoans) - 40 * day;
            db.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at, returned_at) VALUES(?,?,?,?,?)",
                     {int64_t(1 + pick(copyOf.size())), int64_t(1 + pick(shape.students)), loanedAt,
                      loanedAt + 14 * day, loanedAt + int64_t(1 + pick(30)) * day});
        }
        std::set<int64_t> out;
        while (int(out.size()) < std::min(shape.openLoans, int(copyOf.size())))
            out.insert(1 + int64_t(pick(copyOf.size())));
        for (int64_t copy : out) {
            int64_t loanedAt = made.now - int64_t(pick(20)) * day;
            db.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES(?,?,?,?)",
                     {copy, int64_t(1 + pick(shape.students)), loanedAt, loanedAt + 14 * day});
            made.copiesOnLoan.push_back(copy);
        }

        // Waiting reservations on copies that are out, ready ones holding free copies, some closed.
        std::set<int64_t> held;
        for (int r = 0; r < shape.reservations; ++r) {
            int kind = pick(100);
            int64_t copy = 0;
            std::string state;
            if (kind < 70 && !made.copiesOnLoan.empty()) {
                copy = made.copiesOnLoan[pick(made.copiesOnLoan.size())];
                state = "waiting";
            } else {
                do copy = 1 + int64_t(pick(copyOf.size()));
                while (out.contains(copy) || held.contains(copy));
                state = kind < 85 ? "ready" : (kind < 93 ? "fulfilled" : "cancelled");
                if (state == "ready") held.insert(copy);
            }
            int64_t reservedAt = made.now - int64_t(pick(30)) * day;
            db.query("INSERT INTO reservations(book_id, student_id, reserved_at, state, ready_at) VALUES(?,?,?,?,?)",
                     {copy, int64_t(1 + pick(shape.students)), reservedAt, state,
                      state == "ready" ? SQLiteValue(made.now - day) : SQLiteValue()});
        }

        // One book field, as many schools keep the shelf or case of a book.
        db.query(
            "INSERT INTO custom_fields(entity, name, kind, choices, position) VALUES('book', 'Shelf', 'text', '', 1)");
        int64_t shelf = db.lastInsertRowID();
        for (size_t i = 0; i < copyOf.size(); i += 10)
            db.query("INSERT INTO custom_values(field_id, record_id, value) VALUES(?,?,?)",
                     {shelf, int64_t(i + 1), "Case " + std::to_string(1 + pick(40))});
    });
    return made;
}

}  // namespace

GeneratedLibrary generateLibrary(const std::filesystem::path& path, const LibraryShape& shape) {
    const char* cache = std::getenv("VV_BENCH_LIBRARY_CACHE");
    if (!cache || !*cache) return generateFresh(path, shape);
    // A library of a million loans takes minutes to make: made once for its shape, then copied.
    namespace fs = std::filesystem;
    const std::string name = "library-" + std::to_string(shape.titles) + "-" + std::to_string(shape.books) + "-" +
                             std::to_string(shape.students) + "-" + std::to_string(shape.historicalLoans) + "-" +
                             std::to_string(shape.openLoans) + "-" + std::to_string(shape.reservations) + "-" +
                             std::to_string(int(shape.coverShare * 1000)) + "-" + std::to_string(shape.coverBytes) +
                             "-" + std::to_string(shape.seed);
    const fs::path kept = fs::path(cache) / (name + ".sqlite"), about = fs::path(cache) / (name + ".json");
    if (!fs::exists(kept) || !fs::exists(about)) {
        fs::create_directories(cache);
        const fs::path making = fs::path(cache) / (name + "-" + std::to_string(::getpid()) + ".sqlite");
        GeneratedLibrary made = generateFresh(making, shape);
        Json json = {{"key", hexString(made.key)},        {"now", made.now},
                     {"barcodes", made.barcodes},         {"sharedISBNs", made.sharedISBNs},
                     {"copiesOnLoan", made.copiesOnLoan}, {"admissionNumbers", made.admissionNumbers}};
        std::ofstream(about.string() + ".part") << json.dump();
        fs::rename(making, kept);
        fs::rename(about.string() + ".part", about);
    }
    std::ifstream in(about);
    const Json json = parseJson(std::string(std::istreambuf_iterator<char>(in), {}));
    GeneratedLibrary made;
    made.path = path;
    made.shape = shape;
    const std::string key = json.at("key").get<std::string>();
    for (size_t i = 0; i + 1 < key.size(); i += 2)
        made.key.push_back(uint8_t(std::stoi(key.substr(i, 2), nullptr, 16)));
    made.now = json.at("now").get<int64_t>();
    made.barcodes = json.at("barcodes").get<std::vector<std::string>>();
    made.sharedISBNs = json.at("sharedISBNs").get<std::vector<std::string>>();
    made.copiesOnLoan = json.at("copiesOnLoan").get<std::vector<int64_t>>();
    made.admissionNumbers = json.at("admissionNumbers").get<std::vector<std::string>>();
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix, ignored);
    fs::copy_file(kept, path);
    return made;
}

std::vector<std::string> lendableCopies(const GeneratedLibrary& library, size_t count) {
    SQLiteDatabase db(library.path.string(), library.key);
    std::vector<std::string> out;
    for (const auto& row :
         db.query("SELECT barcode AS v FROM books b WHERE NOT EXISTS (SELECT 1 FROM loans WHERE book_id = b.id AND "
                  "returned_at IS NULL) AND NOT EXISTS (SELECT 1 FROM reservations r JOIN books rb ON rb.id = "
                  "r.book_id WHERE rb.title = b.title AND r.state IN ('waiting', 'ready')) AND barcode <> '' "
                  "ORDER BY id LIMIT ?",
                  {int64_t(count)}))
        out.push_back(row.string("v"));
    return out;
}

}  // namespace vevuvez::bench
