// The Students screen's own actions: the photo, the summary e-mail switch, bringing a leaver
// back, the reading summary on paper, and the rules the record form asks about the open student.

#include <algorithm>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Mail/MailMessage.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

bool AppModel::studentIsLocked() const {
    return settings.peek().syncLocksFields && !studentDraft.peek().externalID.empty();
}

bool AppModel::offersFamilyLinkEmail() const {
    return store && store->remote() && isValidEmailAddress(studentDraft.peek().parentEmail);
}

void AppModel::setStudentPhoto(const std::filesystem::path& file) {
    const auto id = selectedStudentID.peek();
    if (!store || !id) return;
    std::string why;
    std::optional<Bytes> picture = readFile(file, why);
    if (!picture) {
        alertMessage = why;
        return;
    }
    try {
        store->setStudentPhoto(*id, picture, now());
    } catch (const std::exception& error) {
        alertMessage = describe(error);
        return;
    }
    studentPhoto = std::move(picture);
}

void AppModel::removeStudentPhoto() {
    const auto id = selectedStudentID.peek();
    if (!store || !id) return;
    try {
        store->setStudentPhoto(*id, std::nullopt, now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    studentPhoto = std::nullopt;
}

void AppModel::toggleSummaryOptOut() {
    const int64_t id = studentDraft.peek().id;
    if (!store || id == 0) return;
    const bool stop = !studentSummaryOptedOut.peek();
    try {
        store->setSummaryOptOut(id, stop, now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    studentSummaryOptedOut = stop;
    refreshHistory();
}

void AppModel::restoreStudent() {
    const auto id = selectedStudentID.peek();
    if (!store || !id) return;
    try {
        store->restoreStudent(*id, now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    reloadAndReopenStudent(*id);
}

void AppModel::reloadAndReopenStudent(int64_t id) {
    reloadAfterYearEndChange();
    std::optional<Student> again;
    try {
        again = store->student(id);
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    if (again) selectStudent(*again);
}

void AppModel::printStudentReadingSummary() {
    if (!store) return;
    ReportOptions options;
    options.period = ReportPeriod::term;
    ReadingSummary summary;
    try {
        summary = store->readingSummary(studentDraft.peek().id, options, now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    printReadingSummaries(std::vector<ReadingSummary>{summary});
}

}  // namespace vevuvez::desktop
