// Reading summaries for families: loading them for the panel's period and class, putting them on
// paper or into a PDF, and e-mailing them to parents from here or through the library's server.

#include <exception>
#include <memory>
#include <unordered_set>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/LabelWorker.hpp"
#include "Vevuvez/Model/OwnStore.hpp"
#include "Vevuvez/Printing/PagePrinter.hpp"
#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Mail/ReadingSummaryEmailer.hpp"
#include "VevuvezKit/Mail/ReadingSummaryRenderer.hpp"
#include "VevuvezKit/Mail/ReminderRun.hpp"
#include "VevuvezKit/Mail/SummaryRun.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

// The document printed and saved: a page per pupil on the region's paper, in the school's colour.
std::string summariesPage(const std::vector<ReadingSummary>& summaries, const LibrarySettings& settings,
                          const std::optional<Bytes>& logo, const std::string& note) {
    // A school without a colour of its own gets the same default as the e-mailed summaries.
    const std::string colour =
        settings.schoolColour.empty() ? std::string(ReadingSummaryEmailer::defaultColour) : settings.schoolColour;
    // Callers that print or save the page take the paper from the same region setting. The two
    // must agree, or the layout would be made for one size and put on another.
    const auto paper = ReadingSummaryRenderer::Paper::forRegion(settings.region);
    return ReadingSummaryRenderer::page(summaries, settings.schoolName, logo, colour, note, paper.widthMM,
                                        paper.heightMM, false);
}

std::string outcomeText(const ReadingSummaryRun& run, int64_t skipped) {
    // Borrows the reminders' wording by copying the counts into their result type. With 12 sent
    // and 3 skipped the text is that sentence, a space and the note about 3; with none skipped
    // nothing is added.
    std::string text = summary(ReminderRunResult{.sent = run.sent, .failed = run.failed, .lastError = run.lastError});
    if (skipped >= 1) text += " " + noParentEmail(skipped);
    return text;
}

// The server's answer, or the failure it ended with.
struct ServerAnswer {
    // Set on success, when `failure` is empty; none means `failure` holds the text to show.
    std::optional<ReadingSummaryRun> run;
    std::string failure;
};

ServerAnswer askServer(LibraryStore& server, const ReportOptions& options, const std::vector<int64_t>& ids,
                       const std::string& note) {
    // Failures are turned into text here, so the answer can travel back from a worker as a plain
    // value. The last catch takes what isn't derived from std::exception.
    try {
        return {.run = server.emailReadingSummaries(options, ids, note), .failure = {}};
    } catch (const std::exception& error) {
        return {.run = std::nullopt, .failure = describe(error)};
    } catch (...) {
        return {.run = std::nullopt, .failure = describedFailure(std::current_exception(), "Unknown error")};
    }
}

}  // namespace

std::optional<Date> AppModel::summaryDate(const std::string& typed, bool& valid) const {
    // `valid` is only ever set to false, so one flag can serve several dates; the caller starts it
    // as true. The returned day can be none without an error, which is why the flag is needed as
    // well.
    bool failed = false;
    std::optional<Date> day = parseReportDate(typed, failed);
    if (failed) valid = false;
    return day;
}

std::optional<ReportOptions> AppModel::summaryOptions() {
    ReportOptions options{.period = summaryPeriod.peek(), .group = summaryGroup.peek()};
    // The typed dates matter only for a custom period. Returning first keeps bad text left in
    // those fields from blocking a ready-made period.
    if (options.period != ReportPeriod::custom) return options;
    bool valid = true;
    options.from = summaryDate(summaryFromText.peek(), valid);
    // Once the first date has failed the second isn't read: one message covers both, and the
    // caller gets none and must stop.
    if (valid) options.to = summaryDate(summaryToText.peek(), valid);
    if (!valid) {
        summaryMessage = tr("Type dates like 25/12/2026.");
        return std::nullopt;
    }
    return options;
}

std::vector<SummaryCounts> AppModel::emailableSummaries() const {
    std::vector<SummaryCounts> emailable;
    for (const SummaryCounts& summary : summaries.peek())
        if (summary.canEmail()) emailable.push_back(summary);
    return emailable;
}

