#pragma once

// The student window's model: the pupils' search, the home feed, the reading sheet, the top
// readers, and pupils borrowing, giving back, reserving and asking for books by the ID on their
// card. It reaches the library through its own store: this computer's on the user-interface
// thread, a server's on workers, so a stalled server never holds the window; every failure
// becomes empty content or a short sentence for the pupil, never an alert.

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Vevuvez/Model/ModelTypes.hpp"
#include "VevuvezKit/Circulation/BookRequest.hpp"
#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Reading/BookOfTheWeek.hpp"
#include "VevuvezKit/Reading/BookRating.hpp"
#include "VevuvezKit/Reading/BookSuggestion.hpp"
#include "VevuvezKit/Reading/HomeFeed.hpp"
#include "VevuvezKit/Reading/Leaderboard.hpp"
#include "VevuvezKit/Reading/ReadingGoal.hpp"
#include "VevuvezKit/Reading/ReadingJourney.hpp"
#include "VevuvezKit/Records/BookListing.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezKit/Records/Student.hpp"
#include "platform/ui/Observation.hpp"

namespace vevuvez {
class LibraryStore;
}

namespace vevuvez::desktop {

enum class StudentTab { home, search, reading, leaders };
inline constexpr StudentTab allStudentTabs[] = {StudentTab::home, StudentTab::search, StudentTab::reading,
                                                StudentTab::leaders};

enum class KioskAction { borrow, giveBack, reserve };
// "Borrow", "Give back" or "Reserve", translated.
std::string title(KioskAction action);

// What the book sheet shows: the title and its actions, the ID step of an action, or the outcome.
struct KioskStep {
    enum class Kind { details, enterID, finished };
    Kind kind = Kind::details;
    KioskAction action = KioskAction::borrow;  // enterID
    bool success = false;                      // finished
    std::string message;                       // finished

    static KioskStep details() { return {}; }
    static KioskStep enterID(KioskAction action) { return {Kind::enterID, action}; }
    static KioskStep finished(bool success, std::string message) {
        return {Kind::finished, KioskAction::borrow, success, std::move(message)};
    }
    friend bool operator==(const KioskStep&, const KioskStep&) = default;
};

class KioskModel {
public:
    explicit KioskModel(std::shared_ptr<LibraryStore> store = nullptr);

    // ─── Wiring ───
    std::shared_ptr<LibraryStore> store;
    // After every successful pupil change (the desktop reloads its lists).
    std::function<void()> onChange = [] {};
    std::function<void(SoundEffect)> onSound = [](SoundEffect) {};
    // After a pupil's lend (`lent`) or return of the copy with this barcode, as it is answered.
    std::function<void(bool lent, const std::string& admissionNumber, const std::string& barcode)> onCirculation =
        [](bool, const std::string&, const std::string&) {};
    // The moment of each store call; the caller's clock.
    std::function<Date()> now = [] { return Date::now(); };
    // Drops the queued cover downloads of the tab left behind (the cover cache's, unless replaced).
    std::function<void()> cancelPendingCoverFetches;
    // Whether leaving the locked window asks for a secret, and whether a typed one lets the user out.
    std::function<bool()> exitNeedsSecret = [] { return false; };
    std::function<bool(const std::string&)> exitCheck = [](const std::string&) { return true; };
    // The same check answered through `done` on this thread, so one that asks a server may ask it
    // from a worker; `exitCheck` at once unless replaced.
    std::function<void(const std::string&, std::function<void(bool)>)> exitCheckThen =
        [this](const std::string& typed, std::function<void(bool)> done) { done(exitCheck(typed)); };
    // Whether this computer locks the student window when it opens.
    std::function<bool()> lockRequested = [] { return false; };

