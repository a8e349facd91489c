#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "Vevuvez/Printing/PagePrinter.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Printing/LabelRenderer.hpp"
#include "VevuvezKit/Printing/LabelSheet.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

void AppModel::reloadReadingLists() {
    readingLists = store ? readOrEmpty([&] { return store->readingLists(); }) : std::vector<ReadingList>{};
}

void AppModel::addToReadingList(const ReadingList& list) {
    if (!store || bookDraft.peek().id == 0) return;
    try {
        store->addToReadingList(list.id, bookDraft.peek().id);
    } catch (const std::exception& error) {
        copiesMessage = describe(error);
        return;
    }
    copiesMessage = tr("Added to “%@”.", {list.name});
    reloadReadingLists();
    if (kiosk) kiosk->reload();
}

void AppModel::findDuplicates(BulkTarget target) {
    if (!store) return;
    try {
        duplicates = DuplicatesState{target, store->findDuplicates(target), ""};
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    bulkEdit = std::nullopt;
}

void AppModel::openBulkEdit(BulkTarget target) {
    batchVisible = false;
    duplicates = std::nullopt;
    bulkEdit = BulkEditState{target};
}

void AppModel::printBookLabels(const std::vector<Book>& labelled, int64_t skip) {
    if (labelled.empty()) return;
    const std::vector<LabelSheet>& sheets = LabelSheet::bookSheets();
    const int64_t index = bookSheetIndex.peek();
    const LabelSheet& sheet = sheets[index >= 0 && size_t(index) < sheets.size() ? size_t(index) : 0];
    std::vector<BookLabel> labels(labelled.begin(), labelled.end());
    const std::string html = LabelRenderer::labelsHTML(labels, sheet, settings.peek().schoolName, skip, false, false);
    PagePrinter::print(html, sheet.pageWidth, sheet.pageHeight, 0, tr("Book labels"), std::nullopt, [](bool) {});
}

}  // namespace vevuvez::desktop
