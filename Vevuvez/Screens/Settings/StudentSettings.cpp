/*
 * Draws the Students pane from the model's present state and sends what staff do back to AppModel,
 * keeping nothing of its own but the PIN text being typed. StudentWindowSettings stacks the
 * permission ticks, the lock group and the home page group; the last of these stacks news,
 * automatic lists and reading lists. Rows are gathered in a Views vector and then handed to a
 * SettingsGroup. Text boxes other than the PIN's are bound to model fields, while ticks and
 * buttons call model methods. Button closures run after body() has returned, so they hold the
 * model pointer and copies of ids or records.
 */
#include "Vevuvez/Screens/Settings/StudentSettings.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::CheckRow;
using toolkit::FormRow;
using toolkit::SettingsGroup;
using toolkit::SettingsNote;
using toolkit::Theme;

namespace {

const std::string middleDot = " \u00B7 ";

// Lets a box take all the width on offer with its content at the leading edge; without it each
// record's box would be only as wide as its own text.
FrameSpec wide() {
    FrameSpec spec;
    spec.maxWidth = infinity;
    spec.alignment = Alignment::leading();
    return spec;
}

// The order matters: padding and width are applied before the background, so the fill covers the
// whole row and not just the content.
AnyView recordBox(const AnyView& content, Color fill) {
    return content.padding(Edges::horizontal, 10)
        .padding(Edges::vertical, 6)
        .frame(wide())
        .background(RoundedRectangle(7).fill(fill));
}

AnyView secondary(const std::string& text) { return Text(text).foregroundColor(Theme::secondaryText()); }

// True for empty text and for text that trims to nothing. The parameter shares its name with the
// text namespace, which works because a name before :: is looked up only among namespaces and
// types.
bool blank(const std::string& text) { return text::trimmed(text).empty(); }

// Existing items come first, then the form for a new one. The form's three fields live in the
// model, so saveNews() takes no arguments and half-typed news survives a redraw.
AnyView newsGroup(AppModel& m) {
    Views rows;
    const std::vector<NewsItem>& items = *m.newsItems;
    if (items.empty()) rows.push_back(secondary(tr("No news yet.")).id("noNews"));
    // Read once, so that every item in the list is judged against the same moment.
    const Date now = m.now();
    for (const NewsItem& item : items) {
        // An item with no end date never expires. The end itself already counts as expired: with
        // an end of 12:00, an item is current at 11:59 and expired at 12:00. Expired items stay
        // listed, marked after the title, until someone deletes them.
        const bool expired = item.expiresAt && !(*item.expiresAt > now);
        // The delete button needs only the id, copied here because the item reference points into
        // the model's list, which can change before the button is pressed.
        const int64_t id = item.id;
        AppModel* model = &m;
        Views column{
            Text(item.title + (expired ? middleDot + tr("Expired") : ""))
                .font(Font::system(12, Font::Weight::semibold)),
            secondary(newsDates(item)),
        };
        // An item may consist of a title alone; an empty body would otherwise add a blank line to
        // its box.
        if (!item.body.empty()) column.push_back(Text(item.body));
        rows.push_back(recordBox(HStack(VerticalAlignment::center, 8,
                                        {VStack(HorizontalAlignment::leading, 2, column), Spacer(),
                                         Button(tr("Delete"), [model, id] { model->deleteNews(id); })}),
                                 Theme::cardBackground())
                           .id("news." + std::to_string(id)));
    }
    rows.push_back(FormRow(tr("Title"), [&m] {
        return toolkit::TextInput(tr("Author visit on Friday"), m.newsTitle.binding()).id("newsTitle");
    }));
    rows.push_back(
        FormRow(tr("Details"), [&m] { return toolkit::TextInput("", m.newsBody.binding()).id("newsBody"); }));
    // The date is passed on as plain text. Nothing in this form checks it, and an empty one means
    // that the news has no end.
    rows.push_back(FormRow(tr("Until"), [&m] {
        return toolkit::TextInput(tr("dd/mm/yyyy, or empty to keep it up"), m.newsEndsText.binding(), 260)
            .id("newsEnds");
    }));
    AppModel* model = &m;
    // Only the title is required here. The button stays disabled while it is blank, whatever the
    // other two fields hold.
    rows.push_back(Button(tr("Add News"), [model] { model->saveNews(); }).disabled(blank(*m.newsTitle)).id("addNews"));
    rows.push_back(SettingsNote(tr("Shown on the student window's home page until it expires.")));
    // The builder refers to the local rows, so it relies on SettingsGroup running it during this
    // call. The onAppear request for loadReadingLists() is the only load the home page groups
    // make: neither the automatic lists nor the reading lists ask for one themselves.
    return SettingsGroup(tr("Library news"), true,
                         [&] { return AnyView(VStack(HorizontalAlignment::leading, 8, rows)); })
        .onAppear([model] { model->loadReadingLists(); });
}

// One tick for each option the model offers, labelled with its count: an option titled "Short
// reads" with a count of 12 shows as "Short reads (12)".
AnyView automaticGroup(AppModel& m) {
    Views rows;
    const std::vector<AutoListOption>& options = *m.autoOptions;
    if (options.empty())
        rows.push_back(secondary(tr("Not enough books yet to make automatic lists.")).id("noAutoLists"));
    AppModel* model = &m;
    for (const AutoListOption& option : options) {
        const std::string id = option.id;
        const bool on = option.enabled;
        // The getter returns the state copied when the row was built, and the setter changes only
        // the model. The tick therefore shows a new value once the rows are built again from
        // autoOptions.
        Binding<bool> enabled([on] { return on; }, [model, id](bool value) { model->setAutoListOption(id, value); });
        rows.push_back(VStack(HorizontalAlignment::leading, 2,
                              {
                                  CheckRow(option.title + " (" + std::to_string(option.count) + ")", enabled),
                                  SettingsNote(option.details),
                              })
                           .id("auto." + id));
    }
    rows.push_back(
        SettingsNote(tr("Each ticked list becomes a row on the home page, made from what is in the library.")));
    return SettingsGroup(tr("Automatic lists"), true,
                         [&] { return AnyView(VStack(HorizontalAlignment::leading, 8, rows)); });
}

}  // namespace

