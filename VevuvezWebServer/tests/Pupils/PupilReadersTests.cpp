// The pupils' and families' pages that only read are served from the server's readers: the same
// answers as from the one store, and answered while the one store holds the library's write lock.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <regex>
#include <thread>
#include <vector>

#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// A page's answer with what each request makes anew (its script nonce, the session's form token)
// taken out.
std::string answerOf(const RawResponse& r) {
    static const std::regex fresh("(nonce=\"|name=\"_csrf\" value=\")[^\"]*\"");
    return std::to_string(r.status) + " " + headerValue(r, "Location") + "\n" +
           std::regex_replace(r.body, fresh, "$1\"");
}

RawResponse fetch(const RunningServer& server, const std::string& target) {
    RawClient c(server.port());
    c.send("GET " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    auto res = c.receive();
    if (!res) throw std::runtime_error("no answer to " + target);
    return *res;
}

struct Library : PageSite {
    Library() {
        store().updateSettings([](LibrarySettings& s) {
            s.schoolName = "Hill <School>";
            s.studentsCanReserve = true;
            s.readingJourney = true;
        });
        ada = addStudent(store(), "A1", "Ada", "Lovelace", "7B");
        const int64_t ben = addStudent(store(), "B2", "Ben", "O'Neill", "", "Year 8");
        for (int i = 0; i < 12; ++i) {
            Book b;
            b.barcode = "C" + std::to_string(i);
            b.title = (i % 2 ? "Zoë & the \"Dragon\" " : "Apple ") + std::to_string(i);
            b.authors = "Author " + std::to_string(i % 3);
            b.synopsis = "About <b>" + b.title + "</b>";
            copies.push_back(store().saveBook(b).id);
        }
        store().checkOut(copies[1], ada, {}, Date::now().adding(-3 * 86'400));
        store().checkOut(copies[4], ben, {}, Date::now().adding(-86'400));
        store().checkIn(copies[4], false, Date::now());
        store().reserve(copies[1], ben, Date::now());
        store().saveNews({.title = "Book fair", .body = "On Friday & Monday", .postedAt = Date::now()});
        token = store().familyToken(ada, 365);
    }
    int64_t ada = 0;
    std::vector<int64_t> copies;
    std::string token;
};

const std::vector<std::string> pages(const Library& l) {
    const std::string book = std::to_string(l.copies[1]), family = "/family/" + l.token;
    return {"/library",
            "/library/search",
            "/library/search?q=zo",
            "/library/search?q=apple&shelf=1",
            "/library/book/" + book,
            "/library/book/" + book + "?do=reserve",
            "/library/book/" + std::to_string(l.copies[2]) + "?do=borrow",
            "/library/book/999999",
            "/library/me",
            family,
            family + "/summaries",
            family + "/shelf.json",
            "/family/not-a-link",
            "/family/not-a-link/shelf.json"};
}

}  // namespace

TEST(PupilReaders, PagesFromTheReadersAreThePagesFromTheOneStore) {
    Library library;
    // The same library served by a state with no readers, whose every read runs on the one store.
    AppState onStore(library.library.store, 0);
    RunningServer alone(onStore.makeRouter());
    for (const std::string& target : pages(library)) {
        const std::string fromReaders = answerOf(fetch(*library.server, target));
        EXPECT_EQ(fromReaders, answerOf(fetch(alone, target))) << target;
        EXPECT_FALSE(has(fromReaders, "Something went wrong")) << target;
    }
    // A change made through the one store shows on the readers' next page.
    library.store().saveNews({.title = "Library closed on Tuesday", .postedAt = Date::now()});
    const std::string home = answerOf(fetch(*library.server, "/library"));
    EXPECT_TRUE(has(home, "Library closed on Tuesday"));
    EXPECT_EQ(home, answerOf(fetch(alone, "/library")));
    // So does a language chosen on another connection, and back again.
    auto other = library.store().openWriter();
    other->updateSettings([](LibrarySettings& s) { s.language = "fr"; });
    EXPECT_TRUE(has(fetch(*library.server, "/library/search").body, "<html lang=\"fr\""));
    other->updateSettings([](LibrarySettings& s) { s.language = "en"; });
    EXPECT_TRUE(has(fetch(*library.server, "/library/search").body, "<html lang=\"en"));
}

TEST(PupilReaders, APageIsServedWhileTheStoreHoldsTheWriteLock) {
    Library library;
    std::promise<void> held, release;
    std::shared_future<void> released = release.get_future().share();
    // The one store inside a write transaction (BEGIN IMMEDIATE), as a desk's lend holds it.
    std::thread writer([&] {
        library.app.withStore([&](LibraryStore& store) {
            LibraryStore::Internals(store).db_.transaction([&] {
                held.set_value();
                released.wait();
            });
        });
    });
    held.get_future().wait();
    const std::string book = "/library/book/" + std::to_string(library.copies[1]);
    auto answered = std::async(std::launch::async, [&] {
        std::vector<RawResponse> answers;
        for (const std::string& target : {std::string("/library"), std::string("/library/search?q=apple"), book,
                                          "/family/" + library.token, std::string("/library/leaders")})
            answers.push_back(fetch(*library.server, target));
        // A pupil's own pages, with their picks: worked out on a reader, never under the desk's lock.
        answers.push_back(library.post("/library/me", "student=A1"));
        answers.push_back(library.post("/library/home", "student=A1"));
        return answers;
    });
    const bool inTime = answered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    release.set_value();
    writer.join();
    ASSERT_TRUE(inTime) << "the pupils' pages waited for the store's write";
    const std::vector<RawResponse> answers = answered.get();
    for (const RawResponse& r : answers) {
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(has(r.body, "Hill &lt;School&gt;") || has(r.body, "Apple") || has(r.body, "Top readers"))
            << r.body.substr(0, 400);
    }
    EXPECT_TRUE(has(answers[answers.size() - 2].body, "My stickers"));
    EXPECT_TRUE(has(answers.back().body, "Ada"));
}

// Every reader busy (eight long reads of the API at once) while a desk's write holds the one
// store: a pupil's pages are answered that the library is busy, to try again, rather than waiting
// for the desk's store and then holding it; once a reader is free they are served as before.
TEST(PupilReaders, WithEveryReaderBusyAPupilsPageIsBusyNeverOnTheDesksStore) {
    Library library;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<size_t> holding = 0;
    std::vector<std::thread> readers;
    for (size_t i = 0; i < ReadStores::defaultSize; ++i)
        readers.emplace_back([&] {
            library.app.withReadStore([&](LibraryStore&) {
                ++holding;
                released.wait();
                return 0;
            });
        });
    std::promise<void> deskHeld;
    std::thread desk([&] {
        while (holding < ReadStores::defaultSize) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        library.app.withStore([&](LibraryStore& store) {
            LibraryStore::Internals(store).db_.transaction([&] {
                deskHeld.set_value();
                released.wait();
            });
        });
    });
    deskHeld.get_future().wait();
    auto asked = std::async(std::launch::async, [&] {
        return std::vector<RawResponse>{library.post("/library/me", "student=A1"), fetch(*library.server, "/library")};
    });
    const bool answered = asked.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    release.set_value();
    desk.join();
    for (auto& reader : readers) reader.join();
    ASSERT_TRUE(answered) << "a pupil's page waited for the desk's store";
    for (const RawResponse& r : asked.get()) {
        EXPECT_EQ(r.status, 503);
        EXPECT_TRUE(has(r.body, "The library is busy")) << r.body.substr(0, 400);
        EXPECT_EQ(headerValue(r, "Retry-After"), "2");
    }
    const RawResponse mine = library.post("/library/me", "student=A1");
    EXPECT_EQ(mine.status, 200);
    EXPECT_TRUE(has(mine.body, "My stickers"));
    EXPECT_EQ(fetch(*library.server, "/library").status, 200);
}
