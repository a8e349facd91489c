/*
 * Pins the exact text of report CSV and HTML, using small hand-built reports and no browser or
 * spreadsheet. The renderer tests build a Report with table(), render it and look for literal
 * fragments, so a change to the markup has to be made here too. The last test goes through a real
 * store instead: JSON requests to LibraryAPI::handle check defaults and refusals, and then a store
 * on an in-process backend has to return the same report as the store it wraps.
 */
#include <gtest/gtest.h>

#include "../Store/QueryFixture.hpp"
#include "OstrinLocalisation/AppLanguage.hpp"
#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Reports/ReportRenderer.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;

namespace {

// A fixed print time lets the expected "Printed" line be worked out with the same formatter.
const Date printed = Date::fromDatabase(QueryLibrary::now);

// The title holds angle brackets so that each page built from it also shows whether the title and
// heading are escaped.
Report table(std::vector<std::string> columns, std::vector<std::vector<std::string>> rows, std::string subtitle = "",
             std::string summary = "") {
    return {.title = "Loans <all>",
            .subtitle = subtitle,
            .columns = columns,
            .rows = rows,
            .summary = summary,
            .generatedAt = printed};
}

bool has(const std::string& page, const std::string& piece) { return page.find(piece) != std::string::npos; }

}  // namespace

// A cell that is a number as a whole stays as it is; otherwise a leading =, +, - or @ gets an
// apostrophe, even behind a tab or carriage return. Quoting comes after guarding, so "=A1,B1" has
// its apostrophe inside the quotes. The dash near the end is not a hyphen and stays bare.
TEST(ReportRenderer, CSVCells) {
    struct Case {
        std::string cell, csv;
    };
    const Case cases[] = {
        {"-3", "-3"},
        {"+2.5", "+2.5"},
        {"1e3", "1e3"},
        {"-foo", "'-foo"},
        {"=SUM(A1)", "'=SUM(A1)"},
        {"@home", "'@home"},
        {"+44 20 7946 0000", "'+44 20 7946 0000"},
        // The same attack behind a tab or a carriage return, which spreadsheets drop.
        {"\t=1+2", "'\t=1+2"},
        {"\r=1+2", "\"'\r=1+2\""},
        {"7B, 7C", "\"7B, 7C\""},
        {"\"", "\"\"\"\""},
        {"=A1,B1", "\"'=A1,B1\""},
        {"two\nlines", "\"two\nlines\""},
        {"O'Brien", "O'Brien"},
        {"–", "–"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ReportRenderer::csvCell(c.cell), c.csv) << c.cell;
    // Headings are quoted like cells, and a report without rows is still a heading line with its
    // line feed.
    EXPECT_EQ(ReportRenderer::csv(table({"A", "B,C"}, {})), "A,\"B,C\"\n");
    // An empty last cell keeps its comma, so "x" and "" give "x," and the row still has two
    // fields.
    EXPECT_EQ(ReportRenderer::csv(table({"A", "B"}, {{"1", "=2"}, {"x", ""}})), "A,B\n1,'=2\nx,\n");
}

TEST(ReportRenderer, PageParts) {
    auto page = ReportRenderer::html(table({"A", "B", "C"}, {}), "Owls & Co", std::nullopt, false, std::nullopt);
    // The language is worked out from the Translator here as well, so this check doesn't assume
    // which one is set.
    EXPECT_TRUE(page.starts_with(
        "<!doctype html><html lang=\"" +
        ostrin::AppLanguages::rawValue(ostrin::AppLanguages::resolved(ostrin::Translator::language())) +
        "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Loans &lt;all&gt;</title>\n"
        "<style>\n@page { margin: 14mm; }\n"));
    EXPECT_TRUE(has(page, "</style></head><body>\n<main>\n<header>"));
    // The notice spans the table's three columns; with no columns at all, the page further down
    // still gets a span of 1.
    EXPECT_TRUE(has(page, "<tr><td colspan=3 class=muted>Nothing to show.</td></tr>"));
    EXPECT_TRUE(has(page, "<div class=school>Owls &amp; Co</div><h1>Loans &lt;all&gt;</h1><div class=muted>Printed " +
                              AppFormat::dateTimeText(printed) + "</div></div></header>\n"));
    // A wide table scrolls in a region of its own on a narrow screen.
    EXPECT_TRUE(has(page, "</header>\n<div class=rows tabindex=0><table><thead>"));
    // The summary paragraph is written even when the summary is empty.
    EXPECT_TRUE(has(page, "</tbody></table></div>\n<p class=summary></p>\n</main></body></html>"));
    EXPECT_FALSE(has(page, "class=bar>"));
    EXPECT_FALSE(has(page, "<img"));
    EXPECT_FALSE(has(page, "<script>"));

    // This page turns on the two optional parts, the link bar and the print script. Its logo bytes
    // start with GIF89a and yield no image, whereas the PNG signature used below does.
    auto none = ReportRenderer::html(table({}, {}), "", Bytes{'G', 'I', 'F', '8', '9', 'a'}, true, "/r?a=1&b=\"2\"");
    EXPECT_TRUE(has(none, "<td colspan=1 class=muted>"));
    EXPECT_FALSE(has(none, "<img"));
    EXPECT_TRUE(has(none,
                    "<div class=bar><a href=\"/r?a=1&amp;b=&quot;2&quot;\">Save as CSV…</a><button "
                    "onclick=\"window.print()\">Save as PDF…</button><span class=muted>In the print window, "
                    "choose “Save as PDF” as the destination.</span></div><header>"));
    EXPECT_TRUE(has(none,
                    "<script>window.addEventListener('load',function(){setTimeout(function(){window.print()},250)})"
                    "</script></body></html>"));

    // The signature and four zero bytes are enough to be taken as PNG; the picture itself isn't
    // decoded. Twelve bytes make sixteen base64 characters, so the expected data address has no
    // padding.
    const Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0};
    auto full = ReportRenderer::html(table({"Name"}, {{"O'Brien <b>"}}, "All time · 7B", "1 student"), "S", png, false,
                                     std::nullopt);
    EXPECT_TRUE(has(full, "<header><img class=logo src=\"data:image/png;base64,iVBORw0KGgoAAAAA\"><div>"));
    EXPECT_TRUE(has(full, "<h1>Loans &lt;all&gt;</h1><div class=muted>All time · 7B</div>"));
    EXPECT_TRUE(has(full, "<tbody><tr><td>O'Brien &lt;b&gt;</td></tr></tbody>"));
    EXPECT_TRUE(has(full, "<p class=summary>1 student</p>"));
}

