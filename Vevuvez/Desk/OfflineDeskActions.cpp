// The desk's side of the offline copy: switching to it when the server can't be reached, the
// student and book fields while it is in use, and taking the copy and sending the queue on
// workers that reach the server through a backend of their own.

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

// Where a worker reaches the server: the open store's address and sign-in, never its backend,
// which belongs to the user-interface thread.
struct ServerRoad {
    std::string url;
    std::optional<std::string> token;

    // Fetches the server's information on the way, so it throws when the server can't be reached;
    // the copy and the sending read nothing else, so the settings and logo are left unfetched.
    std::shared_ptr<LibraryStore> open() const {
        auto backend = std::make_shared<HTTPRemoteBackend>(url, token);
        ServerInfo info = backend->info();
        return std::make_shared<LibraryStore>(
            backend, LibraryStore::RemoteCache{.loginsEnabled = info.loginsEnabled, .revision = info.revision});
    }
};

std::optional<ServerRoad> roadOf(const std::shared_ptr<LibraryStore>& store) {
    if (!store) return std::nullopt;
    auto backend = std::dynamic_pointer_cast<HTTPRemoteBackend>(store->remote());
    if (!backend) return std::nullopt;
    return ServerRoad{backend->baseURL(), backend->token()};
}

// What a sending came back with: none when the server still couldn't be reached.
using Sending = std::optional<OfflineDesk::SyncResult>;

}  // namespace

bool AppModel::goOfflineIfUnreachable(const std::exception& error) {
    if (!offlineKeepCopy.peek() || !offlineDesk->hasCopy() || !isUnreachableServer(error)) return false;
    turnToOfflineCopy();
    return true;
}

void AppModel::turnToOfflineCopy() {
    if (isOffline.peek()) return;
    isOffline = true;
    offlineNotice = std::string();
    // The scans behind the one that failed take their turns against the copy, in their order.
    std::weak_ptr<AppModel*> weak = self_;
    ui::post([weak] {
        if (auto model = weak.lock()) (*model)->startDeskWork();
    });
}

void AppModel::offlineSelectStudent(const std::string& code, bool hadKeyboard) {
    std::optional<OfflineDesk::StudentEntry> entry = offlineDesk->findStudents(code);
    if (!entry) {
        showDeskMessage([code] { return tr("No student matches “%@”.", {code}); }, true);
        showFailedScan(deskStudentCode, deskStudentSelect, text::trimmed(code));
        return;
    }
    Student student;
    student.admissionNumber = entry->id;
    student.firstName = entry->name;
    student.form = entry->group;
    const std::string typed = deskStudentCode.peek();
    deskStudent = student;
    deskStudentPhoto = std::nullopt;
    deskBook = std::nullopt;
    deskStudentLoans.set({});
    deskStudentReservations.set({});
    deskStudentFines.set({});
    showDeskMessage([name = entry->name] { return tr("%@ selected. Scan a book.", {name}); }, false);
    keyboardToBook(text::trimmed(code), typed, hadKeyboard);
}

void AppModel::offlineScanBook(const std::string& code, std::optional<Date> at) {
    if (deskMode.peek() == DeskMode::checkOut) {
        if (!deskStudent.peek()) {
            showDeskMessage([] { return tr("Choose a student first."); }, true);
            showFailedScan(deskBookCode, deskBookSelect, text::trimmed(code));
            return;
        }
        offlineLend(deskStudent.peek()->admissionNumber, code, false, at);
        return;
    }
    showOfflineOutcome(offlineDesk->giveBack(code, at.value_or(now())), SoundEffect::checkedIn, code);
}

