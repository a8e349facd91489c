/*
 * Turns the model's values and errors into the words people read, and reads files and pictures in
 * from disk. The rawText functions give fixed English texts, and title passes a section's text
 * through tr for the chosen language. Failures take two routes: describe words an exception that
 * was caught, while readFile and readPicture return nothing and leave the reason in `why`. The
 * remaining functions sort server failures by kind and choose the store a worker reads through.
 */
#include "Vevuvez/Model/ModelTypes.hpp"

#include <cstdio>
#include <memory>

#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Database/SQLiteFailures.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

// The text doubles as the key title looks up, so rewording one here also changes which translation
// is found. The empty return after the switch is reached only by a value that is none of the
// enumerators.
std::string rawText(Section section) {
    switch (section) {
        case Section::desk:
            return "Desk";
        case Section::books:
            return "Books";
        case Section::students:
            return "Students";
        case Section::loans:
            return "On Loan";
        case Section::reservations:
            return "Reservations";
        case Section::fines:
            return "Fines";
        case Section::reports:
            return "Reports";
        case Section::reminders:
            return "Reminders";
        case Section::labels:
            return "Labels & Cards";
        case Section::classSets:
            return "Class Sets";
        case Section::stocktake:
            return "Stocktake";
        case Section::requests:
            return "Requests";
    }
    return {};
}

std::string title(Section section) { return tr(rawText(section)); }

std::string rawText(DeskMode mode) { return mode == DeskMode::checkOut ? "Check Out" : "Check In"; }

std::string rawText(AppAppearance appearance) {
    switch (appearance) {
        case AppAppearance::system:
            return "System";
        case AppAppearance::light:
            return "Light";
        case AppAppearance::dark:
            return "Dark";
    }
    return "System";
}

// The reverse of rawText for an appearance. The match is exact, so "light" in small letters, like
// an empty or unknown text, gives the system's appearance.
AppAppearance appearanceNamed(const std::string& text) {
    if (text == "Light") return AppAppearance::light;
    if (text == "Dark") return AppAppearance::dark;
    return AppAppearance::system;
}

// Each kind of reason has its own question, and tr fills the %@ marks in the order of the list.
// The last kind is fetched with std::get, which throws if the reason holds something else, so a
// new kind needs a branch of its own above it.
std::string PendingOverride::prompt() const {
    const std::string name = student.fullName();
    if (const auto* r = std::get_if<LoanLimit>(&reason)) {
        return tr("%@ has reached the loan limit of %@. Lend “%@” anyway?",
                  {name, VevuvezLocalisation::plural(r->limit, "%@ book", "%@ books"), book.title});
    }
    if (const auto* r = std::get_if<ReservedFor>(&reason)) {
        // The holder is passed twice because the sentence names them twice, with the borrower in
        // between.
        return tr("“%@” is being kept for %@. Lend it to %@ anyway? %@ will go back in the queue.",
                  {book.title, r->holder, name, r->holder});
    }
    if (const auto* r = std::get_if<Fines>(&reason)) {
        return tr("%@ owes %@ in library fines. Lend “%@” anyway?", {name, r->amount, book.title});
    }
    // The level sentence comes already worded; only the question is translated here.
    const auto& level = std::get<ReadingLevel>(reason);
    return level.sentence + " " + tr("Lend it to %@ anyway?", {name});
}

std::string joinedWithCommas(const std::vector<std::string>& texts) {
    std::string text;
    // The comma depends on the text so far, not on the position: "A" and "B" give "A, B", but an
    // empty first piece followed by "B" gives just "B".
    for (const std::string& piece : texts) text += (text.empty() ? "" : ", ") + piece;
    return text;
}

// The more particular types are tried first; a database error of another kind falls through to the
// general wording below.
std::string describe(const std::exception& error) {
    // The file's own failures in the words of what to do about them, not the engine's.
    if (const auto* sqlite = dynamic_cast<const SQLiteError*>(&error)) {
        if (isDamagedFile(*sqlite)) return LibraryStore::damagedMessage();
        if (isBusy(*sqlite)) return LibraryAPI::busyMessage();
        if (isDiskFull(*sqlite)) return LibraryAPI::diskFullMessage();
    }
    if (const auto* own = dynamic_cast<const Error*>(&error)) return own->description();
    return error.what();
}

std::optional<Bytes> readFile(const std::filesystem::path& file, std::string& why) {
    // The pointer closes the file on every way out; when the open fails it is null and fclose
    // isn't called.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    Bytes bytes;
    if (in) {
        uint8_t buffer[65536];
        size_t got;
        // A file of 100,000 bytes comes as 65,536, then 34,464, then 0. An empty file ends at once
        // and gives empty bytes, not a failure.
        while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        // fread returns 0 at the end and on an error alike, so this tells them apart; what was
        // read before an error is thrown away.
        if (!std::ferror(in.get())) return bytes;
    }
    why = tr("The file “%@” couldn't be read.", {file.filename().string()});
    return std::nullopt;
}

// The checks go from kind to size in bytes to size in pixels, and `why` gets the reason of the
// first that fails. It isn't touched on success, so callers go by the result.
std::optional<Bytes> readPicture(const std::filesystem::path& file, size_t largest, const std::string& wrongKind,
                                 const std::string& tooBig, std::string& why) {
    std::optional<Bytes> picture = readFile(file, why);
    if (!picture) return std::nullopt;
    // A WebP file is a RIFF file of the form "WEBP": a WAV or AVI file is no picture.
    if (!imageMIMEType(*picture)) {
        why = wrongKind;
        return std::nullopt;
    }
    // A picture of exactly the largest size is still accepted.
    if (picture->size() > largest) {
        why = tooBig;
        return std::nullopt;
    }
    try {
        // Only a LibraryError becomes a reason in `why`; another exception goes on to the caller.
        requirePictureWithinPixelLimits(*picture);
    } catch (const LibraryError& e) {
        why = e.description();
        return std::nullopt;
    }
    return picture;
}

bool isUnreachableServer(const std::exception& error) {
    // The cast gives null for an exception of another type, so a local failure simply answers
    // false.
    const auto* remote = dynamic_cast<const RemoteFailure*>(&error);
    return remote && remote->kind() == RemoteFailure::Kind::unreachable;
}

bool isSignedOutOfServer(const std::exception& error) {
    const auto* remote = dynamic_cast<const RemoteFailure*>(&error);
    return remote && remote->kind() == RemoteFailure::Kind::signedOut;
}

std::shared_ptr<LibraryStore> workerStore(const std::shared_ptr<LibraryStore>& store) {
    // The store is used without a check, so callers must pass one that isn't null.
    if (store->isRemote() || store->keepsNothingOnDisk()) return store;
    try {
        // A null reader and a thrown error end the same way, in the null returned below, which
        // callers have to expect.
        if (auto reader = store->openReader()) return reader;
    } catch (const std::exception&) {
    }
    return nullptr;
}

}  // namespace vevuvez::desktop
