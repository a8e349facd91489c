#pragma once

// The desk pages' tests: the real router over a library file, and what they read from its answers.

#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezWebServer/Desk/DeskPages.hpp"
#include "VevuvezWebServer/Desk/LoanRows.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vevuvez;
using namespace vevuvez::web;

namespace vvtest {

inline size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The desk pages' site, with the records their tests make.
struct Desk : PageSite {
    int64_t student(const std::string& number, const std::string& first, const std::string& last,
                    const std::string& form = "") {
        Student s;
        s.admissionNumber = number;
        s.firstName = first;
        s.lastName = last;
        s.form = form;
        return store().saveStudent(s).id;
    }
    int64_t book(const std::string& barcode, const std::string& title, const std::string& isbn = "") {
        Book b;
        b.barcode = barcode;
        b.title = title;
        b.isbn = isbn;
        return store().saveBook(b).id;
    }
    void leave(int64_t studentID) {
        LibraryStore::Internals(store()).db_.query("UPDATE students SET left_at = 1 WHERE id = " +
                                                   std::to_string(studentID));
    }
};

}  // namespace vvtest
