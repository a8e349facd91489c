/*
 * Drives the book request screen in a test window over a library store and checks both what the
 * window shows and what the store holds. Requests are put straight into the store by a helper and
 * then copied into the model, which is what the view is given. Clicks and keys go the other way:
 * they change the store, and the tests call update before they look at the window again. One test
 * checks the detail line without any window, and the last one writes pictures in both colour
 * schemes.
 */
#include <gtest/gtest.h>

#include "Vevuvez/Screens/RequestsScreen.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using namespace vvdesktop;

namespace {

struct RequestsScreenTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    void SetUp() override {}
    // A request asked for by these pupils (none: a staff request).
    int64_t ask(const std::string& title, const std::string& authors, const std::vector<std::string>& pupils) {
        // Holds the answer to the latest call. Asking again for the same title and authors adds a
        // supporter to the request already there, so six names give one request with "6 children",
        // and the id from the last call stands for them all.
        std::optional<BookRequest> made;
        // A staff request has no pupil behind it, so it counts no supporters and its line later
        // reads "0 children".
        if (pupils.empty())
            made = library.store->requestBook(std::nullopt, title, authors, "", "", vvdesktop::fixedNow).request;
        for (const std::string& name : pupils) {
            // The number goes up before it is used, so pupils become P1, P2 and so on. It keeps
            // counting across calls within a test, which keeps two requests from using the same
            // student number.
            int64_t id = vvtest::addStudent(*library.store, "P" + std::to_string(++pupilCount), name, "Pupil");
            made = library.store->requestBook(id, title, authors, "", "", vvdesktop::fixedNow).request;
        }
        return made->id;
    }
    // Needed after each direct change to the store that the window should show, since the model
    // holds its own list.
    void reload() { model.bookRequests = library.store->bookRequests(); }
    // Reads the store and not the model, so a check made with it proves that a click was saved.
    RequestState stateOf(int64_t id) {
        for (const BookRequest& r : library.store->bookRequests())
            if (r.id == id) return r.state;
        // ADD_FAILURE records the failure and carries on, so a value must still be returned; the
        // test has failed whatever it is.
        ADD_FAILURE() << "no request " << id;
        return RequestState::open;
    }
    int pupilCount = 0;
};

TEST(RequestDetail, AuthorsChildrenAndTheFirstFourNames) {
    struct Case {
        std::string authors;
        int64_t supporters;
        std::vector<std::string> names;
        std::string line;
    };
    // An empty author leaves out its separator too, and one supporter gives "child" where 0 or 6
    // give "children". With six names the count stays 6 but the names stop at "D D"; four names
    // are the most that are listed in full.
    const Case cases[] = {
        {"Kay Moss", 1, {"Ann Young"}, "Kay Moss · 1 child · Ann Young"},
        {"", 0, {}, "0 children"},
        {"", 6, {"A A", "B B", "C C", "D D", "E E", "F F"}, "6 children · A A, B B, C C, D D"},
        {"Kay Moss", 4, {"A A", "B B", "C C", "D D"}, "Kay Moss · 4 children · A A, B B, C C, D D"},
    };
    for (const Case& c : cases) {
        BookRequest r;
        r.authors = c.authors;
        r.supporters = c.supporters;
        r.requestedBy = c.names;
        EXPECT_EQ(requestDetailLine(r), c.line);
    }
}

TEST_F(RequestsScreenTest, NoRequestsShowsTheFormAndTheEmptyText) {
    TestWindow w([&] { return ui::AnyView(RequestsView(model)); }, {760, 400});
    EXPECT_TRUE(shows(w, "Ask for a book"));
    EXPECT_TRUE(shows(w, "Nobody has asked for a book yet. Children can ask from the student window."));
    // A section without requests has no heading at all, not one that counts zero.
    EXPECT_FALSE(shows(w, "Requested (0)"));

    ASSERT_TRUE(w.focus("requests.title"));
    w.type("Owl Hill");
    ASSERT_TRUE(w.replaceText("requests.authors", "Kay Moss"));
    // Focus goes back to the title so that Return is pressed inside the form. This half submits by
    // keyboard, the second half by the button.
    ASSERT_TRUE(w.focus("requests.title"));
    w.press(ui::Key::enter);
    w.update();
    ASSERT_TRUE(w.find("requests.message"));
    EXPECT_EQ(w.find("requests.message")->text, "Saved.");
    EXPECT_EQ(w.fieldText("requests.title"), "");
    EXPECT_TRUE(shows(w, "Requested (1)"));
    EXPECT_TRUE(shows(w, "Kay Moss · 0 children"));
    EXPECT_FALSE(shows(w, "Nobody has asked for a book yet. Children can ask from the student window."));
    ASSERT_EQ(library.store->bookRequests().size(), 1u);
    EXPECT_EQ(library.store->bookRequests()[0].title, "Owl Hill");

    // The book goes into the store without a reload of the model, and the request must still be
    // refused. The refusal leaves the title in its field, whereas a saved request empties it.
    vvtest::addBook(*library.store, "B1", "Holes");
    ASSERT_TRUE(w.replaceText("requests.title", "Holes"));
    ASSERT_TRUE(w.click("requests.add"));
    w.update();
    EXPECT_EQ(w.find("requests.message")->text, "“Holes” is already in the library.");
    EXPECT_EQ(w.fieldText("requests.title"), "Holes");
}