    // ─── State ───
    ui::Observed<int64_t> languageRevision{0};
    ui::Observed<int64_t> coverRevision{0};
    // How often the desktop asked the window to show the library afresh.
    ui::Observed<int64_t> reloads{0};
    ui::Observed<std::string> search;
    ui::Observed<bool> onShelfOnly{false};
    ui::Observed<std::vector<BookListing>> listings;
    ui::Observed<std::optional<BookListing>> selected;
    ui::Observed<KioskStep> step;
    ui::Observed<std::string> studentCode;
    ui::Observed<LibrarySettings> settings;
    ui::Observed<double> windowWidth{900};
    ui::Observed<std::string> schoolName;
    ui::Observed<std::optional<Bytes>> logoData;
    ui::Observed<bool> readingOpen{false};
    ui::Observed<std::string> readingCode;
    ui::Observed<std::optional<Student>> readingStudent;
    ui::Observed<std::optional<ReadingJourney>> readingJourney;
    ui::Observed<std::vector<GoalProgress>> readingGoals;
    ui::Observed<std::vector<BookSuggestion>> readingPicks;
    ui::Observed<std::string> readingProblem;
    ui::Observed<std::string> askTitle;
    ui::Observed<std::string> askAuthors;
    ui::Observed<std::string> askNote;
    ui::Observed<std::optional<RatePrompt>> ratingFor;
    ui::Observed<bool> rated{false};
    ui::Observed<std::optional<BookOfTheWeek>> featured;
    ui::Observed<StudentTab> tab{StudentTab::home};
    ui::Observed<HomeFeed> feed;
    // While the feed of the window's opening is read on a worker.
    ui::Observed<bool> feedReading{false};
    ui::Observed<std::string> homeCode;
    ui::Observed<std::optional<int64_t>> homeStudentID;
    ui::Observed<std::string> homeProblem;
    ui::Observed<bool> locked{false};
    ui::Observed<bool> exitOpen{false};
    ui::Observed<std::string> exitSecret;
    ui::Observed<std::string> exitProblem;
    ui::Observed<bool> leadersOpen{false};
    ui::Observed<std::vector<LeaderboardSection>> leaderBoards;
    // A pupil's action, or the staff's exit, has waited `pupilPatience` seconds for the server,
    // which the window says.
    ui::Observed<bool> waitsForServer{false};
    static constexpr double pupilPatience = 2;

    // ─── Searching, tabs and the home feed ───
    // Settings, school name, the 48 listings, the book of the week, the feed on the Home tab, and
    // the selection found again with fresh counts.
    void reload();
    void loadFeed();
    // The window's own texts are drawn afresh in the new language; the settings' change reads
    // its shelves again.
    void languageChanged();
    // The desktop asks for the window: a closed one reads everything once it appears, an open one
    // already shows what changed.
    void opening();
    // The library changed under a window that may not be open: read again now if it is, else once
    // it opens. Its settings are read at once either way, for what the desktop shows of them.
    void refresh();
    // The settings a change left. Only a change the window's reads depend on reads them again
    // (through `refresh`); the rest just show.
    void settingsChanged(const LibrarySettings& current);
    // Whether a change from one to the other alters the listings, the book of the week or the feed.
    static bool changesWhatIsRead(const LibrarySettings& before, const LibrarySettings& after);
    // The window on the screen, and gone from it. Appearing reads what it missed, its feed on a
    // worker so that the window is drawn first.
    void windowAppeared();
    void windowClosed();
    bool isWindowOpen() const { return windowOpen_; }
    std::vector<std::pair<StudentTab, std::string>> tabs() const;
    void select(StudentTab newTab);
    // By value: callers may pass a row of `listings`, which this reloads.
    void select(BookListing listing);
    void closeDetails();
    std::vector<KioskAction> actions(const BookListing& listing) const;
    void identifyHome();

    // ─── The reading sheet and the top readers ───
    void openReading();
    void closeReading();
    void identifyReader();
    void openLeaders();

    // ─── Pupils' actions ───
    // The action of the ID step for the ID typed, ending in the finished step.
    void perform();
    void finish(bool success, const std::string& message, SoundEffect sound);
    // `finish` for the book the sheet still shows; else only the lists read again.
    void finishFor(const BookListing& listing, bool success, const std::string& message, SoundEffect sound);
    // The pupil's sentence for a failure; staff-facing texts never reach the pupil.
    static std::string pupilMessage(const std::exception& error);
    // The identified reader's request for a book from the ask form.
    void askForBook();
    // The answer to the rating question after a give-back; a failure to save it is not shown.
    void rate(BookRating rating);