namespace {

// What a read for the panel brings back: its answer or the failure it ended with.
template <class List>
struct SummaryRead {
    List list;
    std::optional<std::string> failure;
    // Set when a newer request made this read pointless. Without it the empty list would look like
    // a real answer with no pupils.
    bool overtaken = false;
};

template <class List>
SummaryRead<List> summaryRead(const std::function<List()>& read) {
    // Whatever `read` throws ends up as text beside an empty list, so no exception leaves the
    // worker and callers need only look at `failure`.
    try {
        return {.list = read(), .failure = std::nullopt};
    } catch (const std::exception& error) {
        return {.list = {}, .failure = describe(error)};
    } catch (...) {
        return {.list = {}, .failure = describedFailure(std::current_exception(), "Unknown error")};
    }
}

using CountsRead = SummaryRead<std::vector<SummaryCounts>>;
using WholeRead = SummaryRead<std::vector<ReadingSummary>>;

// Runs `read` with a store of its own: the reports' worker for a library here, a backend of its
// own over a server, else (a library kept in memory, a store without an HTTP backend) at once.
template <class List>
void readForPanel(AppModel& m, std::function<SummaryRead<List>(LibraryStore&)> read,
                  std::function<void(SummaryRead<List>)> done) {
    if (std::shared_ptr<LabelWorker> worker = m.reportWorkerIfLocal()) {
        worker->run<SummaryRead<List>>(read,
                                       [done, read, weak = m.weakSelf()](std::optional<SummaryRead<List>> answer) {
                                           // The model may have been closed while the worker was
                                           // reading; then there is nobody to tell and `done`
                                           // isn't called.
                                           auto model = weak.lock();
                                           if (!model) return;
                                           if (!answer && (*model)->store)
                                               answer = read(*(*model)->store);  // the worker had no store
                                           if (answer) done(std::move(*answer));
                                       });
        return;
    }
    // Callers have checked that there is a store. The opener is made here, on the user-interface
    // thread, since it looks at the model's current store; only the function it returns goes to
    // the worker.
    std::function<std::shared_ptr<LibraryStore>()> open = m.store->isRemote() ? ownStoreOpener(m.store) : nullptr;
    if (!open) return done(read(*m.store));
    ui::runInBackground<SummaryRead<List>>(
        [open, read] {
            std::shared_ptr<LibraryStore> own;
            // Opening is wrapped like a read, so its failure becomes text too. If it throws, `own`
            // stays empty and `failed` is the answer; if it works, `failed` is just an empty list
            // that is thrown away.
            SummaryRead<List> failed = summaryRead<List>([&] {
                own = open();
                return List{};
            });
            return own ? read(*own) : failed;
        },
        done);
}

}  // namespace

void AppModel::loadReadingSummaries() {
    if (!store) return;
    const std::optional<ReportOptions> options = summaryOptions();
    if (!options) return;
    // A confirmation still open was about the list being replaced, so it is taken down.
    summaryConfirmEmail = false;
    // The Reports screen shows the summaries or a report: the newest asked of it is shown.
    const int64_t ticket = ++*reportTicket;
    const Date at = now();
    readForPanel<std::vector<SummaryCounts>>(
        *this,
        [options = *options, at, ticket, newest = reportTicket](LibraryStore& from) {
            // Keys typed quickly queue reads; only the last one is worth making.
            if (newest->load() != ticket) return CountsRead{.list = {}, .failure = std::nullopt, .overtaken = true};
            return summaryRead<std::vector<SummaryCounts>>([&] { return from.readingSummaryCounts(options, at); });
        },
        [weak = std::weak_ptr<AppModel*>(self_), ticket, library = store->identity()](CountsRead read) {
            auto model = weak.lock();
            if (!model || read.overtaken) return;
            AppModel& m = **model;
            // Checked again because a newer request can arrive while this one is being read. With
            // requests 7, 8 and 9, number 7 may already be under way and is dropped here, 8 is
            // skipped before reading, and 9 is shown. The identity check drops an answer from a
            // library that is no longer open.
            if (m.reportTicket->load() != ticket || !m.store || m.store->identity() != library) return;
            m.summaries = std::move(read.list);
            // A successful read clears the message left by an earlier one; a failed read shows its
            // text above an emptied list.
            m.summaryMessage = read.failure.value_or(std::string());
        });
}

void AppModel::withWholeSummaries(
    std::function<std::vector<ReadingSummary>(LibraryStore&, const ReportOptions&, Date)> make,
    std::function<void(std::optional<std::vector<ReadingSummary>>)> use) {
    // `use` isn't called at all without a store, with dates that can't be read, or when the model
    // or library has changed by the time the answer comes. After a failed read it is called with
    // none, the message already being set.
    if (!store) return;
    const std::optional<ReportOptions> options = summaryOptions();
    if (!options) return;
    readForPanel<std::vector<ReadingSummary>>(
        *this,
        [make, options = *options, at = now()](LibraryStore& from) {
            return summaryRead<std::vector<ReadingSummary>>([&] { return make(from, options, at); });
        },
        [weak = std::weak_ptr<AppModel*>(self_), use, library = store->identity()](WholeRead read) {
            // The `use` functions passed in hold a bare `this`. They may do so only because this
            // check comes before they are called.
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            if (!m.store || m.store->identity() != library) return;
            if (read.failure) m.summaryMessage = *read.failure;
            use(read.failure ? std::nullopt : std::optional(std::move(read.list)));
        });
}