// Two entries for the groups "Year 5" and "7R" give "2 books · Year 5, 7R". With no groups the
// summary ends after the count, so a list meant for everyone carries no mark.
std::string readingListSummary(const ReadingList& list) {
    const size_t count = list.entries.size();
    std::string summary = VevuvezLocalisation::plural(int64_t(count), "%@ book", "%@ books");
    const std::vector<std::string> groups = list.audienceGroups();
    if (!groups.empty()) {
        std::string joined;
        // The separator goes before a group and only once something has been joined, so there is
        // none at either end.
        for (const std::string& g : groups) joined += (joined.empty() ? "" : ", ") + g;
        summary += middleDot + joined;
    }
    return summary;
}

// Uses the stored dates alone and doesn't compare them with today, so a past end still reads
// "Until"; newsGroup adds the expired mark to the title.
std::string newsDates(const NewsItem& item) {
    std::string line = AppFormat::dateText(item.postedAt);
    if (item.expiresAt) line += middleDot + tr("Until %@", {AppFormat::dateText(*item.expiresAt)});
    return line;
}

AnyView StudentWindowSettings::body() const {
    AppModel& m = *model;
    // Pairs a settings field to read with the AppModel method that writes it, so a tick never
    // assigns the field directly. All fields and all setters used here share one type each, so the
    // compiler won't notice a field paired with another permission's setter. The inner closures
    // copy both member pointers, as they outlive this call.
    auto setting = [&m](bool LibrarySettings::*field, void (AppModel::*setter)(bool)) {
        return Binding<bool>([&m, field] { return m.settings.get().*field; },
                             [&m, setter](bool on) { (m.*setter)(on); });
    };
    return VStack(
        HorizontalAlignment::leading, 0,
        {
            SettingsGroup(
                tr("What students can do"), true,
                [&] {
                    return AnyView(VStack(
                        HorizontalAlignment::leading, 8,
                        {
                            CheckRow(tr("Borrow books"),
                                     setting(&LibrarySettings::studentsCanBorrow, &AppModel::setStudentsCanBorrow)),
                            CheckRow(tr("Give books back"),
                                     setting(&LibrarySettings::studentsCanReturn, &AppModel::setStudentsCanReturn)),
                            CheckRow(tr("Reserve books that are out"),
                                     setting(&LibrarySettings::studentsCanReserve, &AppModel::setStudentsCanReserve)),
                            SettingsNote(tr("These apply to the student window. Every action asks for the "
                                            "student's ID, and giving a book back only works with the ID of "
                                            "the student who borrowed it.")),
                        }));
                }),
            StudentLockSettings(m),
            StudentHomeSettings(m),
        });
}

