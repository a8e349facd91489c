/*
 * Each constant ties a call's name and result type to its effect on the library, its named
 * arguments and the LibraryStore method that serves it. Arguments are listed in the order the
 * method takes them, so a change of a method's parameters has to be matched here. The tuple at the
 * end gathers references to the constants, so a new call must also be added there to reach the
 * call table.
 */
#pragma once

// The printing calls: books to label, students to print cards for, their photos.

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::calls {

inline const auto studentPhoto = describe<std::optional<Bytes>>("studentPhoto", readsLibrary, arg<int64_t>("id"))
                                     .servedBy(&LibraryStore::studentPhoto);
// "data" may be left out, "id" may not: the store then gets an empty optional, which is distinct
// from a photo of zero bytes.
inline const auto setStudentPhoto =
    describe<EmptyResult>("setStudentPhoto", changesLibrary, arg<int64_t>("id"), optionalArg<Bytes>("data"))
        .servedBy(&LibraryStore::setStudentPhoto);
// Needs the import permission on top of changing the library, while setting a single pupil's photo
// does not.
inline const auto importStudentPhotos =
    describe<PhotoImportResult>("importStudentPhotos", changesLibrary.needing(Permission::importData),
                                arg<std::vector<PhotoFile>>("files"))
        .servedBy(&LibraryStore::importStudentPhotos);
// Leaving out "days" passes an empty optional rather than 0, so the store can tell the two apart.
inline const auto labelBooks = describe<std::vector<Book>>("labelBooks", readsLibrary, optionalArg<int64_t>("days"),
                                                           arg<std::string>("search", ""))
                                   .servedBy(&LibraryStore::labelBooks);
inline const auto cardGroupOptions =
    describe<CardGroupOptions>("cardGroupOptions", readsLibrary).servedBy(&LibraryStore::cardGroupOptions);
inline const auto cardStudents =
    describe<std::vector<Student>>("cardStudents", readsLibrary, arg<std::string>("group", ""))
        .servedBy(&LibraryStore::cardStudents);

// Built-in reports and receipts; "options" absent or null runs the last 30 days for everyone.
inline const auto report =
    describe<Report>("report", readsLibrary, arg<ReportKind>("kind"), arg<ReportOptions>("options", ReportOptions{}))
        .servedBy(&LibraryStore::report);
// With "newLoanIDs" left out the store gets an empty list, so a pupil's id alone is enough to ask.
inline const auto receipt =
    describe<Receipt>("receipt", readsLibrary, arg<int64_t>("studentID"), arg<std::vector<int64_t>>("newLoanIDs", {}))
        .servedBy(&LibraryStore::receipt);

// The school's own reports.
inline const auto customReports =
    describe<std::vector<CustomReportDefinition>>("customReports", readsLibrary).servedBy(&LibraryStore::customReports);
inline const auto customReport = describe<Report>("customReport", readsLibrary, arg<CustomReportDefinition>("report"))
                                     .servedBy(&LibraryStore::customReport);
// "offset" falls back to 0 but "limit" has no default, so a caller has to name its page size:
// sending only a limit of 25 asks for offset 0, limit 25.
inline const auto customReportPage =
    describe<Report>("customReportPage", readsLibrary, arg<CustomReportDefinition>("report"), arg<int64_t>("offset", 0),
                     arg<int64_t>("limit"))
        .servedBy(&LibraryStore::customReportPage);
inline const auto saveCustomReport =
    describe<EmptyResult>("saveCustomReport", changesLibrary, arg<CustomReportDefinition>("report"))
        .servedBy(&LibraryStore::saveCustomReport);
// Takes a text id, unlike the numeric ids of the pupils and loans above.
inline const auto deleteCustomReport =
    describe<EmptyResult>("deleteCustomReport", changesLibrary, arg<std::string>("id"))
        .servedBy(&LibraryStore::deleteCustomReport);

// Every call of this area, for the call table.
inline const auto printing =
    std::tie(studentPhoto, setStudentPhoto, importStudentPhotos, labelBooks, cardGroupOptions, cardStudents, report,
             receipt, customReports, customReport, customReportPage, saveCustomReport, deleteCustomReport);

}  // namespace vevuvez::calls
