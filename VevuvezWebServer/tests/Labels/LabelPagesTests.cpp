// The labels page through the server's real router over a library file.

#include <gtest/gtest.h>

#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vvtest;

// Two ways for a code to fail are covered: a letter outside ASCII (É, Å) and a control character,
// the tab. The book page and the cards page each name the codes of their own kind.
TEST(LabelsPage, CodesABarcodeCantDrawAreNamedBeforePrinting) {
    PageSite site;
    auto& store = site.store();
    addBook(store, "BK1", "Plain");
    addBook(store, "CAFÉ-1", "Accented");
    addBook(store, "TAB\t2", "With a tab");
    addStudent(store, "S1", "Bea", "Plain");
    addStudent(store, "ÅS2", "Cy", "Accented");

    std::string books = site.page("/labels");
    EXPECT_TRUE(has(books,
                    "<div class=\"flash error\" role=\"status\">These book barcodes can&#39;t be printed as "
                    "barcodes: “CAFÉ-1”, “TAB\t2”."))
        << books;
    // The curly quotes belong to the notice, so the code may stand elsewhere on the page without
    // failing this.
    EXPECT_FALSE(has(books, "“BK1”"));
    std::string cards = site.page("/labels?kind=cards");
    EXPECT_TRUE(has(cards, "These student IDs can&#39;t be printed as barcodes: “ÅS2”.")) << cards;

    // Thirteen book codes now fail. The notice names ten, CAFÉ-1 and ß0 to ß8, so ß9, ß10 and the
    // tabbed code make up the "3 more".
    for (int i = 0; i < 11; ++i) addBook(store, "ß" + std::to_string(i), "Sharp");
    EXPECT_TRUE(
        has(site.page("/labels"), "“CAFÉ-1”, “ß0”, “ß1”, “ß2”, “ß3”, “ß4”, “ß5”, “ß6”, “ß7”, “ß8” and 3 more."));
}

TEST(LabelsPage, NoNoticeWhenEveryCodePrints) {
    PageSite site;
    addBook(site.store(), "BK1", "Plain");
    // A space and the tilde, the last printable ASCII character, must count as drawable.
    addBook(site.store(), "~!x 9", "Punctuation and a space");
    EXPECT_FALSE(has(site.page("/labels"), "flash error"));
}
