// Moving around the main window: sections and what each one loads, the back history, opening and
// starting records behind the unsaved-changes guard, the delayed auto-save, the menu commands,
// window requests and undoing the last change.

#include <memory>

#include "Vevuvez/Covers/CoverCache.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Records/StudentAddresses.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/Store/UndoJournal.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

// What a section's screen lists besides what every screen reads (custom fields, book requests for
// the sidebar's count, the undo list for the Edit menu, the record history). The big lists are
// read only where they are shown, so moving between sections stays quick on a large library.
struct SectionLists {
    bool books = false;
    bool students = false;
    bool circulation = false;
};

// Sections that break out of the switch get the all-false value: what they show is read by
// loadSectionExtras instead. Books appears in both places, since its screen needs the book list as
// well as the reading lists.
SectionLists listsOf(Section section) {
    switch (section) {
        case Section::books:
            return {.books = true};
        case Section::students:
            return {.students = true};
        case Section::desk:
        case Section::loans:
        case Section::reservations:
        case Section::fines:
            return {.circulation = true};
        case Section::reports:
        case Section::reminders:
        case Section::labels:
        case Section::classSets:
        case Section::stocktake:
        case Section::requests:
            break;
    }
    return {};
}

}  // namespace

// ─── Sections ────────────────────────────────────────────────────────────────────────────────

void AppModel::showSection(Section to) {
    // Choosing the section already on screen only reads it again: no unsaved-changes question and
    // no history entry, because nothing is being left. Another section goes through open, which
    // does both.
    clearSuggestions();
    if (section.peek() == to)
        loadSection(to);
    else
        open(to);
}

void AppModel::open(Section to) {
    // The history entry is made inside the guarded step, so a move that waits for an answer, or is
    // given up, leaves the history as it was. It must come before loadSection, because
    // pushBackHistory records the section shown at that moment.
    leaveRecord([this, to] {
        pushBackHistory();
        loadSection(to);
    });
}

void AppModel::loadSection(Section to) {
    // The move comes first: reloadSectionLists takes the section from the model, not from an
    // argument, so called earlier it would read the lists of the screen being left.
    go(to);
    reloadSectionLists(false);
}

void AppModel::reloadEveryList() { reloadSectionLists(true); }

// With `everything` all three big lists are read whatever is shown, as after an undo, which may
// have touched more than the screen's own list. The extras still follow the shown section: called
// from the desk, it reads books, students and circulation, but no labels or stocktakes.
void AppModel::reloadSectionLists(bool everything) {
    const Section shown = section.peek();
    SectionLists lists = everything ? SectionLists{true, true, true} : listsOf(shown);
    reloadSharedLists();
    // Only the Books screen shows the whole catalogue's copy counts, tallies and levels, and opening
    // it reads them; elsewhere its list is read for its page alone (a start-up at a school's size
    // would spend half its adoption on them).
    if (lists.books) reloadBookList(shown == Section::books ? BookTables::read : BookTables::later);
    if (lists.students) reloadStudents();
    if (lists.circulation) reloadCirculation();
    refreshHistory();
    loadSectionExtras(shown, true);
}

// The flag holds back just two reads, the reminders and the book requests; for the other sections
// it makes no difference.
void AppModel::loadSectionExtras(Section shown, bool remindersAndRequests) {
    switch (shown) {
        case Section::reports:
            if (store)
                readAtDesk([this](LibraryStore& on) -> DeskApply {
                    // The work has two halves here and in the other readAtDesk calls: the outer
                    // function reads from the store it is handed, and the function it returns
                    // changes the model. Keep model changes in the returned half, since the first
                    // may run on the desk's worker.
                    return [this, saved = readOrEmpty([&] { return on.customReports(); })] { customReports = saved; };
                });
            else
                customReports.set({});
            runReport();
            break;
        case Section::reminders:
            if (remindersAndRequests) refreshReminders();
            break;
        case Section::classSets:
            reloadClassSetLoans();
            break;
        case Section::labels:
            reloadLabels();
            break;
        case Section::stocktake:
            if (store)
                loadStocktakes();
            else
                stocktakes = std::vector<Stocktake>{};
            break;
        case Section::books:
            reloadReadingLists();
            break;
        case Section::requests:
            if (store && remindersAndRequests)
                readAtDesk([this](LibraryStore& on) -> DeskApply {
                    return
                        [this, requests = readOrEmpty([&] { return on.bookRequests(); })] { bookRequests = requests; };
                });
            break;
        default:
            break;
    }
}

