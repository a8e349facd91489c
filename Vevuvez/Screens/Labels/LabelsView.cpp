/*
 * Lays out the screen from the model's values and turns clicks and typing back into changes to
 * them. LabelsView::body picks the rows for labels or cards. A handler that changes the sheet,
 * scope, search or group writes its value, sets the preview page to 0 and then calls
 * reloadLabels(). The previews read labelBooksCache and cardStudentsCache, work out the paging,
 * build a SheetPicture and hand it to paint() on a canvas. The bodies read with get(), sometimes
 * for the redraw alone, while the bindings made here read with peek().
 */
#include "Vevuvez/Screens/Labels/LabelsView.hpp"

#include <algorithm>

#include "Vevuvez/Covers/CoverCache.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Printing/PreviewViews.hpp"
#include "Vevuvez/Screens/Labels/SheetPicture.hpp"
#include "Vevuvez/Shell/Components.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Printing/LabelSheet.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Canvas.hpp"
#include "platform/ui/Controls.hpp"
#include "platform/ui/Image.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Tabs/Tabs.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

// The page phrase is built first and passed into the second plural as an argument, so the two
// numbers choose their forms separately: 3 labels and 1 page give "3 labels on 1 page".
std::string labelCountLine(bool cards, int64_t count, int64_t pages) {
    std::string onPages = VevuvezLocalisation::plural(pages, "%@ page", "%@ pages");
    return cards ? VevuvezLocalisation::plural(count, "%@ card on %@", "%@ cards on %@", {onPages})
                 : VevuvezLocalisation::plural(count, "%@ label on %@", "%@ labels on %@", {onPages});
}

// The cache has three states for a student: no entry means not asked yet, an empty entry means
// asked without a picture so far, and a path is ready to draw. A call that finds either kind of
// entry returns it without asking again.
std::optional<std::filesystem::path> cardPhotoFile(AppModel& model, int64_t studentID) {
    if (auto known = model.cardPhotoCache.find(studentID); known != model.cardPhotoCache.end()) return known->second;
    // Asked once; a photo read later over a server is drawn at the next frame.
    model.cardPhotoCache[studentID] = std::nullopt;
    // The answer may come after this function has returned, so the callback holds the model's
    // pointer and a copy of the ID. The model must outlive the request.
    AppModel* m = &model;
    model.readCardPhoto(studentID, [m, studentID](const std::optional<Bytes>& photo) {
        if (photo) m->cardPhotoCache[studentID] = draftPictureFile(*photo, CoverCache::coversFolder());
    });
    // Looked up again instead of returning an empty value, because a callback that ran before
    // readCardPhoto returned has already put the path here.
    return model.cardPhotoCache[studentID];
}

namespace {

// Marks are painted in list order and later ones cover earlier ones, so backgrounds must come
// before what lies on them.
void paint(ui::GraphicsContext& g, const SheetPicture& picture) {
    for (const SheetMark& mark : picture.marks) {
        switch (mark.kind) {
            case SheetMark::Kind::fill:
                if (mark.radius > 0)
                    g.fill(ui::Path().addRoundedRect(mark.frame, mark.radius), mark.colour);
                else
                    g.fillRect(mark.frame, mark.colour);
                break;
            case SheetMark::Kind::text:
                // The frame's y is the top of the line, and the drawing point is one type size
                // lower: y 10 with size 12 draws at 22.
                g.drawText(
                    mark.text, {mark.frame.x, mark.frame.y + mark.fontSize},
                    ui::Font::system(mark.fontSize, mark.bold ? ui::Font::Weight::bold : ui::Font::Weight::regular),
                    mark.colour);
                break;
            case SheetMark::Kind::picture:
                // Draft files are all named ".jpg"; the picture is known by its bytes.
                g.drawImage(ui::ImageSource::fromFile(mark.picture), mark.frame);
                break;
        }
    }
}

// The heading, then the empty message or the page on its stage.
ui::AnyView previewFrame(const PreviewPaging& paging, std::function<void(int64_t)> choose, bool empty,
                         const std::string& emptyText, std::function<SheetPicture()> draw) {
    ui::Views heading{ui::Text(tr("Preview")).font(Theme::smallBoldFont()), ui::Spacer()};
    // A single page needs no buttons. The paging functions report at least one page, even for an
    // empty list.
    if (paging.pages >= 2) heading.push_back(PageButtons(paging.page, paging.pages, std::move(choose)));
    ui::AnyView content;
    // With nothing to show, draw is not called and no sheet is built.
    if (empty) {
        content = ui::Text(emptyText).foregroundColor(Theme::secondaryText());
    } else {
        // The callers' draw functions capture their locals by reference, so draw must run here,
        // before they return. The finished picture is shared with the canvas function, which can
        // paint again later without rebuilding it.
        auto picture = std::make_shared<SheetPicture>(draw());
        // The canvas takes the picture's own size, so the marks' coordinates are canvas points
        // with no further scaling.
        content = PreviewStage(ui::Canvas([picture](ui::GraphicsContext& g) { paint(g, *picture); })
                                   .passingClicks()
                                   .frame(picture->size.width, picture->size.height)
                                   .id("labels.sheet"));
    }
    return ui::VStack(ui::HorizontalAlignment::leading, 8,
                      {ui::HStack(ui::VerticalAlignment::center, 10, std::move(heading)), content});
}

// An index outside the list is pulled to the nearest end: with 5 sheets, 9 gives the last and -1
// the first. The list must hold at least one sheet, since the upper bound would otherwise fall
// below the lower. The result refers into the list, which must outlive its use.
const LabelSheet& sheetAt(const std::vector<LabelSheet>& sheets, int64_t index) {
    return sheets[static_cast<size_t>(std::clamp<int64_t>(index, 0, static_cast<int64_t>(sheets.size()) - 1))];
}

}  // namespace

