/*
 * Keeps students' photos and picks the books and students that labels and cards are printed for.
 * With remote_ set the work goes out as a remote call; otherwise it runs on db_ or through the
 * store's own searches. A local photo write shares a transaction with its history line, so the two
 * stand or fall together. The label and card lists are filtered and sorted in memory after a
 * search.
 */
#include <algorithm>
#include <memory>
#include <set>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"
#include "VevuvezKit/Store/Calls/Printing.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// The same three tests as setStudentPhoto, but answered yes or no, so one bad picture in an import
// is skipped instead of ending the batch. The pixel check runs last, only on data whose type and
// size have passed.
bool acceptablePhoto(const Bytes& data) {
    return imageMIMEType(data) && data.size() <= LibraryStore::largestStudentPhoto && pictureWithinPixelLimits(data);
}

// Trimmed, without empties or case-insensitive repeats (the first kept), in natural order (Year 2
// before Year 10).
std::vector<std::string> distinctSorted(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& value : values) {
        auto t = text::trimmedSpacesAndTabs(value);
        // The set holds lowercased text while the output keeps the spelling first met: " Year 7"
        // then "year 7" gives just "Year 7".
        if (t.empty() || !seen.insert(text::lowercased(t)).second) continue;
        out.push_back(std::move(t));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const std::string& a, const std::string& b) { return text::standardCompare(a, b) < 0; });
    return out;
}

// Cuts at the last dot only: "1042.jpg" gives "1042" and "a.b.png" gives "a.b". A name without a
// dot is used whole, and ".png" gives an empty key, which the import skips.
std::string photoKey(const std::string& fileName) {
    auto dot = fileName.rfind('.');
    return text::trimmedSpacesAndTabs(dot == std::string::npos ? fileName : fileName.substr(0, dot));
}

}  // namespace

std::optional<Bytes> LibraryStore::studentPhoto(int64_t id) {
    if (remote_) return remoteCallOptional<Bytes>(calls::studentPhoto, id);
    auto rows = db_.query("SELECT photo FROM students WHERE id = ?", {SQLiteValue(id)});
    if (rows.empty()) return std::nullopt;
    return rows.front().data("photo");
}

bool LibraryStore::hasStudentPhoto(int64_t id) {
    if (remote_) return studentPhoto(id).has_value();
    // Testing the column's type answers without loading the picture; a NULL photo has the type
    // 'null', so it finds no row.
    return !db_.query("SELECT 1 FROM students WHERE id = ? AND typeof(photo) = 'blob'", {SQLiteValue(id)}).empty();
}

void LibraryStore::setStudentPhoto(int64_t id, const std::optional<Bytes>& data, Date now) {
    if (data) {
        if (!imageMIMEType(*data)) throw LibraryError::invalidPhoto(tr("Choose a PNG, JPEG or WebP picture."));
        if (data->size() > largestStudentPhoto)
            throw LibraryError::invalidPhoto(tr("That picture is too big. Choose one under 3 MB."));
        requirePictureWithinPixelLimits(*data);
    }
    // The picture has been checked by now, so a bad one is refused before any remote call is made.
    if (remote_) return remoteCall(calls::setStudentPhoto, id, data);
    // With its history line, or not at all.
    transaction([&] {
        db_.query("UPDATE students SET photo = ? WHERE id = ?", {data ? SQLiteValue(*data) : SQLiteValue(), id});
        // An UPDATE that matches no row is no error in SQL, so the count of changed rows is what
        // reveals an unknown id. Saving the same picture again still counts as one.
        if (db_.changes() == 0) throw LibraryError::studentNotFound();
        internals().writeHistory(HistoryKind::student, id,
                                 data ? storedTexts::english("Photo changed") : storedTexts::english("Photo removed"),
                                 {}, now);
    });
}

// One transaction spans the whole batch. A file that matches no student or fails the photo checks
// is listed in skipped and the rest carry on, while an exception ends the import. If two files
// match the same student, the later picture stays and matched counts both.
PhotoImportResult LibraryStore::importStudentPhotos(const std::vector<PhotoFile>& files, Date now) {
    if (remote_) return remoteCall(calls::importStudentPhotos, files);
    return transaction([&] {
        PhotoImportResult result;
        for (const auto& file : files) {
            auto key = photoKey(file.name);
            std::optional<Student> student;
            if (!key.empty()) student = studentScanned(key);
            if (!student || !acceptablePhoto(file.data)) {
                result.skipped.push_back(file.name);
                continue;
            }
            db_.query("UPDATE students SET photo = ? WHERE id = ?", {SQLiteValue(file.data), SQLiteValue(student->id)});
            internals().writeHistory(HistoryKind::student, student->id,
                                     storedTexts::english("Photo changed (photo import)"), {}, now);
            ++result.matched;
        }
        return result;
    });
}

std::vector<Book> LibraryStore::labelBooks(std::optional<int64_t> days, const std::string& search, Date now) {
    if (remote_) return remoteCall(calls::labelBooks, days, search);
    auto found = searchBooks(search, 100'000);
    if (days) {
        Date since = now.adding(-static_cast<double>(*days) * 86'400);
        // With days at 7 the limit is 604,800 seconds before now; a book added exactly then is
        // kept, as only earlier ones are dropped.
        std::erase_if(found, [&](const Book& b) { return b.addedAt < since; });
    }
    // No Dewey number sorts first: the empty text is the smallest.
    std::stable_sort(found.begin(), found.end(), [](const Book& a, const Book& b) {
        // Compared as text, so "301" comes before "301.5"; books with equal numbers fall back to
        // title order.
        if (a.dewey != b.dewey) return a.dewey < b.dewey;
        return a.title < b.title;
    });
    return found;
}

CardGroupOptions LibraryStore::cardGroupOptions() {
    if (remote_) return remoteCall(calls::cardGroupOptions);
    auto students = searchStudents("", 100'000, false);
    std::vector<std::string> years, forms;
    for (const auto& s : students) {
        years.push_back(s.yearGroup);
        forms.push_back(s.form);
    }
    return {distinctSorted(years), distinctSorted(forms)};
}

std::vector<Student> LibraryStore::cardStudents(const std::string& group) {
    if (remote_) return remoteCall(calls::cardStudents, group);
    // A blank group keeps every student found; otherwise the text may name a form or a year group,
    // in any letter case.
    auto g = text::lowercased(text::trimmedSpacesAndTabs(group));
    auto students = searchStudents("", 100'000, false);
    if (!g.empty())
        std::erase_if(students, [&](const Student& s) {
            return text::lowercased(s.form) != g && text::lowercased(s.yearGroup) != g;
        });
    std::stable_sort(students.begin(), students.end(), [](const Student& a, const Student& b) {
        return std::tie(a.yearGroup, a.form, a.lastName, a.firstName) <
               std::tie(b.yearGroup, b.form, b.lastName, b.firstName);
    });
    return students;
}

}  // namespace vevuvez
