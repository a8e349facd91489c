#include <algorithm>
#include <cmath>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Legacy/LegacyLibrary.hpp"
#include "VevuvezKit/Legacy/LegacyText.hpp"

namespace vevuvez {

namespace {

using Preferences = std::map<std::string, std::string>;

std::optional<std::string> value(const Preferences& preferences, const std::string& name) {
    auto found = preferences.find(name);
    if (found == preferences.end()) return std::nullopt;
    std::string v = LegacyReader::normalised(found->second);
    if (v.empty()) return std::nullopt;
    return v;
}

// Decimal commas read as points; the whole text must be the number.
std::optional<double> number(const Preferences& preferences, const std::string& name) {
    auto v = value(preferences, name);
    if (!v) return std::nullopt;
    for (char& c : *v)
        if (c == ',') c = '.';
    return text::realNumber(*v);
}

std::optional<int64_t> wholeNumber(const Preferences& preferences, const std::string& name, double lowest,
                                   double highest) {
    auto n = number(preferences, name);
    if (!n || *n < lowest || *n > highest) return std::nullopt;
    return int64_t(*n);
}

}  // namespace

LegacySettings::LegacySettings(const Preferences& preferences, std::vector<std::string>& notes) {
    schoolName = value(preferences, "companyinfo(0)");
    loanDays = wholeNumber(preferences, "loanperiod", 1, 365);
    maxLoansPerStudent = wholeNumber(preferences, "limititems", 0, 99);
    if (auto amount = number(preferences, "fineamount")) {
        finesEnabled = *amount > 0;
        if (*amount > 0) {
            // Major units per period of days, to minor units per day.
            double period = std::max(1.0, number(preferences, "fineperiod").value_or(1.0));
            double perDay = std::max(1.0, std::round(*amount * 100.0 / period));
            if (perDay < 9.2e18) finePerDay = int64_t(perDay);
        }
    }
    backupKeepDays = wholeNumber(preferences, "backupKeepPeriod", 0, 3650);
    smtpHost = value(preferences, "emailOutSrv");
    smtpUser = value(preferences, "emailOutUsr");
    if (auto from = value(preferences, "emailFromAddr"); from && legacy::isEmailAddress(*from)) fromAddress = from;
    remindDueSoonDays = wholeNumber(preferences, "emailRemDays", 0, 60);
    if (auto remind = value(preferences, "emailreminder")) {
        std::string lower = text::lowercased(*remind);
        remindersAuto = lower == "true" || lower == "yes" || lower == "1";
    }
    if (value(preferences, "emailOutPass"))
        notes.push_back(tr("The old mail password isn't carried over; enter it again in Settings › Email."));
    if (auto users = value(preferences, "usersEnabled"); users && text::lowercased(*users) == "true")
        notes.push_back(tr("The old staff logins aren't carried over; add staff accounts in Settings › Staff."));
}

bool LegacySettings::isEmpty() const { return *this == LegacySettings(); }

std::vector<std::string> LegacySettings::summaryLines() const {
    std::vector<std::string> lines;
    if (schoolName) lines.push_back(tr("School name: %@", {*schoolName}));
    if (loanDays)
        lines.push_back(VevuvezLocalisation::plural(*loanDays, "Loan period: %@ day", "Loan period: %@ days"));
    if (maxLoansPerStudent)
        lines.push_back(
            tr("Books at once: %@", {*maxLoansPerStudent == 0 ? tr("no limit") : std::to_string(*maxLoansPerStudent)}));
    if (finesEnabled) lines.push_back(*finesEnabled ? tr("Late fines on") : tr("Late fines off"));
    if (backupKeepDays)
        lines.push_back(
            VevuvezLocalisation::plural(*backupKeepDays, "Keep backups for %@ day", "Keep backups for %@ days"));
    if (smtpHost) lines.push_back(tr("Email server"));
    return lines;
}

void LegacySettings::apply(LibrarySettings& to) const {
    if (schoolName && !schoolName->empty()) to.schoolName = *schoolName;
    if (loanDays && *loanDays >= 1) to.loanDays = *loanDays;
    if (maxLoansPerStudent) to.maxLoansPerStudent = *maxLoansPerStudent;
    if (finesEnabled) to.finesEnabled = *finesEnabled;
    if (finePerDay && *finePerDay >= 1) to.finePerDay = *finePerDay;
    if (backupKeepDays) to.backupKeepDays = *backupKeepDays;
    if (smtpHost && !smtpHost->empty()) to.smtpHost = *smtpHost;
    if (smtpUser) to.smtpUser = *smtpUser;
    if (fromAddress && !fromAddress->empty()) to.fromAddress = *fromAddress;
    if (remindDueSoonDays) to.remindDueSoonDays = *remindDueSoonDays;
    if (remindersAuto) to.remindersAuto = *remindersAuto;
}

}  // namespace vevuvez
