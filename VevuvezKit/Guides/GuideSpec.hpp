#pragma once

// Guides a school writes itself: a JSON file of a title and up to 60 steps, read and checked here
// against the names the caller allows. The reader's messages are for the file's author and stay
// English; callers put them inside a translated sentence of their own.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

struct GuideSpec {
    // A text in one or more languages: the language code as written in the file → the trimmed,
    // never empty text. A plain string in the file is "en".
    struct Text {
        std::map<std::string, std::string> values;

        // For a code such as "de", "pt-BR" or "en_GB"-style "en-GB": the exact code, then its base
        // language, then "en", then the first key in order; empty when there are no texts.
        std::string resolved(std::string_view language) const;
        friend bool operator==(const Text&, const Text&) = default;
    };

    struct Step {
        Text text;
        // The caller's own spelling of the names the file wrote loosely.
        std::optional<std::string> target;
        std::optional<std::string> screen;
        std::optional<std::string> settings;
        std::optional<std::string> deskMode;  // "checkOut" or "checkIn"
        bool press = false;                   // the step ends when the target is pressed
        friend bool operator==(const Step&, const Step&) = default;
    };

    Text title;
    std::vector<Step> steps;  // 1 to 60
    std::string fileName;     // base name the file is stored under; 1 to 60 characters
    friend bool operator==(const GuideSpec&, const GuideSpec&) = default;
};

// Why a guide file was refused: the first problem found, in English.
class GuideSpecError : public Error {
public:
    explicit GuideSpecError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    std::string description() const override { return message_; }
    std::string caseName() const override { return "guideSpec"; }
    friend bool operator==(const GuideSpecError& a, const GuideSpecError& b) { return a.message_ == b.message_; }

private:
    std::string message_;
};

namespace GuideSpecs {

inline constexpr size_t maxFileSize = 200'000;
inline constexpr size_t maxSteps = 60;

// The file's bytes against the caller's names of controls, screens and Settings pages; throws
// GuideSpecError. Touches no file and no shared state.
GuideSpec parse(std::string_view bytes, const std::set<std::string>& targets, const std::set<std::string>& screens,
                const std::set<std::string>& settingsPages);

// A file base name: lower-cased letters, marks and digits, each run of anything else one "-"
// between them, at most 60 characters; "guide" when nothing is left.
std::string fileName(std::string_view text);

// The steps of parse, open for the tests.
// One title or step text; `label` starts the messages ("The title", "Step 3's text").
GuideSpec::Text text(const Json& value, std::string_view label);
// The name as a file may write it: lower-cased, letters, marks and digits only.
std::string matchingKey(std::string_view name);
// Matching key → the caller's name.
std::map<std::string, std::string> nameTable(const std::set<std::string>& names);
// The JSON reader's complaint, without its leading and trailing full stops.
std::string jsonProblem(const std::exception& error);

}  // namespace GuideSpecs

}  // namespace vevuvez
