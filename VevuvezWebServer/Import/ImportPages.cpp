/*
 * Serves the import wizard as a chain of requests that share one stored ImportJob, found by its
 * key in the "job" field. upload fills the job with sheets, mapPage and preview add the choices
 * and the checked preview, and commit applies that preview and adds the result. Changes reach the
 * stored job through updateImportJob. A step whose job is gone, or hasn't come far enough, leads
 * back to the start page. upload, preview and commit end in a redirect, so reloading the page that
 * follows doesn't repeat the step.
 */
#include "VevuvezWebServer/Import/ImportPages.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "VevuvezKit/Core/FileError.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"
#include "shared-readers/TabularFile.hpp"

namespace vevuvez::web {

namespace {

namespace fs = std::filesystem;

// Records past this number are counted and can still be imported, but the check page doesn't list
// them.
constexpr size_t checkedRows = 300;
// Examples are looked for in this many data rows, so a column that is empty in all of them shows
// none.
constexpr size_t exampleRows = 40;
constexpr size_t examplesShown = 3;
constexpr size_t failuresShown = 100;
const std::string startPath = "/settings/import";

// Escapes after the arguments are filled in, so a file name or message passed as an argument can't
// bring markup into the page.
std::string text(std::string_view english, const FormatArgs& args = {}) { return htmlEscape(tr(english, args)); }
std::string number(int64_t n) { return std::to_string(n); }

// False when the request carries no staff member, so the rule holds back only a signed-in account
// that isn't an administrator.
bool isLibrarian(const Req& req) { return req.staff && !req.staff->isAdministrator(); }

// Any value but "students", a missing one included, means books.
ImportTarget requestedTarget(const Req& req) {
    return req.value("target") == "students" ? ImportTarget::students : ImportTarget::books;
}

// A failed read gives an empty list, so the wizard goes on without custom fields instead of
// failing as a whole.
std::vector<CustomField> allCustomFields(LibraryStore& store) {
    try {
        return store.customFields(std::nullopt);
    } catch (const std::exception&) {
        return {};
    }
}

// Letters and digits only, so the temporary copy stays in the temporary folder.
std::string uploadExtension(const std::string& name) {
    // "Books.CSV" gives ".CSV", then "CSV" and at last "csv". "Books" and "Books.c-v" give an
    // empty string, and the copy then has no extension. The letter ranges are spelled out so that
    // the result doesn't depend on the locale.
    std::string extension = fs::path(name).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    bool plain = !extension.empty() && std::all_of(extension.begin(), extension.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    if (!plain) return "";
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension;
}

// Removed however the reading ends.
struct TemporaryUpload {
    // Writes the upload to a file because the reader works from a path. The random part of the
    // name keeps uploads that run at the same time apart, and the extension is carried over
    // because the reader sees nothing else of the original name.
    explicit TemporaryUpload(const UploadedFile& file) {
        std::string extension = uploadExtension(file.name);
        path =
            fs::temp_directory_path() / ("vevuvez-import-" + randomHex(8) + (extension.empty() ? "" : "." + extension));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data.data()), std::streamsize(file.data.size()));
        // Closed before the check, since buffered bytes may fail to reach the disk only at this
        // point.
        out.close();
        if (!out) {
            // An object whose constructor throws gets no destructor call, so a partly written file
            // has to be removed here.
            std::error_code ignored;
            fs::remove(path, ignored);
            throw FileError(path, std::make_error_code(std::errc::io_error));
        }
    }
    ~TemporaryUpload() {
        // The overload with an error code reports a failed removal without throwing; an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    // Two copies would both remove the same file, the first of them while the other still needs
    // it.
    TemporaryUpload(const TemporaryUpload&) = delete;
    fs::path path;
};

http::Response refusedUpload(const Req& req, const std::string& reason) {
    req.flash(tr("That file couldn't be read: %@", {reason}), true);
    return redirectResponse(startPath);
}

// Reads the posted file into a new job, suggests a mapping and goes on to the map page with the
// job's key. Errors while reading become a message on the start page; an error while writing the
// temporary copy leaves as an exception.
http::Response upload(AppState& app, const Req& req) {
    auto file = req.files.find("file");
    if (file == req.files.end()) {
        req.flash(tr("Choose a file to import"), true);
        return redirectResponse(startPath);
    }
    ImportJob job;
    {
        // Lives only for this block, so the file is deleted on each way out and before the job is
        // stored.
        TemporaryUpload copy(file->second);
        if (!readers::TabularFile::canRead(copy.path))
            return refusedUpload(req, tr("it isn't a CSV, Excel or OpenDocument file"));
        std::vector<readers::Sheet> sheets;
        try {
            sheets = readers::TabularFile::read(copy.path);
        } catch (const readers::DataSourceError& e) {
            return refusedUpload(req, e.description());
        } catch (const std::exception& e) {
            return refusedUpload(req, e.what());
        }
        // Sheets without rows are dropped, so later sheet numbers count only the kept ones: if the
        // first sheet of a file is empty, index 0 is its second sheet.
        for (auto& sheet : sheets)
            if (!sheet.rows.empty()) job.sheets.push_back(std::move(sheet));
    }
    if (job.sheets.empty()) {
        req.flash(tr("The file is empty."), true);
        return redirectResponse(startPath);
    }
    // Set before the mapping is suggested, because the fields on offer depend on the target.
    job.target = requestedTarget(req);
    job.fileName = file->second.name;
    app.withStore([&](LibraryStore& store) { suggestImportMapping(job, store); });
    return redirectResponse("/settings/import/map?job=" + app.addImportJob(std::move(job)));
}

std::string templateDownloadName(ImportTarget target) {
    return target == ImportTarget::students ? "Students Template.csv" : "Books Template.csv";
}

// Shows the column form. With "apply" in the query it first takes over the sheet and heading
// choice and stores a newly suggested mapping in place of the old one, as the columns may now mean
// something else.
http::Response mapPage(AppState& app, const Req& req) {
    std::string key = req.value("job");
    auto job = app.importJob(key);
    if (!job) return redirectResponse(startPath);
    // An unticked checkbox sends nothing, so a missing "header" can't be told from a plain visit.
    // The hidden "apply" field marks a form that was really sent; without this test, just opening
    // the page would switch the heading row off.
    if (req.query.contains("apply")) {
        std::string sheet = req.value("sheet");
        // With 3 sheets, 0 to 2 are taken, while -1 or 3 leave the sheet as it was. A job with a
        // single sheet has no selector, so the field is empty and the index stays too.
        int64_t index = req.int_("sheet", -1, int64_t(job->sheets.size()), -1);
        if (!sheet.empty() && index >= 0 && index < int64_t(job->sheets.size())) job->sheetIndex = size_t(index);
        job->hasHeaderRow = req.value("header") == "1";
        app.withStore([&](LibraryStore& store) { suggestImportMapping(*job, store); });
        ImportJob changed = *job;
        app.updateImportJob(key, [&](ImportJob& stored) { stored = changed; });
    }
    return htmlResponse(app.withStore([&](LibraryStore& store) {
        return staffPage(tr("section|Import"), startPath, importMappingPage(*job, key, req, store), store, req);
    }));
}

// Turns the posted column choices into a mapping, has the rows checked with it and stores mapping,
// policy and preview together, so the check page and commit work from the same preview.
http::Response preview(AppState& app, const Req& req) {
    auto found = req.form.find("job");
    std::string key = found == req.form.end() ? "" : found->second;
    auto job = app.importJob(key);
    if (!job) return redirectResponse(startPath);
    // Both values are copied out, so this withStore call has ended before previewImport is called
    // on the app.
    auto [choices, online] = app.withStore([&](LibraryStore& store) {
        return std::pair{Importer::fields(job->target, allCustomFields(store)), store.settings().onlineBookLookup};
    });
    std::vector<ImportField> mapping;
    // The mapping needs one entry for each column, in order, because position ties an entry to its
    // column: "col2" belongs to the third. A column with no posted choice, or with an id that
    // isn't on offer, such as a custom field deleted in the meantime, is not imported, but still
    // gets its entry.
    for (size_t p = 0; p < job->columnCount(); ++p) {
        auto posted = req.form.find("col" + std::to_string(p));
        auto choice = posted == req.form.end()
                          ? choices.end()
                          : std::find_if(choices.begin(), choices.end(),
                                         [&](const ImportField& f) { return f.id == posted->second; });
        mapping.push_back(choice == choices.end() ? ImportField::dontImport() : *choice);
    }
    std::string policy = req.value("existing");
    // A missing or unknown value falls back to skip.
    ExistingPolicy existing = policy == "update"    ? ExistingPolicy::update
                              : policy == "addCopy" ? ExistingPolicy::addCopy
                                                    : ExistingPolicy::skip;
    auto lookupField = req.form.find("lookupMissing");
    // The setting is tested again because a form opened before it was switched off can still send
    // the box.
    bool lookup = online && lookupField != req.form.end() && lookupField->second == "1";
    // The initialisers have to keep the order in which ImportOptions declares its members, or the
    // code won't compile.
    ImportOptions options{
        .target = job->target,
        .mapping = mapping,
        .hasHeaderRow = job->hasHeaderRow,
        .existing = existing,
        .lookupMissingBooks = lookup,
        .rowLines = job->sheetIndex < job->sheets.size() ? job->sheets[job->sheetIndex].lines : std::vector<int64_t>{}};
    ImportPreview made = app.previewImport(job->rows(), options, lookup);
    app.updateImportJob(key, [&](ImportJob& stored) {
        stored.mapping = mapping;
        stored.existing = existing;
        stored.preview = std::move(made);
        // commit turns away a job that already has a result. Clearing it lets the same file be
        // checked again with other choices and then imported.
        stored.result.reset();
    });
    return redirectResponse("/settings/import/check?job=" + key);
}

// Applies the stored preview, the one shown on the check page, instead of working the rows out
// again. A job without a preview, or with a result, goes back to the start page, so sending the
// form again after an import doesn't import twice.
http::Response commit(AppState& app, const Req& req) {
    auto found = req.form.find("job");
    std::string key = found == req.form.end() ? "" : found->second;
    auto job = app.importJob(key);
    if (!job || !job->preview || job->result) return redirectResponse(startPath);
    ImportResult result;
    try {
        result = app.withStore([&](LibraryStore& store) {
            // The importer logs "Imported books" / "Imported students" with the file name.
            return Importer::apply(*job->preview, store, Date::now(), req.staff, job->fileName);
        });
    } catch (const std::exception& e) {
        // Nothing was written: the check, with every choice made for it, waits to be confirmed again.
        std::optional<std::string> refusal = storageRefusal(e);
        // Only errors that storageRefusal has words for are shown on the check page; any other
        // goes on to the caller. No result is stored in either case, so the job can still be
        // committed.
        if (!refusal) throw;
        req.flash(*refusal, true);
        return redirectResponse("/settings/import/check?job=" + key);
    }
    // Stored only once apply has returned. From then on the done page opens for this job and
    // commit refuses it.
    app.updateImportJob(key, [&](ImportJob& stored) { stored.result = result; });
    return redirectResponse("/settings/import/done?job=" + key);
}

// Takes back the last import held by the store, whichever job it came from, and answers with a
// page of its own instead of a redirect. The file name on that page is the one undoLastImport
// returned.
http::Response undo(AppState& app, const Req& req) {
    fs::path safety = app.withStore([&](LibraryStore& store) {
        fs::path made = Importer::undoLastImport(store, Date::now());
        // Logged after the undo, which also reverts what was done since the import and could take
        // an earlier entry with it.
        store.logActivity("Undid the last import", "", req.staff);
        return made;
    });
    // Every sign-in ends, the caller's own included, which is why the answer is a plain page and
    // replaces the session cookie. The language is applied before the page is built, so its texts
    // are made after the change.
    app.endEverySignIn();
    app.applyLanguage();
    std::string body = app.withStore([&](LibraryStore& store) {
        return plainPage(
            tr("Undo Import"),
            "<div class=\"card\" style=\"margin-top:12vh\"><h1>" + text("Undo Import") + "</h1><p>" +
                text("The import was undone. What was there before is saved as %@.", {safety.filename().string()}) +
                "</p><p><a class=\"button\" href=\"/\">" + text("Continue") + "</a></p></div>",
            false, store);
    });
    http::Headers headers;
    headers.add("Set-Cookie", WebConfig::sessionCookie("", true));
    return htmlResponse(body, 200, headers);
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// an action is added.
std::string pill(ImportAction action) {
    switch (action) {
        case ImportAction::create:
            return "<span class=\"pill good\">" + text("New") + "</span>";
        case ImportAction::update:
            return "<span class=\"pill info\">" + text("Update") + "</span>";
        case ImportAction::failed:
            return "<span class=\"pill warn\">" + text("Problem") + "</span>";
        case ImportAction::skip:
            return "<span class=\"pill info\">" + text("Skipped") + "</span>";
    }
    return "";
}

}  // namespace

// Replaces the mapping the job held. It reads the rows, the heading setting and the target, so it
// has to run again after any of them changes, as mapPage does for a new sheet.
void suggestImportMapping(ImportJob& job, LibraryStore& store) {
    job.mapping = Importer::suggestedMapping(job.rows(), job.hasHeaderRow, job.target, allCustomFields(store));
}

// The form has to be multipart, or the browser would send the file's name without its contents.
// upload reads the fields "target" and "file" by these names.
std::string importStartPage(const Req& req) {
    std::string html =
        "<form method=\"post\" action=\"/settings/import/upload\" enctype=\"multipart/form-data\" "
        "class=\"card\">" +
        csrfInput(req) + "<p class=\"muted\">" +
        text(
            "Bring books or students in from a CSV, Excel (.xlsx) or OpenDocument (.ods) file. "
            "Nothing is saved until you have checked the import and confirmed it.") +
        "</p><label for=\"f-target\">" + text("Import") + "</label><select id=\"f-target\" name=\"target\">";
    // Books comes preselected, in line with what requestedTarget falls back to.
    for (auto target : allCases<ImportTarget>())
        html += optionTag(rawValue(target), Importer::title(target), target == ImportTarget::books);
    // The accept list only filters the browser's file dialog; whether a file can be read is
    // decided by canRead in upload.
    html += "</select><label for=\"f-file\">" + text("Choose a file to import") +
            "</label><input id=\"f-file\" type=\"file\" name=\"file\" "
            "accept=\".csv,.tsv,.txt,.xlsx,.ods,.mrc,.marc,.marcxml\" required>";
    html += "<p class=\"row\"><button>" + text("Continue") +
            "</button><a class=\"button plain\" href=\"/settings/import/template?target=books\">" +
            text("Books Template.csv") +
            "</a><a class=\"button plain\" href=\"/settings/import/template?target=students\">" +
            text("Students Template.csv") + "</a></p><p class=\"muted\">" +
            text(
                "Importing books or students from the website can't look up details online; use the Look Up button "
                "on a book, or the desktop app.") +
            "</p></form>";
    return html;
}

// Builds two separate forms. The first sends the sheet and heading choice back to this page by
// GET, the second posts the columns to preview. As a browser sends one form at a time, column
// choices in the second aren't carried along when the first is used, and the mapping is suggested
// anew.
std::string importMappingPage(const ImportJob& job, const std::string& key, const Req& req, LibraryStore& store) {
    const auto& rows = job.rows();
    std::string html =
        "<div class=\"card\"><p><b>" + htmlEscape(job.fileName) + "</b> · " +
        htmlEscape(VevuvezLocalisation::plural(int64_t(rows.size()), "%@ row found.", "%@ rows found.")) + "</p>";
    html += "<form method=\"get\" action=\"/settings/import/map\" class=\"row\">" + hiddenInput("job", key) +
            hiddenInput("apply", "1");
    if (job.sheets.size() >= 2) {
        html += "<select name=\"sheet\" aria-label=\"" + text("Sheet") + "\">";
        for (size_t i = 0; i < job.sheets.size(); ++i)
            html += optionTag(std::to_string(i), job.sheets[i].name, i == job.sheetIndex);
        html += "</select>";
    }
    html += "<label class=\"row\"><input type=\"checkbox\" name=\"header\" value=\"1\"" +
            std::string(job.hasHeaderRow ? " checked" : "") + "> " + text("The first row has column headings") +
            "</label><button class=\"plain small\">" + text("Update") + "</button></form></div>";

    auto choices = Importer::fields(job.target, allCustomFields(store));
    html += "<form method=\"post\" action=\"/settings/import/preview\" class=\"card\">" + csrfInput(req) +
            hiddenInput("job", key) + "<p class=\"muted\">" +
            text(
                "Choose where each column goes. Columns set to “Don't import” are ignored. Add your own fields in "
                "Settings › Fields.") +
            "</p><table><tr><th>" + text("Column") + "</th><th>" + text("Examples") + "</th><th>" + text("Import") +
            "</th></tr>";
    // With a heading row the examples come from rows 1 to 40, without one from rows 0 to 39.
    size_t firstData = job.hasHeaderRow ? 1 : 0;
    for (size_t p = 0; p < job.columnCount(); ++p) {
        // Rows may be shorter than the sheet is wide, so each cell is reached only after a length
        // check. Without a heading row, index 2 is labelled "Column 3". With one, an empty or
        // missing heading leaves the label empty, and only the aria-label falls back to the
        // number.
        std::string label;
        if (!job.hasHeaderRow)
            label = tr("Column %@", {number(int64_t(p + 1))});
        else if (!rows.empty() && p < rows[0].size())
            label = rows[0][p];
        std::vector<std::string> examples;
        for (size_t r = firstData; r < std::min(rows.size(), firstData + exampleRows); ++r) {
            // Empty cells are passed over, so a sparse column still gets up to three examples from
            // further down.
            if (p < rows[r].size() && !rows[r][p].empty() && examples.size() < examplesShown)
                examples.push_back(rows[r][p]);
        }
        std::string shown;
        for (const auto& e : examples) shown += (shown.empty() ? "" : " · ") + e;
        // The mapping may have fewer entries than the sheet has columns; the others start at
        // "skip". If the id isn't among the choices, no option is marked and the browser shows the
        // first.
        std::string chosen = p < job.mapping.size() ? job.mapping[p].id : "skip";
        html += "<tr><td><b>" + htmlEscape(label) + "</b></td><td class=\"muted\">" + htmlEscape(shown) +
                "</td><td><select name=\"col" + std::to_string(p) + "\" aria-label=\"" +
                htmlEscape(label.empty() ? tr("Column %@", {number(int64_t(p + 1))}) : label) + "\">";
        for (const auto& choice : choices) html += optionTag(choice.id, choice.title, choice.id == chosen);
        html += "</select></td></tr>";
    }
    html += "</table><label for=\"f-existing\">" + text("If it is already in the library") +
            "</label><select id=\"f-existing\" name=\"existing\">";
    // The policies on offer depend on the target, so books and students can have different lists.
    for (auto policy : Importer::choices(job.target))
        html += optionTag(rawValue(policy), Importer::title(policy), policy == job.existing);
    html += "</select>";
    // Left out when the setting is off, in the same way as preview ignores the box then. It starts
    // unticked on each visit.
    if (job.target == ImportTarget::books && store.settings().onlineBookLookup)
        html += settingsCheckbox("lookupMissing",
                                 tr("Look up the title and details online for rows that only have an ISBN"), false);
    html += "<p class=\"muted\">" +
            text(
                "A book is the same one if it has the same barcode, or, with no barcode column, the same ISBN. “Add "
                "it as another copy” is for catalogues that list each copy of a title on its own row.") +
            "</p><p><button>" + text("Check the Import") + "</button></p></form>";
    return html;
}

// Lists the checked records with what would happen to each, and offers the import itself only if
// there is something to create or update.
std::string importCheckPage(const ImportPreview& preview, const std::string& key, const Req& req) {
    std::string summary = importCheckSummary(preview);
    std::string rows;
    size_t listed = 0;
    for (const auto& record : preview.records) {
        // Goes on counting instead of leaving the loop, because the note below needs the full
        // number: with 450 records, 300 are listed and the note speaks of 450.
        if (++listed > checkedRows) continue;
        rows += "<tr><td class=\"muted\">" + text("Row %@", {number(record.rowNumber)}) + "</td><td>" +
                pill(record.action) + "</td><td>" + htmlEscape(record.summary) + "</td><td class=\"muted\">" +
                htmlEscape(record.message) + "</td></tr>";
    }
    // Added after the listed rows instead of replacing them, so the message that explains each row
    // stays visible.
    if (preview.importableCount() == 0) rows += "<tr><td class=\"muted\">" + text("Nothing to import") + "</td></tr>";
    std::string html = "<div class=\"card\"><p><b>" + htmlEscape(summary) + "</b></p><table>" + rows + "</table>";
    if (listed > checkedRows) {
        html += listLimitNote(
            VevuvezLocalisation::plural(int64_t(listed), "%@ row checked; the first %@ are shown.",
                                        "%@ rows checked; the first %@ are shown.", {int64_t(checkedRows)}),
            tr("The rows after them are imported too, as the counts above say; split the file to "
               "check each one here."));
    }
    html += "<form method=\"post\" action=\"/settings/import/commit\" class=\"row\" style=\"margin-top:12px\">" +
            csrfInput(req) + hiddenInput("job", key);
    // With nothing to create or update the form keeps only the way back to the mapping.
    if (preview.count(ImportAction::create) + preview.count(ImportAction::update) >= 1)
        html += "<button>" + text("Import") + "</button>";
    html += "<a class=\"button plain\" href=\"/settings/import/map?job=" + htmlEscape(key) + "\">" + text("Back") +
            "</a></form></div>";
    return html;
}

// Built from the stored result, so opening the page again shows the same outcome without importing
// again.
std::string importDonePage(const ImportResult& result, const Req& req, LibraryStore& store) {
    std::string html = "<div class=\"card\"><p><b>" + htmlEscape(importOutcome(result)) + "</b></p>";
    if (!result.failures.empty()) {
        html += "<table>";
        // The smaller of the two numbers ends the loop: 12 failures give 12 rows, 250 give the
        // first 100.
        for (size_t i = 0; i < std::min(result.failures.size(), failuresShown); ++i) {
            html += "<tr><td class=\"muted\">" + text("Row %@", {number(result.failures[i].row)}) + "</td><td>" +
                    htmlEscape(result.failures[i].message) + "</td></tr>";
        }
        html += "</table>";
    }
    html += "<p class=\"row\"><a class=\"button\" href=\"/settings/import\">" + text("Import") +
            "</a><a class=\"button plain\" href=\"/books\">" + text("Books") +
            "</a><a class=\"button plain\" href=\"/students\">" + text("Students") + "</a></p>";
    // The undo form needs an import that the store can still take back. The librarian test repeats
    // the one in the route, for the sake of other callers of this function.
    if (Importer::lastImport(store) && !isLibrarian(req)) {
        html += "<form method=\"post\" action=\"/settings/import/undo\" class=\"row\">" + csrfInput(req) +
                "<button class=\"plain danger\" data-q=\"" +
                text(
                    "Put the library back as it was just before this import? Books and students it added are "
                    "removed and changes it made are reverted. Anything else done since then (loans, returns, "
                    "edits) is undone too. The library as it is now is backed up first.") +
                "\">" + text("Undo This Import…") + "</button></form>";
    }
    return html + "</div>";
}

// Ties each address to its handler through one of two wrappers, which differ in where they send a
// librarian. The routes hold app by reference, so it has to outlive the router.
void registerImportRoutes(AppState& app, http::Router& router) {
    // A librarian is sent to "/" from these, and to the start page (and so on to "/") from the rest.
    auto toDesk = [&app](std::string method, http::Response (*handler)(AppState&, const Req&)) {
        // handler is a plain function pointer and is copied into the route, which is called long
        // after this function has returned. Lambdas passed to the wrappers therefore can't capture
        // anything and get app as an argument.
        return pageRoute(app, method, 0, true, false, [&app, handler](Req& req) {
            if (isLibrarian(req)) return redirectResponse("/");
            return handler(app, req);
        });
    };
    auto toStart = [&app](std::string method, http::Response (*handler)(AppState&, const Req&)) {
        return pageRoute(app, method, 0, true, false, [&app, handler](Req& req) {
            if (isLibrarian(req)) return redirectResponse(startPath);
            return handler(app, req);
        });
    };
    router.add("GET", "/settings/import", toDesk("GET", [](AppState& app, const Req& req) {
                   return htmlResponse(app.withStore([&](LibraryStore& store) {
                       return staffPage(tr("section|Import"), startPath, importStartPage(req), store, req);
                   }));
               }));
    router.add("GET", "/settings/import/template", toDesk("GET", [](AppState& app, const Req& req) {
                   ImportTarget target = requestedTarget(req);
                   // The custom fields are read on each download, so the template follows changes
                   // to them.
                   std::string csv = app.withStore(
                       [&](LibraryStore& store) { return Importer::templateCSV(target, allCustomFields(store)); });
                   return downloadResponse(csv, "text/csv; charset=utf-8", templateDownloadName(target));
               }));
    router.add("POST", "/settings/import/upload", toDesk("POST", upload));
    router.add("GET", "/settings/import/map", toStart("GET", mapPage));
    router.add("POST", "/settings/import/preview", toStart("POST", preview));
    router.add("GET", "/settings/import/check", toStart("GET", [](AppState& app, const Req& req) {
                   std::string key = req.value("job");
                   auto job = app.importJob(key);
                   // The check page needs a stored preview; an address opened too early leads to
                   // the start page.
                   if (!job || !job->preview) return redirectResponse(startPath);
                   return htmlResponse(app.withStore([&](LibraryStore& store) {
                       return staffPage(tr("Check the Import"), startPath, importCheckPage(*job->preview, key, req),
                                        store, req);
                   }));
               }));
    router.add("POST", "/settings/import/commit", toStart("POST", commit));
    router.add("POST", "/settings/import/undo", toDesk("POST", undo));
    router.add("GET", "/settings/import/done", toStart("GET", [](AppState& app, const Req& req) {
                   auto job = app.importJob(req.value("job"));
                   // The result exists only after a successful commit, so a job that was merely
                   // checked can't show an outcome.
                   if (!job || !job->result) return redirectResponse(startPath);
                   return htmlResponse(app.withStore([&](LibraryStore& store) {
                       return staffPage(tr("section|Import"), startPath, importDonePage(*job->result, req, store),
                                        store, req);
                   }));
               }));
}

}  // namespace vevuvez::web
