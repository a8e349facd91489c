/*
 * Builds a two-pane book editor and carries out the edits behind it. Tapping a row copies that
 * book into the draft, the form's bindings write to the draft alone, and saving copies the draft
 * back over the stored book with the same id. Deletion takes two steps: a menu item puts a
 * question in the model, and the alert bound to that question removes the book when its Delete
 * button is pressed. The view keeps no state of its own, so its callbacks reach everything through
 * the one model.
 */
#include "SampleScreen.hpp"

#include <algorithm>

namespace sample {

using namespace ui;

namespace {

// Both strings are taken by value because they are lowered in place before the search, which
// leaves the caller's text alone.
bool containsFolded(std::string hay, std::string needle) {
    auto fold = [](std::string& s) {
        // The cast is needed because std::tolower is undefined for negative values other than EOF,
        // and the bytes of non-ASCII letters are negative where char is signed.
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    };
    fold(hay);
    fold(needle);
    return hay.find(needle) != std::string::npos;
}

const Color panel = Color::adaptive(Color::grey(0.97), Color::grey(0.2));
const Color hairline = Color::adaptive(Color(0, 0, 0, 0.1), Color(0, 0, 0, 0.5));

// The fixed label width of 60 makes the controls of successive rows start at the same place.
AnyView formRow(const std::string& label, const AnyView& control) {
    return HStack(
        VerticalAlignment::center, 8,
        {
            Text(label).foregroundColor(Color::secondaryText()).frame({.width = 60, .alignment = Alignment::leading()}),
            control,
        });
}

}  // namespace

// Returns copies in stored order, so callers cannot change the model through them. An empty search
// keeps every book; otherwise a match in either title or author is enough.
std::vector<Book> SampleModel::visibleBooks() const {
    std::vector<Book> out;
    for (const Book& b : *books)
        if (search->empty() || containsFolded(b.title, *search) || containsFolded(b.author, *search)) out.push_back(b);
    return out;
}

// Overwrites the draft, so edits not yet saved are dropped. The id should be that of a stored
// book, since the draft changes only when one matches.
void SampleModel::select(int id) {
    selectedID = id;
    for (const Book& b : books.peek())
        if (b.id == id) draft = b;
    // Drops a message such as «Saved.» that was about the previous book.
    status = "";
}

// The title check comes first, so a draft without a title leaves the list untouched and only sets
// the message.
void SampleModel::save() {
    if (draft.peek().title.empty()) {
        status = "A book needs a title.";
        return;
    }
    books.modify([&](std::vector<Book>& list) {
        // Matching by id replaces the book in place, so its position in the list does not change.
        for (Book& b : list)
            if (b.id == draft.peek().id) b = draft.peek();
    });
    status = "Saved.";
}

// Removes nothing itself: setting the question is what gives the alert in body something to show.
void SampleModel::askToDelete() {
    if (selectedID.peek() == 0) return;
    // The title comes from the draft, so a title edited but not yet saved is the one quoted.
    confirmDelete = "Delete “" + draft.peek().title + "”?";
}

void SampleModel::deleteSelected() {
    int id = selectedID.peek();
    books.modify([&](std::vector<Book>& list) {
        // remove_if only moves the books to keep to the front; erase then cuts off the leftover
        // tail.
        list.erase(std::remove_if(list.begin(), list.end(), [&](const Book& b) { return b.id == id; }), list.end());
    });
    // The selection and the draft are reset together. Otherwise the form would go on holding the
    // fields of a book that is no longer in the list.
    selectedID = 0;
    draft = Book{};
    status = "Deleted.";
}

AnyView SampleScreen::body() const {
    // Lambdas that capture m refer to the model itself, not to this local name, so they stay valid
    // after body returns for as long as the model lives.
    SampleModel& m = model;
    auto rows = m.visibleBooks();
    int selected = *m.selectedID;

    // The tap callback copies the id because b refers to an element of the local rows, which is
    // gone once body has returned.
    auto row = [&m, selected](const Book& b) {
        bool on = b.id == selected;
        return VStack(HorizontalAlignment::leading, 2,
                      {
                          Text(b.title).font(Font::system(12, Font::Weight::semibold)),
                          Text(b.author).foregroundColor(Color::secondaryText()),
                      })
            .padding(EdgeInsets{6, 10, 6, 10})
            .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
            .background(RoundedRectangle(7).fill(on ? Color::accent().opacity(0.35) : Color(0, 0, 0, 0.0001)))
            .onTapGesture([&m, id = b.id] { m.select(id); })
            .id("book-" + std::to_string(b.id));
    };

    AnyView list =
        VStack(
            HorizontalAlignment::leading, 8,
            {
                TextField("Search books", m.search.binding()).id("search"),
                ScrollView(VStack(HorizontalAlignment::leading, 2,
                                  {
                                      ForEach(
                                          rows, [](const Book& b) { return b.id; }, row),
                                      when(rows.empty(),
                                           Text("No books match.").foregroundColor(Color::secondaryText()).id("empty")),
                                  })
                               .frame({.maxWidth = infinity, .alignment = Alignment::topLeading()})),
            })
            .padding(14)
            .frame({.width = 220, .maxHeight = infinity, .alignment = Alignment::top()})
            .background(panel);

    // Each setter changes one field of the draft through modify and leaves the others as they are.
    // The stored book, and with it the list on the left, keeps its old text until save runs.
    Binding<std::string> title([&m] { return m.draft->title; },
                               [&m](std::string s) { m.draft.modify([&](Book& b) { b.title = std::move(s); }); });
    Binding<std::string> author([&m] { return m.draft->author; },
                                [&m](std::string s) { m.draft.modify([&](Book& b) { b.author = std::move(s); }); });
    Binding<bool> available([&m] { return m.draft->available; },
                            [&m](bool v) { m.draft.modify([&](Book& b) { b.available = v; }); });
    Binding<bool> featured([&m] { return m.draft->featured; },
                           [&m](bool v) { m.draft.modify([&](Book& b) { b.featured = v; }); });
    // Id 0 means no selection; the heading then shows its placeholder and the whole form is
    // disabled.
    bool editing = selected != 0;

    // The status colour is chosen by comparing with the exact message that save sets, so the two
    // literals must be changed together. The Export items only append a name to the model's
    // exported list.
    AnyView form =
        VStack(HorizontalAlignment::leading, 12,
               {
                   Text(editing ? m.draft->title : "No book chosen")
                       .font(Font::system(20, Font::Weight::bold))
                       .lineLimit(1)
                       .id("heading"),
                   formRow("Title", TextField("Title", title, [&m] { m.save(); }).id("title")),
                   formRow("Author", TextField("Author", author).id("author")),
                   Toggle("Available to lend", available).id("available"),
                   Toggle("Featured on the home page", featured, ToggleStyle::onOffSwitch).id("featured"),
                   HStack(VerticalAlignment::center, 8,
                          {
                              Button("Save", [&m] { m.save(); }).id("save"),
                              MenuButton("More",
                                         {
                                             MenuItem::item("Delete…", [&m] { m.askToDelete(); }),
                                             MenuItem::separator(),
                                             MenuItem::submenu(
                                                 "Export",
                                                 {
                                                     MenuItem::item("CSV", [&m] { m.exported.push_back("csv"); }),
                                                     MenuItem::item("PDF", [&m] { m.exported.push_back("pdf"); }),
                                                 }),
                                             MenuItem::disabled("Archive (soon)"),
                                         })
                                  .id("more"),
                              when(*m.busy, ProgressView(16)),
                              Spacer(),
                          }),
                   Text(m.status->empty() ? "Choose a book to edit it." : *m.status)
                       .foregroundColor(*m.status == "A book needs a title." ? Color(0.75, 0.12, 0.12)
                                                                             : Color::secondaryText())
                       .id("status"),
                   Spacer(),
               })
            .disabled(!editing)
            .padding(24)
            .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});

    // The alert works on the binding of confirmDelete, the optional that askToDelete fills. Cancel
    // has an empty callback, so choosing it leaves the books and the draft alone.
    return AnyView(HStack(VerticalAlignment::center, 0,
                          {
                              list,
                              Rectangle().fill(hairline).frame({.width = 1, .maxHeight = infinity}),
                              form,
                          }))
        .alert(m.confirmDelete.binding(), {
                                              {"Delete", [&m] { m.deleteSelected(); }, AlertButton::Role::destructive},
                                              {"Cancel", {}, AlertButton::Role::cancel},
                                          });
}

}  // namespace sample
