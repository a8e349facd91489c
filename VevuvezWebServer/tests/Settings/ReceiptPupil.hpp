#pragma once

// One pupil with two books out, a reservation waiting and a fine owed: everything a receipt lists.

#include <string>

#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vvtest {

struct ReceiptPupil {
    int64_t id = 0;
    int64_t firstLoan = 0, secondLoan = 0;  // of "firstTitle" and "Second Book"
};

// Fines are turned on in "£"; "Wanted Book" is reserved and the fine is `owed` minor units.
inline ReceiptPupil addReceiptPupil(vevuvez::LibraryStore& store, const std::string& firstName,
                                    const std::string& firstTitle, int64_t owed) {
    using namespace vevuvez;
    store.updateSettings([](LibrarySettings& s) {
        s.finesEnabled = true;
        s.currencySymbol = "£";
    });
    auto student = [&](const std::string& number, const std::string& first) {
        Student s;
        s.admissionNumber = number;
        s.firstName = first;
        s.lastName = "Pupil";
        return store.saveStudent(s).id;
    };
    auto book = [&](const std::string& barcode, const std::string& title) {
        Book b;
        b.barcode = barcode;
        b.title = title;
        return store.saveBook(b).id;
    };
    ReceiptPupil pupil;
    pupil.id = student("P1", firstName);
    int64_t other = student("P2", "Olly");
    pupil.firstLoan = store.checkOut(book("B1", firstTitle), pupil.id, {}, Date::now()).id;
    pupil.secondLoan = store.checkOut(book("B2", "Second Book"), pupil.id, {}, Date::now()).id;
    int64_t wanted = book("B3", "Wanted Book");
    store.checkOut(wanted, other, {}, Date::now());
    store.reserve(wanted, pupil.id, Date::now());
    auto internals = LibraryStore::Internals(store);
    internals.db_.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at, returned_at) VALUES(" +
                        std::to_string(wanted) + ", " + std::to_string(pupil.id) + ", 0, 1, 2)");
    internals.db_.query(
        "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(last_insert_rowid(), " +
        std::to_string(pupil.id) + ", " + std::to_string(owed) + ", 1, 2, 'owed')");
    return pupil;
}

}  // namespace vvtest
