/*
 * Exercises student photos, the photo import, the book list for labels and the student groups for
 * cards. Many tests run the same steps through a local store and through a remote store whose
 * in-process backend calls that local one, so both must give the same answers. The two share one
 * database: what the first pass writes is still there for the second, and expected history counts
 * include both. Times come from the fixture's fixed clock, except where the serving side uses its
 * own.
 */
#include <gtest/gtest.h>

#include "../Store/QueryFixture.hpp"
#include "../Support/CannedBackend.hpp"
#include "../Support/Pictures.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using vevuvez::testing::CannedBackend;
using vevuvez::testing::pictureHeader;
using vevuvez::testing::QueryLibrary;
using namespace std::string_view_literals;

namespace {

const Date now = Date::fromDatabase(QueryLibrary::now);

// Starts the buffer with the given bytes and leaves the rest zero, enough for a check of the
// leading bytes. The head must not be longer than `size`, or the copy runs past the buffer.
Bytes picture(std::string_view head, size_t size) {
    Bytes b(size, 0);
    std::copy(head.begin(), head.end(), b.begin());
    return b;
}

const Bytes jpeg = pictureHeader("jpeg", 32);
const std::string wrongKind = "invalidPhoto: Choose a PNG, JPEG or WebP picture.";
const std::string tooBig = "invalidPhoto: That picture is too big. Choose one under 3 MB.";

// Turns whatever a call throws into text, so a table can hold success and failure alike. The
// general handler comes last because it would also take any earlier type derived from
// std::exception.
std::string outcome(const std::function<void()>& run) {
    try {
        run();
        return "none";
    } catch (const LibraryError& e) {
        return e.caseName() + ": " + e.description();
    } catch (const SQLiteError&) {
        return "sqlite";
    } catch (const std::exception&) {
        return "failed";
    }
}

int64_t addStudent(QueryLibrary& lib, const std::string& admission, const std::string& first, const std::string& last,
                   const std::string& year, const std::string& form, std::optional<int64_t> leftAt = std::nullopt) {
    int64_t id = lib.addStudent(admission, first, last, leftAt);
    // Written straight to the columns, so spaces and letter case reach the database exactly as a
    // test gives them.
    lib.db->query("UPDATE students SET year_group = ?, form = ? WHERE id = ?", {year, form, id});
    return id;
}

std::vector<std::string> summaries(LibraryStore& store, int64_t student) {
    std::vector<std::string> out;
    for (const auto& entry : store.recordHistory(HistoryKind::student, student)) out.push_back(entry.summary);
    return out;
}

// A library on this computer and the same library reached through the API.
struct BothRoads {
    QueryLibrary lib;
    // The inner shared_ptr is empty and only carries the address, so the backend never deletes the
    // store; `lib` owns it. `lib` is declared first and so is destroyed last, after the backend
    // and the remote store that point into it.
    std::shared_ptr<InProcessBackend> backend = std::make_shared<InProcessBackend>(
        std::shared_ptr<LibraryStore>(std::shared_ptr<LibraryStore>(), lib.store.get()));
    LibraryStore remote{backend};
    // Holds the address of this object's own `remote`, so a copied BothRoads would still point at
    // the first one's.
    std::vector<LibraryStore*> roads{lib.store.get(), &remote};
};

}  // namespace

TEST(StudentPhoto, TypeBeforeSizeAndTheThreeMegabyteLimitOnBothRoads) {
    BothRoads both;
    int64_t ada = addStudent(both.lib, "1234", "Ada", "Lovelace", "", "");
    struct Case {
        Bytes data;
        std::string outcome;
    };
    // The limit is inclusive: 3,000,000 bytes pass and one more is refused. The oversized GIF must
    // report its kind, not its size, which shows that the type is checked first.
    const Case cases[] = {
        {pictureHeader("jpeg", 3'000'000), "none"},
        {pictureHeader("jpeg", 3'000'001), tooBig},
        {pictureHeader("png", 3'000'001), tooBig},
        {picture("GIF89a", 100), wrongKind},
        {picture("BM", 100), wrongKind},
        {Bytes{}, wrongKind},
        {picture("GIF89a", 3'000'001), wrongKind},
        {pictureHeader("webp", 40), "none"},
    };
    for (auto* store : both.roads)
        for (const auto& c : cases)
            EXPECT_EQ(outcome([&] { store->setStudentPhoto(ada, c.data, now); }), c.outcome)
                << (store == &both.remote ? "remote " : "local ") << c.data.size();
    // The last accepted case of the last pass is what remains, read alike on both roads.
    EXPECT_EQ(both.lib.store->studentPhoto(ada), cases[7].data);
    EXPECT_EQ(both.remote.studentPhoto(ada), cases[7].data);
    // Two accepted pictures on each of two roads make four entries; the refused ones leave none.
    EXPECT_EQ(summaries(*both.lib.store, ada).size(), 4u);
}

