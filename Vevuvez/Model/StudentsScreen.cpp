// The Students screen's own actions: the photo, the summary e-mail switch, bringing a leaver
// back, the reading summary on paper, and the rules the record form asks about the open student.

#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Mail/MailMessage.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

// Both conditions must hold: with the setting on, a draft whose externalID is empty still answers
// false, and so does every draft while the setting is off.
bool AppModel::studentIsLocked() const {
    return settings.peek().syncLocksFields && !studentDraft.peek().externalID.empty();
}

// The store is tested first, so remote() isn't reached without one. The address comes from the
// draft rather than from the store.
bool AppModel::offersFamilyLinkEmail() const {
    return store && store->remote() && isValidEmailAddress(studentDraft.peek().parentEmail);
}

void AppModel::setStudentPhoto(const std::filesystem::path& file) {
    const auto id = selectedStudentID.peek();
    if (!store || !id) return;
    std::string why;
    // Read here, before any store work is asked for: a file that can't be read leaves its reason
    // in `why` and the present photo as it was.
    std::optional<Bytes> picture = readFile(file, why);
    if (!picture) {
        alertMessage = why;
        return;
    }
    changeStudentPhoto(*id, std::move(picture),
                       [this](const std::exception& error) { alertMessage = describe(error); });
}

void AppModel::removeStudentPhoto() {
    const auto id = selectedStudentID.peek();
    if (!store || !id) return;
    // No picture is how a removal is asked for; it takes the same road as a new photo.
    changeStudentPhoto(*id, std::nullopt, [this](const std::exception& error) { showError(error); });
}

void AppModel::changeStudentPhoto(int64_t id, std::optional<Bytes> picture,
                                  std::function<void(const std::exception&)> failed) {
    storeWork(
        [this, id, picture, at = now()](LibraryStore& on) -> DeskApply {
            // If this throws, no step for the screen is returned, so the photo shown stays the old
            // one.
            on.setStudentPhoto(id, picture, at);
            return [this, id, picture] {
                // The photo is stored for the student chosen at the press, but shown only if that
                // student is still selected when the answer comes.
                if (selectedStudentID.peek() == id) studentPhoto = picture;
            };
        },
        std::move(failed));
}

void AppModel::toggleSummaryOptOut() {
    const int64_t id = studentDraft.peek().id;
    if (!store || id == 0) return;
    // The wanted value is settled at the press and sent as it is, so the store is told on or off
    // rather than to flip what it holds.
    const bool stop = !studentSummaryOptedOut.peek();
    storeWork(
        [this, id, stop, at = now()](LibraryStore& on) -> DeskApply {
            on.setSummaryOptOut(id, stop, at);
            return [this, id, stop] {
                // The switch on screen moves only after the store has taken the change, and not at
                // all if the form has gone on to another student.
                if (studentDraft.peek().id != id) return;
                studentSummaryOptedOut = stop;
                refreshHistory();
            };
        },
        [this](const std::exception& error) { showError(error); });
}

void AppModel::restoreStudent() {
    const auto id = selectedStudentID.peek();
    if (!store || !id) return;
    storeWork(
        [this, id = *id, at = now()](LibraryStore& on) -> DeskApply {
            on.restoreStudent(id, at);
            return [this, id] { reloadAndReopenStudent(id); };
        },
        [this](const std::exception& error) { showError(error); });
}

// The lists are asked for again first, then the student is read from the store, so the selection
// is made from the stored record and not from a copy held before the change. A student the store
// doesn't find is left unselected.
void AppModel::reloadAndReopenStudent(int64_t id) {
    reloadAfterYearEndChange();
    storeWork(
        [this, id](LibraryStore& on) -> DeskApply {
            return [this, again = on.student(id)] {
                if (again) selectStudent(*again);
            };
        },
        [this](const std::exception& error) { showError(error); });
}

void AppModel::printStudentReadingSummary() {
    if (!store) return;
    ReportOptions options;
    options.period = ReportPeriod::term;
    storeWork(
        [this, id = studentDraft.peek().id, options, at = now()](LibraryStore& on) -> DeskApply {
            // The summary is worked out in the store's part and moved into the returned step,
            // which does the printing and needs no store.
            ReadingSummary summary = on.readingSummary(id, options, at);
            return
                [this, summary = std::move(summary)] { printReadingSummaries(std::vector<ReadingSummary>{summary}); };
        },
        [this](const std::exception& error) { showError(error); });
}

}  // namespace vevuvez::desktop
