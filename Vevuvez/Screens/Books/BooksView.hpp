#pragma once

// The Books screen: the searchable list of book records on the left, the open record (or one of
// the catalogue panels) on the right.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Records/Loan.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

// Presents a single-file open dialog and hands over the chosen file, or none when cancelled.
using ChooseFile =
    std::function<void(ui::FileDialogOptions, std::function<void(std::optional<std::filesystem::path>)>)>;
// The layer's own open dialog.
ChooseFile layerOpenDialog();

// 64-bit FNV-1a of the bytes.
uint64_t fnv1a(const Bytes& bytes);
// "draft-<hash in lower-case hex>.jpg".
std::string draftCoverName(const Bytes& bytes);
// Where the header's cover comes from: a picture still only in the draft is written once to its
// draft file in the covers folder; a stored cover comes from the cover cache.
std::optional<std::filesystem::path> draftCoverURL(AppModel& model);
// The picture's "draft-" file in the covers folder, written only when no file of that name is
// there yet; none when it can't be written.
std::optional<std::filesystem::path> draftPictureFile(const Bytes& picture);

// Only the digits typed, the first two of them.
std::string ageFilterText(const std::string& typed);
// The list row's subtitle: authors (else barcode), copies, level, how many children loved it.
std::string bookRowSubtitle(const AppModel& model, const Book& book);
// The footer's count line.
std::string bookCountLine(const AppModel& model);
// "On loan to … · Due …" or "… · Overdue · …".
std::string bookLoanLine(const AppModel& model, const LoanDetail& loan);

struct BooksView : ui::View<BooksView> {
    AppModel* model;
    ChooseFile chooseFile;
    explicit BooksView(AppModel& model, ChooseFile chooseFile = layerOpenDialog())
        : model(&model), chooseFile(std::move(chooseFile)) {}
    ui::AnyView body() const;
};

// The toolbar and the seventeen blocks of one book's record.
struct BookRecordToolbar : ui::View<BookRecordToolbar> {
    AppModel* model;
    bool featured;
    BookRecordToolbar(AppModel& model, bool featured) : model(&model), featured(featured) {}
    ui::AnyView body() const;
};

struct BookRecordForm : ui::View<BookRecordForm> {
    AppModel* model;
    ChooseFile chooseFile;
    BookRecordForm(AppModel& model, ChooseFile chooseFile) : model(&model), chooseFile(std::move(chooseFile)) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
