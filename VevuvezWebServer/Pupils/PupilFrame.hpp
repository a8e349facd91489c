#pragma once

// The frame of the pages pupils see (their own stylesheet and tab bar) and the pieces the pupils'
// library, reading, family and desk pages share: the mascot's still, book tiles, pills, confetti,
// the rating faces and the address the browser came in on.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Records/BookListing.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezKit/Records/Student.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Pages/AvailabilityPill.hpp"
#include "VevuvezWebServer/Pages/RatingFaces.hpp"

namespace vevuvez::web {

// The whole document. `tab` is "home", "search", "reading" or "leaders"; none draws no tab bar.
// A body that begins with "<header" or "<div class=\"home" is its own layout; any other is set
// in a narrow main column. Called inside withStore.
std::string pupilPage(std::string_view title, std::string_view body, std::optional<std::string_view> tab,
                      LibraryStore& store);
// The same with the settings the caller has read already.
std::string pupilPage(std::string_view title, std::string_view body, std::optional<std::string_view> tab,
                      const LibrarySettings& settings);
std::string pupilTabs(const LibrarySettings& settings, std::string_view current);

// The pupil with the typed ID (admission number) for the pupils' pages, leavers included; none
// when nobody has it, and none without looking once this browser or address has typed too many
// wrong IDs in the last minute, so that trying IDs one after another tells nothing. Call
// `wrongPupilID` for an ID that was found but turned out wrong for what was asked.
std::optional<Student> pupilByTypedID(LibraryStore& store, const Req& req, const std::string& typed);
void wrongPupilID(const Req& req);

// `pose` is a fixed word of the program, written as it is.
std::string mascotStill(std::string_view pose, int height);

// `index` is the tile's place in its list; past 14 the entrance delay stops growing.
std::string bookTile(const BookListing& listing, size_t index);
// Counts copies when the title has two or more.
std::string listingPill(const BookListing& listing);

// 28 pieces, drawn anew on every call.
std::string confettiHTML();

// Scheme, "://" and host as the browser reached the server: the scheme a trusted proxy gave,
// else https with secure cookies; the Host, else "localhost". No trailing "/".
std::string publicBaseURL(const http::Request& request);

}  // namespace vevuvez::web
