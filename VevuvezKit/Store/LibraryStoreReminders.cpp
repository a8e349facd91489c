/*
 * Works out which reminder e-mails are due, words them, and keeps the log that decides whether a
 * later run brings them up again. Loans and ready reservations are checked against a summary of
 * the log and gathered by kind and pupil, so that one message can list several books; teachers'
 * digests and family link invitations follow at the end. Nothing is sent here: the caller gets the
 * pending messages and reports each result through recordReminder, whose rows carry the kinds and
 * ids that the next summary is keyed by. Without that report the same books come up again.
 */
#include <stdexcept>

#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Mail/MailMessage.hpp"
#include "VevuvezKit/Mail/ReminderText.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/Calls/Reminders.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

constexpr double day = 86'400;

// Dates are written in the interface language, without a time of day.
DateFormatter mailDates() {
    return AppFormat::makeDateFormatter(DateFormatter::Style::mediumStyle, DateFormatter::Style::none,
                                        AppFormat::interfaceLanguageCode());
}

std::string schoolName(const LibrarySettings& s) { return s.schoolName.empty() ? tr("School") : s.schoolName; }

// A library's own text unless it is blank, else the default.
std::string chosen(const std::string& own, std::string (*fallback)()) {
    // Trimmed only for the test; the library's own wording is used with its spaces.
    return text::trimmed(own).empty() ? fallback() : own;
}

// Pupils pass each reminder kind through here once per run, so each is read once.
class PupilCache {
public:
    explicit PupilCache(LibraryStore& store) : store_(store) {}
    // None for a pupil who is gone or has left.
    const Student* current(int64_t id) {
        // The pointer handed out stays good while the cache lives, as a map doesn't move its
        // entries when others are added. A pupil who has left is cached all the same, and answered
        // with none each time.
        auto found = pupils_.find(id);
        if (found == pupils_.end()) {
            auto pupil = store_.student(id);
            if (!pupil) return nullptr;  // not cached: a later loan asks again, as it would have
            found = pupils_.emplace(id, std::move(*pupil)).first;
        }
        return found->second.leftAt ? nullptr : &found->second;
    }

private:
    LibraryStore& store_;
    std::map<int64_t, Student> pupils_;
};

// The pupils' and parents' e-mails of one run, grouped by kind and pupil in the order each group
// was first made.
struct Groups {
    // Items and lines grow together, one of each for every book: the items go to the log, the
    // lines into the body.
    struct Group {
        PendingReminder reminder;
        std::vector<std::string> lines;
    };
    std::map<std::string, Group> byKey;
    std::vector<std::string> order;

    // Adds one book to the pupil's message of that kind, and starts the message if there is none.
    // The address comes from the first call; later ones only add their book.
    void add(ReminderKind kind, const Student& pupil, const std::string& to, PendingReminder::Item item,
             std::string line) {
        PendingReminder made{.kind = kind, .studentID = pupil.id, .studentName = pupil.fullName(), .to = to};
        auto [group, added] = byKey.try_emplace(made.id(), Group{made, {}});
        if (added) order.push_back(made.id());
        group->second.reminder.items.push_back(std::move(item));
        group->second.lines.push_back(std::move(line));
    }
};

// Nothing held back by a recent failure, and never sent or sent long enough ago to repeat.
bool overdueDue(const ReminderLogSummary& log, const std::string& key, Date now, int64_t everyDays,
                double retry = ReminderLogSummary::retryAfter) {
    if (log.heldBack(key, now, retry)) return false;
    auto sent = log.lastSent(key);
    // With everyDays at 7, a message sent exactly 7 days (604800 seconds) ago is due again and one
    // sent 6 days ago is not. With 0 it is not repeated once sent.
    return !sent || (everyDays >= 1 && now.secondsSince(*sent) >= double(everyDays) * day);
}

