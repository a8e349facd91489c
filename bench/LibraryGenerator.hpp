#pragma once

// A realistic school library written into a new encrypted library file, for the benchmarks of
// finding, listing, lending and stocktakes. The same shape and seed always give the same library.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez::bench {

struct LibraryShape {
    int titles = 12'000;
    int books = 20'000;  // copies of the titles; some titles are class sets of many copies
    int students = 1'500;
    int historicalLoans = 150'000;  // returned, over the last three school years
    int openLoans = 600;
    int reservations = 300;    // waiting, ready, and a few fulfilled or cancelled
    double coverShare = 0.25;  // books with a cover picture
    int coverBytes = 8'000;
    uint64_t seed = 2024;
};

struct GeneratedLibrary {
    std::filesystem::path path;
    Bytes key;  // the file's SQLCipher key
    LibraryShape shape;
    int64_t now = 0;  // the moment the library was made for, whole seconds since 1970

    // Samples for the benchmarks' look-ups.
    std::vector<std::string> barcodes;     // every copy's, in id order (copy id = index + 1)
    std::vector<std::string> sharedISBNs;  // ISBNs held by several copies
    std::vector<int64_t> copiesOnLoan;     // ids of copies with an open loan
    std::vector<std::string> admissionNumbers;
};

// Writes the library into a new file at `path` (an existing file there is replaced) under a new
// random key. Takes a few seconds for the default shape.
GeneratedLibrary generateLibrary(const std::filesystem::path& path, const LibraryShape& shape = {});

// Moves every time in the library by the same amount, so that it was made for this moment: a
// server reading at its own clock finds the week's and the year's loans the library was made with.
void moveToNow(GeneratedLibrary& library);

// Barcodes of up to `count` copies a desk can lend at once: on the shelf and held for nobody, in
// id order.
std::vector<std::string> lendableCopies(const GeneratedLibrary& library, size_t count);

}  // namespace vevuvez::bench