void AppModel::printReadingSummaries(const std::optional<std::vector<ReadingSummary>>& chosen) {
    // A list passed in is judged by itself; without one, the counts shown in the panel decide.
    if (chosen ? chosen->empty() : summaries.peek().empty()) {
        summaryMessage = tr("There are no students to print summaries for.");
        return;
    }
    if (chosen) {
        // The panel holds only counts, so printing takes two rounds. Called without a list, this
        // method reads the whole summaries and calls itself with them; the second round has its
        // list and ends here.
        sendSummariesToPrinter(summariesPage(*chosen, settings.peek(), logoData.peek(), summaryNote.peek()));
        return;
    }
    withWholeSummaries(
        [](LibraryStore& from, const ReportOptions& options, Date at) { return from.readingSummaries(options, at); },
        [this](std::optional<std::vector<ReadingSummary>> list) {
            if (list) printReadingSummaries(*list);
        });
}

void AppModel::printReadingSummary(int64_t studentID) {
    withWholeSummaries(
        [studentID](LibraryStore& from, const ReportOptions& options, Date at) {
            // One pupil becomes a list of one and takes the same way to the printer, for the
            // period chosen in the panel.
            return std::vector<ReadingSummary>{from.readingSummary(studentID, options, at)};
        },
        [this](std::optional<std::vector<ReadingSummary>> list) {
            if (list) printReadingSummaries(*list);
        });
}

void AppModel::sendSummariesToPrinter(const std::string& html) {
    const auto paper = ReadingSummaryRenderer::Paper::forRegion(settings.peek().region);
    std::weak_ptr<AppModel*> weak = self_;
    PagePrinter::print(html, paper.widthMM, paper.heightMM, 0, tr("Reading summary"), std::nullopt, [weak](bool sent) {
        auto model = weak.lock();
        // The message changes only when the job was sent; otherwise the one before it stays.
        if (model && sent) (*model)->summaryMessage = tr("Sent to the printer.");
    });
}

void AppModel::saveReadingSummariesPDF(const std::filesystem::path& to) {
    if (summaries.peek().empty()) {
        summaryMessage = tr("There are no students to print summaries for.");
        return;
    }
    // Set before the read begins, since a library kept in memory may be read before the call below
    // returns. Set later, it could cover the outcome or the message about a mistyped date.
    summaryMessage = tr("Saving…");
    withWholeSummaries(
        [](LibraryStore& from, const ReportOptions& options, Date at) { return from.readingSummaries(options, at); },
        [this, to](std::optional<std::vector<ReadingSummary>> list) {
            // The read failed and its message already stands in place of "Saving…".
            if (!list) return;
            const std::string html = summariesPage(*list, settings.peek(), logoData.peek(), summaryNote.peek());
            const auto paper = ReadingSummaryRenderer::Paper::forRegion(settings.peek().region);
            writeSummariesPDF(html, to, paper.widthMM, paper.heightMM);
        });
}

void AppModel::writeSummariesPDF(const std::string& html, const std::filesystem::path& to, double paperWidthMM,
                                 double paperHeightMM) {
    std::weak_ptr<AppModel*> weak = self_;
    PagePrinter::savePDF(html, paperWidthMM, paperHeightMM, 0, tr("Reading summary"), to,
                         [weak, name = to.filename().string()](bool saved) {
                             auto model = weak.lock();
                             if (!model) return;
                             (*model)->summaryMessage =
                                 saved ? tr("Saved “%@”.", {name}) : tr("The PDF couldn't be saved.");
                         });
}