// The stored page may lie past the end after a change of sheet or list. labelPaging clamps it for
// this drawing and the model's own value is left alone until a page button writes it.
ui::AnyView LabelPreview::body() const {
    AppModel* m = model;
    m->labelCount.get();  // a reload of the same length still redraws
    const LabelSheet& sheet = sheetAt(LabelSheet::bookSheets(), m->bookSheetIndex.get());
    // Held by reference, not copied. That is enough because the picture is built from it before
    // this body returns.
    const std::vector<Book>& books = m->labelBooksCache;
    const PreviewPaging paging =
        labelPaging(static_cast<int64_t>(books.size()), sheet, m->labelSkip.get(), m->labelPreviewPage.get());
    const std::string school = m->settings.get().schoolName;
    // The buttons' function outlives this call and so captures just the model pointer, while the
    // draw function may use the locals by reference because previewFrame runs it at once.
    return previewFrame(
        paging, [m](int64_t page) { m->labelPreviewPage = page; }, books.empty(), tr("There are no books to label."),
        [&] { return labelSheetPicture(books, sheet, paging, school); });
}

// Gathers the school's details and a way to find photos into one CardDrawing, so that
// cardSheetPicture needs no access to the model.
ui::AnyView CardPreview::body() const {
    AppModel* m = model;
    m->labelCount.get();
    // Read for the redraw alone, like labelCount above: the pictures may arrive after the list of
    // students, when the count no longer changes.
    m->cardPhotoRevision.get();
    const LabelSheet& sheet = sheetAt(LabelSheet::cardSheets(), m->cardSheetIndex.get());
    const std::vector<Student>& students = m->cardStudentsCache;
    const PreviewPaging paging = cardPaging(static_cast<int64_t>(students.size()), sheet, m->cardPreviewPage.get());
    CardDrawing drawing;
    drawing.schoolName = m->settings.get().schoolName;
    drawing.schoolColour = m->settings.get().schoolColour;
    drawing.showClass = m->cardShowClass.get();
    // A picture mark carries a file path, not bytes, so the logo is first put in a draft file. If
    // there is no logo or the file can't be written, drawing.logo stays empty and the title moves
    // to the left edge.
    if (const std::optional<Bytes>& logo = m->logoData.get())
        drawing.logo = draftPictureFile(*logo, CoverCache::coversFolder());
    // Called while a filled cell is drawn, so photos are asked for the students on the page shown,
    // not for the whole list.
    drawing.photo = [m](const Student& student) { return cardPhotoFile(*m, student.id); };
    return previewFrame(
        paging, [m](int64_t page) { m->cardPreviewPage = page; }, students.empty(),
        tr("There are no students to print cards for."),
        [&] { return cardSheetPicture(students, sheet, paging, drawing); });
}

