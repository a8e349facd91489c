/*
 * Turns one copy's state into a coloured label: availabilityFace picks the kind and wording, and
 * pill wraps them in a span.
 */
#include "VevuvezWebServer/Pages/AvailabilityPill.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Core/Html.hpp"

namespace vevuvez::web {

PillFace availabilityFace(const Availability& availability) {
    // The first match wins: held is tested before on loan, and a copy that is neither counts as on
    // the shelf.
    if (availability.heldForValue()) return {"info", tr("Kept for someone")};
    if (const auto* loan = availability.onLoanValue()) {
        return {"warn", tr("Out until %@", {AppFormat::dateText(loan->dueAt)})};
    }
    return {"good", tr("On the shelf")};
}

std::string pill(std::string_view kind, std::string_view text) {
    return "<span class=\"pill " + std::string(kind) + "\">" + htmlEscape(text) + "</span>";
}

std::string availabilityPill(const Availability& availability) {
    PillFace face = availabilityFace(availability);
    return pill(face.kind, face.text);
}

}  // namespace vevuvez::web
