#pragma once

// A reading summary as the e-mail a family gets: a plain-text body and an HTML alternative laid
// out for mail readers (one 600-pixel table, inline styles only, the school logo the one picture,
// by "cid:"), and the sending of a run of them.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Mail/MailRuns.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Mail/ReadingSummary.hpp"
#include "VevuvezKit/Mail/ReminderRecords.hpp"

namespace vevuvez {

namespace ReadingSummaryEmailer {

inline constexpr std::string_view defaultColour = "#6b3fa0";
// The content id the HTML refers to the attached logo by.
inline constexpr std::string_view logoID = "logo";

// "%@'s reading summary" with the first name, translated.
std::string subject(const ReadingSummary& summary);
// A blank school name signs as "School Library"; a blank note is left out; without a link the
// family is asked to tell the library.
std::string plainText(const ReadingSummary& summary, const std::string& schoolName, const std::string& note,
                      const std::optional<std::string>& unsubscribeLink);
// `colour` falls back to defaultColour unless it is a six-digit colour; `logo` is the content id
// of a picture the caller attaches, none for no picture.
std::string html(const ReadingSummary& summary, const std::string& schoolName, const std::string& colour,
                 const std::string& note, const std::optional<std::string>& logo,
                 const std::optional<std::string>& unsubscribeLink);

struct Outcome {
    // Every e-mail tried, in order, with its failure (none when the server took it).
    std::vector<std::pair<PendingReminder, std::optional<std::string>>> attempts;
    ReadingSummaryRun run;  // noAddress stays 0: the caller chose the pupils
};

// Sends one after another, each with a "List-Unsubscribe" header when it has a link and the
// logo inline when its HTML refers to "cid:logo" and the logo is a PNG, JPEG or WebP. Three
// failures before any success stop the run. Never throws; blocks for every message.
Outcome send(const std::vector<PendingReminder>& emails, const LibrarySettings& settings, const std::string& password,
             const std::optional<Bytes>& logo, const Mailer::Program& program = {});

}  // namespace ReadingSummaryEmailer

}  // namespace vevuvez
