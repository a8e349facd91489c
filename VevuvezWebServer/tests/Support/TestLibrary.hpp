#pragma once

// Real libraries for the web tests: an encrypted library file in a temporary folder, or one kept
// in memory, with the first-run set-up done unless a test asks otherwise.

#include <ctime>
#include <memory>
#include <string>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"

namespace vvtest {

// Replaces the process-wide web configuration while it lives.
struct CurrentConfig {
    explicit CurrentConfig(vevuvez::web::WebConfig c) : saved(vevuvez::web::WebConfig::current()) {
        vevuvez::web::WebConfig::setCurrent(std::move(c));
    }
    ~CurrentConfig() { vevuvez::web::WebConfig::setCurrent(saved); }
    CurrentConfig(const CurrentConfig&) = delete;
    vevuvez::web::WebConfig saved;
};

inline std::shared_ptr<vevuvez::LibraryStore> memoryLibrary(bool setUp = true) {
    auto store = vevuvez::LibraryStore::inMemory();
    if (setUp) store->setOnboardingDone();
    return store;
}

// "Library.sqlite" under its own key in a folder of its own, removed with the object.
struct LibraryFile {
    explicit LibraryFile(bool setUp = true)
        : path((folder.path / "Library.sqlite").string()),
          store(std::make_shared<vevuvez::LibraryStore>(path, vevuvez::LibraryKey::random().bytes)) {
        if (setUp) store->setOnboardingDone();
    }
    TempFolder folder;
    std::string path;
    std::shared_ptr<vevuvez::LibraryStore> store;
};

// An enabled administrator, which turns staff sign-in on.
inline vevuvez::StaffMember addAdministrator(vevuvez::LibraryStore& store, const std::string& username = "head",
                                             const std::string& password = "correct horse") {
    return store.addStaff(username, "Head Librarian", password, vevuvez::StaffRole::admin);
}

// A student and a copy with only what the web tests need of them; their ids.
inline int64_t addStudent(vevuvez::LibraryStore& store, const std::string& number, const std::string& first,
                          const std::string& last, const std::string& form = "", const std::string& yearGroup = "") {
    vevuvez::Student s;
    s.admissionNumber = number;
    s.firstName = first;
    s.lastName = last;
    s.form = form;
    s.yearGroup = yearGroup;
    return store.saveStudent(s).id;
}
inline int64_t addBook(vevuvez::LibraryStore& store, const std::string& barcode, const std::string& title,
                       const std::string& isbn = "") {
    vevuvez::Book b;
    b.barcode = barcode;
    b.title = title;
    b.isbn = isbn;
    return store.saveBook(b).id;
}
// `hour`:`minute` on the day `day` falls on in the process's time zone.
inline vevuvez::Date localTimeOn(vevuvez::Date day, int hour, int minute) {
    std::time_t moment = std::time_t(day.secondsSince1970);
    std::tm local{};
    ::localtime_r(&moment, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return vevuvez::Date(double(std::mktime(&local)));
}
// A pupil with one book 16 days overdue at `now`; the pupil's id.
inline int64_t addOverduePupil(vevuvez::LibraryStore& store, const std::string& number, const std::string& name,
                               const std::string& email, const std::string& title,
                               vevuvez::Date now = vevuvez::Date::now()) {
    vevuvez::Student s;
    s.admissionNumber = number;
    s.firstName = name;
    s.lastName = "Pupil";
    s.email = email;
    int64_t pupil = store.saveStudent(s).id;
    int64_t book = addBook(store, "B-" + number, title);
    store.checkOut(book, pupil, {}, now.adding(-30 * 86400.0));
    return pupil;
}

}  // namespace vvtest
