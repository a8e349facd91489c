/*
 * Turns the address of a picture or script into bytes with a content type and a cache lifetime.
 * Covers and the logo come from the store or from the app's pending covers and pass through
 * picture(), which reads the type off the bytes. The built-in files don't touch the store, so
 * their routes answer inline. A picture name from the address reaches the disk after it has
 * matched a fixed list or passed isSpriteName. What can't be found or recognised ends in the same
 * bare 404.
 */
#include "VevuvezWebServer/Assets/AssetRoutes.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"
#include "VevuvezWebServer/Core/TaskLocals.hpp"
#include "VevuvezWebServer/Mascot/WibbetScene.hpp"

namespace vevuvez::web {

namespace {

http::Response notFound() {
    http::Response res;
    res.status = 404;
    res.reason = "Not Found";
    return res;
}

// "cat.png.png" becomes "cat". The search goes on from the cut, so a piece that forms across it
// stays: "a.p.pngng" becomes "a.png", whose dot isSpriteName then refuses. The piece must not be
// empty, or the loop would never end.
std::string removingAll(std::string text, std::string_view piece) {
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
    return text;
}

std::optional<std::string> readFile(const std::filesystem::path& file) {
    std::error_code ec;
    // The error_code form makes a missing or unreachable path a plain "no" instead of an
    // exception. A folder is refused here too.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Only letters and digits of any script, and "-": nothing that could leave the folder.
bool isSpriteName(std::string_view name) {
    if (name.empty()) return false;
    // U8_NEXT works on 32-bit offsets and moves "at" past the character it read.
    int32_t at = 0, length = int32_t(name.size());
    while (at < length) {
        UChar32 c;
        U8_NEXT(name.data(), at, length, c);
        // U8_NEXT gives a negative value for malformed UTF-8.
        if (c < 0) return false;
        if (c == '-') continue;
        auto type = u_charType(c);
        // Beside decimal digits these are numbers such as "Ⅳ" and "²". Combining marks are neither
        // letters nor numbers, so "é" passes as one character but not as "e" with a separate
        // accent.
        bool digit = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
        if (!u_isalpha(c) && !digit) return false;
    }
    return true;
}

http::Response picture(const std::optional<Bytes>& bytes, const std::string& cache) {
    if (!bytes) return notFound();
    auto type = imageMIMEType(*bytes);
    // Bytes of no recognised image type are answered like a missing picture, never sent with a
    // guessed type.
    if (!type) return notFound();
    return assetResponse(std::string(bytes->begin(), bytes->end()), *type, cache);
}

http::Route direct(http::Handler handler) { return http::Route{std::move(handler), {}, {}}; }

// Built-in files only, never the store: answered without the hop to a worker.
http::Route builtIn(http::Handler handler) {
    http::Route route = direct(std::move(handler));
    route.answersInline = true;
    return route;
}

int64_t bookID(const http::Request& request) {
    auto it = request.params.find("id");
    if (it == request.params.end()) return 0;
    std::string_view text = it->second;
    // from_chars takes a minus sign but no plus, so "+12" needs its sign removed to read as 12.
    if (text.starts_with('+')) text.remove_prefix(1);
    int64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The whole text must be the number: "12a", an empty text and a value too large for 64 bits
    // give 0, the id of a book not yet stored.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return id;
}

std::string param(const http::Request& request, const std::string& name) {
    auto it = request.params.find(name);
    return it == request.params.end() ? "" : it->second;
}

constexpr std::string_view ratingFaces[] = {"loved", "okay", "notForMe"};

const std::filesystem::path& mascotFolder() {
    // Worked out at the first request and kept, so later requests share one path.
    static const std::filesystem::path folder = webResourceBundle() / "Resources/Mascot";
    return folder;
}

// A picture of a fixed set of names, by exact name only.
http::Response namedPicture(const std::filesystem::path& folder, const http::Request& request,
                            std::span<const std::string_view> accepted) {
    // "loved" and "loved.png" both lead to loved.png. The path is built after the name was found
    // in the list, so no other text from the address gets into it.
    std::string name = removingAll(param(request, "name"), ".png");
    if (std::ranges::find(accepted, name) == accepted.end()) return notFound();
    auto bytes = readFile(folder / (name + ".png"));
    if (!bytes) return notFound();
    return assetResponse(std::move(*bytes), "image/png", "public, max-age=86400");
}

http::Response sprite(const std::filesystem::path& folder, const http::Request& request) {
    auto file = spriteFile(folder, param(request, "name"));
    if (!file) return notFound();
    auto bytes = readFile(*file);
    if (!bytes) return notFound();
    return assetResponse(std::move(*bytes), "image/png", "public, max-age=86400");
}

}  // namespace

std::optional<std::filesystem::path> spriteFile(const std::filesystem::path& folder, std::string_view requested) {
    std::string name = removingAll(std::string(requested), ".png");
    if (!isSpriteName(name)) return std::nullopt;
    std::string fileName = name + ".png";
    std::error_code ec;
    // The exact name wins and spares the listing of the folder. The scan below serves requests
    // whose case differs, such as "hat" for "Hat.png".
    if (std::filesystem::is_regular_file(folder / fileName, ec)) return folder / fileName;

    std::vector<std::string> names;
    // An error while listing ends the loop without throwing, and the names gathered so far are
    // still tried.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    // The listing's own order differs between file systems.
    std::sort(names.begin(), names.end());
    std::string wanted = text::lowercased(fileName);
    for (const auto& candidate : names) {
        if (text::lowercased(candidate) == wanted) return folder / candidate;
    }
    return std::nullopt;
}

http::Response AppearanceRoutes::setAppearance(Req& req) {
    std::string value = req.value("set");
    // Another value counts as "no choice". Since just these two words or nothing remain, the value
    // can go into the cookie header as it is.
    if (value != "light" && value != "dark") value.clear();
    std::string back = localRedirectTarget(req.value("back"));
    http::Response res = redirectResponse(back);
    // Max-Age=0 makes the browser drop the cookie, while 31536000 seconds keep it for 365 days.
    res.headers.add("Set-Cookie", "lv_appearance=" + value + "; Path=/; Max-Age=" + (value.empty() ? "0" : "31536000") +
                                      "; SameSite=Lax");
    return res;
}

const std::string& wibbetScript() { return webResourceText("Resources/Scripts/wibbet.js"); }

// The store's handlers hold the app by reference, so it must outlive the router.
void registerAssetRoutes(AppState& app, http::Router& router) {
    router.add("GET", "/cover/:id", direct([&app](const http::Request& request) {
                   int64_t id = bookID(request);
                   auto bytes = app.withStore([&](LibraryStore& s) { return s.bookCover(id); });
                   // A browser may go on showing a replaced cover for up to 300 seconds.
                   return picture(bytes, "private, max-age=300");
               }));
    router.add("GET", "/cover/pending/:key", direct([&app](const http::Request& request) {
                   // The picture belongs to a form that isn't saved yet, so browsers are told to
                   // keep no copy.
                   return picture(app.pendingCover(param(request, "key")), "no-store");
               }));
    router.add("GET", "/logo", direct([&app](const http::Request&) {
                   auto bytes = app.withStore([](LibraryStore& s) { return s.schoolLogo(); });
                   return picture(bytes, "private, max-age=300");
               }));
    // The program's icon, which browsers ask for on every page.
    router.add("GET", "/favicon.ico", builtIn([](const http::Request&) {
                   auto bytes = readFile(webResourceBundle() / "Resources/Icon/AppIcon.png");
                   if (!bytes) return notFound();
                   return assetResponse(std::move(*bytes), "image/png", "public, max-age=86400");
               }));
    router.add("GET", "/mascot/wibbet.js", builtIn([](const http::Request&) {
                   return assetResponse(wibbetScript(), "text/javascript; charset=utf-8", "public, max-age=3600");
               }));
    router.add("GET", "/page.js", builtIn([](const http::Request&) {
                   return assetResponse(webResourceText("Resources/Scripts/page.js"), "text/javascript; charset=utf-8",
                                        "public, max-age=3600");
               }));
    router.add("GET", "/mascot/scene/:name", builtIn([](const http::Request& request) {
                   auto json = WibbetScene::json(removingAll(param(request, "name"), ".json"));
                   if (!json) return notFound();
                   return assetResponse(std::move(*json), "application/json", "public, max-age=3600");
               }));
    router.add("GET", "/mascot/parts/:name",
               builtIn([](const http::Request& request) { return sprite(mascotFolder() / "parts", request); }));
    router.add("GET", "/mascot/props/:name",
               builtIn([](const http::Request& request) { return sprite(mascotFolder() / "props", request); }));
    router.add("GET", "/ratings/:name", builtIn([](const http::Request& request) {
                   return namedPicture(webResourceBundle() / "Resources/Ratings", request, ratingFaces);
               }));
    // The address of wibbet.js fits this pattern too; its own route is registered further up.
    router.add("GET", "/mascot/:name", builtIn([](const http::Request& request) {
                   return namedPicture(mascotFolder(), request, wibbetPoses);
               }));
}

}  // namespace vevuvez::web