namespace {

// The English text is also the key its callers pass to tr(), so rewording it here means changing
// the translations' key too.
std::string rawText(BookLabelScope scope) {
    switch (scope) {
        case BookLabelScope::all:
            return "All books";
        case BookLabelScope::recent:
            return "Added in the last 30 days";
        case BookLabelScope::search:
            return "Books matching a search";
    }
    // Reached only by a value outside the three scopes; the switch returns for each of them.
    return "";
}

// An entry's place in the menu is the number handed to pick, and the same number is later given to
// sheetAt. The menu and the lookup must therefore use the same list in the same order.
std::vector<toolkit::PopupEntry> sheetEntries(const std::vector<LabelSheet>& sheets,
                                              std::function<void(int64_t)> pick) {
    std::vector<toolkit::PopupEntry> entries;
    // The index and pick are copied into each entry, because a click comes long after this loop
    // has ended.
    for (size_t i = 0; i < sheets.size(); ++i)
        entries.emplace_back(sheets[i].title(), [pick, i] { pick(static_cast<int64_t>(i)); });
    return entries;
}

ui::AnyView bookRows(AppModel* m) {
    const LabelSheet& sheet = sheetAt(LabelSheet::bookSheets(), m->bookSheetIndex.get());
    ui::Views rows{
        toolkit::FormRow(tr("Label sheet"),
                         [&] {
                             return toolkit::PopupMenu(sheet.title(),
                                                       sheetEntries(LabelSheet::bookSheets(),
                                                                    [m](int64_t i) {
                                                                        // The page goes back to 0 because the number means
                                                                        // something else on another sheet: page 2 starts at
                                                                        // item 48 with 24 to a page, but at item 16 with 8.
                                                                        m->bookSheetIndex = i;
                                                                        m->labelPreviewPage = 0;
                                                                        m->reloadLabels();
                                                                    }),
                                                       380);
                         }),
        toolkit::FormRow(
            tr("Books"),
            [&] {
                std::vector<toolkit::PopupEntry> scopes;
                // The scopes are listed by hand, so a new one has to be added here as well as in
                // rawText.
                for (BookLabelScope scope : {BookLabelScope::all, BookLabelScope::recent, BookLabelScope::search})
                    scopes.emplace_back(tr(rawText(scope)), [m, scope] {
                        m->labelScope = scope;
                        m->labelPreviewPage = 0;
                        m->reloadLabels();
                    });
                return toolkit::PopupMenu(tr(rawText(m->labelScope.get())), scopes, 380);
            }),
    };
    // The search row is shown for this scope alone. Choosing another scope hides it but leaves
    // labelSearch as it was, so the text is there again on return.
    if (m->labelScope.get() == BookLabelScope::search)
        rows.push_back(toolkit::FormRow(tr("Search"), [&] {
            const std::string hint = tr("Type to choose which books to print labels for.");
            return toolkit::TextInput(tr("Title, author, barcode…"),
                                      ui::Binding<std::string>([m] { return m->labelSearch.peek(); },
                                                               [m](std::string text) {
                                                                   // Runs on each change the field reports, so the list
                                                                   // and preview follow the typing. The text is stored
                                                                   // before the reload that depends on it.
                                                                   m->labelSearch = std::move(text);
                                                                   m->labelPreviewPage = 0;
                                                                   m->reloadLabels();
                                                               }),
                                      380)
                .help(hint)
                .accessibility({.label = tr("Search books to label"), .hint = hint});
        }));
    const int64_t perPage = sheet.perPage();
    // A sheet with one label has nothing to skip, since the highest allowed value would be 0.
    if (perPage >= 2)
        rows.push_back(toolkit::FormRow(tr("Skip labels"), [&] {
            return ui::HStack(ui::VerticalAlignment::center, 6,
                              {toolkit::IntField("",
                                                 ui::Binding<int64_t>([m] { return m->labelSkip.peek(); },
                                                                      [m, perPage](int64_t v) {
                                                                          // At most perPage - 1, so the first sheet keeps at
                                                                          // least one free label: with 24 to a sheet, 30
                                                                          // becomes 23 and -3 becomes 0. No reload follows,
                                                                          // because skipping moves the labels without changing
                                                                          // which books are listed.
                                                                          m->labelSkip =
                                                                              std::clamp<int64_t>(v, 0, perPage - 1);
                                                                      }),
                                                 60)
                                   .id("labels.skip"),
                               ui::Text(tr("already used on the first sheet"))});
        }));
    return ui::VStack(ui::HorizontalAlignment::leading, 10, std::move(rows));
}

// Two values work together here: cardGroup is the year or form wanted, empty for everyone, and
// cardCustomGroup says whether the text field is open. The menu and the field both write
// cardGroup.
ui::AnyView groupControl(AppModel* m) {
    const std::string group = m->cardGroup.get();
    const bool custom = m->cardCustomGroup.get();
    // Makes the click handler for one name, with its own copy of it. Picking from the menu also
    // closes the text field by clearing cardCustomGroup.
    auto choose = [m](std::string chosen) {
        return [m, chosen] {
            m->cardGroup = chosen;
            m->cardCustomGroup = false;
            m->cardPreviewPage = 0;
            m->reloadLabels();
        };
    };
    std::vector<toolkit::PopupEntry> entries;
    // A group picked from the menu heads the list as an entry without an action. While the field
    // is open it is left out, as the field already shows the text.
    if (!group.empty() && !custom) {
        entries.emplace_back(group, std::function<void()>{}, std::vector<toolkit::PopupEntry>{}, false, false);
        entries.emplace_back("", std::function<void()>{}, std::vector<toolkit::PopupEntry>{}, true, false);
    }
    entries.emplace_back(tr("Everyone"), choose(""));
    const CardGroupOptions options = m->cardOptions.get();
    // A list without names adds no submenu. The title is translated, but the names are the
    // school's own data and are shown as they are.
    auto submenu = [&](const std::string& title, const std::vector<std::string>& names) {
        if (names.empty()) return;
        std::vector<toolkit::PopupEntry> children;
        for (const std::string& name : names) children.emplace_back(name, choose(name));
        entries.emplace_back(tr(title), std::move(children));
    };
    submenu("Year", options.years);
    submenu("Form", options.forms);
    entries.emplace_back(tr("Custom…"), [m] {
        // Only the flag changes and cardGroup is kept, so the field opens with the last choice:
        // after picking "7B" it holds "7B", ready to edit.
        m->cardCustomGroup = true;
        m->cardPreviewPage = 0;
        m->reloadLabels();
    });
    // A group name wins over the flag, so typed text also becomes the menu's title. "Custom…" is
    // shown only while the field is open and empty.
    const std::string shown = !group.empty() ? group : custom ? tr("Custom…") : tr("Everyone");
    ui::Views parts{toolkit::PopupMenu(shown, std::move(entries), 380)};
    if (custom) {
        const std::string hint = tr("Leave empty for everyone, or type a year group or form.");
        parts.push_back(toolkit::TextInput(tr("Type a year group or form"),
                                           ui::Binding<std::string>([m] { return m->cardGroup.peek(); },
                                                                    [m](std::string text) {
                                                                        // The flag stays set while typing, so the field
                                                                        // remains open even when its text is cleared, which
                                                                        // then means everyone.
                                                                        m->cardGroup = std::move(text);
                                                                        m->cardPreviewPage = 0;
                                                                        m->reloadLabels();
                                                                    }),
                                           380)
                            .help(hint)
                            .accessibility({.label = tr("Year or form"), .hint = hint}));
    }
    return ui::VStack(ui::HorizontalAlignment::leading, 6, std::move(parts));
}

ui::AnyView cardRows(AppModel* m, const ChooseFile& chooseFile) {
    const LabelSheet& sheet = sheetAt(LabelSheet::cardSheets(), m->cardSheetIndex.get());
    // The button's handler takes a copy of this, because it runs long after the call that passed
    // the reference.
    ChooseFile choose = chooseFile;
    return ui::VStack(
        ui::HorizontalAlignment::leading, 10,
        {
            toolkit::FormRow(tr("Card layout"),
                             [&] {
                                 return toolkit::PopupMenu(sheet.title(),
                                                           sheetEntries(LabelSheet::cardSheets(),
                                                                        [m](int64_t i) {
                                                                            m->cardSheetIndex = i;
                                                                            m->cardPreviewPage = 0;
                                                                            m->reloadLabels();
                                                                        }),
                                                           380);
                             }),
            toolkit::FormRow(tr("Year or form"), [&] { return groupControl(m); }),
            toolkit::FormRow(tr("On the card"),
                             [&] { return toolkit::CheckRow(tr("Show year and form"), m->cardShowClass.binding()); }),
            toolkit::FormRow(tr("Photos"),
                             [&] {
                                 return ui::Button(tr("Add Photos from a Folder…"),
                                                   [m, choose] {
                                                       ui::FileDialogOptions options;
                                                       options.kind = ui::FileDialogOptions::Kind::chooseFolder;
                                                       options.title = tr("Choose the folder of student photos");
                                                       options.defaultButton = tr("Choose");
                                                       options.showsHiddenFiles = false;
                                                       // An empty answer means no folder was chosen, and
                                                       // nothing is imported.
                                                       choose(options, [m](std::optional<std::filesystem::path> f) {
                                                           if (f) m->importStudentPhotos(*f);
                                                       });
                                                   })
                                     .help(tr("Gives students their photos from a folder of pictures named with "
                                              "each student's ID."));
                             }),
        });
}

}  // namespace

