/*
 * Scans codes into the batch-add panel and checks the entries, the beeps and the books that reach
 * the library. A scan goes through the scan field into `model.batchAdd`, where it is either
 * decided at once or waits for an answer from a look-up service on loopback. Answers come back
 * through the application's event loop, which `settle` keeps running until no entry is looking up.
 * Tests turn `service.hold` on before a scan to catch that state and must turn it off before
 * settling. Entries are newest first, so place 0 is the latest scan.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Screens/Books/BooksView.hpp"
#include "Vevuvez/Screens/Catalogue/BatchAddPanel.hpp"
#include "Vevuvez/Shell/ResourceFolder.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/tests/Support/BookServices.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

const std::string hobbit = "9780261103344";  // found, with publisher
const std::string late = "9780306406157";
const std::string matilda = "9780140328721";
const std::string unknown = "9780141036144";  // the service doesn't know it
// Starts with a space because it is joined directly to the full stop of the reason before it.
const std::string putAside = " Put this book aside and add it by hand.";

// A real library, a look-up service of the test's own on loopback reached through the
// environment, and the cues the model gives.
struct BatchPanelTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    // Open Library on loopback; while `hold` is on, every answer waits, so a test sees its
    // entries looking up.
    vvtest::BookServiceFake service{vvtest::BookServiceFake::Kind::openLibrary};
    // Cues in the order given. `scan` empties the list first; a test that wants the cue of a
    // look-up or of Add empties it by hand.
    std::vector<ui::Beep> beeps;
    // The one book in the library when a test starts, with barcode H1; kept as saved, so its id
    // can be used.
    Book holes;

    void SetUp() override {
        // `unknown` is left out of the service on purpose, so that looking it up fails.
        service.add({.isbn = hobbit, .title = "The Hobbit", .authors = {"J. R. R. Tolkien"}, .publisher = "Allen"});
        service.add({.isbn = matilda, .title = "Matilda"});
        service.add({.isbn = late, .title = "Late Arrival"});
        ::setenv("VEVUVEZ_LOOKUP_URL", service.address().c_str(), 1);
        // The look-up has to be made while the variable is set, as that is how it finds the test's
        // service. The variable is removed straight afterwards, so it doesn't stay in the
        // environment for the rest of the process.
        model.lookup = BookLookup();
        ::unsetenv("VEVUVEZ_LOOKUP_URL");
        // The observer is shared by the whole process and refers to this fixture, so TearDown has
        // to take it off again.
        ui::setBeepObserver([this](ui::Beep b) { beeps.push_back(b); });
        Book b{.barcode = "H1", .isbn = "9780439244190", .title = "Holes", .authors = "Louis Sachar"};
        holes = library.store->saveBook(b);
        model.startBatchAdd();
    }
    void TearDown() override {
        // The order matters: with answers still held, `settle` would use up its whole wait. The
        // observer goes last, so a cue from a late answer still finds a live list.
        service.hold = false;
        settle();
        ui::setBeepObserver({});
    }
    std::unique_ptr<TestWindow> window(ui::ColorScheme scheme = ui::ColorScheme::light) {
        return std::make_unique<TestWindow>([this] { return ui::AnyView(BatchAddPanel(model)).padding(24); },
                                            ui::Size{700, 900}, scheme);
    }
    // Typed into the scan field, then Return; the cues of this scan alone.
    std::vector<ui::Beep> scan(TestWindow& w, const std::string& code) {
        beeps.clear();
        // Focused for each scan, since clicking a button in between may have moved the focus
        // elsewhere.
        w.focus("batch.scan");
        w.type(code);
        w.press(ui::Key::enter);
        w.update();
        return beeps;
    }
    // Every look-up answered and posted back.
    void settle(TestWindow* w = nullptr) {
        // At most 500 turns of 10 ms, about 5 seconds. If that runs out nothing fails here; the
        // test's next check does. A batch that is gone counts as settled.
        for (int i = 0; i < 500; ++i) {
            ui::Application::shared().processEvents();
            const auto& batch = model.batchAdd.peek();
            if (!batch || !batch->isLookingUp()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (w) w->update();
    }
    // Needs a batch with at least one entry.
    const BatchEntry& top() { return model.batchAdd.peek()->entries.front(); }
    // All the text of one entry in a single string: title, details or status, then its buttons.
    // Comparing it also shows which buttons are offered.
    std::string entryText(TestWindow& w, int place) { return w.find("batch.entry." + std::to_string(place))->text; }
    // The disabled mark may sit on a view inside the button, so the tree is searched. A button
    // that isn't found counts as not disabled.
    bool addDisabled(TestWindow& w) {
        auto node = w.inspect("batch.add");
        return node && node->first([](const ui::testing::ViewNode& v) { return v.disabled; }).has_value();
    }
};

using Cues = std::vector<ui::Beep>;
// Cues are compared as whole lists, so one beep too many fails a test just as a wrong one does.
const Cues none{};
const Cues error{ui::Beep::error};
const Cues information{ui::Beep::information};

TEST_F(BatchPanelTest, BlanksClearTheFieldAndAddNothing) {
    auto w = window();
    w->update();
    EXPECT_TRUE(w->findText("No books scanned yet."));
    EXPECT_EQ(w->focusedFieldId(), "batch.scan") << "the scan field has the focus when the panel opens";
    // Three spaces and Return: no cue, no entry and an empty field, ready for the next scan.
    EXPECT_EQ(scan(*w, "   "), none);
    EXPECT_EQ(w->fieldText("batch.scan"), "");
    EXPECT_TRUE(model.batchAdd.peek()->entries.empty());
    EXPECT_EQ(w->focusedFieldId(), "batch.scan") << "scanning goes on";
}

TEST_F(BatchPanelTest, ACopysBarcodeIsAlreadyHereEvenWithCopiesOnUntilTakenAsAnExtraCopy) {
    auto w = window();
    // The spaces around the code are dropped before the barcode is matched.
    EXPECT_EQ(scan(*w, " H1 "), error);
    EXPECT_EQ(top().status.kind, BatchEntry::Status::Kind::alreadyHere);
    EXPECT_EQ(entryText(*w, 0), "Holes “Holes” is already in the library. Add as Extra Copy Remove");
    ASSERT_TRUE(vvdesktop::clickInside(*w, "batch.entry.0", "Add as Extra Copy"));
    EXPECT_EQ(top().status.kind, BatchEntry::Status::Kind::ready);
    // The extra copy doesn't keep the id of Holes, so saving it makes a new book and leaves the
    // first one as it is.
    EXPECT_EQ(top().book.id, 0);
    EXPECT_EQ(entryText(*w, 0), "Holes Louis Sachar · Extra copy Remove");
    EXPECT_TRUE(vvdesktop::shows(*w, "Add 1 Book"));
}

TEST_F(BatchPanelTest, ScansAreSortedAndCuedAsTheyCome) {
    auto w = window();
    // A new ISBN looked up, then scanned again once ready: an extra copy at once.
    service.hold = true;
    EXPECT_EQ(scan(*w, hobbit), none);
    EXPECT_TRUE(vvdesktop::shows(*w, "Looking up…"));
    // Emptied before the answer is let through, so what is left afterwards is the cue of the
    // look-up alone.
    beeps.clear();
    service.hold = false;
    settle(w.get());
    EXPECT_EQ(beeps, information) << "the look-up's own cue";
    EXPECT_EQ(entryText(*w, 0), "The Hobbit J. R. R. Tolkien · Allen Remove");
    // The same ISBN with hyphens. It matches the ready entry, whose details are copied without
    // another look-up, so the cue comes at once.
    EXPECT_EQ(scan(*w, "978-0-261-10334-4"), information);
    EXPECT_TRUE(top().isCopy);
    EXPECT_EQ(entryText(*w, 0), "The Hobbit J. R. R. Tolkien · Allen · Extra copy Remove");

    // The same while the first is still being looked up: looked up as well.
    service.hold = true;
    EXPECT_EQ(scan(*w, late), none);
    EXPECT_EQ(scan(*w, late), none);
    EXPECT_EQ(top().status.kind, BatchEntry::Status::Kind::lookingUp);
    EXPECT_EQ(entryText(*w, 0), late + " Looking up… Remove") << "no Extra Copy offered";
    // The two Hobbit entries are ready, but Add waits for the whole batch.
    EXPECT_TRUE(addDisabled(*w)) << "two ready, but look-ups run";

    // Copies off: a second scan of an ISBN still looking up has no details to copy.
    model.updateBatch([](BatchAdd& b) { b.addDuplicatesAsCopies = false; });
    EXPECT_EQ(scan(*w, late), error);
    EXPECT_EQ(entryText(*w, 0), late + " Already scanned in this batch. Remove");
    service.hold = false;
    settle(w.get());
    // By now place 0 is the refused scan, 1 and 2 are the two look-ups, and the Hobbit entries are
    // at 3 and 4. Each waiting entry gets its own details from the answer.
    EXPECT_EQ(model.batchAdd.peek()->entries[1].book.title, "Late Arrival");
    EXPECT_EQ(model.batchAdd.peek()->entries[2].book.title, "Late Arrival");

    // Copies off: a ready one counts, a failed one doesn't.
    EXPECT_EQ(scan(*w, hobbit), error);
    EXPECT_EQ(top().status.text, "Already scanned in this batch.");
    service.hold = true;
    EXPECT_EQ(scan(*w, unknown), none);
    beeps.clear();
    service.hold = false;
    settle(w.get());
    EXPECT_EQ(beeps, error);
    EXPECT_EQ(top().status, BatchEntry::Status::failed("No details found for this ISBN." + putAside));
    service.hold = true;
    // A failed entry doesn't count as already scanned, even with copies off, so the librarian can
    // try the same book again.
    EXPECT_EQ(scan(*w, unknown), none) << "looked up again";
    EXPECT_EQ(top().status.kind, BatchEntry::Status::Kind::lookingUp);
    service.hold = false;
    // Settled before going on, so that this failure's cue can't land among those of the next scan.
    settle(w.get());

    // Not an ISBN; then the look-up turned off.
    EXPECT_EQ(scan(*w, "12345"), error);
    EXPECT_EQ(entryText(*w, 0), "12345 That isn't a book's ISBN. Put this book aside and add it by hand. Remove");
    model.settings.modify([](LibrarySettings& s) { s.onlineBookLookup = false; });
    // The service does know this ISBN; it is the setting alone that refuses it, and at once.
    EXPECT_EQ(scan(*w, matilda), error);
    EXPECT_EQ(entryText(*w, 0),
              matilda + " Online book lookup is turned off. Put this book aside and add it by hand. Remove");

    model.settings.modify([](LibrarySettings& s) { s.soundsEnabled = false; });
    // The same code gave an error cue a few steps earlier.
    EXPECT_EQ(scan(*w, "12345"), none) << "sounds off";
}

TEST_F(BatchPanelTest, AnAnswerForAnEntryRemovedOrABatchGoneIsDropped) {
    auto w = window();
    service.hold = true;
    scan(*w, late);
    ASSERT_TRUE(vvdesktop::clickInside(*w, "batch.entry.0", "Remove"));
    scan(*w, hobbit);
    service.hold = false;
    beeps.clear();
    settle(w.get());
    ASSERT_EQ(model.batchAdd.peek()->entries.size(), 1u) << "the removed entry is not brought back";
    EXPECT_EQ(top().book.title, "The Hobbit");
    // Two answers came in, but only the one with an entry to go to gives a cue.
    EXPECT_EQ(beeps, information);

    // The batch discarded meanwhile: the answer finds nothing, not even in the next batch. The
    // service answers in turn, so once the next batch's look-up is back the first has come too.
    service.hold = true;
    scan(*w, late);
    model.batchAdd = std::nullopt;
    model.startBatchAdd();
    scan(*w, matilda);
    service.hold = false;
    settle(w.get());
    // Four ISBNs scanned in this test, one of them twice, make three requests.
    EXPECT_EQ(service.recordRequests(), 3) << "the first ISBN once: the process keeps its answer";
    ASSERT_EQ(model.batchAdd.peek()->entries.size(), 1u);
    EXPECT_EQ(top().book.title, "Matilda");
}

TEST_F(BatchPanelTest, AddingSavesOldestFirstAndDoneKeepsWhatWasNotAdded) {
    // Logins are on, so somebody has to be signed in before the batch may be saved.
    model.currentStaff = vvtest::addAdministrator(*library.store);
    model.loginsEnabled = true;
    auto w = window();
    EXPECT_TRUE(vvdesktop::shows(*w, "Add Books"));
    EXPECT_TRUE(addDisabled(*w)) << "nothing ready";
    scan(*w, hobbit);
    scan(*w, matilda);
    settle(w.get());
    scan(*w, "H1");  // already here
    // The H1 scan is the newest entry at this point, so its button is in place 0. After the next
    // scan it moves to place 1.
    ASSERT_TRUE(vvdesktop::clickInside(*w, "batch.entry.0", "Add as Extra Copy"));
    scan(*w, "12345");  // failed, stays
    EXPECT_TRUE(vvdesktop::shows(*w, "Add 3 Books"));
    EXPECT_FALSE(addDisabled(*w));

    beeps.clear();
    ASSERT_TRUE(w->click("batch.add"));
    w->update();
    EXPECT_EQ(beeps, (Cues{ui::Beep::information, ui::Beep::error})) << "added, and one failed on the list";
    // Places are now 12345, Holes, Matilda and The Hobbit, from 0 to 3. The status text of an
    // added entry is its new barcode, which leads back to the saved book. This refers into the
    // model's batch, so it is read only before Done changes it.
    const auto& entries = model.batchAdd.peek()->entries;
    ASSERT_EQ(entries.size(), 4u);
    // Oldest first: The Hobbit took the first free barcode.
    const Book first = *library.store->bookByBarcode(entries[3].status.text);
    const Book second = *library.store->bookByBarcode(entries[2].status.text);
    const Book third = *library.store->bookByBarcode(entries[1].status.text);
    EXPECT_EQ(first.title, "The Hobbit");
    EXPECT_EQ(second.title, "Matilda");
    EXPECT_EQ(third.title, "Holes");
    // Rising ids show the order of saving, which is the reverse of the order on the list.
    EXPECT_LT(first.id, second.id);
    EXPECT_LT(second.id, third.id);
    EXPECT_EQ(third.titleKey(), holes.titleKey()) << "a copy of the title";
    EXPECT_EQ(entryText(*w, 3), "The Hobbit J. R. R. Tolkien · Allen Added · barcode " + first.barcode);
    ASSERT_TRUE(w->find("batch.added"));
    EXPECT_EQ(w->find("batch.added")->text, "3 books added");
    EXPECT_TRUE(addDisabled(*w));
    EXPECT_EQ(library.store->recentActivity(1).at(0).action, "Batch added books");
    EXPECT_EQ(library.store->recentActivity(1).at(0).detail, "3");
    // Holes and the three just added.
    EXPECT_EQ(model.books.peek().size(), 4u) << "the list reloaded";

    ASSERT_TRUE(w->click("batch.done"));
    EXPECT_FALSE(model.batchVisible.peek());
    ASSERT_TRUE(model.batchAdd.peek());
    ASSERT_EQ(model.batchAdd.peek()->entries.size(), 1u) << "the failed one waits for next time";
    // Opens the panel again on the batch that Done kept; a new one is made only when there is
    // none.
    model.startBatchAdd();
    w->update();
    EXPECT_EQ(entryText(*w, 0), "12345 That isn't a book's ISBN. Put this book aside and add it by hand. Remove");
    ASSERT_TRUE(vvdesktop::clickInside(*w, "batch.entry.0", "Remove"));

    // Everything added: Done discards the batch, and the next starts afresh with copies on.
    model.updateBatch([](BatchAdd& b) { b.addDuplicatesAsCopies = false; });
    scan(*w, "H1");
    ASSERT_TRUE(vvdesktop::clickInside(*w, "batch.entry.0", "Add as Extra Copy"));
    w->click("batch.add");
    w->click("batch.done");
    EXPECT_FALSE(model.batchAdd.peek());
    model.startBatchAdd();
    EXPECT_TRUE(model.batchAdd.peek()->entries.empty());
    EXPECT_TRUE(model.batchAdd.peek()->addDuplicatesAsCopies);
}

TEST_F(BatchPanelTest, NothingIsAddedWhileSignInIsNeeded) {
    // The administrator exists but isn't set as the current staff, so nobody is signed in.
    vvtest::addAdministrator(*library.store);
    model.loginsEnabled = true;
    auto w = window();
    scan(*w, "H1");
    model.updateBatch([](BatchAdd& b) { b.addAsCopy(b.entries.front().id()); });
    // Called on the model directly and not through the button, so it is the model itself that has
    // to refuse. The entry stays ready for later, and Holes is still the only copy.
    model.addBatchBooks();
    EXPECT_EQ(top().status.kind, BatchEntry::Status::Kind::ready);
    EXPECT_EQ(library.store->copies(holes.id).size(), 1u);
}

TEST_F(BatchPanelTest, TheBooksScreenShowsThePanelAndSelectingABookHidesItKeepingTheBatch) {
    TestWindow w([this] { return ui::AnyView(BooksView(model)); }, ui::Size{1100, 900});
    scan(w, "H1");
    ASSERT_TRUE(w.find("books.batchPanel"));
    // Selecting a book takes the panel's place on the screen without touching the batch; starting
    // a batch again finds the H1 entry still there.
    model.selectBook(holes);
    w.update();
    EXPECT_FALSE(w.find("books.batchPanel"));
    model.startBatchAdd();
    ASSERT_EQ(model.batchAdd.peek()->entries.size(), 1u);
}

TEST_F(BatchPanelTest, Pictures) {
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string suffix = vvdesktop::appearanceName(scheme);
        model.batchAdd = BatchAdd{};
        auto w = window(scheme);
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("batch-add-empty-" + suffix)));
        scan(*w, hobbit);
        settle(w.get());
        scan(*w, "H1");
        scan(*w, "12345");
        // Held for the picture, so that it shows one entry still looking up beside the ready,
        // refused and failed ones.
        service.hold = true;
        scan(*w, late);
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("batch-add-scanning-" + suffix)));
        service.hold = false;
        // Add is disabled while a look-up runs, so the answer has to be in before the click.
        settle(w.get());
        w->click("batch.add");
        w->update();
        EXPECT_TRUE(std::filesystem::exists(w->writePNG("batch-add-added-" + suffix)));
        // The next appearance starts from the same library.
        for (const Book& b : library.store->searchBooks(""))
            if (b.id != holes.id) library.store->deleteBook(b.id, vvdesktop::fixedNow);
    }
}

}  // namespace

// Books added are counted as books, not as people: "冊" and "권", never "人" or "명".
TEST_F(BatchPanelTest, BooksAddedAreCountedAsBooks) {
    model.currentStaff = vvtest::addAdministrator(*library.store);
    model.loginsEnabled = true;
    // The translator is shared by the whole process, so it starts here from nothing but the two
    // sources added next.
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    ostrin::Translator::addSource({resourceFolder(), VevuvezLocalisation::subdirectory});
    // Puts the translator back on every way out, including an ASSERT that leaves the test early,
    // so later tests read English again.
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::reset(); }
    } restore;
    struct Case {
        ostrin::AppLanguage language;
        std::string isbn, added;
    };
    // The order counts: Done is not clicked between cases, so one batch goes through all three
    // languages and its total climbs 1, 2, 3.
    const Case cases[] = {
        {ostrin::AppLanguage::japanese, hobbit, "1 冊を追加"},
        {ostrin::AppLanguage::korean, matilda, "2권 추가됨"},  // the panel counts all it added
        {ostrin::AppLanguage::english, late, "3 books added"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added);
        // Set before the window is made, so that the panel is drawn in this language from the
        // start.
        ostrin::Translator::setLanguage(c.language, std::nullopt);
        model.startBatchAdd();
        auto w = window();
        scan(*w, c.isbn);
        settle(w.get());
        ASSERT_TRUE(w->click("batch.add"));
        w->update();
        ASSERT_TRUE(w->find("batch.added"));
        EXPECT_EQ(w->find("batch.added")->text, c.added);
    }
}