// ─── Back history ────────────────────────────────────────────────────────────────────────────

void AppModel::pushBackHistory() {
    // An entry is the section with both selected records, so moving from book 7 to book 9 within
    // Books makes a new one. A page equal to the newest entry is not added again, which spares the
    // user a Back step that changes nothing.
    PageState page{section.peek(), selectedBookID.peek(), selectedStudentID.peek()};
    const auto& history = navigationHistory.peek();
    if (!history.empty() && history.back() == page) return;
    navigationHistory.modify([&](std::vector<PageState>& list) {
        list.push_back(page);
        // One entry is added at a time, so dropping the oldest one is enough to bring the list
        // back to historyKept.
        if (list.size() > historyKept) list.erase(list.begin());
    });
}

void AppModel::goBack() {
    leaveRecord([this] {
        // The history is checked and popped only when the step really runs, which may be after a
        // save or an answer. Until then the entry stays, and by then the list may have changed.
        if (navigationHistory.peek().empty()) return;
        PageState page = navigationHistory.peek().back();
        navigationHistory.modify([](std::vector<PageState>& list) { list.pop_back(); });
        loadSection(page.section);
        // A page remembered without a record gets a blank form. Otherwise the record open now
        // would appear on a page that had none.
        if (!page.bookID && selectedBookID.peek()) resetBookDraft();
        if (!page.studentID && selectedStudentID.peek()) resetStudentDraft();
        // Only a record that differs from the open one needs reading. Going back to a page with
        // book 7 while book 7 is open gives none here, and with no student to change either the
        // step ends without touching the store.
        const std::optional<int64_t> book = page.bookID != selectedBookID.peek() ? page.bookID : std::nullopt;
        const std::optional<int64_t> student =
            page.studentID != selectedStudentID.peek() ? page.studentID : std::nullopt;
        if (!book && !student) return;
        if (!store) {
            if (book) resetBookDraft();
            if (student) resetStudentDraft();
            return;
        }
        // Over a server read on the desk's worker; a record opened meanwhile stays open.
        readAtDesk([this, book, student, fromBook = selectedBookID.peek(),
                    fromStudent = selectedStudentID.peek()](LibraryStore& on) -> DeskApply {
            std::optional<Book> found = book ? readOrEmpty([&] { return on.book(*book); }) : std::nullopt;
            std::optional<Student> who = student ? readOrEmpty([&] { return on.student(*student); }) : std::nullopt;
            // `fromBook` and `fromStudent` are the selections at the time the read was asked for.
            // If one has changed since, that half of the answer is dropped, while the other can
            // still be applied. A record that comes back as none blanks its form.
            return [this, book, student, found, who, fromBook, fromStudent] {
                if (book && selectedBookID.peek() == fromBook) found ? selectBook(*found) : resetBookDraft();
                if (student && selectedStudentID.peek() == fromStudent) who ? selectStudent(*who) : resetStudentDraft();
            };
        });
    });
}

// ─── Records behind the guard ────────────────────────────────────────────────────────────────

void AppModel::openBook(const Book& book) {
    // Opening the record already open, with nothing edited, goes straight to selectBook. A
    // different book, or edits in the draft, take the guarded way.
    if (selectedBookID.peek() == book.id && bookDraft.peek() == bookBaseline)
        selectBook(book);
    else
        openBookGuarded(book);
}

void AppModel::openStudent(const Student& student) {
    if (selectedStudentID.peek() == student.id && studentDraft.peek() == studentBaseline)
        selectStudent(student);
    else
        openStudentGuarded(student);
}

void AppModel::openBookGuarded(const Book& book) {
    leaveRecord([this, book] {
        // Opening the same book again adds no history entry, as Back would only lead to the page
        // already shown. The entry is made before selectBook so that it names the record being
        // left.
        if (selectedBookID.peek() != book.id) pushBackHistory();
        selectBook(book);
    });
}

