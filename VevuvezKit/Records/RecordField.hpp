#pragma once

// One stored field of a record (Book, Student, Loan), as the record's field table gives it: its
// records' JSON coding, equality, row reader, the columns a save writes and the change history's
// comparison are all made from that table, so a field is added in one place.

#include <string_view>

namespace vevuvez {

struct RecordField {
    // When a save writes the field's column.
    enum class Saved {
        always,  // on adding and on editing
        onAdd,   // on adding only (the moment of adding)
        apart,   // by the save's own code (a book's cover)
        never,   // read, never written by a save
    };

    std::string_view key;     // the JSON member
    std::string_view column;  // in the record's table; empty for a field that is no column
    // The change history's label, as the record forms show the field; empty for a field the history
    // leaves out. Fields next to each other with one label are one line, their texts joined by "–".
    std::string_view label;
    Saved saved = Saved::never;
};

}  // namespace vevuvez
