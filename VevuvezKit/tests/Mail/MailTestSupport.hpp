#pragma once

// The mail tests' independent reader: Python's email package parses a rendered message.

#include <gtest/gtest.h>

#include <string>

#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez::testing {

inline std::string mailFixture(const std::string& name) { return std::string(VV_TEST_DATA_DIR) + "/Mail/" + name; }

// What Python's email package reads in the message file; fails the test when it can't read it.
inline Json parsedMessageFile(const std::string& file) {
    ProgramResult run = runProgram({"/usr/bin/python3", mailFixture("mime_parse.py"), file});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0 ? Json::parse(run.out) : Json::object();
}

inline Json parsedMessage(const std::string& mime) {
    TempFolder folder;
    writeFile(folder.file("message.eml"), mime);
    return parsedMessageFile(folder.file("message.eml"));
}

// The raw header names in their order.
inline std::vector<std::string> headerNames(const Json& parsed) {
    std::vector<std::string> names;
    for (const auto& field : parsed["rawHeaders"]) names.push_back(field[0].get<std::string>());
    return names;
}

inline std::string rawHeader(const Json& parsed, const std::string& name) {
    for (const auto& field : parsed["rawHeaders"])
        if (field[0] == name) return field[1].get<std::string>();
    return "(none)";
}

inline std::string decoded(const Json& leaf) {
    auto bytes = base64Decode(leaf["data"].get<std::string>());
    return bytes ? std::string(bytes->begin(), bytes->end()) : "(not base64)";
}

}  // namespace vevuvez::testing
