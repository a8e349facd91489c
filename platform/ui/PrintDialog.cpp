// The print dialog through Qt's print support; the printers it lists come from CUPS.

#include "platform/ui/PrintDialog.hpp"

#include <QPrintDialog>
#include <QPrinter>

#include "platform/ui/Internal/QtSupport.hpp"
#include "platform/ui/Internal/Services.hpp"
#include "platform/ui/Internal/WindowImpl.hpp"

namespace ui {

namespace {
std::function<std::optional<PrintChoice>(const PrintDialogOptions&)>& responder() {
    static std::function<std::optional<PrintChoice>(const PrintDialogOptions&)> installed;
    return installed;
}
}  // namespace

void setPrintDialogResponder(std::function<std::optional<PrintChoice>(const PrintDialogOptions&)> answer) {
    responder() = std::move(answer);
}

void showPrintDialog(Window& over, PrintDialogOptions options, std::function<void(std::optional<PrintChoice>)> done) {
    // An installed responder is asked at once and no Qt dialog is made, but its answer goes
    // through post, so done is not called from inside this function.
    if (responder()) {
        auto answer = responder()(options);
        post([done, answer] { done(answer); });
        return;
    }
    // QPrintDialog does not own its printer. The copy captured by the handler below keeps it alive
    // until the dialog, and the connection with it, is gone.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    auto* dialog = new QPrintDialog(printer.get(), over.impl().qwindow.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!options.title.empty()) dialog->setWindowTitle(detail::qs(options.title));
    // A pageCount of 0 or less still gives the valid range 1 to 1.
    dialog->setMinMax(1, std::max(1, options.pageCount));
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog->setOption(QAbstractPrintDialog::PrintToFile, true);
    // QDialog emits finished for both outcomes; on Cancel the answer stays empty.
    QObject::connect(dialog, &QDialog::finished, dialog, [printer, done](int result) {
        std::optional<PrintChoice> answer;
        if (result == QDialog::Accepted) {
            PrintChoice choice;
            // An output file name means the user chose printing to a file, so either toFile or
            // printer is filled in, not both.
            if (!printer->outputFileName().isEmpty())
                choice.toFile = std::filesystem::path(printer->outputFileName().toStdString());
            else
                choice.printer = printer->printerName().toStdString();
            choice.copies = std::max(1, printer->copyCount());
            // Qt reports page 0 when no range is set. A last page below the first is raised to it:
            // from 5 to 3 becomes 5 to 5.
            if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0)
                choice.pages =
                    PrintChoice::Pages{printer->fromPage(), std::max(printer->fromPage(), printer->toPage())};
            answer = choice;
        }
        done(answer);
        detail::scheduleFrame();
    });
    dialog->open();
}

}  // namespace ui
