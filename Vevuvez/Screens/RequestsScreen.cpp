/*
 * Takes in new book requests and lists the existing ones grouped by state, with buttons to move,
 * delete or turn each into a book. The form goes through the model's requestBook, while moves and
 * deletes go straight to the store through changeRequests, which then reads the list into the
 * model again. The body draws from that list, so a change shows up through the model and not by
 * editing the cards.
 */
#include "Vevuvez/Screens/RequestsScreen.hpp"

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Shell/Components.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

namespace {

// Gives the order of the sections and of the move buttons alike. A state missing here would have
// neither, and its requests wouldn't appear on the screen.
constexpr RequestState stateOrder[] = {RequestState::open, RequestState::ordered, RequestState::added,
                                       RequestState::declined};
// Limits the names on a card, not the count: with six names and six supporters the line still says
// six children but names the first four.
constexpr size_t namesShown = 4;

// A state change or delete straight in the store, then the whole list again; a
// refused change is the alert and leaves the list.
template <class Change>
void changeRequests(AppModel* m, Change change) {
    // With no store there is nothing to change, and the call ends without an alert.
    if (!m->store) return;
    try {
        // Has a try of its own so that a refusal returns before the list is read or replaced.
        change(*m->store);
    } catch (const std::exception& error) {
        m->showError(error);
        return;
    }
    try {
        m->bookRequests = m->store->bookRequests(std::nullopt);
    } catch (const std::exception&) {
        // By now the change has been made, so the old list would be out of date; if it can't be
        // read again it is emptied, without an alert.
        m->bookRequests.set({});
    }
}

ui::AnyView requestForm(AppModel* m) {
    // Builds a labelled input bound to one of the model's texts. Its callback is requestBook, the
    // same call the Add Request button makes.
    auto field = [m](const std::string& label, Observed<std::string>& text, const std::string& id) {
        return ui::AnyView(ui::HStack({
            ui::Text(label),
            toolkit::accessibleLabel(toolkit::TextInput("", text.binding(), std::nullopt, std::nullopt, false, false,
                                                        [m] { m->requestBook(); }),
                                     label)
                .id(id),
        }));
    };
    return ui::VStack(
               ui::HorizontalAlignment::leading, 10,
               {
                   ui::Text(tr("Ask for a book")).font(ui::Font::system(14, ui::Font::Weight::bold)),
                   ui::HStack({
                       field(tr("Title"), m->requestTitle, "requests.title"),
                       field(tr("Author(s)"), m->requestAuthors, "requests.authors"),
                       ui::Button(tr("Add Request"), [m] { m->requestBook(); }).id("requests.add"),
                   }),
                   ui::Text(m->requestMessage.get()).foregroundColor(Theme::secondaryText()).id("requests.message"),
               })
        .padding(14)
        .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()})
        .background(ui::AnyView(ui::RoundedRectangle(10).fill(Theme::cardBackground())));
}

// Two rows in one card: the request with Add Book and Delete, then a button for each state it
// could move to.
ui::AnyView requestCard(AppModel* m, const BookRequest& request) {
    const std::string id = std::to_string(request.id);
    // A request already added or declined offers no Add Book; moving it back to open or ordered
    // brings the button back.
    const bool canAdd = request.state == RequestState::open || request.state == RequestState::ordered;
    // The closures copy what they need, the whole request for Add Book and the id for Delete. The
    // reference points into a vector that is local to the body and gone by the time a button is
    // clicked.
    ui::Views first{
        ui::VStack(ui::HorizontalAlignment::leading, 2,
                   {
                       ui::Text(request.title).font(ui::Font::system(12, ui::Font::Weight::semibold)),
                       ui::Text(requestDetailLine(request)).foregroundColor(Theme::secondaryText()),
                   }),
        ui::Spacer(),
        ui::when(canAdd, ui::Button(tr("Add Book"), [m, request] { m->newBookFromRequest(request); })
                             .help(tr("Starts a new book with this title and author."))
                             .id("request.addBook." + id)),
        ui::Button(
            tr("Delete"),
            [m, rid = request.id] { changeRequests(m, [rid](LibraryStore& store) { store.deleteBookRequest(rid); }); })
            .id("request.delete." + id),
    };
    ui::Views moves;
    for (RequestState state : stateOrder) {
        // The current state is skipped, so an open request offers ordered, added and declined.
        if (state == request.state) continue;
        moves.push_back(ui::Button(title(state), [m, rid = request.id, state] {
                            changeRequests(m, [m, rid, state](LibraryStore& store) {
                                store.setRequestState(rid, state, m->now());
                            });
                        }).id("request." + std::string(rawValue(state)) + "." + id));
    }
    return ui::VStack(ui::HorizontalAlignment::leading, 6, {ui::HStack(first), ui::HStack(moves)})
        .padding({.top = 6, .leading = 10, .bottom = 6, .trailing = 10})
        .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()})
        .background(ui::AnyView(ui::RoundedRectangle(7).fill(Theme::cardBackground())))
        .id("request." + id);
}

}  // namespace

// Joins authors, supporter count and names, leaving out empty parts. No authors, two supporters
// and the names Amy and Ben give "2 children · Amy, Ben".
std::string requestDetailLine(const BookRequest& request) {
    std::string names;
    for (size_t i = 0; i < request.requestedBy.size() && i < namesShown; ++i)
        names += (i ? ", " : "") + request.requestedBy[i];
    std::string line;
    for (const std::string& part :
         {request.authors, VevuvezLocalisation::plural(request.supporters, "%@ child", "%@ children"), names}) {
        // Skipped before the separator is added, so an empty part leaves no stray dot at the start
        // or between two others.
        if (part.empty()) continue;
        if (!line.empty()) line += " · ";
        line += part;
    }
    return line;
}

ui::AnyView RequestsView::body() const {
    AppModel* m = model;
    const std::vector<BookRequest>& requests = m->bookRequests.get();
    ui::Views content{requestForm(m)};
    content.push_back(ui::when(requests.empty(), ui::Text(tr("Nobody has asked for a book yet. Children can ask from "
                                                             "the student window."))
                                                     .foregroundColor(Theme::secondaryText())));
    for (RequestState state : stateOrder) {
        // The requests are gone through once per state, which groups them and keeps the model's
        // order within each group.
        std::vector<BookRequest> inState;
        for (const BookRequest& r : requests)
            if (r.state == state) inState.push_back(r);
        // A state with no requests gets no heading, so a count of zero isn't shown.
        if (inState.empty()) continue;
        ui::Views section{ui::Text(title(state) + " (" + std::to_string(inState.size()) + ")")
                              .font(ui::Font::system(14, ui::Font::Weight::bold))
                              .id("requests.heading." + std::string(rawValue(state)))};
        for (const BookRequest& r : inState) section.push_back(requestCard(m, r));
        content.push_back(ui::VStack(ui::HorizontalAlignment::leading, 6, section)
                              .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()}));
    }
    // The empty braces stand where other screens pass a control for the page, such as a switch;
    // this one keeps its controls in the content.
    return ScreenPage(*m, tr("Book Requests"), 14, {}, content);
}

}  // namespace vevuvez::desktop
