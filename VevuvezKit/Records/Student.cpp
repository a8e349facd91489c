/*
 * Joins a student's names, and leaves JSON coding and equality to the shared recordCoding
 * templates.
 */
#include "VevuvezKit/Records/Student.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RecordCoding.hpp"

namespace vevuvez {

std::string Student::fullName() const { return fullName(firstName, lastName); }

std::string Student::fullName(std::string_view firstName, std::string_view lastName) {
    // These two tests keep a stray space off a lone name. With both names empty, the first returns
    // the empty last name.
    if (firstName.empty()) return std::string(lastName);
    if (lastName.empty()) return std::string(firstName);
    std::string name;
    name.reserve(firstName.size() + 1 + lastName.size());
    return name.append(firstName).append(" ").append(lastName);
}

Json Student::toJson() const { return recordCoding::toJson(*this); }

Student Student::fromJson(const Json& j) { return recordCoding::fromJson<Student>(j); }

bool operator==(const Student& a, const Student& b) { return recordCoding::equal(a, b); }

}  // namespace vevuvez