// The subject and body of one group, its placeholders filled.
PendingReminder compose(LibraryStore& store, const LibrarySettings& s, const Groups::Group& group, const Student& pupil,
                        std::map<int64_t, int64_t>& balances, Date now) {
    // Kind, pupil, address and items are taken over from the group; only subject and body are
    // added.
    PendingReminder out = group.reminder;
    const ReminderKind kind = out.kind;
    std::string fine;
    // Only overdue messages speak of fines. The sum is the pupil's balance plus what the loans now
    // overdue have run up so far: a balance of 50 and two loans at 20 each give 90.
    if ((kind == ReminderKind::overdue || kind == ReminderKind::parentOverdue) && s.finesEnabled) {
        auto owed = balances.find(pupil.id);
        // Looked up once per pupil and run, as pupil and parent may both get a message.
        if (owed == balances.end()) owed = balances.emplace(pupil.id, store.fineBalance(pupil.id)).first;
        // A copy, so that the running fines don't end up in the kept balance.
        int64_t total = owed->second;
        for (const auto& loan : store.currentLoans(pupil.id)) {
            if (loan.loan.returnedAt || !(loan.loan.dueAt < now)) continue;
            int64_t running = s.lateFine(loan.loan.dueAt, now).amount;
            // A sum too large for the type is set to the largest value instead of turning
            // negative.
            if (__builtin_add_overflow(total, running, &total)) total = INT64_MAX;
        }
        // With nothing owed the text stays empty, and so does its place in the message.
        if (total >= 1) fine = tr("\n\nLate fines so far: %@.", {Money::shown(total, s.currencySymbol)});
    }
    std::string books;
    for (const auto& line : group.lines) books += (books.empty() ? "" : "\n") + line;
    const std::string full = pupil.fullName();
    // These names are what the library's own texts may use as placeholders; renaming one would
    // leave saved texts with a placeholder that no value fills.
    const std::map<std::string, std::string> values{
        {"student", full},
        {"firstName", pupil.firstName.empty() ? full : pupil.firstName},
        {"school", schoolName(s)},
        {"books", books},
        {"count", std::to_string(out.items.size())},
        {"fine", fine},
    };
    std::string subject, body;
    switch (kind) {
        case ReminderKind::dueSoon:
            subject = chosen(s.dueSoonSubject, ReminderText::dueSoonSubject);
            body = chosen(s.dueSoonBody, ReminderText::dueSoonBody);
            break;
        case ReminderKind::overdue:
            subject = chosen(s.overdueSubject, ReminderText::overdueSubject);
            body = chosen(s.overdueBody, ReminderText::overdueBody);
            break;
        case ReminderKind::reservationReady:
            subject = chosen(s.readySubject, ReminderText::readySubject);
            body = chosen(s.readyBody, ReminderText::readyBody);
            break;
        default:  // the parent copy has no text of the library's own
            subject = ReminderText::parentOverdueSubject();
            body = ReminderText::parentOverdueBody();
            break;
    }
    out.subject = ReminderText::fill(subject, values);
    // The sign-off is added before the filling, so a placeholder in the school's name would be
    // filled as well.
    out.body = ReminderText::fill(ReminderText::signedOff(body, s.schoolName), values);
    return out;
}

}  // namespace

// ─── The log ─────────────────────────────────────────────────────────────────────────────────

ReminderLogSummary LibraryStore::reminderLogSummary() {
    // Throws rather than asks a remote store, so callers must deal with the remote case first, as
    // pendingReminders does.
    if (remote_) throw std::logic_error("The reminders log is read where the library is kept.");
    ReminderLogSummary summary;
    // Up to two rows come back for one kind and id: the last time it was sent and the last time it
    // failed. A row without an error counts as sent.
    for (const auto& row : db_.query("SELECT kind, ref_id, MAX(sent_at) AS at, error IS NULL AS ok FROM reminders "
                                     "GROUP BY kind, ref_id, error IS NULL")) {
        auto& table = row.int_("ok") == 1 ? summary.sent : summary.failed;
        table[reminderLogKey(row.string("kind"), row.int_("ref_id"))] = row.date("at");
    }
    return summary;
}

