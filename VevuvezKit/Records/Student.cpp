#include "VevuvezKit/Records/Student.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RecordCoding.hpp"

namespace vevuvez {

std::string Student::fullName() const {
    if (firstName.empty()) return lastName;
    if (lastName.empty()) return firstName;
    return firstName + " " + lastName;
}

Json Student::toJson() const { return recordCoding::toJson(*this); }

Student Student::fromJson(const Json& j) { return recordCoding::fromJson<Student>(j); }

bool operator==(const Student& a, const Student& b) { return recordCoding::equal(a, b); }

}  // namespace vevuvez
