/*
 * Reads the books or students to be labelled, works out how many pages they fill and sends them to
 * the printer. A library file here is read by a label worker, a server by the desk's worker, and
 * otherwise the read happens within the call. Each road fills the same caches, and the counts,
 * preview pages and printing work from those, so `refreshLabelCount` has to follow every change to
 * them. Background work takes copies of the model's values before it starts, and its results are
 * applied to the model afterwards.
 */
#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Printing/LabelRenderer.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

namespace {

constexpr const char* defaultCardColour = "#6b3fa0";

// Brings an index outside the list to its nearest end: with three sheets, 7 gives sheet 2 and -1
// gives sheet 0. The list must not be empty, since `last` would then be -1 and the clamp's bounds
// would cross.
const LabelSheet& clamped(const std::vector<LabelSheet>& sheets, int64_t index) {
    const auto last = static_cast<int64_t>(sheets.size()) - 1;
    return sheets[static_cast<size_t>(std::clamp<int64_t>(index, 0, last))];
}

// Rounds up, so a partly filled page counts: 25 items at 24 a page give (25 + 23) / 24 = 2, while
// 24 give 47 / 24 = 1. No items still make one page, which keeps page index 0 valid for the
// previews, and a `perPage` below 1 is raised to 1 to avoid dividing by zero.
int64_t pagesFor(int64_t count, int64_t perPage) {
    perPage = std::max<int64_t>(perPage, 1);
    return std::max<int64_t>(1, (count + perPage - 1) / perPage);
}

// The typed search is passed on only in the search scope, so text left in the field does not
// narrow the other two.
std::vector<Book> labelBooksFor(LibraryStore& store, BookLabelScope scope, const std::string& search, Date now) {
    switch (scope) {
        case BookLabelScope::all:
            return store.labelBooks(std::nullopt, "", now);
        case BookLabelScope::recent:
            return store.labelBooks(30, "", now);
        case BookLabelScope::search:
            return store.labelBooks(std::nullopt, search, now);
    }
    return {};
}

LabelsLoaded loadLabelData(LibraryStore& store, LabelKind kind, BookLabelScope scope, const std::string& search,
                           const std::string& group, Date now) {
    LabelsLoaded loaded;
    if (kind == LabelKind::cards) {
        loaded.students = store.cardStudents(group);
        // The group options are an extra: if they can't be read, the students are still returned.
        // A failure to read the students or books themselves goes on to the caller.
        try {
            loaded.options = store.cardGroupOptions();
        } catch (const std::exception&) {
            loaded.options.reset();
        }
    } else {
        loaded.books = labelBooksFor(store, scope, search, now);
    }
    return loaded;
}

// Works from its arguments alone, with no store or model, so the printer may call it later and on
// another thread.
std::string renderBookLabels(const std::vector<Book>& books, const LabelSheet& sheet, const std::string& schoolName,
                             int64_t skip) {
    std::vector<BookLabel> labels;
    labels.reserve(books.size());
    for (const Book& book : books) labels.emplace_back(book);
    return LabelRenderer::labelsHTML(labels, sheet, schoolName, skip, false, false);
}

// Reads each student's photo from the store while the cards are built, so it must run where that
// store may be used. A null store gives cards without photos.
std::string renderStudentCards(const std::vector<Student>& students, LibraryStore* store, const LabelSheet& sheet,
                               const std::string& schoolName, const std::optional<Bytes>& logo,
                               const std::string& colour, bool showClass) {
    std::vector<StudentCard> cards;
    cards.reserve(students.size());
    for (const Student& student : students)
        cards.emplace_back(student, store ? store->studentPhoto(student.id) : std::nullopt);
    return LabelRenderer::cardsHTML(cards, sheet, schoolName, logo, 0, colour, sheet.perPage() >= 2, showClass, false);
}

}  // namespace

const LabelSheet& AppModel::currentBookSheet() const {
    return clamped(LabelSheet::bookSheets(), bookSheetIndex.peek());
}

const LabelSheet& AppModel::currentCardSheet() const {
    return clamped(LabelSheet::cardSheets(), cardSheetIndex.peek());
}

// Returns null without a store or over a server, which callers take as the sign to use another
// road. The worker is kept between calls and made anew once the model holds a different store, so
// it doesn't go on reading the earlier library.
std::shared_ptr<LabelWorker> AppModel::labelWorkerIfLocal() {
    if (!store || store->isRemote()) return nullptr;
    if (!labelWorker || labelWorkerOwner != store.get()) {
        // The worker reaches the file the way the model opened it: same path, same key vault.
        const std::string path =
            environment_.libraryPath.empty() ? LibraryStore::defaultLibraryURL() : environment_.libraryPath;
        std::shared_ptr<KeyVault> vault = environment_.vault ? environment_.vault : KeyVaults::shared();
        // If nothing else holds the old worker, this joins its thread and so waits for the job it
        // is running.
        labelWorker.reset();  // the old worker and its connection go first
        // Path and vault are captured by value because the opener runs later, on the worker's
        // thread.
        labelWorker =
            std::make_shared<LabelWorker>([path, vault] { return LibraryStore::open(path, std::nullopt, *vault); });
        labelWorkerOwner = store.get();
    }
    return labelWorker;
}

