/*
 * Describes the outcome of one scan as exactly one of six cases, each carrying just the records it
 * needs. Code builds a value through the named factories and takes it apart by asking `as` for
 * each case in turn or by visiting `value`.
 */
#pragma once

#include <string>
#include <variant>

#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Records/Student.hpp"

namespace vevuvez {

// What one scan at the fast desk means.
struct FastScanAction {
    struct SelectStudent {
        Student student;
        friend bool operator==(const SelectStudent&, const SelectStudent&) = default;
    };
    // The current student's own card again.
    struct FinishStudent {
        Student student;
        friend bool operator==(const FinishStudent&, const FinishStudent&) = default;
    };
    // Carries both sides of the loan, where NeedStudent has only the book.
    struct Lend {
        Book book;
        Student student;
        friend bool operator==(const Lend&, const Lend&) = default;
    };
    // A copy on loan, to whoever has it.
    struct ReturnBook {
        Book book;
        friend bool operator==(const ReturnBook&, const ReturnBook&) = default;
    };
    // A copy to lend while no student is current.
    struct NeedStudent {
        Book book;
        friend bool operator==(const NeedStudent&, const NeedStudent&) = default;
    };
    struct NotFound {
        std::string text;  // the scan, trimmed
        friend bool operator==(const NotFound&, const NotFound&) = default;
    };

    // The type held is what tells the cases apart, so SelectStudent and FinishStudent stay
    // separate types although their fields are the same. A default-constructed action holds the
    // first alternative, SelectStudent.
    std::variant<SelectStudent, FinishStudent, Lend, ReturnBook, NeedStudent, NotFound> value;

    // The factories take their arguments by value and move them in, so a caller passing a
    // temporary avoids a copy.
    static FastScanAction selectStudent(Student s) { return {SelectStudent{std::move(s)}}; }
    static FastScanAction finishStudent(Student s) { return {FinishStudent{std::move(s)}}; }
    static FastScanAction lend(Book b, Student s) { return {Lend{std::move(b), std::move(s)}}; }
    static FastScanAction returnBook(Book b) { return {ReturnBook{std::move(b)}}; }
    static FastScanAction needStudent(Book b) { return {NeedStudent{std::move(b)}}; }
    static FastScanAction notFound(std::string text) { return {NotFound{std::move(text)}}; }

    // Gives null when another case is held. The pointer refers into this object and must not be
    // used after the object is changed or destroyed. A type that is not one of the alternatives
    // does not compile.
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    friend bool operator==(const FastScanAction&, const FastScanAction&) = default;
};

}  // namespace vevuvez