TEST(StudentPhoto, SetClearAndUnknownStudents) {
    BothRoads both;
    int64_t ada = addStudent(both.lib, "1234", "Ada", "Lovelace", "", "");
    for (auto* store : both.roads) {
        EXPECT_EQ(store->studentPhoto(ada), std::nullopt);
        // Reading an unknown student gives no photo, while setting or clearing one throws.
        EXPECT_EQ(store->studentPhoto(ada + 50), std::nullopt);
        EXPECT_EQ(outcome([&] { store->setStudentPhoto(ada + 50, jpeg, now); }),
                  "studentNotFound: " + LibraryError::studentNotFound().description());
        EXPECT_EQ(outcome([&] { store->setStudentPhoto(ada + 50, std::nullopt, now); }),
                  "studentNotFound: " + LibraryError::studentNotFound().description());
    }
    // Clearing a photo never set still counts as a change.
    both.lib.store->setStudentPhoto(ada, std::nullopt, now);
    // Writes go through the remote store and are read back locally, which shows they reach the
    // same row.
    both.remote.setStudentPhoto(ada, jpeg, now);
    EXPECT_EQ(both.lib.store->studentPhoto(ada), jpeg);
    both.remote.setStudentPhoto(ada, std::nullopt, now);
    EXPECT_EQ(both.lib.store->studentPhoto(ada), std::nullopt);
    // This list reads the same in both directions, so it does not show whether history comes
    // newest or oldest first.
    EXPECT_EQ(summaries(*both.lib.store, ada),
              (std::vector<std::string>{"Photo removed", "Photo changed", "Photo removed"}));
    // A value of another kind in the column is no photo.
    both.lib.db->query("UPDATE students SET photo = 'text' WHERE id = ?", {ada});
    EXPECT_EQ(both.lib.store->studentPhoto(ada), std::nullopt);
}

// The desk asks only whether there is one: its answer is the photo's, whatever the column holds.
TEST(StudentPhoto, WhetherThereIsOneAgreesWithThePhoto) {
    QueryLibrary lib;
    int64_t ada = addStudent(lib, "1234", "Ada", "Lovelace", "", "");
    const std::pair<const char*, std::vector<SQLiteValue>> values[] = {
        {"UPDATE students SET photo = NULL WHERE id = ?", {ada}},
        {"UPDATE students SET photo = ? WHERE id = ?", {SQLiteValue(jpeg), ada}},
        {"UPDATE students SET photo = x'' WHERE id = ?", {ada}},
        {"UPDATE students SET photo = 'text' WHERE id = ?", {ada}},
        {"UPDATE students SET photo = 7 WHERE id = ?", {ada}},
    };
    // Each row replaces the column's value, then the two answers are compared with each other
    // only. The fixed answers, true for a real photo and false for an unknown student, are checked
    // after the loop.
    for (const auto& [sql, parameters] : values) {
        lib.db->query(sql, parameters);
        EXPECT_EQ(lib.store->hasStudentPhoto(ada), lib.store->studentPhoto(ada).has_value()) << sql;
    }
    lib.store->setStudentPhoto(ada, jpeg, now);
    EXPECT_TRUE(lib.store->hasStudentPhoto(ada));
    EXPECT_FALSE(lib.store->hasStudentPhoto(ada + 50));
}

TEST(StudentPhoto, RemoteFailureIsNoPhoto) {
    auto backend = std::make_shared<CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    LibraryStore remote(backend);
    EXPECT_EQ(remote.studentPhoto(4), std::nullopt);  // no reply canned: the call fails
    // The photo crosses the API as base64 text, which the remote store must decode back to the
    // same bytes.
    backend->reply("studentPhoto", base64Encode(jpeg));
    EXPECT_EQ(remote.studentPhoto(4), jpeg);
    EXPECT_EQ(backend->calls.back().body, Json::parse(R"({"id": 4})"));
}