void AppModel::reloadLabels() {
    std::shared_ptr<LabelWorker> worker = labelWorkerIfLocal();
    if (!worker && !deskWorksInBackground()) {
        reloadLabelsNow();
        return;
    }
    // The newest reload wins: if the answer to ticket 4 arrives after ticket 5 was taken, `show`
    // drops it, so a slow read for an earlier search can't replace a later one. The choices below
    // are read here, on the model's thread, and travel with the job.
    const int64_t ticket = ++labelTicket;
    const LabelKind kind = labelKind.peek();
    const BookLabelScope scope = labelScope.peek();
    const std::string search = labelSearch.peek();
    const std::string group = cardGroup.peek();
    const Date at = now();
    std::weak_ptr<AppModel*> weak = self_;
    auto show = [weak, ticket, kind](std::optional<LabelsLoaded> loaded) {
        auto model = weak.lock();
        // The model may have gone by the time the answer comes. An answer of none means the read
        // failed, and the list shown before stays.
        if (!model || !loaded) return;
        AppModel& m = **model;
        if (m.labelTicket != ticket) return;
        if (kind == LabelKind::cards) {
            m.cardStudentsCache = std::move(loaded->students);
            // Photos are dropped with the old list, so the new one doesn't show a picture that has
            // since changed.
            m.cardPhotoCache.clear();
        } else {
            m.labelBooksCache = std::move(loaded->books);
        }
        if (loaded->options) m.cardOptions = *loaded->options;
        m.refreshLabelCount();
    };
    auto load = [kind, scope, search, group, at](LibraryStore& own) {
        return loadLabelData(own, kind, scope, search, group, at);
    };
    if (!worker) {
        // Over a server on the desk's worker, in turn with its scans.
        readAtDesk([show, load](LibraryStore& on) -> DeskApply {
            std::optional<LabelsLoaded> loaded;
            try {
                loaded = load(on);
            } catch (const std::exception&) {
                // What was shown stays, as when the local worker's read fails.
            }
            return [show, loaded] { show(loaded); };
        });
        return;
    }
    worker->run<LabelsLoaded>(load, show);
}

// Hands the photo to `shown`, or none without a store. Where the desk works in the background the
// answer comes after this call has returned, so a photo found then also raises `cardPhotoRevision`
// to make it known; an answer given within the call needs no such signal.
void AppModel::readCardPhoto(int64_t studentID, std::function<void(const std::optional<Bytes>&)> shown) {
    if (!store) return shown(std::nullopt);
    const bool later = deskWorksInBackground();
    readAtDesk([this, studentID, shown, later](LibraryStore& on) -> DeskApply {
        // The photo is read in the capture, as this inner function is created, so the store is
        // used by the outer step and only the result is carried to the model.
        return [this, shown, later, photo = readOrEmpty([&] { return on.studentPhoto(studentID); })] {
            shown(photo);
            if (later && photo) cardPhotoRevision = cardPhotoRevision.peek() + 1;
        };
    });
}

// The same reload done within the call, for when there is neither a label worker nor a desk
// working in the background.
void AppModel::reloadLabelsNow() {
    if (labelKind.peek() == LabelKind::cards) {
        cardStudentsCache =
            store ? readOrEmpty([&] { return store->cardStudents(cardGroup.peek()); }) : std::vector<Student>{};
        cardPhotoCache.clear();
        if (store) {
            try {
                cardOptions = store->cardGroupOptions();
            } catch (const std::exception&) {
                // the options offered before stay
            }
        }
    } else {
        labelBooksCache = currentLabelBooks();
    }
    refreshLabelCount();
}

std::vector<Book> AppModel::currentLabelBooks() {
    if (!store) return {};
    return readOrEmpty([&] { return labelBooksFor(*store, labelScope.peek(), labelSearch.peek(), now()); });
}

