/*
 * Handles the catalogue side of duplicate titles: it counts copies, creates new ones from an
 * existing book, gives several books one shared ISBN, and replaces a cover. With remote_ set, the
 * store methods pass the work to remoteCall and leave db_ alone. Local book changes run inside
 * transaction, and the rows for new or altered books go through writeBook. The ISBN change is also
 * wrapped in journaled, which receives its title and undo scopes along with the work.
 */
#include <algorithm>

#include "VevuvezKit/Catalogue/ISBN.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"
#include "VevuvezKit/Store/Calls/Catalogue.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// "ABC-12" → "ABC": copies of a copy count on from the title's own barcode.
std::string barcodeBase(const std::string& barcode) {
    // Only a digit suffix after the last dash is dropped, so "ABC-1-2" becomes "ABC-1". "ABC-",
    // "-12" and "ABC-X" come back whole; the length test is needed because all_of is true for an
    // empty range.
    size_t dash = barcode.rfind('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == barcode.size()) return barcode;
    bool digits =
        std::all_of(barcode.begin() + long(dash) + 1, barcode.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? barcode.substr(0, dash) : barcode;
}

}  // namespace

std::map<std::string, int64_t> LibraryStore::copyCounts() {
    if (remote_) return remoteCall(calls::copyCounts);
    std::map<std::string, int64_t> counts;
    for (const auto& row : db_.query("SELECT title_key, COUNT(*) AS n FROM books GROUP BY title_key"))
        counts[row.string("title_key")] = row.int_("n");
    return counts;
}

// The remote call carries no date, so now applies only to the local path.
std::vector<Book> LibraryStore::addCopies(int64_t bookID, int64_t count, Date now) {
    if (remote_) return remoteCall(calls::addCopies, bookID, count);
    // The message spells out the upper limit in words, so it has to change together with
    // mostCopiesAtOnce.
    if (count < 1 || count > mostCopiesAtOnce) throw LibraryError::missingField(tr("A number of copies from 1 to 200"));
    return transaction([&] {
        std::optional<Book> original = book(bookID);
        if (!original) throw LibraryError::bookNotFound();
        std::string base = barcodeBase(original->barcode);
        std::vector<Book> made;
        made.reserve(size_t(count));
        for (int64_t i = 0; i < count; ++i) {
            Book copy = *original;
            // The copy starts with all of the original's fields; its id is cleared so that it
            // doesn't carry the original's identity into writeBook.
            copy.id = 0;
            // Each barcode is requested after the previous copy has been written. Drawing them all
            // beforehand would ask for them while none of the new rows exist.
            copy.barcode = internals().uniqueBarcode(base);
            copy.addedAt = now;
            made.push_back(internals().writeBook(copy, now));
            internals().nextReservation(made.back().id, now);
        }
        return made;
    });
}

int64_t LibraryStore::makeCopies(const std::vector<int64_t>& ids, const std::string& isbn, Date now) {
    if (remote_) return remoteCall(calls::makeCopies, ids, isbn);
    std::string normalised = ISBN::normalised(isbn);
    if (normalised.empty()) throw LibraryError::missingField(tr("ISBN"));
    std::vector<int64_t> existing;
    // Passing the ids as one JSON array keeps a single placeholder for a list of any length.
    // Unknown and repeated ids fall away: {7, 3, 7} gives 3, 7 when both books exist, and the undo
    // title then says 2.
    for (const auto& row : db_.query("SELECT id FROM books WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id",
                                     {SQLiteValue(Json(ids).dump())}))
        existing.push_back(row.int_("id"));
    return internals().journaled(
        [&] { return storedTexts::english("Make %@ copies of one title", {std::to_string(existing.size())}); },
        [&] {
            std::vector<UndoScope> scopes;
            for (int64_t id : existing)
                for (auto& scope : UndoScope::forBook(id)) scopes.push_back(std::move(scope));
            return scopes;
        },
        [&] {
            return transaction([&] {
                int64_t given = 0;
                for (int64_t id : existing) {
                    // The book is read again inside the transaction; one that has gone since the
                    // first query is skipped and not counted in the result.
                    std::optional<Book> b = book(id);
                    if (!b) continue;
                    b->isbn = normalised;
                    internals().writeBook(*b, now);
                    ++given;
                }
                return given;
            });
        });
}

void LibraryStore::setBookCover(const std::optional<Bytes>& data, int64_t bookID, Date now) {
    // Picture checks come before the remote branch, so an unsuitable picture is refused without
    // being sent. A call without data skips them, as there is nothing to inspect.
    if (data) {
        if (!imageMIMEType(*data)) throw LibraryError::invalidPhoto(tr("Choose a PNG, JPEG or WebP picture."));
        if (data->size() > largestBookCover)
            throw LibraryError::invalidPhoto(tr("That picture is too big. Choose one under 5 MB."));
        requirePictureWithinPixelLimits(*data);
    }
    if (remote_) return remoteCall(calls::setBookCover, bookID, data);
    transaction([&] {
        db_.query("UPDATE books SET cover = ? WHERE id = ?", {data ? SQLiteValue(*data) : SQLiteValue(), bookID});
        // changes() reports on the latest statement, so it must be read before writeHistory runs.
        // Zero means that no book has this id, and throwing here keeps a history line from being
        // written for it.
        if (db_.changes() == 0) throw LibraryError::bookNotFound();
        internals().writeHistory(HistoryKind::book, bookID, storedTexts::english("Cover changed"), {}, now);
    });
}

}  // namespace vevuvez