TEST(ImportStudentPhotos, MatchesFileNamesToAdmissionNumbers) {
    BothRoads both;
    for (auto* store : both.roads) {
        QueryLibrary& lib = both.lib;
        // Both passes use one database, so the first pass's students go before the same admission
        // numbers are added again.
        lib.db->query("DELETE FROM students");
        int64_t s1234 = addStudent(lib, "1234", "Ada", "Lovelace", "", "");
        int64_t abc = addStudent(lib, "ABC12", "Ben", "Okri", "", "");
        int64_t left = addStudent(lib, "L9", "Cy", "Twombly", "", "", QueryLibrary::now);
        Bytes second = pictureHeader("png", 64);
        // A name matches once its last extension is removed, outer spaces are trimmed and case is
        // ignored: " 1234 .png" finds 1234, but "1234.backup.jpg" leaves "1234.backup", which
        // nobody has. Four of the eleven match, and the other seven are reported in the order
        // given.
        std::vector<PhotoFile> files{
            {"1234.jpg", jpeg},
            {" 1234 .png", second},
            {"abc12.JPG", jpeg},
            {"1234.backup.jpg", jpeg},
            {".jpg", jpeg},
            {"   .png", jpeg},
            {"ABC12.jpg", Bytes{'h', 'e', 'l', 'l', 'o'}},
            {"ABC12.png", pictureHeader("png", 3'000'001)},
            {"l9.webp", pictureHeader("webp", 40)},
            {"9999.jpg", jpeg},
            {"noext", jpeg},
        };
        auto result = store->importStudentPhotos(files, now);
        EXPECT_EQ(result,
                  (PhotoImportResult{
                      4, {"1234.backup.jpg", ".jpg", "   .png", "ABC12.jpg", "ABC12.png", "9999.jpg", "noext"}}));
        // A later file for the same student replaces the earlier one.
        EXPECT_EQ(lib.store->studentPhoto(s1234), second);
        // The text file and the oversized PNG came later under the same admission number, yet the
        // earlier good photo stays.
        EXPECT_EQ(lib.store->studentPhoto(abc), jpeg);
        // A student who has left can still be given a photo.
        EXPECT_TRUE(lib.store->studentPhoto(left));
        EXPECT_EQ(summaries(*lib.store, s1234),
                  (std::vector<std::string>{"Photo changed (photo import)", "Photo changed (photo import)"}));
    }
}