    static constexpr int64_t listingLimit = 48;
    // A pupil's action is out to the server or waits its turn.
    bool isWorkingForPupil() const { return pupilRunning_.has_value() || !pupilJobs_.empty(); }

    // ─── The kiosk lock and the staff exit ───
    // Locks the student window, found by its title, and marks the model locked once it is.
    void engageLock();
    // The staff button: out at once when no secret is needed, else the exit sheet.
    void requestExit();
    // The exit sheet's Leave: out when the secret is accepted, else the problem and an empty field.
    void submitExit();
    // The exit sheet's Cancel: the sheet closed and its fields emptied.
    void cancelExit();

private:
    bool windowOpen_ = false;
    // Read again when the window next appears.
    bool stale_ = false;
    // Counts the feed's reads, so a worker's answer older than the latest read is dropped.
    int64_t feedAsked_ = 0;
    // A reading connection of its own to a library file, for the worker; kept for `store`.
    std::shared_ptr<LibraryStore> feedReader_;
    std::weak_ptr<LibraryStore> feedReaderFor_;

    void read(bool feedInBackground);
    // Counts the reads of what the window lists, so a worker's answer older than the latest is dropped.
    int64_t readsAsked_ = 0;
    // Over a server, with the window open: the listings, the book of the week and the feed read on
    // a worker, the window answering meanwhile.
    void readInBackground();
    void loadFeedInBackground();
    void loadFeedHere();
    // A store the worker may use alone: the reader of a library file, a store over a backend of its
    // own for a server; none where neither can be had (the feed is then read here).
    std::shared_ptr<LibraryStore> storeForWorker();

    // Held weakly by the lock's completion, which may run after the model has gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    // A pupil's action: `PupilWork` asks the library, on a worker against a store of its own over
    // a server (at once, here, on this computer's library), and its `PupilApply` shows the answer
    // here. One at a time, in the order pressed; a button pressed again while its action is out
    // or waiting is not sent twice.
    enum class PupilRoad { perform, ask, rate, identifyHome, identifyReader, leaders };
    using PupilApply = std::function<void()>;
    using PupilWork = std::function<PupilApply(LibraryStore&)>;
    struct PupilJob {
        PupilRoad road;
        PupilWork work;
        std::weak_ptr<LibraryStore> forStore;
    };
    std::deque<PupilJob> pupilJobs_;
    std::optional<PupilRoad> pupilRunning_;
    int64_t pupilJobsStarted_ = 0;
    bool pupilWaits_ = false;
    // The exit's secret is being checked, and has waited for the server.
    bool exitChecking_ = false, exitWaits_ = false;
    int64_t exitsChecked_ = 0;
    void sayWhetherWaiting() { waitsForServer = pupilWaits_ || exitWaits_; }
    // After `pupilPatience` seconds, `waits` is set and said while `stillOut` holds.
    void sayWaitingAfterPatience(bool KioskModel::*waits, std::function<bool()> stillOut);
    void forPupil(PupilRoad road, PupilWork work);
    void startPupilWork();

    // What the library answered an action; the pupil's sentence is made from it here.
    struct Performed {
        Date dueAt;                           // borrow
        std::string barcode;                  // borrow and give back: the copy lent or returned
        int64_t position = 0;                 // reserve: the pupil's place in the queue, 0 when unknown
        std::optional<RatePrompt> ratingFor;  // give back, where books are rated
    };
    static std::string sentence(KioskAction action, const Performed& done, const BookListing& listing,
                                const Student& pupil);
    static Performed performBorrow(LibraryStore& on, const LibrarySettings& allowed, const BookListing& listing,
                                   const Student& pupil, Date at);
    static Performed performGiveBack(LibraryStore& on, const LibrarySettings& allowed, const BookListing& listing,
                                     const Student& pupil, Date at);
    static Performed performReserve(LibraryStore& on, const LibrarySettings& allowed, const BookListing& listing,
                                    const Student& pupil, Date at);
    // The pupil with this admission number who has not left, or none (a failed lookup included).
    static std::optional<Student> activePupil(LibraryStore& on, const std::string& code);
};

}  // namespace vevuvez::desktop
