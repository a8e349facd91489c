// Receipts from the store, and their page and text forms against golden files. The goldens hold
// {printed}, {due:N} and {hold:N} where the date texts of this computer's formats go (N: days
// from the fixture's now); VV_UPDATE_GOLDENS=1 rewrites them from the renderer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "../Store/QueryFixture.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Printing/ReceiptRenderer.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/tests/Support/Goldens.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

namespace {

// Times are whole numbers in the unit of `day`, so N + 3 * D is exactly three days after the
// fixture's now. Keep the dates here whole days from N, since the goldens hold day counts only.
constexpr int64_t N = QueryLibrary::now, D = QueryLibrary::day;
const Date now = Date::fromDatabase(N);

// Three students give the three kinds of receipt: Ada has two open loans, Bob an overdue loan plus
// a fine on a returned one, and Dee only reservations. The tests count loans and expect exact
// dates, so a loan added here changes both them and the goldens.
struct Desk : QueryLibrary {
    int64_t ada, bob, dee;
    int64_t newLoan, olderLoan, lateLoan;

    // The year group and form are written by SQL after the student exists. An empty argument is
    // stored as an empty text, not as NULL.
    int64_t student(const std::string& id, const std::string& first, const std::string& last, const std::string& year,
                    const std::string& form) {
        int64_t s = addStudent(id, first, last);
        db->query("UPDATE students SET year_group = ?, form = ? WHERE id = ?", {year, form, s});
        return s;
    }
    Desk() {
        // The three cover what a receipt shows as the class: the form when there is one ("7B"),
        // else the year group ("Year 7"), else nothing.
        ada = student("A1", "Ada", "Lovelace", "Year 7", "7B");
        bob = student("B1", "Bob", "Brown", "Year 7", "");
        dee = student("D1", "Dee", "Dunn", "", "");
        // This loan was lent first and is due soonest, and the tests expect it ahead of the new
        // one on Ada's receipt.
        olderLoan = lend(addBook("B1", "The Owl Who Was Afraid of the Dark"), ada, N - 11 * D, N + 3 * D);
        // The title holds &, <, > and quotes, so the HTML goldens show how the renderer writes
        // characters that have a meaning in markup.
        newLoan = lend(addBook("B2", "Fish & Chips <for> \"Everyone\""), ada, N, N + 14 * D);
        // The first word has 34 letters, more than the 32 characters of the text goldens, so it
        // has to be broken inside the word.
        lateLoan = lend(addBook("B3", "Supercalifragilisticexpialidocious Stories"), bob, N - 16 * D, N - 2 * D);
        // Returned at N and due at N - 6 * D, so it is six days late, as the fine's days_late
        // says. Being returned, it must not appear among Bob's loans.
        int64_t returned = lend(addBook("B4", "Bob's Last Book"), bob, N - 20 * D, N - 6 * D, N);
        db->query("INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) VALUES(?,?,150,6,?,?)",
                  {returned, bob, N, "owed"});
        int64_t held = addBook("B5", "Moon Walkers");
        // A ready reservation has a day on which its hold ends and a waiting one has none, so
        // Dee's receipt shows both forms.
        reserve(held, dee, "ready");
        reserve(addBook("B6", "Star Gazers"), dee, "waiting");
    }
};

std::string goldenPath(const std::string& name) { return std::string(VV_TEST_DATA_DIR) + "/Printing/Receipts/" + name; }

// The golden's placeholders filled with this computer's date texts.
std::string filled(std::string text) {
    std::string out;
    // Group 1 is the kind and group 2 the signed number of days: {due:-2} gives "due" and "-2",
    // which becomes the date text of N - 2 * D. For {printed} group 2 is empty and is not read. A
    // {due} without a number also matches, and std::stoll then throws.
    static const std::regex placeholder(R"(\{(printed|due|hold):?(-?\d*)\})");
    auto begin = std::sregex_iterator(text.begin(), text.end(), placeholder);
    size_t at = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        // The text between the last placeholder and this one is copied as it stands. The result
        // grows in `out` because the iterator's positions point into `text`, which must not change
        // during the loop.
        out += text.substr(at, size_t(it->position()) - at);
        if ((*it)[1] == "printed")
            out += AppFormat::dateTimeText(now);
        else
            out += mediumDateText(Date::fromDatabase(N + std::stoll((*it)[2]) * D));
        at = size_t(it->position() + it->length());
    }
    return out + text.substr(at);
}

// The renderer's output with this computer's date texts put back as placeholders.
std::string placeheld(std::string text, const Receipt& r) {
    auto replaceAll = [&](const std::string& from, const std::string& to) {
        // The search goes on behind the inserted text, so a replacement is not searched again.
        // `from` must not be empty, or the loop would not end.
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
    };
    // The date and time go first: if their text contains the date text of a loan due that same
    // day, replacing the date first would break it up and {printed} would never be found.
    replaceAll(AppFormat::dateTimeText(r.printedAt), "{printed}");
    // Two loans due on one day share a date text; the first pass replaces both and the second
    // finds nothing.
    for (const auto& l : r.loans)
        replaceAll(mediumDateText(l.dueAt), "{due:" + std::to_string((l.dueAt.databaseValue() - N) / D) + "}");
    // A hold that ends on a loan's due date has already become {due:N} here. That does no harm, as
    // `filled` turns both kinds into the same date text.
    for (const auto& h : r.reservations)
        if (h.holdEnds)
            replaceAll(mediumDateText(*h.holdEnds),
                       "{hold:" + std::to_string((h.holdEnds->databaseValue() - N) / D) + "}");
    return text;
}