void LibraryStore::recordReminder(const PendingReminder& reminder, const std::optional<std::string>& error, Date at) {
    if (remote_) return remoteCall(calls::recordReminder, reminder, error);
    // A sent invitation leaves the queue first, in a write of its own: should the log then fail,
    // the invitation is not sent again with the same link.
    if (reminder.kind == ReminderKind::familyLink && !error) removeQueuedFamilyLink(reminder.studentID);
    // NULL marks a sent message, and the summary tells sent from failed by that alone.
    const SQLiteValue errorValue = error ? SQLiteValue(*error) : SQLiteValue();
    // One row per book, so that each is judged by itself next time, even if it then lands in a
    // message with others. All rows are written or none; with half of them, some books of a sent
    // message would come up again.
    transaction([&] {
        for (const auto& item : reminder.items) {
            db_.query(
                "INSERT INTO reminders(kind, ref_id, student_id, title, sent_at, error) VALUES(?,?,?,?,?,?)",
                {rawValue(reminder.kind), item.refID, reminder.studentID, item.title, at.databaseValue(), errorValue});
        }
    });
}

std::vector<ReminderLogEntry> LibraryStore::reminderHistory(int64_t limit) {
    if (remote_) return remoteCall(calls::reminderHistory, limit);
    std::vector<ReminderLogEntry> entries;
    // Newest first. The left join keeps rows without a matching pupil, such as those of teachers'
    // digests, which are logged with a negative pupil id.
    for (const auto& row :
         db_.query("SELECT reminders.id, kind, title, sent_at, error, TRIM(students.first_name || ' ' || "
                   "students.last_name) AS student\n"
                   "FROM reminders LEFT JOIN students ON students.id = reminders.student_id ORDER BY reminders.id DESC "
                   "LIMIT ?",
                   {limit})) {
        std::string failure = row.string("error");
        // A kind that isn't known is listed as overdue rather than dropped, and an empty failure
        // text is given as no error.
        entries.push_back({.id = row.int_("id"),
                           .kind = fromRawValue<ReminderKind>(row.string("kind")).value_or(ReminderKind::overdue),
                           .studentName = row.string("student"),
                           .bookTitle = row.string("title"),
                           .sentAt = row.date("sent_at"),
                           .error = failure.empty() ? std::nullopt : std::optional(failure)});
    }
    return entries;
}

// ─── What is due ─────────────────────────────────────────────────────────────────────────────