void AppModel::offlineLend(const std::string& admissionNumber, const std::string& code, bool force,
                           std::optional<Date> at) {
    std::optional<OfflineDesk::BookEntry> entry = offlineDesk->findBook(code);
    if (entry) {
        Book shown;
        shown.isbn = entry->isbn;
        shown.title = entry->title;
        deskBook = shown;
    }
    const OfflineDesk::Outcome outcome = offlineDesk->lend(admissionNumber, code, at.value_or(now()), force);
    if (outcome.kind != OfflineDesk::Outcome::Kind::needsOverride) {
        showOfflineOutcome(outcome, SoundEffect::checkedOut, code);
        return;
    }
    Book book;
    book.barcode = code;
    book.title = entry && !entry->title.empty() ? entry->title : code;
    Student student;
    student.admissionNumber = admissionNumber;
    std::optional<OfflineDesk::StudentEntry> borrower = offlineDesk->findStudents(admissionNumber);
    student.firstName = borrower && borrower->id == admissionNumber ? borrower->name : admissionNumber;
    pendingOverride = PendingOverride{book, student, PendingOverride::LoanLimit{offlineDesk->loanLimit()}};
    showDeskMessage(outcome.message, true);
}

void AppModel::showOfflineOutcome(const OfflineDesk::Outcome& outcome, SoundEffect cue, const std::string& code) {
    if (outcome.kind == OfflineDesk::Outcome::Kind::done) {
        showDeskMessage(outcome.message, false, cue);
        queuedDeskMessage = outcome.message;
        queuedDeskOp = offlineDesk->lastQueuedID();
        deskBookCode = std::string();
        if (deskMode.peek() == DeskMode::checkOut) deskBook = std::nullopt;
    } else {
        showDeskMessage(outcome.message, true);
        showFailedScan(deskBookCode, deskBookSelect, text::trimmed(code));
    }
    updateOfflineCounts();
}

void AppModel::refreshOfflineCopy() {
    if (!offlineKeepCopy.peek() || !store || !store->isRemote() || isOffline.peek()) return;
    // The one under way may have read the library before the change this one is for.
    if (isTakingOfflineCopy) {
        offlineCopyAgain = true;
        return;
    }
    std::optional<ServerRoad> road = roadOf(store);
    if (!road) return;
    isTakingOfflineCopy = true;
    std::shared_ptr<OfflineDesk> desk = offlineDesk;
    const Date at = now();
    std::weak_ptr<AppModel*> weak = self_;
    ui::runInBackground(
        [road = *road, desk, at] {
            try {
                desk->takeCopy(*road.open(), at);
            } catch (const std::exception&) {
                // The copy there is stays; the next reload tries again.
            }
        },
        [weak] {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            m.isTakingOfflineCopy = false;
            m.updateOfflineCounts();
            if (m.offlineCopyAgain) {
                m.offlineCopyAgain = false;
                m.refreshOfflineCopy();
            }
        });
}

void AppModel::turnOffOfflineCopy() {
    std::error_code ignored;
    std::filesystem::remove(environment_.dataFolder / "offline-enabled", ignored);
    offlineKeepCopy = false;
    const bool wasOffline = isOffline.peek();
    isOffline = false;
    // The pupil chosen stays chosen: one chosen from the copy is found again on the server.
    if (std::optional<Student> chosen = deskStudent.peek(); wasOffline && chosen && chosen->id == 0) {
        clearDeskStudent();
        if (!chosen->admissionNumber.empty()) runAtDesk(studentLookupJob(chosen->admissionNumber, false));
    }
    offlineNotice = std::string();
    // Loans and returns the server hasn't had yet would be lost with the files.
    if (offlineDesk->queue().empty()) offlineDesk->discard();
    updateOfflineCounts();
}