// Call this after either cache or the kind changes. A preview left beyond the end moves back to
// the last page: with 5 pages, index 7 becomes 4. Skipped positions take up room on the label
// sheet, so 20 labels after 5 skipped ones on a sheet of 24 count as 25 and need 2 pages.
void AppModel::refreshLabelCount() {
    const bool books = labelKind.peek() == LabelKind::books;
    labelCount = static_cast<int64_t>(books ? labelBooksCache.size() : cardStudentsCache.size());
    const int64_t count = labelCount.peek();
    const int64_t cardPages = pagesFor(count, currentCardSheet().perPage());
    if (cardPreviewPage.peek() >= cardPages) cardPreviewPage = cardPages - 1;
    const int64_t labelPages = pagesFor(count + labelSkip.peek(), currentBookSheet().perPage());
    if (labelPreviewPage.peek() >= labelPages) labelPreviewPage = labelPages - 1;
}

int64_t AppModel::labelPageCount() const {
    if (labelKind.peek() == LabelKind::cards) return pagesFor(labelCount.peek(), currentCardSheet().perPage());
    return pagesFor(labelCount.peek() + labelSkip.peek(), currentBookSheet().perPage());
}

// Prints from the caches without reading again, so the paper matches the count and pages shown.
void AppModel::printLabelsOrCards() {
    if (labelKind.peek() == LabelKind::cards)
        printStudentCards(cardStudentsCache);
    else
        printBookLabels(labelBooksCache, labelSkip.peek());
}

void AppModel::printBookLabels(const std::vector<Book>& books, int64_t skip) {
    if (books.empty()) {
        labelMessage = tr("There are no books to label.");
        return;
    }
    // A copy, since the page is made after this function has returned and the chosen sheet may
    // have changed by then.
    const LabelSheet sheet = currentBookSheet();
    const std::string schoolName = settings.peek().schoolName;
    labelMessage = std::string();
    const std::string jobName = tr("Book labels");
    // The window opens at once with its progress; thousands of labels are made behind it.
    sendToPrinter([books, sheet, schoolName, skip] { return renderBookLabels(books, sheet, schoolName, skip); }, sheet,
                  jobName);
}

// Unlike book labels, cards need the store for their photos, so the whole page is made first,
// where the store may be used, and only then handed to the printer.
void AppModel::printStudentCards(const std::vector<Student>& students) {
    if (students.empty()) {
        labelMessage = tr("There are no students to print cards for.");
        return;
    }
    const LabelSheet sheet = currentCardSheet();
    const std::string schoolName = settings.peek().schoolName;
    const std::optional<Bytes> logo = logoData.peek();
    const bool showClass = cardShowClass.peek();
    const std::string stored = settings.peek().schoolColour;
    const std::string colour = stored.empty() ? std::string(defaultCardColour) : stored;
    labelMessage = std::string();
    const std::string jobName = tr("Student cards");
    if (std::shared_ptr<LabelWorker> worker = labelWorkerIfLocal()) {
        std::weak_ptr<AppModel*> weak = self_;
        worker->run<std::string>(
            [students, sheet, schoolName, logo, colour, showClass](LibraryStore& own) {
                return renderStudentCards(students, &own, sheet, schoolName, logo, colour, showClass);
            },
            [weak, sheet, jobName](std::optional<std::string> html) {
                auto model = weak.lock();
                if (model && html) (*model)->sendToPrinter(*html, sheet, jobName);
            });
        return;
    }
    // With no store there are no photos to wait for, so the cards are made here at once.
    if (!store)
        return sendToPrinter(renderStudentCards(students, nullptr, sheet, schoolName, logo, colour, showClass), sheet,
                             jobName);
    // Over a server the photos are read on the desk's worker.
    storeWork(
        [this, students, sheet, schoolName, logo, colour, showClass, jobName](LibraryStore& on) -> DeskApply {
            // The cards are rendered in the capture, while `on` is at hand; the returned function
            // only sends the finished page.
            return [this, sheet, jobName,
                    html = renderStudentCards(students, &on, sheet, schoolName, logo, colour, showClass)] {
                sendToPrinter(html, sheet, jobName);
            };
        },
        [this](const std::exception& error) { labelMessage = describe(error); });
}

void AppModel::sendToPrinter(const std::string& html, const LabelSheet& sheet, const std::string& jobName) {
    sendToPrinter([html] { return html; }, sheet, jobName);
}

void AppModel::sendToPrinter(std::function<std::string()> makePage, const LabelSheet& sheet,
                             const std::string& jobName) {
    std::weak_ptr<AppModel*> weak = self_;
    // The answer may come after the model has gone, hence the weak handle. If the page wasn't
    // sent, the message is left as it was.
    labelPrint(std::move(makePage), sheet.pageWidth, sheet.pageHeight, jobName, [weak](bool sent) {
        auto model = weak.lock();
        if (model && sent) (*model)->labelMessage = tr("Sent to the printer.");
    });
}

}  // namespace vevuvez::desktop
