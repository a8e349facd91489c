#pragma once

// A pile of new books catalogued by scanning: each scan becomes an entry, new ISBNs are looked up
// while scanning goes on, books the library has may be taken as further copies, and nothing is
// written until saveReady.

#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Catalogue/BookLookup.hpp"
#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/UUID.hpp"
#include "VevuvezKit/Records/Book.hpp"

namespace vevuvez {

class LibraryStore;

class BatchEntry {
public:
    struct Status {
        enum class Kind { failed, alreadyHere, added, lookingUp, ready };
        Kind kind;
        std::string text;  // the message of failed and alreadyHere, the barcode of added

        static Status failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static Status alreadyHere(std::string message) { return {Kind::alreadyHere, std::move(message)}; }
        static Status added(std::string barcode) { return {Kind::added, std::move(barcode)}; }
        static Status lookingUp() { return {Kind::lookingUp, {}}; }
        static Status ready() { return {Kind::ready, {}}; }
        friend bool operator==(const Status&, const Status&) = default;
    };

    BatchEntry(std::string code, Book book, Status status, bool isCopy = false)
        : code(std::move(code)), book(std::move(book)), status(std::move(status)), isCopy(isCopy) {}

    // A new random id for every entry; nobody sets it.
    const UUID& id() const { return id_; }

    std::string code;  // as scanned, trimmed
    Book book;         // what will be saved
    Status status;
    bool isCopy;  // saved as a further copy of a title

private:
    UUID id_ = UUID::random();
};

struct BatchAdd {
    struct Outcome {
        enum class Kind { lookUp, ready, rejected };
        Kind kind;
        UUID entryID;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    std::vector<BatchEntry> entries;  // newest first
    bool addDuplicatesAsCopies = true;

    // Classifies one scan and puts its entry at the top; none (and no entry) for a blank text.
    // Without a store the library's books are not consulted. A store that fails gives a failed
    // entry with the failure's description: a scan never throws.
    std::optional<Outcome> add(const std::string& code, LibraryStore* store, bool lookupEnabled,
                               Date now = Date::now());
    // An alreadyHere entry whose book has a title and an ISBN or a library id becomes a ready
    // further copy.
    void addAsCopy(const UUID& id, Date now = Date::now());
    // A finished lookup for the entry with that id: a result with a title makes it ready, no
    // result or an empty title failed, as does a lookup error. False when it did not become ready
    // or no entry has that id (then nothing changes).
    bool apply(const std::optional<BookLookupResult>& result, const UUID& id);
    bool apply(const Error& lookupError, const UUID& id);

    int64_t readyCount() const;
    int64_t addedCount() const;
    bool isLookingUp() const;

    void remove(const UUID& id);
    void removeAdded();

    // Saves every ready entry's book as a new book, oldest entry first, one save (and undo entry)
    // each; a saved entry becomes added with its new barcode, one the store refuses failed with
    // the refusal, and the others are saved all the same. The number saved.
    int64_t saveReady(LibraryStore& store, Date now = Date::now());

private:
    BatchEntry* entry(const UUID& id);
};

}  // namespace vevuvez