void expectGolden(const std::string& name, const std::string& made, const Receipt& r) {
    // Rewriting comes before reading, so in a rewriting run the comparison below still checks that
    // `filled` undoes `placeheld`.
    rewriteGolden(goldenPath(name), placeheld(made, r));
    EXPECT_EQ(made, filled(readFile(goldenPath(name)))) << name;
}

}  // namespace

// The settings change between the receipts, so their order matters. The loan receipt has the
// default footer, the fine receipt one with outer spaces and an empty line, and the reservation
// receipt no school name and a blank footer.
TEST(Receipts, GoldenPagesAndTextsForALoanAReturnWithAFineAndAReservation) {
    Desk desk;
    desk.store->updateSettings([](LibrarySettings& s) {
        s.schoolName = "Owl Hill Primary & Nursery";
        s.finesEnabled = true;
    });
    auto loan = desk.store->receipt(desk.ada, {desk.newLoan}, now);
    desk.store->updateSettings([](LibrarySettings& s) { s.receiptFooter = "  Thank you!\n\nSee you soon  "; });
    auto fine = desk.store->receipt(desk.bob, {}, now);
    desk.store->updateSettings([](LibrarySettings& s) {
        s.schoolName = "";
        s.receiptFooter = " \n ";
    });
    auto reserved = desk.store->receipt(desk.dee, {}, now);
    // Each receipt is compared in three forms, slip, page and text, which makes nine golden files.
    for (const auto& [name, receipt] : {std::pair{"loan", loan}, {"fine", fine}, {"reservation", reserved}}) {
        for (auto size : {ReceiptSize::slip, ReceiptSize::page})
            expectGolden(std::string(name) + (size == ReceiptSize::slip ? "-slip.html" : "-page.html"),
                         ReceiptRenderer::html(receipt, size, std::nullopt, size == ReceiptSize::page), receipt);
        expectGolden(std::string(name) + ".txt", ReceiptRenderer::text(receipt, 32), receipt);
    }
}

TEST(Receipts, WhatTheStoreBuilds) {
    Desk desk;
    auto& s = *desk.store;
    // Another student's loan and a returned loan among the new ids change nothing.
    auto ada = s.receipt(desk.ada, {desk.newLoan, desk.lateLoan, 999}, now);
    // Only Ada's own open loans count: lateLoan is Bob's and no loan has the id 999.
    ASSERT_EQ(ada.loans.size(), 2u);
    EXPECT_EQ(ada.loans[0],
              (Receipt::Line{"The Owl Who Was Afraid of the Dark", "B1", now.adding(3 * D), false, false}));
    // Newness comes from the ids handed in, not from the lending date.
    EXPECT_TRUE(ada.loans[1].isNew);
    EXPECT_EQ(ada.studentClass, "7B");
    EXPECT_EQ(ada.admissionNumber, "A1");
    EXPECT_EQ(ada.footer, "Please return your books on time. Thank you!");
    EXPECT_EQ(ada.fineBalance, 0);

    // Fines off: nothing owed is shown although Bob owes 150.
    auto bob = s.receipt(desk.bob, {}, now);
    EXPECT_EQ(bob.fineBalance, 0);
    EXPECT_EQ(bob.studentClass, "Year 7");
    EXPECT_TRUE(bob.loans.at(0).overdue);
    s.updateSettings([](LibrarySettings& st) { st.finesEnabled = true; });
    // The same fine now shows: the setting decides what the receipt tells, while the stored fine
    // stays as it was.
    EXPECT_EQ(s.receipt(desk.bob, {}, now).fineBalance, 150);

    // Due exactly at printing is not overdue; a second earlier is.
    EXPECT_FALSE(s.receipt(desk.ada, {}, now.adding(3 * D)).loans[0].overdue);
    EXPECT_TRUE(s.receipt(desk.ada, {}, now.adding(3 * D + 1)).loans[0].overdue);

    auto dee = s.receipt(desk.dee, {}, now);
    EXPECT_EQ(dee.studentClass, "");
    EXPECT_TRUE(dee.loans.empty());
    // The hold of the ready book ends seven days from now under the default settings.
    EXPECT_EQ(dee.reservations, (std::vector<Receipt::Held>{{"Moon Walkers", true, now.adding(7 * D)},
                                                            {"Star Gazers", false, std::nullopt}}));
    s.updateSettings([](LibrarySettings& st) { st.reservationHoldDays = 0; });
    // Zero hold days mean a hold without an end, not one that ends at once.
    EXPECT_EQ(s.receipt(desk.dee, {}, now).reservations[0].holdEnds, std::nullopt);

    try {
        s.receipt(12345, {}, now);
        // Reached only if no error was thrown; without it the test would pass when a receipt is
        // made for an unknown student.
        ADD_FAILURE() << "a receipt for nobody";
    } catch (const LibraryError& e) {
        EXPECT_EQ(e.description(), "No student matches that ID.");
    }

    // Through the API: repeated ids count once, the server's clock prints it.
    auto backend = std::make_shared<InProcessBackend>(
        std::shared_ptr<LibraryStore>(std::shared_ptr<LibraryStore>(), desk.store.get()));
    // The backend's shared_ptr has no owner behind it and never deletes the store, so `desk` must
    // outlive both `backend` and `remote`.
    LibraryStore remote(backend);
    auto there = remote.receipt(desk.ada, {desk.newLoan, desk.newLoan});
    // The local receipt is made for the time the remote one carries, as two separate clock
    // readings could differ.
    EXPECT_EQ(there, s.receipt(desk.ada, {desk.newLoan}, there.printedAt));
    EXPECT_EQ(Receipt::fromJson(there.toJson()), there);
}

