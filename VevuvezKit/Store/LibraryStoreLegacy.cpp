/*
 * Brings an older library's books, students and loans into this one inside one enclosing
 * transaction. Books and students go first, because the loans name them by barcode and admission
 * number, and the two maps filled on the way turn those into row ids. A refused book or student is
 * counted as skipped and described in problems, and the run goes on, unless stillInTransaction
 * finds the transaction gone.
 */
#include <map>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Legacy/LegacyImport.hpp"
#include "VevuvezKit/Legacy/LegacyLibrary.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

namespace vevuvez {

namespace {

// Whole seconds a loans row can hold.
bool storable(Date d) { return d.secondsSince1970 > -9.2e18 && d.secondsSince1970 < 9.2e18; }

// Nothing found means the code was not settled by the loops over books and students; the loan loop
// then asks the library itself.
std::optional<int64_t> idUnder(const std::map<std::string, int64_t>& handled, const std::string& code) {
    auto found = handled.find(code);
    if (found == handled.end()) return std::nullopt;
    return found->second;
}

}  // namespace

LegacyImportResult LibraryStore::importLegacy(const LegacyData& data) {
    if (remote_)
        throw InvalidArgument("data", "An older library is brought over into a library on this computer only.");
    // Held until the function returns, so undo stays suspended for the whole run.
    auto pause = internals().suspendUndo();
    // A failure the engine answers by rolling back the whole transaction (disk full, I/O) must not
    // be passed over: what came after would be written outside it.
    auto stillInTransaction = [&] {
        // Called from the catch blocks below. The throw leaves those handlers, so it ends the run
        // instead of becoming one more line in problems.
        if (!db_.inTransaction()) throw SQLiteError(1, "the bring-over's transaction ended early");
    };
    return db_.enclosingTransaction([&] {
        LegacyImportResult result;
        std::map<std::string, int64_t> books, students;

        for (const auto& book : data.books) {
            // A book already here is left as it is, but its id still goes into the map so that old
            // loans can be attached to it.
            if (auto existing = bookByBarcode(book.barcode)) {
                books[book.barcode] = existing->id;
                ++result.booksSkipped;
                continue;
            }
            try {
                // Its own savepoint, so that a refused save leaves nothing half written.
                Book saved = db_.transaction([&] { return saveBook(book); });
                books[book.barcode] = saved.id;
                ++result.booksAdded;
            } catch (const Error& error) {
                stillInTransaction();
                result.problems.push_back(book.title + ": " + error.description());
                ++result.booksSkipped;
            }
        }

        for (const auto& student : data.students) {
            if (auto existing = studentScanned(student.admissionNumber)) {
                students[student.admissionNumber] = existing->id;
                ++result.studentsSkipped;
                continue;
            }
            Student saved;
            try {
                // A savepoint per student, as for books: a refused save takes back its own writes
                // and not those of the students before.
                saved = db_.transaction([&] { return saveStudent(student); });
            } catch (const Error& error) {
                stillInTransaction();
                result.problems.push_back(student.fullName() + ": " + error.description());
                ++result.studentsSkipped;
                continue;
            }
            students[student.admissionNumber] = saved.id;
            ++result.studentsAdded;
            auto photo = data.studentPhotos.find(student.admissionNumber);
            if (photo == data.studentPhotos.end()) continue;
            try {
                // Outside the savepoint and after the count, so a refused picture doesn't undo the
                // student.
                setStudentPhoto(saved.id, photo->second);
            } catch (const Error&) {
                // Too big or not a picture: the student comes over without one.
                stillInTransaction();
            }
        }

        for (const auto& loan : data.loans) {
            // A lookup that throws counts as nothing found: one bad code costs its own loan and
            // not the rest.
            auto lookedUp = [&](auto&& find) -> std::optional<int64_t> {
                try {
                    if (auto found = find()) return found->id;
                } catch (const Error&) {
                    stillInTransaction();
                }
                return std::nullopt;
            };
            auto bookID = idUnder(books, loan.barcode);
            if (!bookID) bookID = lookedUp([&] { return bookByBarcode(loan.barcode); });
            std::optional<int64_t> studentID;
            if (bookID) {
                studentID = idUnder(students, loan.studentID);
                if (!studentID) studentID = lookedUp([&] { return studentScanned(loan.studentID); });
            }
            if (!bookID || !studentID) {
                result.problems.push_back(
                    tr("A loan of “%@” to student %@ couldn't be matched to a book and a student.",
                       {loan.barcode, loan.studentID}));
                continue;
            }
            // A copy has one open loan at most. Bringing the same data over again therefore adds
            // no second loan for a book still out; such a loan is neither counted nor reported.
            if (activeLoan(*bookID)) continue;
            // The limits of 9.2e18 lie just inside the 64-bit range, which ends near 9.223e18. A
            // date that is not a number fails both comparisons and is turned away too.
            if (!storable(loan.loanedAt) || !storable(loan.dueAt)) {
                result.problems.push_back(
                    tr("A loan of “%@” to student %@ has a date that can't be kept.", {loan.barcode, loan.studentID}));
                continue;
            }
            // Written straight to the table and not through checkOut: the old dates are kept, and
            // loan limits, fines and reservations are not consulted.
            db_.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES(?,?,?,?)",
                      {SQLiteValue(*bookID), SQLiteValue(*studentID), SQLiteValue(loan.loanedAt.databaseValue()),
                       SQLiteValue(loan.dueAt.databaseValue())});
            ++result.loansAdded;
        }
        return result;
    });
}

}  // namespace vevuvez