std::vector<PendingReminder> LibraryStore::pendingReminders(Date now) {
    if (remote_) return remoteCall(calls::pendingReminders);
    const LibrarySettings s = settings();
    // Read once, so that the whole run is judged on the same state of the log.
    const ReminderLogSummary log = reminderLogSummary();
    const DateFormatter dates = mailDates();
    PupilCache pupils(*this);
    Groups groups;
    const auto trimmedAddress = [](const std::string& address) { return text::trimmedSpacesAndTabs(address); };

    for (const auto& detail : currentLoans()) {
        const Loan& loan = detail.loan;
        if (loan.returnedAt) continue;
        const std::string line = tr("• %@ — due %@", {detail.bookTitle, dates.string(loan.dueAt)});
        const PendingReminder::Item item{loan.id, detail.bookTitle};
        // A loan due at exactly this moment is not overdue yet and goes to the due soon branch.
        if (loan.dueAt < now) {
            // Days are spans of 24 hours: with 3 set, a loan is passed over until 259200 seconds
            // after it was due. A setting below 1 turns off the overdue messages, the parent's
            // too, as both come after this test.
            if (s.remindOverdueAfterDays < 1 || now.secondsSince(loan.dueAt) < double(s.remindOverdueAfterDays) * day)
                continue;
            if (overdueDue(log, reminderLogKey(ReminderKind::overdue, loan.id), now, s.remindOverdueEveryDays)) {
                // A pupil without an address still gets a group, with the address left empty; the
                // parent's copy below is made only if there is one.
                if (const Student* pupil = pupils.current(loan.studentID))
                    groups.add(ReminderKind::overdue, *pupil, trimmedAddress(pupil->email), item, line);
            }
            // The parent's copy is judged on its own log rows.
            if (s.remindParents &&
                overdueDue(log, reminderLogKey(ReminderKind::parentOverdue, loan.id), now, s.remindOverdueEveryDays)) {
                const Student* pupil = pupils.current(loan.studentID);
                if (pupil && !trimmedAddress(pupil->parentEmail).empty())
                    groups.add(ReminderKind::parentOverdue, *pupil, trimmedAddress(pupil->parentEmail), item, line);
            }
        } else if (s.remindDueSoonDays >= 1 && loan.dueAt.secondsSince(now) <= double(s.remindDueSoonDays) * day) {
            // Once per loan, also after a renewal.
            const std::string key = reminderLogKey(ReminderKind::dueSoon, loan.id);
            if (log.lastSent(key) || log.heldBack(key, now)) continue;
            if (const Student* pupil = pupils.current(loan.studentID))
                groups.add(ReminderKind::dueSoon, *pupil, trimmedAddress(pupil->email), item, line);
        }
    }

    if (s.remindReservations) {
        for (const auto& detail : reservations()) {
            const Reservation& held = detail.reservation;
            if (held.state != ReservationState::ready) continue;
            const std::string key = reminderLogKey(ReminderKind::reservationReady, held.id);
            // A ready reservation is told of once; after a failure it comes up again when the log
            // no longer holds it back.
            if (log.lastSent(key) || log.heldBack(key, now)) continue;
            std::string line = "• " + detail.bookTitle;
            // The last day is named only if a hold time is set: ready on a Monday with 7 days set
            // gives the Monday after.
            if (s.reservationHoldDays >= 1 && held.readyAt)
                line += tr(" — kept for you until %@",
                           {dates.string(held.readyAt->adding(double(s.reservationHoldDays) * day))});
            if (const Student* pupil = pupils.current(held.studentID))
                groups.add(ReminderKind::reservationReady, *pupil, trimmedAddress(pupil->email),
                           {held.id, detail.bookTitle}, line);
        }
    }

    // Wording waits until all books are gathered, since the list, the count and the fine cover the
    // whole message.
    std::vector<PendingReminder> due;
    std::map<int64_t, int64_t> balances;
    for (const auto& key : groups.order) {
        const Groups::Group& group = groups.byKey.at(key);
        const Student* pupil = pupils.current(group.reminder.studentID);
        if (!pupil) continue;
        due.push_back(compose(*this, s, group, *pupil, balances, now));
    }
    // These two don't pass through the groups or compose; they are put behind the pupils' messages
    // as they come.
    for (auto& digest : teacherDigests(log, now)) due.push_back(std::move(digest));
    for (auto& invitation : familyLinkReminders(log, now)) due.push_back(std::move(invitation));
    return due;
}

// ─── Class contacts and teachers' digests ────────────────────────────────────────────────────

std::vector<ClassContact> LibraryStore::classContacts() {
    if (remote_) return remoteCall(calls::classContacts);
    std::vector<ClassContact> contacts;
    // The order also matters to teacherDigests, which numbers its messages by position in this
    // list.
    for (const auto& row : db_.query("SELECT * FROM class_contacts ORDER BY group_name COLLATE NOCASE"))
        contacts.push_back({row.string("group_name"), row.string("name"), row.string("email")});
    return contacts;
}

void LibraryStore::setClassContact(const ClassContact& contact) {
    if (remote_) return remoteCall(calls::setClassContact, contact);
    // The name is the key of the row, so it is trimmed first: a class saved again with a space
    // behind its name updates its row.
    const std::string group = text::trimmed(contact.group);
    if (group.empty()) throw LibraryError::missingField(tr("Class"));
    textBounds::check(group, textBounds::name, "Class", "group");
    textBounds::check(text::trimmed(contact.name), textBounds::name, "Name", "name");
    textBounds::check(text::trimmed(contact.email), textBounds::line, "Email", "email");
    db_.query(
        "INSERT INTO class_contacts(group_name, name, email) VALUES(?,?,?)\n"
        "ON CONFLICT(group_name) DO UPDATE SET name = excluded.name, email = excluded.email",
        {group, text::trimmed(contact.name), text::trimmed(contact.email)});
}