TEST(Receipts, SampleAndSizes) {
    LibrarySettings settings;
    settings.schoolName = "Owl Hill";
    settings.loanDays = 21;
    auto sample = Receipt::sample(settings, now);
    // The first book is 259'200 seconds, or three days, past due. The new one takes its due date
    // from loanDays, here 21.
    EXPECT_EQ(sample.loans, (std::vector<Receipt::Line>{
                                {"An Example Book With A Rather Long Title", "1", now.adding(-259'200), true, false},
                                {"Another Book", "2", now.adding(21 * D), false, true}}));
    EXPECT_EQ(sample.fineBalance, 0);
    settings.finesEnabled = true;
    EXPECT_EQ(Receipt::sample(settings, now).fineBalance, 30);
    // The raw value must match to the letter, including its capitals.
    EXPECT_EQ(fromRawValue<ReceiptSize>("A4 / Letter"), ReceiptSize::page);
    EXPECT_EQ(fromRawValue<ReceiptSize>("a4 / letter"), std::nullopt);
    // A logo of an unknown kind is left out; a known one is embedded.
    auto plain = ReceiptRenderer::html(sample, ReceiptSize::slip, Bytes{'G', 'I', 'F', '8'}, false);
    EXPECT_EQ(plain.find("<img"), std::string::npos);
    EXPECT_EQ(plain.find("<script>"), std::string::npos);
    auto logo = ReceiptRenderer::html(sample, ReceiptSize::slip, Bytes{0xFF, 0xD8, 0xFF, 0xE0}, false);
    // The four bytes are the start of a JPEG, from which the image type is told; in base64 they
    // are /9j/4A==.
    EXPECT_NE(logo.find("<main>\n<img class=logo alt=\"\" src=\"data:image/jpeg;base64,/9j/4A==\">\n<h1>Owl "
                        "Hill</h1>\n<h2>Library receipt</h2>"),
              std::string::npos);
    // Without a school name the receipt's own heading is the page's main one.
    sample.schoolName.clear();
    EXPECT_NE(ReceiptRenderer::html(sample, ReceiptSize::slip, std::nullopt, false)
                  .find("<body><main>\n<h1 class=receipt>Library receipt</h1>"),
              std::string::npos);
    sample.schoolName = "Owl Hill";
    // A width below 24 is taken as 24; negative fines print no fines line.
    sample.fineBalance = -5;
    auto narrow = ReceiptRenderer::text(sample, 10);
    EXPECT_NE(narrow.find("\n" + std::string(24, '-') + "\n"), std::string::npos);
    EXPECT_EQ(narrow.find("Fines owed"), std::string::npos);
    // "Owl Hill" has 8 characters, so centring it in 24 leaves (24 - 8) / 2 = 8 spaces before it.
    EXPECT_TRUE(narrow.starts_with(std::string(8, ' ') + "Owl Hill\n"));
}

TEST(Receipts, Wrapping) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string text;
        int64_t width;
        Lines lines;
    };
    // At 30 characters this word is longer than every width used below.
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    // Spaces at the ends go and runs of them become one, yet an empty text still gives one empty
    // line. Nine characters fit a width of 9 and ten do not. A word that is too long starts on a
    // new line and is cut at the width; its last piece shares a line with what follows, as in
    // "yz0123 go".
    const Case cases[] = {
        {"", 24, {""}},
        {"    ", 24, {""}},
        {"  one   two  ", 24, {"one two"}},
        {thirty + " go", 24, {"abcdefghijklmnopqrstuvwx", "yz0123 go"}},
        {"aaaa bbbb", 9, {"aaaa bbbb"}},
        {"aaaa bbbbb", 9, {"aaaa", "bbbbb"}},
        {"tab\tinside word", 24, {"tab\tinside word"}},
        {"ééééé ü", 5, {"ééééé", "ü"}},  // characters, not bytes
        {"go " + thirty, 10, {"go", "abcdefghij", "klmnopqrst", "uvwxyz0123"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReceiptRenderer::wrap(c.text, c.width), c.lines) << c.text;
}