void AppModel::openStudentGuarded(const Student& student) {
    leaveRecord([this, student] {
        if (selectedStudentID.peek() != student.id) pushBackHistory();
        selectStudent(student);
    });
}

void AppModel::newBook() {
    leaveRecord([this] {
        // From a form with no record open there is no page worth returning to, so no entry is
        // made.
        if (selectedBookID.peek()) pushBackHistory();
        resetBookDraft();
    });
}

void AppModel::newStudent() {
    leaveRecord([this] {
        if (selectedStudentID.peek()) pushBackHistory();
        resetStudentDraft();
        if (!store) return;
        readAtDesk([this](LibraryStore& on) -> DeskApply {
            // Unread, the empty draft stays; the ID is typed by hand.
            std::string next = readOrEmpty([&] { return on.nextStudentID(); });
            return [this, next] {
                // Only into the blank form it was read for, before anything was typed there.
                const Student& draft = studentDraft.peek();
                // The number is dropped if none was read, a student has been opened, the form was
                // edited, or it already has a number. The last case covers two quick requests for
                // a new student: the first answer fills the form and the second finds it filled.
                if (next.empty() || selectedStudentID.peek() || !(draft == studentBaseline) ||
                    !draft.admissionNumber.empty())
                    return;
                studentDraft.modify([&](Student& s) { s.admissionNumber = next; });
                // The baseline moves with the draft, so the suggested number doesn't count as an
                // edit. Without this, leaving the untouched form would raise the unsaved-changes
                // question.
                studentBaseline = studentDraft.peek();
            };
        });
    });
}

// Only the form on screen counts. An edited student draft raises no question while the desk or the
// Books screen is shown.
bool AppModel::shownDraftChanged() const {
    const Section shown = section.peek();
    if (shown == Section::books) return !(bookDraft.peek() == bookBaseline);
    if (shown == Section::students) return !(studentDraft.peek() == studentBaseline);
    return false;
}

// `then` may run before this returns, after a save has gone through, or once the user has
// answered, so callers put everything that depends on leaving inside it. With auto-save on, a save
// that fails doesn't run it and the user stays on the record.
void AppModel::leaveRecord(std::function<void()> then) {
    if (!shownDraftChanged()) {
        then();
        return;
    }
    const bool isBook = section.peek() == Section::books;
    if (autoSaveEdits.peek()) {
        isBook ? saveBookDraft(false, std::move(then)) : saveStudentDraft(false, std::move(then));
        return;
    }
    pendingLeave = PendingLeave{
        .title = isBook ? bookDraft.peek().title : studentDraft.peek().fullName(),
        .isBook = isBook,
        .proceed = std::move(then),
    };
}

void AppModel::resolvePendingLeave(bool save) {
    std::optional<PendingLeave> question = pendingLeave.peek();
    if (!question) return;
    // The question is taken down before anything else runs, so a second answer finds none and does
    // nothing, and a question raised by the step itself isn't wiped afterwards.
    pendingLeave = std::nullopt;
    if (save) {
        // saveBookDraft and saveStudentDraft call what they are given without checking it, and
        // calling an empty std::function throws. A step that does nothing stands in for a missing
        // one.
        std::function<void()> proceed = question->proceed ? question->proceed : [] {};
        question->isBook ? saveBookDraft(false, std::move(proceed)) : saveStudentDraft(false, std::move(proceed));
        return;
    }
    // Discarding puts the baseline back before going on. The draft then no longer counts as
    // changed, so a step that passes through leaveRecord again isn't stopped by the edits just
    // given up.
    if (question->isBook) {
        bookDraft = bookBaseline;
    } else {
        studentDraft = studentBaseline;
    }
    if (question->proceed) question->proceed();
}