void LibraryStore::deleteClassContact(const std::string& group) {
    if (remote_) return remoteCall(calls::deleteClassContact, group);
    // Matches in either letter case; a name that meets no row deletes nothing and raises no error
    // here.
    db_.query("DELETE FROM class_contacts WHERE group_name = ? COLLATE NOCASE", {group});
}

// Makes one message per class contact, with the overdue books of the pupils in that form or year
// group. A class comes up once at least one of its books is due for a reminder, and the message
// then lists the others as well, save those held back by a recent failure. With 7 days between
// reminders, a book reported yesterday and one never reported make a message with both.
std::vector<PendingReminder> LibraryStore::teacherDigests(const ReminderLogSummary& log, Date now, double retryAfter) {
    const LibrarySettings s = settings();
    if (!s.remindTeachers || s.remindOverdueAfterDays < 1) return {};
    std::vector<LoanDetail> overdue;
    // Filtered once ahead of the contacts, as the list is gone through again for each of them.
    for (auto& detail : currentLoans()) {
        const Loan& loan = detail.loan;
        if (!loan.returnedAt && loan.dueAt < now &&
            now.secondsSince(loan.dueAt) >= double(s.remindOverdueAfterDays) * day)
            overdue.push_back(std::move(detail));
    }
    const DateFormatter dates = mailDates();
    PupilCache pupils(*this);
    std::vector<PendingReminder> digests;
    const auto contacts = classContacts();
    // Counts from 1, because the negated position serves as the message's pupil id and 0 would
    // stay 0.
    for (size_t position = 1; position <= contacts.size(); ++position) {
        const ClassContact& contact = contacts[position - 1];
        // An address that isn't valid is passed over but still uses up its position, so the other
        // classes keep their numbers.
        if (!isValidEmailAddress(contact.email)) continue;
        std::vector<PendingReminder::Item> items;
        std::string lines;
        bool due = false;
        for (const auto& detail : overdue) {
            const Student* pupil = pupils.current(detail.loan.studentID);
            if (!pupil) continue;
            if (!text::equalsIgnoringCase(pupil->form, contact.group) &&
                !text::equalsIgnoringCase(pupil->yearGroup, contact.group))
                continue;
            // One key per loan whichever class lists it, so a form's and a year group's digest
            // count each other's sending.
            const std::string key = reminderLogKey(ReminderKind::teacherDigest, detail.loan.id);
            if (log.heldBack(key, now, retryAfter)) continue;
            items.push_back({detail.loan.id, detail.bookTitle});
            lines += (lines.empty() ? "" : "\n") +
                     tr("• %@ — %@, due %@", {detail.bookTitle, pupil->fullName(), dates.string(detail.loan.dueAt)});
            // One due book is enough for the whole class, and later ones can't take that back.
            due = due || overdueDue(log, key, now, s.remindOverdueEveryDays, retryAfter);
        }
        if (!due || items.empty()) continue;
        const std::string greeting = contact.name.empty() ? tr("Hello,") : tr("Dear %@,", {contact.name});
        // The negative id keeps the digests of different classes apart. The items carry loan ids,
        // which recordReminder logs under this kind, and that is where the key above finds them on
        // the next run.
        digests.push_back({
            .kind = ReminderKind::teacherDigest,
            .studentID = -int64_t(position),
            .studentName = contact.name.empty() ? contact.group : contact.name,
            .to = contact.email,
            .subject = tr("Overdue library books in %@", {contact.group}),
            .body = greeting + "\n\n" + tr("These library books are overdue in %@:", {contact.group}) + "\n\n" + lines +
                    "\n\n" + tr("Please remind the children to bring them back.") + "\n\n" + tr("Thank you,") + "\n" +
                    ReminderText::librarySignOff(s.schoolName),
            .items = std::move(items),
        });
    }
    return digests;
}

}  // namespace vevuvez