TEST_F(RequestsScreenTest, SectionsByStateWithButtonsThatMoveAndDelete) {
    // Six supporters, so that the cut after four names can be seen in the window as well.
    const int64_t owl = ask("Owl Hill", "Kay Moss", {"Ann", "Bob", "Cy", "Di", "Ed", "Flo"});
    const int64_t dune = ask("Dune", "", {});
    const int64_t moon = ask("Moon Garden", "", {"Gus"});
    const int64_t nope = ask("Nope", "", {});
    library.store->setRequestState(nope, RequestState::declined, vvdesktop::fixedNow);
    reload();
    TestWindow w([&] { return ui::AnyView(RequestsView(model)); }, {760, 720});
    ASSERT_TRUE(w.find("requests.heading.open"));
    // Four requests were made and one was declined, which leaves owl, dune and moon under this
    // heading.
    EXPECT_EQ(w.find("requests.heading.open")->text, "Requested (3)");
    ASSERT_TRUE(w.find("requests.heading.declined"));
    EXPECT_EQ(w.find("requests.heading.declined")->text, "Not this time (1)");
    EXPECT_FALSE(w.find("requests.heading.ordered"));
    EXPECT_FALSE(w.find("requests.heading.added"));
    EXPECT_TRUE(shows(w, "Kay Moss · 6 children · Ann Pupil, Bob Pupil, Cy Pupil, Di Pupil"));
    EXPECT_TRUE(shows(w, "1 child · Gus Pupil"));
    EXPECT_TRUE(shows(w, "0 children"));
    // y grows downwards, so the smaller value means that the open section stands above the
    // declined one.
    EXPECT_LT(w.frame("requests.heading.open").y, w.frame("requests.heading.declined").y);

    EXPECT_TRUE(w.find("request.addBook." + std::to_string(owl)));
    EXPECT_FALSE(w.find("request.addBook." + std::to_string(nope))) << "no Add Book once declined";
    EXPECT_FALSE(w.find("request.open." + std::to_string(owl))) << "no button for its own state";
    for (const char* move : {"ordered", "added", "declined"})
        EXPECT_TRUE(w.find("request." + std::string(move) + "." + std::to_string(owl)));

    ASSERT_TRUE(w.click("request.ordered." + std::to_string(owl)));
    w.update();
    EXPECT_EQ(stateOf(owl), RequestState::ordered);
    EXPECT_EQ(w.find("requests.heading.open")->text, "Requested (2)");
    ASSERT_TRUE(w.find("requests.heading.ordered"));
    EXPECT_EQ(w.find("requests.heading.ordered")->text, "On order (1)");
    EXPECT_TRUE(w.find("request.addBook." + std::to_string(owl))) << "on order still offers Add Book";
    // Owl was the sole request on order. Once it moves on, that heading must vanish, and so must
    // the Add Book button, which the open and ordered states both offer.
    ASSERT_TRUE(w.click("request.added." + std::to_string(owl)));
    w.update();
    ASSERT_TRUE(w.find("requests.heading.added"));
    EXPECT_EQ(w.find("requests.heading.added")->text, "Added to the library (1)");
    EXPECT_FALSE(w.find("request.addBook." + std::to_string(owl)));
    EXPECT_FALSE(w.find("requests.heading.ordered"));

    ASSERT_TRUE(w.click("request.delete." + std::to_string(dune)));
    w.update();
    EXPECT_FALSE(w.find("request." + std::to_string(dune))) << "gone at once, no question";
    EXPECT_FALSE(w.alert());
    // Four requests less dune. One of the three is still open: moon, as owl is now added and nope
    // declined.
    EXPECT_EQ(library.store->bookRequests().size(), 3u);
    EXPECT_EQ(w.find("requests.heading.open")->text, "Requested (1)");

    // Add Book does not add anything by itself here: it switches to the books section and fills
    // the draft with the requested title.
    ASSERT_TRUE(w.click("request.addBook." + std::to_string(moon)));
    w.update();
    EXPECT_EQ(model.section.peek(), Section::books);
    EXPECT_EQ(model.bookDraft.peek().title, "Moon Garden");
}

TEST_F(RequestsScreenTest, Pictures) {
    // One request or more in each of the four states, with and without authors and supporters, so
    // that a picture holds all the sections and kinds of detail line.
    ask("Owl Hill", "Kay Moss", {"Ann", "Bob", "Cy", "Di", "Ed", "Flo"});
    ask("The Lost Words", "Robert Macfarlane", {"Gus", "Hal"});
    library.store->setRequestState(ask("Wild Robot", "Peter Brown", {"Ivy"}), RequestState::ordered,
                                   vvdesktop::fixedNow);
    library.store->setRequestState(ask("Holes", "Louis Sachar", {}), RequestState::added, vvdesktop::fixedNow);
    library.store->setRequestState(ask("Big Book of Facts", "", {"Jo"}), RequestState::declined, vvdesktop::fixedNow);
    reload();
    // Set by hand because no form is submitted here, yet the message line should be in the
    // pictures.
    model.requestMessage = std::string("Saved.");
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        TestWindow w([&] { return ui::AnyView(RequestsView(model)); }, {760, 860}, scheme);
        // The check is that a file was written; what it looks like is not compared with anything.
        EXPECT_TRUE(std::filesystem::exists(w.writePNG(std::string("requests-") + appearanceName(scheme))));
    }
}

}  // namespace
