// The Books and Students screens over a server held still (SIGSTOP): searches typed, records
// saved and copies added while it answers nothing; the window keeps answering, and what was asked
// is shown and written once it is let go.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Vevuvez/tests/Printing/PrintingTestSupport.hpp"
#include "Vevuvez/tests/Support/SlowServer.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Reading/FakeChallengeService.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "platform/ui/Application.hpp"

namespace {

using namespace vevuvez;
using namespace vevuvez::desktop;
using vvdesktop::HeldServer;
using vvdesktop::SlowServerTest;

// Adds two students to the base fixture's library, so that searches and lists have more than one
// person to choose from. The tests compare two views of it: what the model shows, and what
// served.direct() reads from the library without the server's help.
struct SlowScreensTest : SlowServerTest {
    void SetUp() override {
        SlowServerTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function. Without this check
        // the lines below would go on with a server that may not have started.
        if (HasFatalFailure()) return;
        LibraryStore direct = served.direct();
        vvtest::addStudent(direct, "S2", "Grace", "Hopper");
        vvtest::addStudent(direct, "S3", "Alan", "Turing");
    }
    // Brings a section up with its lists read, while the server is answering. It uses ASSERT and
    // returns nothing, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop when it fails.
    void show(Section section) {
        model.open(section);
        ASSERT_TRUE(vvdesktop::settleDesk(model));
        w->update();
    }
};

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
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
        // A function and not a value, because the list has to be read afresh after the search; it
        // reads the model, which is what the window draws from.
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
        // More than one row before the search, or a list that never changed could look like a
        // correct answer.
        ASSERT_GT(c.shown().size(), 1u);
        ASSERT_TRUE(w->focus(c.field));
        // The first function types the search once the server is held, and the second goes on
        // while there is still no answer. The checks after the call count on the answers having
        // come in.
        ASSERT_NO_FATAL_FAILURE(whileHeld([&] { typeSlowly(c.typed); },
                                          [&] {
                                              // One more key and then its removal: the field ends
                                              // where it was, but further searches were asked for.
                                              // An answer to "Wondx", which matches nothing, must
                                              // not be what stays on screen.
                                              typeSlowly("x");
                                              timed([&] { w->press(ui::Key::backspace); });
                                              timed([&] { w->update(); });
                                              // The field has to show the keys by itself, since no
                                              // answer has arrived that could have refreshed it.
                                              EXPECT_EQ(w->fieldText(c.field), c.typed);
                                          }));
        // "Wond" leaves Wonder alone, and "Hop" leaves Grace Hopper.
        EXPECT_EQ(c.shown(), c.expected);
    }
    EXPECT_FALSE(model.alertMessage.peek());
    // Looks back over the steps taken in the test, so it comes last; one step that blocked on the
    // server is enough to fail.
    expectNoStepWaitedForTheServer();
}

// A search that finds the server has forgotten the sign-in says so, as any call here does.
TEST_F(SlowScreensTest, ASearchTheServerRefusesForAForgottenSignInSaysSo) {
    ASSERT_NO_FATAL_FAILURE(show(Section::books));
    // Swaps the token under a model that still believes it is signed in, so the next call to the
    // server is the first to find out.
    model.serverBackend->setToken("a token the server never gave");
    ASSERT_TRUE(w->focus("books.search"));
    typeSlowly("Hol");
    // The server isn't held here, but the search still runs off the window, so the refusal is only
    // known when the lists have finished reading.
    ASSERT_TRUE(keepAnswering([&] { return !model.listsAreReading(); }));
    // The refusal signs the person out and puts its message on the sign-in screen; an alert on top
    // would say the same thing twice.
    EXPECT_FALSE(model.currentStaff.peek());
    EXPECT_EQ(model.loginMessage.peek(), "You've been signed out of the server. Sign in again.");
    EXPECT_FALSE(model.alertMessage.peek());
}

