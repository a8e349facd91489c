// The lists the screens show, refreshed whole from the store after every change. A failed reload
// is reported once and stops there, so a library that can't be read gives one alert, not one per
// list.

#include <algorithm>
#include <charconv>
#include <tuple>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

std::optional<int64_t> ageFilterValue(const std::string& typed) {
    size_t first = typed.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    size_t last = typed.find_last_not_of(" \t");
    std::string_view text(typed.data() + first, last - first + 1);
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    int64_t value = 0;
    auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (problem != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

template <class Load>
bool AppModel::reloadStep(Load&& load) {
    try {
        load();
        return true;
    } catch (const std::exception& error) {
        showError(error);
        return false;
    }
}

// Every change on this computer's library is followed by a reload of its list: the undo list is
// read again with it, so the Undo button names the change just made. It is kept in memory here, so
// reading it costs nothing; a server's follows the change watch.
void AppModel::followUndoJournal() {
    if (!store || store->isRemote()) return;
    std::vector<UndoItem> items = store->undoList(now());
    if (items != undoItems.peek()) undoItems = std::move(items);
}

void AppModel::reloadBooks() { reloadBookList(BookTables::read); }

void AppModel::reloadBookPage() { reloadBookList(BookTables::ifChanged); }

void AppModel::reloadBookList(BookTables tables) {
    followUndoJournal();
    if (!store) {
        books.set({});
        copyCounts.set({});
        ratingTallies.set({});
        readingLevels.set({});
        bookTablesStamp = std::nullopt;
        return;
    }
    if (!deskWorksInBackground()) {
        applyLists(readBookList(*store, bookListAsk(tables)));
        return;
    }
    // Every ask since the last answer shown is served by the next search: a dropped answer's
    // tables are read by the one that overtook it.
    if (bookTablesAsked) {
        auto rank = [](BookTables t) { return t == BookTables::read ? 2 : t == BookTables::ifChanged ? 1 : 0; };
        if (rank(tables) < rank(*bookTablesAsked)) tables = *bookTablesAsked;
    }
    bookTablesAsked = tables;
    searchListInBackground(&AppModel::bookListSearch, [this]() -> ListRead {
        return [ask = bookListAsk(*bookTablesAsked)](LibraryStore& on) {
            ListsRead read = readBookList(on, ask);
            read.setters.insert(read.setters.begin(), [](AppModel& m) { m.bookTablesAsked = std::nullopt; });
            return read;
        };
    });
}

AppModel::BookListAsk AppModel::bookListAsk(BookTables tables) const {
    BookListAsk ask{.search = bookSearch.peek(),
                    .level = bookLevelFilter.peek(),
                    .age = ageFilterValue(bookAgeFilter.peek()),
                    .page = std::max<int64_t>(bookPage.peek(), 0),
                    .stamp = {store->identity(), store->changeStamp()}};
    ask.tablesToo = tables == BookTables::read || (tables == BookTables::ifChanged && bookTablesStamp != ask.stamp);
    ask.forgetsTables = tables == BookTables::later;
    return ask;
}

AppModel::ListsRead AppModel::readBookList(LibraryStore& from, const BookListAsk& ask) {
    ListsRead read;
    auto set = [&](auto member, auto value) {
        read.setters.push_back([member, value = std::move(value)](AppModel& m) { m.*member = value; });
    };
    try {
        if (!ask.age && ask.level.empty()) {
            set(&AppModel::books, from.searchBooks(ask.search, ask.page));
        } else {
            // A filter that can't be read shows an empty list, quietly.
            set(&AppModel::books,
                readOrEmpty([&] { return from.booksFiltered(ask.level, ask.age, ask.search, ask.page); }));
        }
        if (ask.forgetsTables) read.setters.push_back([](AppModel& m) { m.bookTablesStamp = std::nullopt; });
        if (!ask.tablesToo) return read;
        // The copy counts, tallies and levels are the whole catalogue's and stay until it changes;
        // the stamp was taken before they are read, so a change made meanwhile is seen next time.
        set(&AppModel::copyCounts, from.copyCounts());
    } catch (...) {
        read.failure = std::current_exception();
        return read;
    }
    set(&AppModel::ratingTallies, readOrEmpty([&] { return from.ratingTallies(); }));
    set(&AppModel::readingLevels, readOrEmpty([&] { return from.readingLevels(); }));
    read.setters.push_back([stamp = ask.stamp](AppModel& m) { m.bookTablesStamp = stamp; });
    return read;
}

void AppModel::reloadStudents() {
    followUndoJournal();
    if (!store) {
        students.set({});
        return;
    }
    if (!deskWorksInBackground()) {
        applyLists(studentListRead()(*store));
        return;
    }
    searchListInBackground(&AppModel::studentListSearch, [this] { return studentListRead(); });
}

AppModel::ListRead AppModel::studentListRead() const {
    return [search = studentSearch.peek(), page = studentPage.peek(),
            left = showLeftStudents.peek()](LibraryStore& on) {
        ListsRead read;
        try {
            read.setters.push_back([list = on.searchStudents(search, page, left)](AppModel& m) { m.students = list; });
        } catch (...) {
            read.failure = std::current_exception();
        }
        return read;
    };
}

void AppModel::searchListInBackground(ListSearch AppModel::*which, std::function<ListRead()> start) {
    ListSearch& search = this->*which;
    const uint64_t asked = ++search.asked;
    if (search.running) {
        // One search out at a time: the latest waits for the one out, whose answer is stale by then.
        search.waiting = std::move(start);
        return;
    }
    search.waiting = nullptr;
    search.running = true;
    const uint64_t sent = ++search.sent;
    std::shared_ptr<DeskConnection> connection = workerConnection(search.connection);
    std::shared_ptr<LibraryStore> watched = store;
    std::weak_ptr<AppModel*> weak = self_;
    ui::after(deskPatience, [weak, which, sent] {
        auto model = weak.lock();
        if (!model) return;
        AppModel& m = **model;
        if ((m.*which).running && (m.*which).sent == sent) m.listSearchWaits = true;
    });
    std::function<ListsRead()> work = [connection, read = start()] { return read(*connection->store); };
    ui::runInBackground<ListsRead>(std::move(work), [weak, watched, asked, which](ListsRead found) {
        auto model = weak.lock();
        if (!model) return;
        AppModel& m = **model;
        ListSearch& search = m.*which;
        search.running = false;
        if (!m.listsAreReading() && m.listSearchWaits.peek()) m.listSearchWaits = false;
        if (asked != search.asked) {
            std::function<ListRead()> waiting = std::move(search.waiting);
            search.waiting = nullptr;
            if (waiting && m.deskWorksInBackground()) m.searchListInBackground(which, std::move(waiting));
            return;
        }
        // A search of a library no longer in use is dropped.
        if (m.store == watched) m.applyLists(std::move(found));
    });
}

void AppModel::reloadCirculation() { reloadCirculationLists(true); }

void AppModel::reloadCirculationLists(bool recentReturnsToo) {
    followUndoJournal();
    if (deskWorksInBackground()) {
        // Behind the desk's scans, so a list never shows what was read before a lend it follows.
        if (circulationReloadWaiting) {
            circulationReloadWaiting = *circulationReloadWaiting || recentReturnsToo;
            return;
        }
        circulationReloadWaiting = recentReturnsToo;
        runAtDesk(circulationReloadJob());
        return;
    }
    applyLists(readCirculationLists(store.get(), circulationScope(recentReturnsToo)));
}

AppModel::CirculationScope AppModel::circulationScope(bool recentReturnsToo) const {
    const auto& borrower = deskStudent.peek();
    return {.recentReturnsToo = recentReturnsToo,
            .selectedStudent = selectedStudentID.peek(),
            .deskStudent = borrower ? std::optional<int64_t>(borrower->id) : std::nullopt,
            .selectedBook = selectedBookID.peek()};
}

AppModel::CirculationScope AppModel::lendScope() const {
    CirculationScope scope = circulationScope(false);
    scope.finesToo = false;
    for (const ReservationDetail& r : reservations.peek())
        scope.reserved.emplace_back(r.reservation.bookID, r.reservation.studentID);
    return scope;
}

AppModel::CirculationScope AppModel::returnScope() const {
    CirculationScope scope = circulationScope(true);
    // The return itself says whether it charged a fine or readied a hold.
    scope.reservationsToo = false;
    scope.finesToo = false;
    return scope;
}

AppModel::ListsRead AppModel::readCirculationLists(LibraryStore* from, const CirculationScope& scope) {
    ListsRead read;
    // Without a store every list is emptied; a failed read ends the reading there.
    auto step = [&](auto member, auto load) {
        if (read.failure) return;
        using List = std::decay_t<decltype((std::declval<AppModel&>().*member).peek())>;
        List value;
        if (from) {
            try {
                value = load(*from);
            } catch (...) {
                read.failure = std::current_exception();
                return;
            }
        }
        read.setters.push_back([member, value = std::move(value)](AppModel& m) { m.*member = value; });
    };
    if (auto pupil = scope.loansOf) {
        std::vector<LoanDetail> theirs;
        if (from) {
            try {
                theirs = from->currentLoans(*pupil);
            } catch (...) {
                read.failure = std::current_exception();
                return read;
            }
        }
        read.setters.push_back([pupil = *pupil, theirs](AppModel& m) {
            m.activeLoans = withLoansOf(m.activeLoans.peek(), pupil, theirs);
        });
        if (scope.deskStudent == pupil) read.setters.push_back([theirs](AppModel& m) { m.deskStudentLoans = theirs; });
    } else {
        step(&AppModel::activeLoans, [](LibraryStore& s) { return s.currentLoans(std::nullopt); });
    }
    if (scope.recentReturnsToo)
        step(&AppModel::recentReturns, [](LibraryStore& s) { return s.recentReturns(recentReturnsShown); });
    if (scope.reservationsToo) step(&AppModel::reservations, [](LibraryStore& s) { return s.reservations(); });
    if (scope.finesToo) {
        step(&AppModel::fines, [](LibraryStore& s) { return s.outstandingFines(std::nullopt); });
        step(&AppModel::settledFines, [](LibraryStore& s) { return s.settledFines(settledFinesShown); });
        if (auto id = scope.selectedStudent)
            step(&AppModel::studentFines, [id](LibraryStore& s) { return s.outstandingFines(*id); });
    }
    if (auto id = scope.deskStudent) {
        if (!scope.loansOf) step(&AppModel::deskStudentLoans, [id](LibraryStore& s) { return s.currentLoans(*id); });
        if (scope.reservationsToo)
            step(&AppModel::deskStudentReservations,
                 [id](LibraryStore& s) { return s.reservations(std::nullopt, *id); });
        if (scope.finesToo)
            step(&AppModel::deskStudentFines, [id](LibraryStore& s) { return s.outstandingFines(*id); });
    }
    if (auto id = scope.selectedBook; id && scope.reservationsToo)
        step(&AppModel::bookReservations, [id](LibraryStore& s) { return s.reservations(*id); });
    return read;
}

std::vector<LoanDetail> AppModel::withLoansOf(const std::vector<LoanDetail>& all, int64_t pupil,
                                              const std::vector<LoanDetail>& theirs) {
    std::vector<LoanDetail> merged;
    merged.reserve(all.size() + theirs.size());
    // Both in the listing's order: by due date, then by loan.
    auto before = [](const LoanDetail& a, const LoanDetail& b) {
        return std::tie(a.loan.dueAt, a.loan.id) < std::tie(b.loan.dueAt, b.loan.id);
    };
    auto mine = theirs.begin();
    for (const LoanDetail& loan : all) {
        if (loan.loan.studentID == pupil) continue;
        while (mine != theirs.end() && before(*mine, loan)) merged.push_back(*mine++);
        merged.push_back(loan);
    }
    merged.insert(merged.end(), mine, theirs.end());
    return merged;
}

void AppModel::applyLists(ListsRead read) {
    for (auto& set : read.setters) set(*this);
    if (!read.failure) return;
    try {
        std::rethrow_exception(read.failure);
    } catch (const std::exception& error) {
        showError(error);
    }
}

std::vector<LoanDetail> AppModel::shownLoans() const {
    const auto& loans = activeLoans.get();
    if (!overdueOnly.get()) return loans;
    const Date at = now();
    std::vector<LoanDetail> shown;
    for (const LoanDetail& loan : loans)
        if (loan.loan.isOverdue(at)) shown.push_back(loan);
    return shown;
}

int64_t AppModel::overdueCount() const {
    const Date at = now();
    int64_t count = 0;
    for (const LoanDetail& loan : activeLoans.get()) count += loan.loan.isOverdue(at) ? 1 : 0;
    return count;
}

void AppModel::reloadSharedLists() {
    // Over a server from the desk's worker, behind its scans.
    if (deskWorksInBackground()) {
        queueSharedLists();
        return;
    }
    customFields = store ? readOrEmpty([&] { return store->customFields(std::nullopt); }) : std::vector<CustomField>{};
    bookRequests = store ? readOrEmpty([&] { return store->bookRequests(); }) : std::vector<BookRequest>{};
    reloadUndoItems();
}

void AppModel::reloadUndoItems() {
    if (!store) {
        undoItems.set({});
        return;
    }
    const auto& staff = currentStaff.peek();
    store->setUndoActor(staff ? staff->id : 0);
    // Over a server, read behind the desk's scans (and after the next sign-in when nobody is in).
    if (deskWorksInBackground()) {
        queueSharedLists();
        return;
    }
    undoItems = store->undoList(now());
}

}  // namespace vevuvez::desktop