// The API's "report": only "kind" runs the last 30 days; "options" present must be whole; a remote
// store gets the same report as the library's own road.
TEST(ReportCall, DefaultsDecodingAndTheRemoteRoad) {
    QueryLibrary lib;
    int64_t pupil = lib.addStudent("S1", "Sam", "Reed");
    // Lent 40 days ago, this loan falls outside the default 30 days but inside the whole period,
    // so one row serves both halves of the test.
    lib.lend(lib.addBook("B1", "Owls"), pupil, QueryLibrary::now - 40 * QueryLibrary::day, QueryLibrary::now);
    auto reply = LibraryAPI::handle("report", R"({"kind": "Loan History"})", *lib.store, std::nullopt);
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto report = Report::fromJson(Json::parse(reply.body)["result"]);
    EXPECT_EQ(report.subtitle, "Last 30 days");
    EXPECT_EQ(report.summary, "0 loans");  // lent 40 days ago

    reply =
        LibraryAPI::handle("report", R"({"kind": "Loan History", "options": {"group": ""}})", *lib.store, std::nullopt);
    EXPECT_NE(reply.status, 200);
    // Options that are given without a period are refused by naming the field, not filled in from
    // the default.
    EXPECT_NE(reply.body.find("options.period"), std::string::npos) << reply.body;
    // Kinds are matched with their exact capitals. The search text below has backslashes because
    // the message's quotes are escaped inside the JSON body.
    reply = LibraryAPI::handle("report", R"({"kind": "loan history"})", *lib.store, std::nullopt);
    EXPECT_NE(reply.status, 200);
    EXPECT_NE(reply.body.find("\\\"kind\\\""), std::string::npos) << reply.body;
    // The store's refusal passes through as the library's error.
    reply = LibraryAPI::handle("report",
                               R"({"kind": "Loan History", "options": {"period": "Custom dates…", "group": "",
                                   "from": 700000000, "to": 600000000}})",
                               *lib.store, std::nullopt);
    EXPECT_EQ(reply.status, 409) << reply.body;

    // The shared_ptr shares ownership with an empty one, so it points at the store without owning
    // it. The fixture stays the owner and, declared first, outlives the backend and the remote
    // store.
    auto backend = std::make_shared<InProcessBackend>(
        std::shared_ptr<LibraryStore>(std::shared_ptr<LibraryStore>(), lib.store.get()));
    LibraryStore remote(backend);
    ReportOptions all{.period = ReportPeriod::all};
    auto there = remote.report(ReportKind::history, all);
    // The remote report is made first and its time handed to the local one; otherwise generatedAt
    // could differ and the reports wouldn't be equal.
    auto here = lib.store->report(ReportKind::history, all, there.generatedAt);
    EXPECT_EQ(there, here);
    // Equality alone would also hold for two empty reports.
    EXPECT_EQ(there.rows.size(), 1u);
}
