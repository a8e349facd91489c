// The custom field controls and the Fields page in Debian's Chromium: run by
// tools/browser-tests.sh.

#include <gtest/gtest.h>

#include <cstdlib>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Settings/CustomFieldTestPage.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

// Seven custom book fields are made, covering text, number, date, choice and checkbox, and one
// book is saved with a value in the first. Extra test routes join the normal router, and the
// browser script works through both the controls and the Fields page. The vector of field ids ties
// the steps together: it gives the key of the saved value, the script's last arguments and the
// count expected at the end.
TEST(BrowserFields, TheControlsComeBackAsFilledAndTheDeleteQuestionIsAsked) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    auto admin = addAdministrator(store);
    // Ids are returned as text because they go to the script as arguments; stoll turns one back
    // into a number for the saved value.
    auto add = [&](const std::string& name, CustomFieldKind kind, std::vector<std::string> choices = {}) {
        return std::to_string(
            store.saveCustomField({.entity = CustomFieldEntity::book, .name = name, .kind = kind, .choices = choices})
                .id);
    };
    // Used both as a choice and as a field name. It holds a script element, a quote and bracket
    // that close an attribute, and an apostrophe, so a page that wrote it unescaped would set
    // window.hit.
    const std::string hostile = "<script>window.hit=1</script>\"><img src=x onerror=\"window.hit=2\"> it's";
    std::vector<std::string> ids = {
        add("Shelf", CustomFieldKind::text),      add("Weight", CustomFieldKind::number),
        add("Bought", CustomFieldKind::date),     add("Level", CustomFieldKind::choice, {"Easy", hostile}),
        add("Signed", CustomFieldKind::checkbox), add("Damaged", CustomFieldKind::checkbox),
        add(hostile, CustomFieldKind::text)};
    Book b;
    b.barcode = "B1";
    b.title = "Filled";
    b.custom = {{std::stoll(ids[0]), "Top"}};
    b = store.saveBook(b);

    AppState app{library.store};
    auto router = app.makeRouter();
    // The routes have to be added before the router is moved into the server below.
    addCustomFieldTestRoutes(app, router);
    RunningServer server(std::move(router));
    std::string token = app.session(std::nullopt).token;
    app.sessions.setStaff(token, admin);

    std::vector<std::string> command = {"node", std::string(VV_TEST_DATA_DIR) + "/Browser/fields.mjs", server.url(""),
                                        token, hostile};
    // The ids go last and in the order of creation, so the script can tell the fields apart by
    // position.
    command.insert(command.end(), ids.begin(), ids.end());
    auto result = runProgram(command);
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    // The page added "Colour" and, once the question was accepted, deleted "Shelf" with its value.
    auto fields = store.customFields(std::nullopt);
    // Seven fields, one added and one deleted, make seven again. This is an assertion because
    // back() below must not be called on an empty list.
    ASSERT_EQ(fields.size(), ids.size());
    EXPECT_EQ(fields.back().name, "Colour");
    EXPECT_EQ(fields.back().choices, (std::vector<std::string>{"Red", "Blue"}));
    // The book was saved with a value for Shelf alone, so nothing may be left once that field is
    // gone.
    EXPECT_TRUE(store.book(b.id)->custom.empty());
}
