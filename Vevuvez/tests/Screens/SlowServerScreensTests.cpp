// The Books and Students screens over a server held still (SIGSTOP): searches typed, records
// saved and copies added while it answers nothing; the window keeps answering, and what was asked
// is shown and written once it is let go.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Vevuvez/tests/Support/SlowServer.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace {

using namespace vevuvez;
using namespace vevuvez::desktop;
using vvdesktop::HeldServer;
using vvdesktop::SlowServerTest;

struct SlowScreensTest : SlowServerTest {
    void SetUp() override {
        SlowServerTest::SetUp();
        if (HasFatalFailure()) return;
        LibraryStore direct = served.direct();
        vvtest::addStudent(direct, "S2", "Grace", "Hopper");
        vvtest::addStudent(direct, "S3", "Alan", "Turing");
    }
    void show(Section section) {
        model.open(section);
        ASSERT_TRUE(vvdesktop::settleDesk(model));
        w->update();
    }
    // Nothing the screens sent is still out.
    bool settled() { return !model.deskIsWorking() && !model.listsAreReading(); }
    // `act` while the server is held, then `meanwhile` (still held) once the window has had a few
    // frames; the window answers throughout, and everything sent is answered once it is let go.
    void whileHeld(const std::function<void()>& act, const std::function<void()>& meanwhile = {}) {
        {
            HeldServer held(served.web->pid());
            timed(act);
            pause();
            EXPECT_FALSE(settled()) << "the server was asked";
            EXPECT_TRUE(timerFiresWithinTwoFrames());
            if (meanwhile) meanwhile();
        }
        ASSERT_TRUE(keepAnswering([&] { return settled(); }));
        w->update();
    }
};

std::vector<std::string> titles(const std::vector<Book>& books) {
    std::vector<std::string> out;
    for (const Book& b : books) out.push_back(b.title);
    return out;
}

std::vector<std::string> names(const std::vector<Student>& students) {
    std::vector<std::string> out;
    for (const Student& s : students) out.push_back(s.fullName());
    return out;
}

// Each key of a search shows as it is typed; what is shown at the end is the answer to the last.
TEST_F(SlowScreensTest, SearchesTypedWhileTheServerIsHeldShowTheirKeysAndEndOnTheLastAnswer) {
    struct Case {
        Section section;
        const char* field;
        const char* typed;
        std::function<std::vector<std::string>()> shown;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {Section::books, "books.search", "Wond", [&] { return titles(model.books.peek()); }, {"Wonder"}},
        {Section::students, "students.search", "Hop", [&] { return names(model.students.peek()); }, {"Grace Hopper"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        ASSERT_NO_FATAL_FAILURE(show(c.section));
        ASSERT_GT(c.shown().size(), 1u);
        ASSERT_TRUE(w->focus(c.field));
        ASSERT_NO_FATAL_FAILURE(whileHeld([&] { typeSlowly(c.typed); },
                                          [&] {
                                              typeSlowly("x");
                                              timed([&] { w->press(ui::Key::backspace); });
                                              timed([&] { w->update(); });
                                              EXPECT_EQ(w->fieldText(c.field), c.typed);
                                          }));
        EXPECT_EQ(c.shown(), c.expected);
    }
    EXPECT_FALSE(model.alertMessage.peek());
    EXPECT_LT(longestStep, std::chrono::seconds(2)) << "no step of the window waited for the server";
}

// Save pressed twice on a new book and a new student, and Add Copies, while the server is held:
// each is written once when it answers; what was typed meanwhile stays in the form, as a draft of
// the record now saved.
TEST_F(SlowScreensTest, SavesAndCopiesSentWhileTheServerIsHeldAreWrittenOnceAndKeepTheFormAsLeft) {
    ASSERT_NO_FATAL_FAILURE(show(Section::books));
    model.newBook();
    model.bookDraft.modify([](Book& b) {
        b.title = "Matilda";
        b.barcode = "B000009";
    });
    w->update();
    ASSERT_NO_FATAL_FAILURE(whileHeld(
        [&] {
            ASSERT_TRUE(w->click("book.save"));
            w->update();
            ASSERT_TRUE(w->click("book.save"));
        },
        [&] {
            ASSERT_TRUE(w->focus("book.title"));
            timed([&] { w->press(ui::Key::end); });
            typeSlowly(" Wormwood");
            EXPECT_EQ(w->fieldText("book.title"), "Matilda Wormwood");
        }));
    {
        std::vector<Book> saved = served.direct().searchBooks("Matilda", 10);
        ASSERT_EQ(saved.size(), 1u) << "one book for two presses";
        EXPECT_EQ(saved[0].title, "Matilda");
        EXPECT_EQ(model.bookDraft.peek().title, "Matilda Wormwood");
        EXPECT_EQ(model.bookDraft.peek().id, saved[0].id) << "the next Save changes the book just made";
        EXPECT_EQ(model.selectedBookID.peek(), saved[0].id);
        EXPECT_EQ(model.bookStatus.peek(), "Saved.");
        EXPECT_EQ(titles(model.books.peek()),
                  (std::vector<std::string>{"Holes", "Matilda", "The Lighthouse Cat", "Wonder"}));
    }

    model.bookDraft = model.bookBaseline;
    const Book holes = *served.direct().bookByBarcode("B000001");
    model.openBook(holes);
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    model.addCopiesCount = 2;
    w->update();
    ASSERT_NO_FATAL_FAILURE(whileHeld([&] { ASSERT_TRUE(w->click("book.addCopies")); }));
    EXPECT_EQ(served.direct().copies(holes.id).size(), 3u);
    EXPECT_EQ(model.bookCopies.peek().size(), 3u);
    EXPECT_EQ(model.copiesMessage.peek().rfind("Added 2 copies: ", 0), 0u) << model.copiesMessage.peek();
    EXPECT_EQ(model.copyCounts.peek().at(holes.titleKey()), 3);

    ASSERT_NO_FATAL_FAILURE(show(Section::students));
    model.newStudent();
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    model.studentDraft.modify([](Student& s) {
        s.firstName = "Roald";
        s.lastName = "Dahl";
        s.admissionNumber = "S9";
    });
    w->update();
    ASSERT_NO_FATAL_FAILURE(whileHeld([&] {
        ASSERT_TRUE(w->click("student.save"));
        w->update();
        ASSERT_TRUE(w->click("student.save"));
    }));
    std::vector<Student> saved = served.direct().searchStudents("Dahl", 10, false);
    ASSERT_EQ(saved.size(), 1u) << "one student for two presses";
    EXPECT_EQ(model.studentDraft.peek().id, saved[0].id);
    EXPECT_TRUE(model.studentDraft.peek() == model.studentBaseline) << "the form shows the student as saved";
    EXPECT_EQ(names(model.students.peek()),
              (std::vector<std::string>{"Roald Dahl", "Grace Hopper", "Ada Lovelace", "Alan Turing"}));

    EXPECT_FALSE(model.alertMessage.peek());
    EXPECT_LT(longestStep, std::chrono::seconds(2)) << "no step of the window waited for the server";
}

}  // namespace