// `saved` runs only after the store has accepted the book; a missing store, a save already out or
// a failure leaves it uncalled. `quietly` sends a failure to the status line instead of an error
// message.
void AppModel::saveBookDraft(bool quietly, std::function<void()> saved) {
    if (!store) return;
    // One save at a time: a draft already on its way to the server is not sent again.
    if (bookSaveOut.lock() == store) return;
    const Book sent = bookDraft.peek();
    const int64_t ticket = bookFormTicket;
    // Marks a save as under way for this store. Both the success and the failure path must clear
    // it, or later saves to the same store would be turned away. A save still out to another
    // library doesn't block this one.
    bookSaveOut = store;
    storeWork(
        [this, sent, ticket, saved = std::move(saved)](LibraryStore& on) -> DeskApply {
            on.saveBook(sent);
            return [this, sent, ticket, saved] {
                bookSaveOut.reset();
                CoverCache::forget(sent.id);
                // What was typed while it was sent still shows as a change.
                if (ticket == bookFormTicket) bookBaseline = sent;
                reloadBooks();
                // Comes after the baseline has moved, so a continuation that checks for unsaved
                // edits finds none, unless more was typed while the book was being sent.
                saved();
            };
        },
        [this, quietly](const std::exception& error) {
            bookSaveOut.reset();
            if (quietly)
                bookStatus = describe(error);
            else
                showError(error);
        });
}

void AppModel::saveStudentDraft(bool quietly, std::function<void()> saved) {
    if (!store) return;
    if (studentSaveOut.lock() == store) return;
    const Student sent = studentDraft.peek();
    try {
        // Addresses are checked against the baseline before anything is sent, and a refusal ends
        // the save here. It comes before studentSaveOut is set, so there is no mark to clear.
        checkTypedAddresses(sent, studentBaseline);
    } catch (const std::exception& error) {
        if (!quietly) showError(error);
        return;
    }
    const std::optional<int64_t> open = selectedStudentID.peek();
    studentSaveOut = store;
    storeWork(
        [this, sent, open, saved = std::move(saved)](LibraryStore& on) -> DeskApply {
            on.saveStudent(sent);
            return [this, sent, open, saved] {
                studentSaveOut.reset();
                // If another student has been opened since, the baseline belongs to that one.
                // Overwriting it with the record just sent would make the new form look edited.
                if (selectedStudentID.peek() == open) studentBaseline = sent;
                reloadStudents();
                saved();
            };
        },
        [this, quietly](const std::exception& error) {
            studentSaveOut.reset();
            if (!quietly) showError(error);
        });
}

// ─── Delayed auto-save ───────────────────────────────────────────────────────────────────────

void AppModel::scheduleAutoSave() {
    // Each call starts a timer with its own number, and only the newest number may save. Three
    // edits numbered 4, 5 and 6 start three timers; the first two find the counter at 6 and stop,
    // so one save follows the last edit.
    if (!autoSaveEdits.peek()) return;
    const int64_t tick = ++autoSaveTick;
    std::weak_ptr<AppModel*> weak = self_;
    ui::after(autoSaveDelay, [weak, tick] {
        if (auto model = weak.lock()) (*model)->autoSave(tick);
    });
}

void AppModel::autoSave(int64_t tick) {
    if (autoSaveTick != tick) return;
    const Section shown = section.peek();
    // A draft whose id is 0 is left for the user to save, so a half-typed new record isn't added
    // to the library by the timer.
    if (shown == Section::books && !(bookDraft.peek() == bookBaseline) && bookDraft.peek().id != 0) {
        saveBookDraft(true, [this, ticket = bookFormTicket] {
            // The message appears only if the form hasn't moved on since the save began; otherwise
            // it would stand beside a different book.
            if (ticket == bookFormTicket) showFollowing(bookStatus, [] { return tr("Saved."); });
        });
    }
    if (shown == Section::students && !(studentDraft.peek() == studentBaseline) && studentDraft.peek().id != 0)
        saveStudentDraft(true, [] {});
}

// ─── Commands ────────────────────────────────────────────────────────────────────────────────

void AppModel::requestWindow(const std::string& id) {
    // Asking for "student" twice gives serials 1 and 2, so the second request compares unequal to
    // the first although the id is the same.
    const int64_t serial = windowRequest.peek() ? windowRequest.peek()->serial + 1 : 1;
    windowRequest = WindowRequest{id, serial};
}

void AppModel::openDesk(DeskMode mode) {
    clearSuggestions();
    if (section.peek() != Section::desk)
        open(Section::desk);
    else
        loadSection(Section::desk);
    // Set even while the unsaved-changes question is open, so the desk is ready once it is answered.
    deskMode = mode;
    deskBookCode = std::string();
    clearSuggestions();
}