// Save pressed twice on a new book and a new student, and Add Copies, while the server is held:
// each is written once when it answers; what was typed meanwhile stays in the form, as a draft of
// the record now saved.
TEST_F(SlowScreensTest, SavesAndCopiesSentWhileTheServerIsHeldAreWrittenOnceAndKeepTheFormAsLeft) {
    ASSERT_NO_FATAL_FAILURE(show(Section::books));
    model.newBook();
    // Changes the draft in the model and not in the fields, so the update below is needed before
    // the window shows the title and Save can act on it.
    model.bookDraft.modify([](Book& b) {
        b.title = "Matilda";
        b.barcode = "B000009";
    });
    w->update();
    ASSERT_NO_FATAL_FAILURE(whileHeld(
        [&] {
            ASSERT_TRUE(w->click("book.save"));
            w->update();
            // The second press comes after a redraw and before any answer, when the record has no
            // id yet. Sent as a second new book, it would make a duplicate.
            ASSERT_TRUE(w->click("book.save"));
        },
        [&] {
            ASSERT_TRUE(w->focus("book.title"));
            // Puts the caret after the text, so that the typing adds to "Matilda" wherever
            // focusing the field left it.
            timed([&] { w->press(ui::Key::end); });
            typeSlowly(" Wormwood");
            EXPECT_EQ(w->fieldText("book.title"), "Matilda Wormwood");
        }));
    {
        // The save carried the title as it was when pressed, "Matilda", while the form has moved
        // on to "Matilda Wormwood". Both have to survive.
        std::vector<Book> saved = served.direct().searchBooks("Matilda", 10);
        ASSERT_EQ(saved.size(), 1u) << "one book for two presses";
        EXPECT_EQ(saved[0].title, "Matilda");
        EXPECT_EQ(model.bookDraft.peek().title, "Matilda Wormwood");
        // The draft takes over the new id without losing the text typed meanwhile. With the id
        // left at its old value, the next Save would add another book.
        EXPECT_EQ(model.bookDraft.peek().id, saved[0].id) << "the next Save changes the book just made";
        EXPECT_EQ(model.selectedBookID.peek(), saved[0].id);
        EXPECT_EQ(model.bookStatus.peek(), "Saved.");
        EXPECT_EQ(titles(model.books.peek()),
                  (std::vector<std::string>{"Holes", "Matilda", "The Lighthouse Cat", "Wonder"}));
    }

    // Throws away the unsaved " Wormwood". With a changed draft, openBook would ask about leaving
    // first and not open the next book.
    model.bookDraft = model.bookBaseline;
    const Book holes = *served.direct().bookByBarcode("B000001");
    model.openBook(holes);
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    model.addCopiesCount = 2;
    w->update();
    ASSERT_NO_FATAL_FAILURE(whileHeld([&] { ASSERT_TRUE(w->click("book.addCopies")); }));
    // One copy was there and two were added, which makes three in the library, in the list of
    // copies and in the count below.
    EXPECT_EQ(served.direct().copies(holes.id).size(), 3u);
    EXPECT_EQ(model.bookCopies.peek().size(), 3u);
    // rfind from position 0 tests only the beginning, since what follows the colon depends on the
    // copies just made. The message is printed if it doesn't match.
    EXPECT_EQ(model.copiesMessage.peek().rfind("Added 2 copies: ", 0), 0u) << model.copiesMessage.peek();
    EXPECT_EQ(model.copyCounts.peek().at(holes.titleKey()), 3);

    ASSERT_NO_FATAL_FAILURE(show(Section::students));
    model.newStudent();
    // A new student is given an ID from the library; it has to arrive before the number is set
    // below, or it could replace "S9" afterwards.
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    model.studentDraft.modify([](Student& s) {
        s.firstName = "Roald";
        s.lastName = "Dahl";
        s.admissionNumber = "S9";
    });
    w->update();
    // Nothing is typed while this save is out, so here the form must end up equal to the saved
    // record, unlike the book above.
    ASSERT_NO_FATAL_FAILURE(whileHeld([&] {
        ASSERT_TRUE(w->click("student.save"));
        w->update();
        ASSERT_TRUE(w->click("student.save"));
    }));
    std::vector<Student> saved = served.direct().searchStudents("Dahl", 10, false);
    ASSERT_EQ(saved.size(), 1u) << "one student for two presses";
    EXPECT_EQ(model.studentDraft.peek().id, saved[0].id);
    EXPECT_TRUE(model.studentDraft.peek() == model.studentBaseline) << "the form shows the student as saved";
    // The list was read again after the save and is sorted by last name: Dahl, Hopper, Lovelace,
    // Turing.
    EXPECT_EQ(names(model.students.peek()),
              (std::vector<std::string>{"Roald Dahl", "Grace Hopper", "Ada Lovelace", "Alan Turing"}));

    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// Leaving an edited book and saving it on the way, while the server is held: the next book opens
// once the edit is written.
TEST_F(SlowScreensTest, SavingOnTheWayOutOfAnEditedBookWaitsForTheServerOffTheWindow) {
    ASSERT_NO_FATAL_FAILURE(show(Section::books));
    const Book holes = *served.direct().bookByBarcode("B000001");
    const Book wonder = *served.direct().bookByBarcode("B000003");
    model.openBook(holes);
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    // Makes the draft differ from the book as opened, which is what makes the next openBook stop
    // and ask.
    model.bookDraft.modify([](Book& b) { b.title = "Holes (revised)"; });
    w->update();
    model.openBook(wonder);
    // The second book isn't open yet: the model holds the request until the question about the
    // unsaved edit is answered.
    ASSERT_TRUE(model.pendingLeave.peek());
    // True means save first. The edit must be written before the next book replaces the draft, so
    // two steps wait on the server one after the other and the window on neither.
    ASSERT_NO_FATAL_FAILURE(whileHeld([&] { model.resolvePendingLeave(true); }));
    EXPECT_EQ(served.direct().book(holes.id)->title, "Holes (revised)");
    EXPECT_EQ(model.selectedBookID.peek(), wonder.id);
    // The form holds the second book's own title, with nothing of the edit carried over.
    EXPECT_EQ(model.bookDraft.peek().title, "Wonder");
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// A challenge refresh over a held server: the work's reads of the library wait on its worker,
// never on the window, and the overview is shown once the server answers.
TEST_F(SlowScreensTest, AChallengeRefreshWaitsForAHeldServerOffTheWindow) {
    vevuvez::testing::FakeChallengeService service;
    // The dates run from 2020 to 2099 so that the challenge is under way on the day the test runs.
    service.setChallenges(Json::array({vevuvez::testing::challenge(7, "2020-01-01", "2099-12-31").toJson()}));
    // The endpoint is copied into the function, which the model can call later from its own work;
    // the fake service itself has to live until the refresh is done.
    model.challengeServer = [endpoint = service.endpoint()] { return ChallengeServer(endpoint); };
    {
        // In a block of its own, so this direct store is closed before the server is held. The
        // challenge is switched on and marked as joined before the refresh reads the library.
        LibraryStore direct = served.direct();
        direct.updateSettings([](LibrarySettings& s) {
            s.challengesOn = true;
            s.schoolName = "Hillside";
        });
        direct.setChallengeJoined(7, true);
    }
    {
        // Held by hand and not through whileHeld, because the checks inside the block need the
        // server still silent. It is let go where the block ends.
        HeldServer held(served.web->pid());
        timed([&] { model.runChallengeTask(AppModel::challengeRefresh(true, vevuvez::Date::now()), nullptr); });
        pause();
        // Proves that the refresh really is stuck on the library; if it had already finished, the
        // timer check below would say nothing about waiting.
        EXPECT_TRUE(model.challengeBusy.peek()) << "the library was asked";
        EXPECT_TRUE(timerFiresWithinTwoFrames());
    }
    // Outside the block, so the server can answer again. Waiting inside it would never end well,
    // as the reads couldn't finish.
    ASSERT_TRUE(keepAnswering([&] { return !model.challengeBusy.peek(); }));
    ASSERT_TRUE(model.challengeOverview.peek()) << model.challengeProblem.peek();
    EXPECT_EQ(model.challengeOverview.peek()->challenges.size(), 1u);
    expectNoStepWaitedForTheServer();
}

// A class set over a held server: the pupil found by their card, the set lent once however often
// Lend is pressed, and the codes typed while it was out kept for the next set.
TEST_F(SlowScreensTest, AClassSetSentWhileTheServerIsHeldIsLentOnceAndKeepsWhatWasTypedMeanwhile) {
    model.classSetQuery = std::string("S2");
    // The pupil is looked up first, in a hold of its own, because the loans below need to know
    // whom they are for.
    ASSERT_NO_FATAL_FAILURE(whileHeld([&] { model.findClassSetStudent(); }));
    ASSERT_TRUE(model.classSetStudent.peek());
    EXPECT_EQ(model.classSetStudent.peek()->fullName(), "Grace Hopper");

    // Two codes that can be lent and one that belongs to no book, so the set ends partly done.
    model.classSetCodes = std::string("B000002\nB000003\nB999999");
    ASSERT_NO_FATAL_FAILURE(whileHeld(
        [&] {
            model.runClassSet(true);
            // Sent again before the first has been answered. Both calls hold the same codes, so
            // only the model can keep the set from going out twice.
            model.runClassSet(true);
        },
        [&] { model.classSetCodes = model.classSetCodes.peek() + "\nB000001"; }));
    // Read on the library's side, not from the model, so this shows what was truly lent and to how
    // many.
    EXPECT_EQ(vvdesktop::lentAtServer(served), (std::vector<std::string>{"B000002", "B000003"}));
    // One activity line for the set shows that the second press did nothing, even where a repeated
    // loan would have left the same two books out.
    EXPECT_EQ(activityLines("Lent a class set"), 1);
    EXPECT_EQ(model.classSetMessage.peek(), "2 books lent.");
    // B000002 and B000003 were lent and are gone. B999999 stays to be corrected, followed by the
    // B000001 typed meanwhile.
    EXPECT_EQ(model.classSetCodes.peek(), "B999999\nB000001") << "the failed line, then what was typed meanwhile";
    ASSERT_EQ(model.classSetProblems.peek().size(), 1u);
    EXPECT_EQ(model.classSetLoans.peek().size(), 2u);
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// Opening a record, its picture, the summary switch, Restore and Delete, each while the server is
// held: the window answers, and once the server does the form shows what it wrote.
TEST_F(SlowScreensTest, RecordActionsSentWhileTheServerIsHeldAreShownOnceItAnswers) {
    vvtest::TempFolder folder;
    const std::filesystem::path png = folder.path / "picture.png";
    // Makes a real picture with ImageMagick's convert, so that command has to be installed where
    // the test runs. A failure stops here, before anything tries to use the file.
    ASSERT_EQ(std::system(("convert -size 16x16 xc:orange '" + png.string() + "'").c_str()), 0);
    const int64_t cat = served.direct().bookByBarcode("B000002")->id;
    const int64_t grace = served.direct().searchStudents("Grace", 10, false).at(0).id;
    const int64_t alan = served.direct().searchStudents("Alan", 10, false).at(0).id;
    {
        LibraryStore direct = served.direct();
        // Makes Alan a leaver now, for the case near the end that brings him back.
        direct.markLeft(alan, false);
    }
    ReadingList summer;
    summer.name = "Summer reads";
    // The saved list is taken back because it carries the id that adding a book to it needs.
    summer = served.direct().saveReadingList(summer);
    std::ifstream pictureFile(png, std::ios::binary);
    // The file's bytes as they are, for comparing with the logo stored later. The extra brackets
    // keep this from being read as a function declaration.
    const Bytes picture((std::istreambuf_iterator<char>(pictureFile)), std::istreambuf_iterator<char>());
    vvtest::TempFolder photos;
    // Named after Grace's admission number, which is how the folder import below finds whose photo
    // it is.
    std::filesystem::copy_file(png, photos.path / "S2.png");
    vvprinting::ScriptedDialog dialog;  // answered with Cancel
    // The history is read only while it is shown, and the cover case checks that it was read
    // again.
    model.showHistory = true;
    // An act is run while the server is held, and its check after the answers are in. The cases
    // are one long story and not independent: they share the selected book, the selected student
    // and the lists, so moving or removing one can break those after it.
    struct Case {
        const char* name;
        Section section;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"opening a book", Section::books, [&] { ASSERT_TRUE(w->click("book." + std::to_string(cat))); },
         [&] {
             EXPECT_EQ(model.selectedBookID.peek(), cat);
             EXPECT_EQ(model.bookDraft.peek().title, "The Lighthouse Cat");
             EXPECT_EQ(model.bookCopies.peek().size(), 1u);
             EXPECT_EQ(model.bookShelfLines.peek().at(cat), "On the shelf");
         }},
        {"a cover", Section::books, [&] { model.setCover(png); },
         [&] {
             // Acts on the book opened by the case before; setCover takes no id and uses the
             // selection.
             EXPECT_TRUE(served.direct().book(cat)->hasCover);
             EXPECT_EQ(model.bookStatus.peek(), "Cover changed.");
             EXPECT_TRUE(model.bookDraft.peek() == model.bookBaseline);
             EXPECT_FALSE(model.recordHistory.peek().empty()) << "the history read again after the change";
         }},
        {"no cover", Section::books, [&] { model.removeCover(); },
         [&] {
             EXPECT_FALSE(served.direct().book(cat)->hasCover);
             EXPECT_EQ(model.bookStatus.peek(), "Cover removed.");
         }},
        {"back to the book before", Section::books,
         [&] {
             // direct() also works during the hold, because it doesn't go through the server.
             // Going back follows at once, before the first book has arrived, so a late answer for
             // that book must not take over the form.
             model.openBook(*served.direct().bookByBarcode("B000001"));
             model.goBack();
         },
         [&] {
             EXPECT_EQ(model.selectedBookID.peek(), cat);
             EXPECT_EQ(model.bookDraft.peek().title, "The Lighthouse Cat");
         }},
        {"added to a reading list", Section::books, [&] { model.addToReadingList(summer); },
         [&] {
             ASSERT_EQ(served.direct().readingLists().at(0).entries.size(), 1u);
             EXPECT_EQ(served.direct().readingLists().at(0).entries[0].title, "The Lighthouse Cat");
             EXPECT_EQ(model.copiesMessage.peek(), "Added to “Summer reads”.");
         }},
        {"the school's logo", Section::books, [&] { model.setSchoolLogo(png); },
         [&] {
             // The stored logo has to match the file byte for byte, and the kiosk must get it as
             // well as the main model.
             EXPECT_EQ(served.direct().schoolLogo(), picture);
             EXPECT_EQ(model.logoData.peek(), picture);
             EXPECT_EQ(model.kiosk->logoData.peek(), picture);
         }},
        {"no logo", Section::books, [&] { model.removeSchoolLogo(); },
         [&] {
             EXPECT_FALSE(served.direct().schoolLogo());
             EXPECT_FALSE(model.logoData.peek());
         }},
        {"a reading goal", Section::books,
         [&] {
             model.goalName = std::string("Ten by June");
             model.goalTarget = int64_t(10);
             model.saveReadingGoal();
         },
         [&] {
             ASSERT_EQ(served.direct().readingGoals(true).size(), 1u);
             ASSERT_EQ(model.readingGoals.peek().size(), 1u);
             EXPECT_EQ(model.readingMessage.peek(), "Saved.");
             // The field is emptied only after the goal is saved, so a failed save wouldn't lose
             // what was typed.
             EXPECT_EQ(model.goalName.peek(), "");
         }},
        {"no reading goal", Section::books,
         [&] { model.deleteReadingGoal(served.direct().readingGoals(true).at(0).goal.id); },
         [&] {
             EXPECT_TRUE(served.direct().readingGoals(true).empty());
             EXPECT_TRUE(model.readingGoals.peek().empty());
         }},
        {"a class contact", Section::books,
         [&] {
             model.contactGroup = std::string("7B");
             model.contactName = std::string("Ms Hill");
             model.contactEmail = std::string("hill@school.example");
             model.setClassContact();
         },
         [&] {
             ASSERT_EQ(served.direct().classContacts().size(), 1u);
             ASSERT_EQ(model.classContacts.peek().size(), 1u);
             EXPECT_EQ(model.contactGroup.peek(), "");
         }},
        {"no class contact", Section::books, [&] { model.removeClassContact("7B"); },
         [&] {
             EXPECT_TRUE(served.direct().classContacts().empty());
             EXPECT_TRUE(model.classContacts.peek().empty());
         }},
        {"a book request", Section::books,
         [&] {
             model.requestTitle = std::string("Skellig");
             model.requestBook();
         },
         [&] {
             ASSERT_EQ(served.direct().bookRequests().size(), 1u);
             EXPECT_EQ(served.direct().bookRequests()[0].title, "Skellig");
             EXPECT_EQ(model.requestMessage.peek(), "Saved.");
             EXPECT_EQ(model.bookRequests.peek().size(), 1u);
         }},
        {"library news", Section::books,
         [&] {
             model.newsTitle = std::string("Book fair");
             model.saveNews();
         },
         [&] {
             ASSERT_EQ(served.direct().news(true, vevuvez::Date::now()).size(), 1u);
             ASSERT_EQ(model.newsItems.peek().size(), 1u);
             EXPECT_EQ(model.newsTitle.peek(), "");
             EXPECT_EQ(model.homeMessage.peek(), "Saved.");
         }},
        {"no news", Section::books, [&] { model.deleteNews(model.newsItems.peek().at(0).id); },
         [&] {
             EXPECT_TRUE(served.direct().news(true, vevuvez::Date::now()).empty());
             EXPECT_TRUE(model.newsItems.peek().empty());
         }},
        {"a book found for a list", Section::books,
         [&] {
             model.newReadingList();
             model.listDraft.modify([](ReadingList& draft) { draft.name = "Winter reads"; });
             // A barcode typed into the list's own field: B000003 is found as "Wonder" and put
             // into the draft, which isn't saved yet.
             model.listAdd = std::string("B000003");
             model.findBookForList();
         },
         [&] {
             ASSERT_EQ(model.listDraft.peek().entries.size(), 1u);
             EXPECT_EQ(model.listDraft.peek().entries[0].title, "Wonder");
             EXPECT_EQ(model.listAdd.peek(), "");
         }},
        {"a reading list saved", Section::books, [&] { model.saveReadingList(); },
         [&] {
             ASSERT_EQ(served.direct().readingLists().size(), 2u);
             // The draft had no id until now. Taking the one given by the save makes a second Save
             // change this list and not add another.
             EXPECT_NE(model.listDraft.peek().id, 0);
             EXPECT_EQ(model.selectedListID.peek(), model.listDraft.peek().id);
             EXPECT_EQ(model.readingLists.peek().size(), 2u);
         }},
        {"a reading list deleted", Section::books, [&] { model.deleteReadingList(); },
         [&] {
             ASSERT_EQ(served.direct().readingLists().size(), 1u);
             // The form is back to an unsaved list, so Save can't write to the one just deleted.
             // The "Summer reads" list stays.
             EXPECT_EQ(model.listDraft.peek().id, 0);
             EXPECT_EQ(model.readingLists.peek().size(), 1u);
         }},
        {"deleting a book", Section::books, [&] { model.deleteBook(); },
         [&] {
             EXPECT_FALSE(served.direct().book(cat));
             EXPECT_EQ(activityLines("Deleted a book"), 1);
             EXPECT_FALSE(model.selectedBookID.peek());
             EXPECT_EQ(titles(model.books.peek()), (std::vector<std::string>{"Holes", "Wonder"}));
         }},
        {"opening a student", Section::students, [&] { ASSERT_TRUE(w->click("student." + std::to_string(grace))); },
         [&] {
             EXPECT_EQ(model.selectedStudentID.peek(), grace);
             EXPECT_EQ(model.studentDraft.peek().fullName(), "Grace Hopper");
         }},
        {"a photo", Section::students, [&] { model.setStudentPhoto(png); },
         [&] {
             EXPECT_TRUE(served.direct().studentPhoto(grace));
             EXPECT_TRUE(model.studentPhoto.peek());
         }},
        {"no photo", Section::students, [&] { model.removeStudentPhoto(); },
         [&] {
             EXPECT_FALSE(served.direct().studentPhoto(grace));
             EXPECT_FALSE(model.studentPhoto.peek());
         }},
        {"photos from a folder", Section::students, [&] { model.importStudentPhotos(photos.path); },
         [&] {
             // The case before removed her photo, so one found here can only have come from the
             // folder.
             EXPECT_TRUE(served.direct().studentPhoto(grace));
             EXPECT_EQ(model.labelMessage.peek(), "1 photo added.");
             EXPECT_TRUE(model.studentPhoto.peek()) << "the shown pupil's photo read again";
         }},
        {"the cards' photos", Section::labels,
         [&] {
             model.labelKind = LabelKind::cards;
             model.reloadLabels();
         },
         [&] {
             // The cards ask for their photos when they are drawn, so the redraw comes first and
             // the photo some time later.
             w->update();
             EXPECT_TRUE(keepAnswering([&] {
                 auto photo = model.cardPhotoCache.find(grace);
                 // An entry alone isn't enough, as it may hold no photo; the wait goes on until
                 // there is one.
                 return photo != model.cardPhotoCache.end() && photo->second;
             })) << "Grace's card shows her photo";
         }},
        {"a reading summary printed", Section::students, [&] { model.printStudentReadingSummary(); },
         [&] {
             // The summary has to be read before there is anything to print, so the dialog may
             // come up only after the hold is over. It is answered with Cancel.
             EXPECT_TRUE(keepAnswering([&] { return dialog.shown.size() == 1; })) << "the printer asked for";
             EXPECT_FALSE(model.alertMessage.peek());
             // Print windows must not stay open into the cases that follow.
             vvprinting::closeAllPrintWindows();
         }},
        {"no summary e-mails", Section::students, [&] { model.toggleSummaryOptOut(); },
         [&] {
             EXPECT_TRUE(served.direct().summaryOptedOut(grace));
             EXPECT_TRUE(model.studentSummaryOptedOut.peek());
         }},
        {"deleting a student", Section::students, [&] { model.deleteStudent(); },
         [&] {
             EXPECT_FALSE(served.direct().student(grace));
             EXPECT_EQ(activityLines("Deleted a student"), 1);
             EXPECT_FALSE(model.selectedStudentID.peek());
         }},
        {"bringing a leaver back", Section::students,
         [&] {
             model.openStudent(*served.direct().student(alan));
             // Called straight after openStudent, with no answer yet. The restore must act on Alan
             // and not on whoever was open before.
             model.restoreStudent();
         },
         [&] {
             EXPECT_FALSE(served.direct().student(alan)->hasLeft());
             EXPECT_EQ(model.selectedStudentID.peek(), alan);
             EXPECT_FALSE(model.studentDraft.peek().hasLeft());
         }},
        {"a new student's ID", Section::students, [&] { ASSERT_TRUE(w->click("students.add")); },
         [&] {
             EXPECT_FALSE(model.selectedStudentID.peek());
             EXPECT_FALSE(model.studentDraft.peek().admissionNumber.empty());
             // The suggested ID isn't used up by being shown: the library still gives the same one
             // as the next.
             EXPECT_EQ(model.studentDraft.peek().admissionNumber, served.direct().nextStudentID());
             // The baseline gets the ID too, so leaving the untouched form doesn't ask whether to
             // save it.
             EXPECT_TRUE(model.studentDraft.peek() == model.studentBaseline) << "the ID is no change";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opens a section only when it changes, so the selection made by one case is still there
        // for the next.
        if (model.section.peek() != c.section) {
            ASSERT_NO_FATAL_FAILURE(show(c.section));
        }
        // The wrapper stops the test if an act fails, because the later cases would start from the
        // wrong state.
        ASSERT_NO_FATAL_FAILURE(whileHeld(c.act));
        // An ASSERT inside a check leaves only that function, so the loop goes on; the trace above
        // names the case that failed.
        c.check();
    }
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

}  // namespace
