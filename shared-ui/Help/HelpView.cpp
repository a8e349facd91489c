/*
 * Builds the help window: a searchable list of topics beside the article of the current one. The
 * search text lives in local state; each build of the body filters the topics with it, settles
 * which topic is current, and draws list and article from that one result. Clicking a row only
 * reports its id through onSelect, and the view itself never changes `selected`. The shortcuts
 * topic is special in both halves, being searched and drawn from the shortcut groups.
 */
#include "shared-ui/Help/HelpView.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "OstrinLocalisation/Translator.hpp"
#include "shared-ui/Chrome/WindowChrome.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace toolkit {

using namespace ui;
using ostrin::Translator;

namespace {

// The root locale keeps the result independent of the user's language. Under Turkish rules "I"
// would become a dotless i, and "Insert" would no longer match "insert".
std::string lowercased(const std::string& s) {
    std::string out;
    icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// Space separators and tabs; line breaks stay.
bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// Positions count UTF-16 units, but the steps are whole code points, so a surrogate pair is never
// split. For a tab, a space, "undo" and a space, start moves to 2 and end from 7 to 6. Text of
// blanks alone leaves start equal to end, and the result is empty.
std::string trimmed(const std::string& s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    int32_t start = 0, end = u.length();
    while (start < end && isBlank(u.char32At(start))) start = u.moveIndex32(start, 1);
    while (end > start) {
        int32_t before = u.moveIndex32(end, -1);
        if (!isBlank(u.char32At(before))) break;
        end = before;
    }
    std::string out;
    u.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

// Only the text is lowercased here; the needle must come in lowercase already.
bool contains(const std::string& text, const std::string& needle) {
    return lowercased(text).find(needle) != std::string::npos;
}

}  // namespace

std::vector<HelpTopic> HelpView::visibleTopics(const std::string& query) const {
    std::string q = lowercased(trimmed(query));
    // A blank query shows every topic, in the given order.
    if (q.empty()) return topics;
    std::vector<HelpTopic> out;
    for (const auto& topic : topics) {
        bool match = contains(topic.title, q);
        for (size_t i = 0; !match && i < topic.paragraphs.size(); ++i) match = contains(topic.paragraphs[i], q);
        // The shortcuts topic also matches through the names of its shortcuts, compared in
        // translation because that is what the reader sees. Group titles and key texts are not
        // searched.
        if (!match && topic.id == shortcutsTopicID) {
            for (const auto& group : shortcuts)
                for (const auto& s : group.items)
                    if (!match && contains(Translator::translate(s.title), q)) match = true;
        }
        if (match) out.push_back(topic);
    }
    return out;
}

// The selected topic stays current while the query lets it through; otherwise the first visible
// one stands in. With b selected and only a and c visible, the result is a, and clearing the query
// brings b back. The topic is returned as a copy because the filtered list ends with this call.
std::optional<HelpTopic> HelpView::currentTopic(const std::string& query) const {
    auto visible = visibleTopics(query);
    for (const auto& t : visible)
        if (t.id == selected) return t;
    if (!visible.empty()) return visible.front();
    return std::nullopt;
}

namespace {

AnyView shortcutBlocks(const std::vector<ShortcutGroup>& groups) {
    Views blocks;
    for (const auto& group : groups) {
        // Titles are translated as they are drawn. A group without items still gets its heading.
        Views lines{Text(Translator::translate(group.title)).font(Font::system(14, Font::Weight::bold))};
        for (const auto& s : group.items) {
            lines.push_back(HStack(VerticalAlignment::center, 8,
                                   {
                                       Text(Translator::translate(s.title)),
                                       Spacer(),
                                       Text(s.displayText()).foregroundColor(Theme::secondaryText()),
                                   }));
        }
        blocks.push_back(VStack(HorizontalAlignment::leading, 4, lines));
    }
    return VStack(HorizontalAlignment::leading, 14, blocks);
}

}  // namespace

AnyView HelpView::body() const {
    State<std::string> query = localState<std::string>("", "query");
    std::string q = query.get();
    auto visible = visibleTopics(q);
    auto current = currentTopic(q);
    // Stays empty only when no topic is visible, and then there are no rows to compare with it.
    std::string currentID = current ? current->id : std::string();

    Views rows;
    // The row callbacks run after body() has returned, so they hold copies of the handler and the
    // id, not references to this view or the loop variable.
    auto pick = onSelect;
    for (const auto& topic : visible) {
        std::string id = topic.id;
        // Highlighting follows the current topic, not `selected`, so the marked row and the
        // article agree even when the search hides the selection.
        rows.push_back(SidebarRow(topic.title, id == currentID, [pick, id] {
                           if (pick) pick(id);
                       }).id("topic." + id));
    }
    rows.push_back(
        when(visible.empty(), Text(Translator::translate("No topics match.")).foregroundColor(Theme::secondaryText())));

    // The padding lies inside the fixed width: 230 less 14 on each side leaves 202 points for the
    // rows, while the backing fills all 230.
    AnyView sidebar = VStack(HorizontalAlignment::leading, 4,
                             {
                                 SidebarTitle(Translator::translate("Help")),
                                 TextInput(Translator::translate("Search help"), query.binding())
                                     .help(Translator::translate("Type a word to find the topics that mention it."))
                                     .padding(Edges::bottom, 6)
                                     .id("help.search"),
                                 ScrollView(VStack(HorizontalAlignment::leading, 2, rows)
                                                .frame({.maxWidth = infinity, .alignment = Alignment::leading()})),
                             })
                          .padding(EdgeInsets{WindowStyler::topInset(), 14, 12, 14})
                          .frame({.width = 230, .maxHeight = infinity, .alignment = Alignment::top()})
                          .background(SidebarBacking())
                          .id("help.sidebar");

    Views column;
    if (current) {
        if (current->id == shortcutsTopicID) {
            column.push_back(shortcutBlocks(shortcuts));
        } else {
            for (const auto& p : current->paragraphs) column.push_back(Text(p).fixedSize(false, true));
        }
    }
    // The inner frame caps the column at 560 points, padding included, with its text at the left.
    // The outer one takes the whole pane and centres that column, so the id between them names the
    // column alone.
    AnyView article = VStack(HorizontalAlignment::leading, 12, column)
                          .padding(24)
                          .frame({.maxWidth = 560, .alignment = Alignment::topLeading()})
                          .id("help.article")
                          .frame({.maxWidth = infinity, .alignment = Alignment::bottom()});

    // The title's inset of 24 equals the article's padding, so the two line up until the pane
    // grows past 560 points.
    AnyView pane = VStack(HorizontalAlignment::center, 0,
                          {
                              current ? AnyView(ContentTitleBar(current->title, 24).id("help.title")) : AnyView(),
                              ScrollView(article),
                          })
                       .frame({.minWidth = 420, .maxWidth = infinity, .maxHeight = infinity})
                       .background(Theme::panelBackground())
                       .id("help.content");

    // Sidebar, hairline and the pane's minimum add up to 230 + 1 + 420 = 651 points. The small
    // font reaches the texts that set none of their own.
    return HStack(VerticalAlignment::center, 0,
                  {
                      WindowStyler(),
                      sidebar,
                      Rectangle().fill(Theme::hairline()).frame({.width = 1, .maxHeight = infinity}),
                      pane,
                  })
        .font(Theme::smallFont());
}

}  // namespace toolkit