// Chooses between the two kinds in three places that must agree: the option rows, the preview and
// the explanation.
ui::AnyView LabelsView::body() const {
    AppModel* m = model;
    const bool cards = m->labelKind.get() == LabelKind::cards;
    const int64_t count = m->labelCount.get();
    // The results of these three reads are dropped; they are here so that a change redraws this
    // body, whose page count is asked of the model and not worked out from values read here.
    m->labelSkip.get();
    m->bookSheetIndex.get();
    m->cardSheetIndex.get();
    const std::string message = m->labelMessage.get();

    ui::Views options{cards ? cardRows(m, chooseFile) : bookRows(m)};
    // Print is disabled at a count of 0, when the preview shows its empty message instead of a
    // sheet.
    options.push_back(ui::HStack(
        ui::VerticalAlignment::center, 10,
        {
            toolkit::guideTarget(ui::Button(tr("Print"), [m] { m->printLabelsOrCards(); })
                                     .help(tr("Opens the print dialog, with the paper set to the sheet."))
                                     .disabled(count == 0),
                                 "labels.print"),
            ui::Text(labelCountLine(cards, count, m->labelPageCount())).foregroundColor(Theme::secondaryText()),
        }));
    // The message takes up a row only when there is one.
    if (!message.empty()) options.push_back(ui::Text(message).id("labels.message"));

    const std::string explanation =
        cards ? tr("Each card has the school name and logo, the student's name and class, and their ID as a barcode "
                   "that the Desk and student window scan. Cards are ordered by year, form and surname. Press Print "
                   "and choose the printer: the paper is already set to the sheet, so print at 100% scale. A "
                   "student's photo (set on the Students screen, or added in bulk from a folder of pictures named "
                   "with the student ID, like 20260412.jpg) appears on the right.")
              : tr("Each label has the title, author, a barcode of the book's barcode number (scan it at the Desk) "
                   "and its shelf mark. Books are ordered by shelf mark, then title. Press Print and choose the "
                   "printer: the paper is already set to the sheet, so print at 100% scale, not “fit to page”.");

    auto kind = ui::Binding<LabelKind>([m] { return m->labelKind.peek(); },
                                       [m](LabelKind k) {
                                           // The old message belongs to the other kind, so it is
                                           // cleared, and before the reload so that a message set
                                           // by the reload is kept. Neither preview page is reset:
                                           // labels and cards have a page number each.
                                           m->labelKind = k;
                                           m->labelMessage = std::string();
                                           m->reloadLabels();
                                       });
    // The lists are reloaded when the screen appears, since books or students may have changed
    // while another section was open.
    return ScreenPage(*m, tr("Labels & Cards"), 14, {},
                      {
                          toolkit::Tabs<LabelKind>(
                              {{LabelKind::books, tr("Book Labels")}, {LabelKind::cards, tr("Student Cards")}}, kind)
                              .frame(260, std::nullopt),
                          ui::VStack(ui::HorizontalAlignment::leading, 10, std::move(options))
                              .padding(14)
                              .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::topLeading()})
                              .background(Theme::cardBackground())
                              .cornerRadius(8),
                          cards ? ui::AnyView(CardPreview(*m)) : ui::AnyView(LabelPreview(*m)),
                          ui::Text(explanation).foregroundColor(Theme::secondaryText()),
                      })
        .onAppear([m] { m->reloadLabels(); });
}

}  // namespace vevuvez::desktop