TEST(ImportStudentPhotos, DatabaseFailureMidImportLeavesNoPhoto) {
    BothRoads both;
    int64_t first = addStudent(both.lib, "S1", "Ada", "Lovelace", "", "");
    int64_t second = addStudent(both.lib, "S2", "Ben", "Okri", "", "");
    // Lets S1's photo be written and fails on S2's. RAISE(ABORT) undoes only the failing
    // statement, so S1's change goes away only if the store rolls back the whole import.
    both.lib.db->execute("CREATE TRIGGER no_photo BEFORE UPDATE OF photo ON students WHEN NEW.id = " +
                         std::to_string(second) + " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    std::vector<PhotoFile> files{{"S1.jpg", jpeg}, {"S2.jpg", jpeg}};
    EXPECT_EQ(outcome([&] { both.lib.store->importStudentPhotos(files, now); }), "sqlite");
    // Any failure will do here, as the kind of error that arrives over the API is not fixed by
    // this test.
    EXPECT_NE(outcome([&] { both.remote.importStudentPhotos(files, now); }), "none");
    for (int64_t id : {first, second}) {
        EXPECT_EQ(both.lib.store->studentPhoto(id), std::nullopt);
        EXPECT_TRUE(summaries(*both.lib.store, id).empty());
    }
    both.lib.db->execute("DROP TRIGGER no_photo");
    // The same files now match both students, so the earlier failure came from the trigger and
    // left the database usable.
    EXPECT_EQ(both.lib.store->importStudentPhotos(files, now).matched, 2);
}

TEST(LabelBooks, RecentBooksSortedByDeweyThenTitle) {
    BothRoads both;
    auto add = [&](const std::string& barcode, const std::string& title, const std::string& dewey, int64_t age) {
        both.lib.addBook(Book{.barcode = barcode,
                              .title = title,
                              .dewey = dewey,
                              .addedAt = Date::fromDatabase(QueryLibrary::now - age)});
    };
    const int64_t thirtyDays = 30 * QueryLibrary::day;
    // Ages sit on the edge of the window: B3 is exactly thirty days old and B4 one unit older.
    add("B1", "Zebra", "500", 0);
    add("B2", "apple", "500", 10);
    add("B3", "Apple", "500", thirtyDays);
    add("B4", "Moth", "", thirtyDays + 1);
    add("B5", "Owl", "100", 100);
    add("B6", "Early", "", 5);
    auto barcodes = [](const std::vector<Book>& books) {
        std::vector<std::string> out;
        for (const auto& b : books) out.push_back(b.barcode);
        return out;
    };
    for (auto* store : both.roads) {
        if (store == &both.remote) {
            // The server judges "recent" by its own clock.
            EXPECT_EQ(barcodes(store->labelBooks(std::nullopt, "")).size(), 6u);
            continue;
        }
        // Books without a Dewey number come first, then 100, then 500. Titles compare with case:
        // "Apple", "Zebra", "apple", so B3, B1, B2.
        EXPECT_EQ(barcodes(store->labelBooks(std::nullopt, "", now)),
                  (std::vector<std::string>{"B6", "B4", "B5", "B3", "B1", "B2"}));
        // B3 at exactly thirty days is kept; B4 drops out.
        EXPECT_EQ(barcodes(store->labelBooks(30, "", now)), (std::vector<std::string>{"B6", "B5", "B3", "B1", "B2"}));
        // The search ignores case, unlike the sort, and so finds both "Apple" and "apple".
        EXPECT_EQ(barcodes(store->labelBooks(30, "apple", now)), (std::vector<std::string>{"B3", "B2"}));
    }
}

TEST(CardGroups, OptionsAndStudentsOfCurrentStudents) {
    BothRoads both;
    auto& lib = both.lib;
    addStudent(lib, "S1", "Ada", "Lovelace", "Year 10", "10A");
    addStudent(lib, "S2", "Ben", "Okri", "Year 2", "2b");
    addStudent(lib, "S3", "Cy", "Adams", " year 2 ", "2B");
    addStudent(lib, "S4", "Di", "Bell", "Year 2", "");
    // A leaver: neither "Year 12" nor "12Z" may appear among the options, and asking for the form
    // finds nobody.
    addStudent(lib, "S5", "Ed", "Left", "Year 12", "12Z", QueryLibrary::now);
    addStudent(lib, "S6", "Al", "Bell", "Year 2", "2b");
    for (auto* store : both.roads) {
        // Of values equal but for case the first met is kept; students come by last name.
        EXPECT_EQ(store->cardGroupOptions().toJson(),
                  (CardGroupOptions{{"year 2", "Year 10"}, {"2B", "10A"}}).toJson());
        auto admissions = [&](const std::string& group) {
            std::vector<std::string> out;
            for (const auto& s : store->cardStudents(group)) out.push_back(s.admissionNumber);
            return out;
        };
        // An empty group means every current student. The order fits the raw year text first: S3's
        // leading space, then "Year 10", then "Year 2", where S4's blank form precedes "2b" and
        // Bell precedes Okri.
        EXPECT_EQ(admissions(""), (std::vector<std::string>{"S3", "S1", "S4", "S6", "S2"}));
        // The requested group is trimmed and compared without case, so it finds "2B" and "2b"
        // alike. One argument serves for forms and year groups.
        EXPECT_EQ(admissions(" 2B\t"), (std::vector<std::string>{"S3", "S6", "S2"}));
        // The students' own values are not trimmed.
        EXPECT_EQ(admissions("year 2"), (std::vector<std::string>{"S4", "S6", "S2"}));
        EXPECT_EQ(admissions("12Z"), std::vector<std::string>{});
    }
}

TEST(LabelData, JSONFormsNeedEveryKey) {
    // An empty list is valid as long as its key is there.
    EXPECT_EQ(CardGroupOptions::fromJson(Json::parse(R"({"years": ["Y1"], "forms": []})")),
              (CardGroupOptions{{"Y1"}, {}}));
    EXPECT_EQ(PhotoImportResult::fromJson(PhotoImportResult{2, {"a.txt"}}.toJson()), (PhotoImportResult{2, {"a.txt"}}));
    EXPECT_EQ((PhotoFile{"a.jpg", jpeg}.toJson()["data"]), base64Encode(jpeg));
    // A missing key on either side is refused, and so is a list element that is not text.
    for (const char* text : {R"({"years": []})", R"({"forms": []})", R"({"years": [1], "forms": []})"})
        EXPECT_THROW(CardGroupOptions::fromJson(Json::parse(text)), DecodingError) << text;
    EXPECT_THROW(PhotoImportResult::fromJson(Json::parse(R"({"matched": 1})")), DecodingError);
    EXPECT_THROW(PhotoFile::fromJson(Json::parse(R"({"name": "a.jpg"})")), DecodingError);
}