// isEmailingSummaries lets one run go at a time. It is raised only after the checks that can still
// stop the run, so those early returns have nothing to put back.
void AppModel::emailReadingSummaries() {
    summaryConfirmEmail = false;
    if (isEmailingSummaries.peek() || !store) return;
    const std::vector<SummaryCounts> emailable = emailableSummaries();
    if (emailable.empty()) {
        summaryMessage = tr("None of these students has a parent or carer's email address.");
        return;
    }
    if (!Mailer::isReady(settings.peek())) {
        summaryMessage = tr("Set up email in Settings › Email first.");
        return;
    }
    // Pupils in the panel who can't be written to: 30 listed and 26 with an address gives 4,
    // mentioned after the result.
    const auto skipped = static_cast<int64_t>(summaries.peek().size() - emailable.size());
    std::weak_ptr<AppModel*> weak = self_;

    if (store->isRemote()) {
        const std::optional<ReportOptions> options = summaryOptions();
        if (!options) return;
        std::vector<int64_t> ids;
        // Over a server only the pupils' ids, the options and the note are sent; the server makes
        // the summaries and the e-mails.
        for (const SummaryCounts& summary : emailable) ids.push_back(summary.studentID);
        const std::string note = summaryNote.peek();
        isEmailingSummaries = true;
        summaryMessage = tr("Sending…");
        // Used by both ways of asking the server, at once or on a worker, so the flag is lowered
        // and the result shown in one place.
        auto apply = [weak, skipped](ServerAnswer answer) {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            m.isEmailingSummaries = false;
            if (!answer.run) {
                m.summaryMessage = answer.failure;
                return;
            }
            m.summaryMessage = outcomeText(*answer.run, skipped);
            m.refreshReminders();
        };
        std::function<std::shared_ptr<LibraryStore>()> open = ownStoreOpener(store);
        // A server reached in this process answers at once and needs no worker.
        if (!open) return apply(askServer(*store, *options, ids, note));
        ui::runInBackground<ServerAnswer>(
            [open, options = *options, ids, note] {
                // This catches a failure to open the store; askServer has already turned its own
                // failures into text.
                try {
                    return askServer(*open(), options, ids, note);
                } catch (const std::exception& error) {
                    return ServerAnswer{.run = std::nullopt, .failure = describe(error)};
                }
            },
            apply);
        return;
    }

    const std::optional<ReportOptions> options = summaryOptions();
    if (!options) return;
    std::unordered_set<int64_t> wanted;
    for (const SummaryCounts& summary : emailable) wanted.insert(summary.studentID);
    // The summaries are made only now, for the families written to, and from the library the
    // e-mailing starts with: another opened while they are sent changes neither them nor the log.
    std::vector<ReadingSummary> made;
    // Made before the flag is raised, so a failure here only needs its message.
    try {
        made = store->readingSummaries(*options, now());
    } catch (const std::exception& error) {
        summaryMessage = describe(error);
        return;
    }
    // The read covers everyone the options select, so those without an address are taken out
    // again: of 30 made, the 26 in `wanted` stay.
    std::erase_if(made, [&](const ReadingSummary& s) { return !wanted.contains(s.studentID); });
    isEmailingSummaries = true;
    summaryMessage = tr("Sending…");
    sendSummaryEmails(made, skipped);
}

// Called with isEmailingSummaries already raised. It is lowered here if the second connection
// can't be opened, and otherwise when the outcome comes back.
void AppModel::sendSummaryEmails(const std::vector<ReadingSummary>& made, int64_t skipped) {
    std::weak_ptr<AppModel*> weak = self_;
    const std::vector<PendingReminder> emails = store->readingSummaryReminders(made, summaryNote.peek(), "", now());
    // The attempts are logged into the library the e-mailing started with, whatever the model
    // opens meanwhile, so the log never names another library's pupils.
    std::shared_ptr<LibraryStore> own;
    try {
        // Opened before any mail goes out: if it throws, nothing has been sent that couldn't be
        // logged. An empty result is not a failure and only moves the logging to the end.
        own = store->openWriter();
    } catch (const std::exception& error) {
        isEmailingSummaries = false;
        summaryMessage = describe(error);
        return;
    }
    // Settings, password and logo are copied now, because the worker must not read the model, and
    // so that a change made while sending doesn't affect half of the e-mails.
    const LibrarySettings copied = settings.peek();
    const std::string password = Mailer::savedPassword();
    const std::optional<Bytes> logo = logoData.peek();
    ui::runInBackground<ReadingSummaryEmailer::Outcome>(
        [emails, copied, password, logo, own] {
            ReadingSummaryEmailer::Outcome outcome = ReadingSummaryEmailer::send(emails, copied, password, logo);
            // Logged on the worker straight after sending, so the attempts are recorded even if
            // the model has closed by then; only the message on screen is lost.
            if (own) recordSummaryAttempts(*own, outcome.attempts);
            return outcome;
        },
        [weak, skipped, logged = own != nullptr](ReadingSummaryEmailer::Outcome outcome) {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            // A library kept only in memory has no second connection: it is logged here.
            if (!logged && m.store) recordSummaryAttempts(*m.store, outcome.attempts);
            m.isEmailingSummaries = false;
            m.summaryMessage = outcomeText(outcome.run, skipped);
            m.refreshReminders();
        });
}

}  // namespace vevuvez::desktop