void AppModel::saveCurrentRecord() {
    switch (section.peek()) {
        case Section::books:
            saveBook();
            break;
        case Section::students:
            saveStudent();
            break;
        default:
            break;
    }
}

void AppModel::printCurrentSection() {
    switch (section.peek()) {
        case Section::desk:
            if (const auto& borrower = deskStudent.peek()) printReceipt(borrower->id, {}, false);
            break;
        case Section::labels:
            printLabelsOrCards();
            break;
        case Section::reports:
            if (const auto& shown = report.peek()) printReport(*shown, reportMessageCallback());
            break;
        default:
            break;
    }
}

void AppModel::undoLastChange() {
    if (!store || undoItems.peek().empty() || needsSignIn()) return;
    // Over a server on the desk's worker, in turn with the scans typed before it: the last change
    // is the one made last by then, a lend still out when Undo was pressed included.
    runAtDesk([this]() -> std::optional<DeskWork> {
        // Staff member and time are copied from the model when the work's turn comes, because the
        // DeskWork itself may run on a worker, where the model must not be read.
        const std::optional<StaffMember>& staff = currentStaff.peek();
        return DeskWork([this, staff, at = now()](LibraryStore& on) -> DeskApply {
            ListsRead failed;
            UndoItem entry;
            try {
                on.setUndoActor(staff ? staff->id : 0);
                // The list is read again rather than taken from the screen, which may be behind by
                // now. Its first entry is the one undone; an empty list becomes the
                // undoUnavailable error.
                std::vector<UndoItem> items = on.undoList(at);
                if (items.empty()) throw LibraryError::undoUnavailable();
                entry = items.front();
                on.undo(entry.id, at);
            } catch (...) {
                // The failure is carried back to be shown from the model's side. Nothing was
                // undone as far as is known, so the open forms are left alone and only the undo
                // list is read again.
                failed.failure = std::current_exception();
                return [this, failed] {
                    reloadUndoItems();
                    applyLists(failed);
                };
            }
            // The undo has already been made here, so a failure to log it must not take the path
            // above. It is kept and reported, but the screens are still brought up to date.
            try {
                on.logActivity("Undid a change", entry.title, staff, at);
            } catch (...) {
                failed.failure = std::current_exception();
            }
            return [this, failed] {
                // The forms and the desk may hold copies read before the undo. They are emptied
                // first, so that nobody goes on working with, or saves back, the values just taken
                // away.
                resetBookDraft();
                resetStudentDraft();
                clearDeskStudent();
                reloadEveryList();
                refreshReminders();
                if (settings.peek().soundsEnabled) ui::beep(ui::Beep::information);
                applyLists(failed);
            };
        });
    });
}

std::string AppModel::undoTitle() const {
    const auto& items = undoItems.get();
    // An entry older than the undo window gets the plain title, as does an empty list; one exactly
    // as old as the window is still named.
    if (items.empty() || now().secondsSince(items.front().date) > UndoJournal::window) return tr("Undo Last Change");
    return storedTexts::undoAction(tr("Undo %@"), items.front().title);
}

// The new record starts only once the section is shown: when leaving the old record waits for an
// answer, the new draft waits with it instead of asking a second question in the old section.
void AppModel::newRecordIn(Section where, void (AppModel::*start)()) {
    clearSuggestions();
    if (section.peek() == where) {
        // Already in the right section, so `start` alone does the guarding and makes any history
        // entry.
        loadSection(where);
        (this->*start)();
        return;
    }
    leaveRecord([this, where, start] {
        pushBackHistory();
        loadSection(where);
        (this->*start)();
    });
}

void AppModel::newBookCommand() { newRecordIn(Section::books, &AppModel::newBook); }

void AppModel::newStudentCommand() { newRecordIn(Section::students, &AppModel::newStudent); }

void AppModel::backCommand() {
    clearSuggestions();
    // Checked before goBack so that, with nowhere to go back to, the user isn't asked about
    // unsaved edits for nothing.
    if (!navigationHistory.peek().empty()) goBack();
}

void AppModel::backUpNowCommand() {
    if (isAdministrator()) backUpNow();
}

void AppModel::settingsCommand() { openSettings(std::nullopt); }

void AppModel::studentWindowCommand() {
    kiosk->opening();
    requestWindow("student");
}

}  // namespace vevuvez::desktop