// The PIN row appears only when the window locks and staff logins are off; with logins on, staff
// leave with their own password. The closing note follows the same logins flag, so its wording and
// the PIN row have to be kept in step.
AnyView StudentLockSettings::body() const {
    AppModel& m = *model;
    (void)m.languageRevision.get();  // the preferences below live outside the library's settings
    // Copied for this drawing: the tick below reports this value until the body runs again.
    const bool locks = m.locksStudentWindow();
    const bool logins = *m.loginsEnabled;
    // What is typed now, never the stored PIN (which is kept only as a hash).
    State<std::string> typed = localState(std::string(), "typedPIN");
    AppModel* model = &m;
    Views rows{
        CheckRow(tr("Lock the student window while it is open"),
                 Binding<bool>([locks] { return locks; }, [model](bool on) { model->setLocksStudentWindow(on); }))
            .id("lockStudentWindow")};
    if (locks && !logins) {
        // What is typed is always kept for the field, but reaches the model only when it isn't
        // blank. Emptying the field therefore leaves the stored PIN in place. The trim serves this
        // test alone; the model receives the text as typed.
        Binding<std::string> pin([typed] { return typed.get(); },
                                 [typed, model](std::string text) {
                                     typed.set(text);
                                     if (!text::trimmedSpacesAndTabs(text).empty()) model->setStudentExitPIN(text);
                                 });
        Views pinRow{SecureField(tr("Needed to leave the student window"), pin).frame(240, std::nullopt).id("exitPIN")};
        if (m.hasStudentExitPIN())
            pinRow.push_back(Button(tr("Remove PIN"), [model, typed] {
                                 // Clears the field along with the stored PIN, or the old digits
                                 // would stay on show as if still set. This is the one place that
                                 // hands the model an empty PIN.
                                 typed.set(std::string());
                                 model->setStudentExitPIN("");
                             }).id("removePIN"));
        rows.push_back(FormRow(tr("Exit PIN"), [&] { return AnyView(HStack(VerticalAlignment::center, 8, pinRow)); }));
    }
    rows.push_back(SettingsNote(
        logins ? tr("The student window fills the screen and can't be closed or switched away from. Staff leave with "
                    "the Staff button and their own password. This computer only.")
               : tr("The student window fills the screen and can't be closed or switched away from. Staff leave with "
                    "the Staff button and the PIN above; with no PIN and no staff logins, anyone can use it. This "
                    "computer only.")));
    return SettingsGroup(tr("Locked student window"), true,
                         [&] { return AnyView(VStack(HorizontalAlignment::leading, 8, rows)); });
}

AnyView StudentHomeSettings::body() const {
    AppModel& m = *model;
    return VStack(HorizontalAlignment::leading, 0, {newsGroup(m), automaticGroup(m), ReadingListSettings(m)});
}