void AppModel::sendOfflineQueue(const std::shared_ptr<LibraryStore>& open) {
    // A replay can outlast a tick; two at once could send an operation twice.
    if (isSendingOffline) return;
    std::optional<ServerRoad> road = roadOf(open);
    if (!road) return;
    isSendingOffline = true;
    std::shared_ptr<OfflineDesk> desk = offlineDesk;
    const Date at = now();
    const std::optional<StaffMember> staff = currentStaff.peek();
    std::weak_ptr<AppModel*> weak = self_;
    ui::runInBackground<Sending>(
        [road = *road, desk, at, staff]() -> Sending {
            std::shared_ptr<LibraryStore> server;
            try {
                server = road.open();
            } catch (const std::exception&) {
                return std::nullopt;
            }
            try {
                // The server logs each one it takes for the signed-in member, in the same batch.
                OfflineDesk::SyncResult result = desk->sync(*server, at, staff);
                if (result.stoppedBy && result.sent == 0 && result.refused.empty()) {
                    try {
                        std::rethrow_exception(result.stoppedBy);
                    } catch (const std::exception& error) {
                        if (isUnreachableServer(error)) return std::nullopt;
                    }
                }
                return result;
            } catch (const std::exception&) {
                // The queue file couldn't be written; what was sent is out of the queue all the same.
                return OfflineDesk::SyncResult{};
            }
        },
        [weak](Sending result) {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            m.isSendingOffline = false;
            if (!result) return;
            const bool wasOffline = m.isOffline.peek();
            m.isOffline = false;
            // "It will be sent when the server is back" is over once the server has answered it
            // (taken or refused), whether the desk was still on the copy or not; one queued while
            // this sending was out still waits.
            if (!m.queuedDeskOp.empty() && !m.offlineDesk->isWaiting(m.queuedDeskOp)) {
                if (m.deskMessage.peek() == m.queuedDeskMessage && !m.deskMessageIsError.peek())
                    m.deskMessage = std::string();
                m.queuedDeskMessage.clear();
                m.queuedDeskOp.clear();
            }
            if (result->sent >= 1)
                m.showOfflineNotice([sent = int64_t(result->sent)] {
                    return VevuvezLocalisation::plural(sent, "%@ loan or return sent to the server.",
                                                       "%@ loans and returns sent to the server.");
                });
            else if (wasOffline)
                m.showOfflineNotice([] { return tr("The server is back."); });
            m.forgetOfflineNoticeLater();
            m.updateOfflineCounts();
            if (!m.offlineKeepCopy.peek() && m.offlineDesk->queue().empty()) m.offlineDesk->discard();
            if (result->sent > 0 || wasOffline) {
                try {
                    if (m.store && m.store->isRemote() && m.store->refreshRemoteCache())
                        m.settings = m.store->settings();
                } catch (const std::exception&) {
                    // The lists below report what can't be read.
                }
                std::optional<Student> chosen = m.deskStudent.peek();
                if (chosen && chosen->id == 0) m.clearDeskStudent();
                m.reloadEveryList();
                m.refreshOfflineCopy();
                // The pupil chosen stays chosen: one chosen from the copy is found again on the server.
                if (chosen && chosen->id == 0 && !chosen->admissionNumber.empty())
                    m.runAtDesk(m.studentLookupJob(chosen->admissionNumber, false));
            }
            // The server answers but won't take this computer's sign-in: the sign-in screen.
            if (result->stoppedBy) {
                try {
                    std::rethrow_exception(result->stoppedBy);
                } catch (const std::exception& error) {
                    if (!isUnreachableServer(error)) m.showError(error);
                }
            }
        });
}

void AppModel::noteInCopy(OfflineDesk::Op::Kind kind, const std::string& admissionNumber, const std::string& barcode) {
    noteInCopy(kind, admissionNumber, std::vector<std::string>{barcode});
}

void AppModel::noteInCopy(OfflineDesk::Op::Kind kind, const std::string& admissionNumber,
                          const std::vector<std::string>& codes) {
    if (!offlineKeepCopy.peek() || !store || !store->isRemote()) return;
    try {
        offlineDesk->note(kind, admissionNumber, codes);
    } catch (const std::exception&) {
        // The copy in memory has it; the file catches up with the next copy taken.
    }
}

void AppModel::dismissOfflineOp(const OfflineDesk::Op& op) {
    try {
        offlineDesk->dismiss(op.id);
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    if (!offlineKeepCopy.peek() && offlineDesk->queue().empty()) offlineDesk->discard();
    updateOfflineCounts();
}

void AppModel::updateOfflineCounts() {
    offlineWaiting = offlineDesk->waitingCount();
    offlineRefused = offlineDesk->refusedOps();
}

void AppModel::showOfflineNotice(std::function<std::string()> text) {
    offlineNoticeText_.show(offlineNotice, std::move(text));
}

}  // namespace vevuvez::desktop
