/*
 * Implements the line numbering of a sheet and the error type the readers throw. The named
 * factories fill only the parts that fit their case, and what() builds a diagnostic text from
 * them, while description() gives a translated message.
 */
#include "shared-readers/Sheet.hpp"

#include <utility>

#include "OstrinLocalisation/Translator.hpp"

namespace readers {

// Stores the numbers only if some row is out of place: {1, 2, 3} leaves lines empty, {1, 3} is
// kept whole. Empty lines thus mean that row i stands on line i + 1.
void Sheet::keepLines(std::vector<std::int64_t> numbers) {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] != std::int64_t(i) + 1) {
            lines = std::move(numbers);
            return;
        }
    }
    lines.clear();
}

DataSourceError::DataSourceError(Case c, std::string text, std::string reason)
    : case_(c), text_(std::move(text)), reason_(std::move(reason)) {}

DataSourceError DataSourceError::numbers(std::string text) { return {Case::numbers, std::move(text), {}}; }
DataSourceError DataSourceError::unreadable(std::string reason) { return {Case::unreadable, {}, std::move(reason)}; }
DataSourceError DataSourceError::numbersUnavailable() { return {Case::numbersUnavailable, {}, {}}; }
DataSourceError DataSourceError::numbersNotAllowed() { return {Case::numbersNotAllowed, {}, {}}; }

std::string DataSourceError::caseName() const {
    switch (case_) {
        case Case::numbers:
            return "numbers";
        case Case::unreadable:
            return "unreadable";
        case Case::numbersUnavailable:
            return "numbersUnavailable";
        case Case::numbersNotAllowed:
            return "numbersNotAllowed";
    }
    return "unreadable";
}

std::string DataSourceError::description() const { return ostrin::Translator::translate("The file couldn't be read."); }

const char* DataSourceError::what() const noexcept {
    try {
        // Rebuilt on each call, so the returned pointer lasts only until the next call or the end
        // of the object.
        whatCache_ = "DataSourceError." + caseName();
        if (!reason_.empty()) whatCache_ += ": " + reason_;
    } catch (...) {
        // Building the string can run out of memory, and nothing may escape a noexcept function.
        return "DataSourceError";
    }
    return whatCache_.c_str();
}

}  // namespace readers