// Shows the saved lists above an editor for one draft. Edit and New List go through the model, the
// fields and book rows work on listDraft, and Save List hands it on through saveReadingList().
AnyView ReadingListSettings::body() const {
    AppModel& m = *model;
    AppModel* model = &m;
    Views rows;
    const std::vector<ReadingList>& lists = *m.readingLists;
    // Holds no value when no list is selected, and then it equals no list's id, so no row gets the
    // accent fill.
    const std::optional<int64_t> chosen = *m.selectedListID;
    if (lists.empty()) rows.push_back(secondary(tr("No reading lists yet.")).id("noLists"));
    for (const ReadingList& list : lists) {
        // Edit hands over a whole list, so the closure keeps its own copy and doesn't depend on
        // the model's vector staying as it was.
        const ReadingList copy = list;
        rows.push_back(recordBox(HStack(VerticalAlignment::center, 8,
                                        {Text(list.name).font(Font::system(12, Font::Weight::semibold)),
                                         secondary(readingListSummary(list)), Spacer(),
                                         Button(tr("Edit"), [model, copy] { model->selectReadingList(copy); })}),
                                 chosen == list.id ? Theme::accent().opacity(0.25) : Theme::cardBackground())
                           .id("list." + std::to_string(list.id)));
    }
    rows.push_back(Button(tr("New List"), [model] { model->newReadingList(); }).id("newList"));
    const ReadingList& draft = *m.listDraft;
    // Either a selection or a draft with an id other than 0 means an existing list is being
    // edited. Id 0 stands for a draft not yet saved.
    rows.push_back(Text(chosen || draft.id != 0 ? tr("Edit reading list") : tr("New reading list"))
                       .font(Font::system(13, Font::Weight::bold))
                       .padding(Edges::top, 6)
                       .id("listHeading"));
    // Binds one text field of the draft. The write goes through modify and touches that field
    // alone, so typing a name leaves the description, audience and books as they are.
    auto draftText = [model](std::string ReadingList::*field) {
        return Binding<std::string>([model, field] { return model->listDraft.get().*field; },
                                    [model, field](std::string text) {
                                        model->listDraft.modify([&](ReadingList& d) { d.*field = std::move(text); });
                                    });
    };
    rows.push_back(FormRow(tr("Name"), [&] {
        return toolkit::TextInput(tr("Books to make you laugh"), draftText(&ReadingList::name)).id("listName");
    }));
    rows.push_back(FormRow(tr("Description"),
                           [&] { return toolkit::TextInput("", draftText(&ReadingList::details)).id("listDetails"); }));
    rows.push_back(FormRow(tr("Show to"), [&] {
        return toolkit::TextInput(tr("Everyone, or e.g. Year 5, 7R"), draftText(&ReadingList::audience))
            .id("listAudience");
    }));
    rows.push_back(
        SettingsNote(tr("Only students in these years or classes see the list on their home page (separate "
                        "several with commas). They appear once the student has scanned their card. Leave "
                        "empty to show it to everyone.")));
    // These are the draft's books, not the saved list's. Remove names a book by its key and not by
    // its position, so it still hits the right one if the order has changed.
    for (const ReadingList::Entry& entry : draft.entries) {
        const std::string key = entry.key;
        rows.push_back(recordBox(HStack(VerticalAlignment::center, 8,
                                        {Text(entry.title).font(Font::system(12, Font::Weight::semibold)),
                                         secondary(entry.authors), Spacer(),
                                         Button(tr("Remove"), [model, key] { model->removeFromListDraft(key); })}),
                                 Theme::cardBackground())
                           .id("entry." + key));
    }
    // The input's last argument runs the same search as Add Book. The blank check below disables
    // only the button, not this callback.
    rows.push_back(FormRow(tr("Add a book"), [&] {
        return toolkit::TextInput(tr("Title, ISBN or barcode"), m.listAdd.binding(), std::nullopt, std::nullopt, false,
                                  false, [model] { model->findBookForList(); })
            .id("listAdd");
    }));
    Views buttons{
        Button(tr("Add Book"), [model] { model->findBookForList(); }).disabled(blank(*m.listAdd)).id("addBook"),
        Button(tr("Save List"), [model] { model->saveReadingList(); }).disabled(blank(draft.name)).id("saveList"),
    };
    // A draft with id 0 has no saved list behind it, so there is nothing to delete.
    if (draft.id != 0)
        buttons.push_back(Button(tr("Delete List"), [model] { model->deleteReadingList(); }).id("deleteList"));
    buttons.push_back(secondary(*m.homeMessage).id("homeMessage"));
    rows.push_back(HStack(VerticalAlignment::center, 8, buttons));
    rows.push_back(SettingsNote(
        tr("You can also add the open book to a list from the Books page. Each list becomes a row on the home page.")));
    return SettingsGroup(tr("Reading lists"), false,
                         [&] { return AnyView(VStack(HorizontalAlignment::leading, 8, rows)); });
}

}  // namespace vevuvez::desktop
