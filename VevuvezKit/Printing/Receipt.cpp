/*
 * Makes a sample receipt from the library's settings and carries receipts to and from JSON. toJson
 * and fromJson mirror each other: a key renamed in one must be renamed in the other, or a receipt
 * no longer survives the round trip.
 */
#include "VevuvezKit/Printing/Receipt.hpp"

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

// The two loans are chosen to show both marks, one overdue and one newly lent. The flags are set
// by hand, not worked out from the dates, and reservations stay empty.
Receipt Receipt::sample(const LibrarySettings& settings, Date now) {
    return Receipt{
        .schoolName = settings.schoolName,
        .studentName = tr("Sample Student"),
        .studentClass = "7R",
        .admissionNumber = "0000",
        .printedAt = now,
        .loans = {{tr("An Example Book With A Rather Long Title"), "1", now.adding(-259'200), true, false},
                  {tr("Another Book"), "2", now.adding(double(settings.loanDays) * 86'400), false, true}},
        .fineBalance = settings.finesEnabled ? 30 : 0,
        .currencySymbol = settings.currencySymbol,
        .footer = settings.receiptFooterText(),
    };
}

Json Receipt::toJson() const {
    Json loansJson = Json::array(), heldJson = Json::array();
    for (const auto& l : loans)
        loansJson.push_back({{"title", l.title},
                             {"barcode", l.barcode},
                             {"dueAt", json::fromDate(l.dueAt)},
                             {"overdue", l.overdue},
                             {"isNew", l.isNew}});
    // Reservations are built in a named object first because the end of the hold may be missing
    // and is added separately.
    for (const auto& h : reservations) {
        Json j{{"title", h.title}, {"ready", h.ready}};
        json::putOptional(j, "holdEnds", h.holdEnds);
        heldJson.push_back(std::move(j));
    }
    return {{"schoolName", schoolName},
            {"studentName", studentName},
            {"studentClass", studentClass},
            {"admissionNumber", admissionNumber},
            {"printedAt", json::fromDate(printedAt)},
            {"loans", loansJson},
            {"reservations", heldJson},
            {"fineBalance", fineBalance},
            {"currencySymbol", currencySymbol},
            {"footer", footer}};
}

Receipt Receipt::fromJson(const Json& j) {
    using namespace json;
    // Checks the shape before any field is read; the nested loans and reservations do the same for
    // their own objects.
    requireObject(j);
    return Receipt{
        .schoolName = read<std::string>(j, "schoolName"),
        .studentName = read<std::string>(j, "studentName"),
        .studentClass = read<std::string>(j, "studentClass"),
        .admissionNumber = read<std::string>(j, "admissionNumber"),
        .printedAt = read<Date>(j, "printedAt"),
        .loans = readArray(j, "loans",
                           [](const Json& l, std::string_view path) {
                               return within(path, [&] {
                                   requireObject(l);
                                   // The values are matched by position, so they must keep the
                                   // order of the fields in Line. Swapping the two flags would
                                   // still compile and would mark new loans as overdue.
                                   return Line{read<std::string>(l, "title"), read<std::string>(l, "barcode"),
                                               read<Date>(l, "dueAt"), read<bool>(l, "overdue"),
                                               read<bool>(l, "isNew")};
                               });
                           }),
        .reservations = readArray(j, "reservations",
                                  [](const Json& h, std::string_view path) {
                                      return within(path, [&] {
                                          requireObject(h);
                                          // The end of the hold is the one field read as optional,
                                          // matching how toJson writes it.
                                          return Held{read<std::string>(h, "title"), read<bool>(h, "ready"),
                                                      readOptional<Date>(h, "holdEnds")};
                                      });
                                  }),
        .fineBalance = read<int64_t>(j, "fineBalance"),
        .currencySymbol = read<std::string>(j, "currencySymbol"),
        .footer = read<std::string>(j, "footer"),
    };
}

}  // namespace vevuvez
