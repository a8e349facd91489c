// The language set over the API with no page loaded after it: the API's own answers and the mail
// the server sends, by a call or by its housekeeping pass, through the real router and the SMTP
// test peer, read back with Python's email package.

#include <gtest/gtest.h>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Reports/ReportOptions.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Core/WebResources.hpp"
#include "VevuvezWebServer/Program/ServerMain.hpp"
#include "VevuvezWebServer/tests/Mail/MailSite.hpp"

using namespace vvtest;

namespace {

// A French library served over the API, one pupil's book overdue, mail through the peer. The
// translator starts in French, as the last page loaded left it.
struct FrenchServer {
    explicit FrenchServer(bool automatic) : current(apiOn()) {
        ostrin::Translator::reset();
        ostrin::Translator::addSource(VevuvezLocalisation::source());
        ostrin::Translator::addSource({webResourceBundle(), VevuvezLocalisation::subdirectory});
        addAdministrator(*library.store);
        library.store->updateSettings([&](LibrarySettings& s) {
            s.smtpHost = "127.0.0.1";
            s.smtpPort = peer.port;
            s.smtpSecurity = MailSecurity::none;
            s.fromAddress = "library@hillside.example";
            s.remindersAuto = automatic;
            s.remindFromHour = 0;
            s.language = "fr";
        });
        addOverduePupil(*library.store, "P1", "Ann", "ann@school.example", "Owl Hill");
        app.applyLanguage();
        server.emplace(app.makeRouter());
        desk.emplace(std::make_shared<HTTPRemoteBackend>("http://127.0.0.1:" + std::to_string(server->port())));
        desk->signIn("head", "correct horse");
    }
    ~FrenchServer() {
        ostrin::Translator::reset();
        AppFormat::setRegion(RegionStyle::uk);
    }

    static WebConfig apiOn() {
        WebConfig config;
        config.api = true;
        return config;
    }

    // The library switched to Russian by a desktop over the API; no page is loaded after it.
    void russianOverTheAPI() {
        desk->updateSettings([](LibrarySettings& s) { s.language = "ru"; });
    }

    Json mail(int n) const { return vevuvez::testing::parsedMessageFile(peer.messageFile(n)); }

    CurrentConfig current;
    LibraryFile library;
    AppState app{library.store};
    vevuvez::testing::SMTPPeer peer{"plain", library.folder.path};
    std::optional<RunningServer> server;
    std::optional<LibraryStore> desk;
};

}  // namespace

TEST(ServerLanguage, TheApiAnswersAndMailsInTheLanguageJustSetOverIt) {
    FrenchServer site(false);
    ASSERT_GT(site.peer.port, 0) << site.peer.log();
    site.russianOverTheAPI();

    Report report = site.desk->report(ReportKind::overdue, ReportOptions{});
    EXPECT_EQ(report.columns, (std::vector<std::string>{"Ученик", "Класс", "Книга", "Срок", "Дней просрочки"}));

    auto pending = site.desk->pendingReminders();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].subject, "Просроченные книги из библиотеки");

    EXPECT_EQ(site.desk->sendReminders().sent, 1);
    ASSERT_EQ(site.peer.delivered(), 1);
    Json sent = site.mail(1);
    EXPECT_EQ(vevuvez::testing::rawHeader(sent, "Content-Language"), "ru");
    EXPECT_EQ(sent["subject"], "Просроченные книги из библиотеки");
}

TEST(ServerLanguage, AHousekeepingPassMailsInTheLanguageSetSinceTheLastRequest) {
    FrenchServer site(true);
    ASSERT_GT(site.peer.port, 0) << site.peer.log();
    // The call follows the language before it runs, so only the pass itself can see the change.
    site.russianOverTheAPI();

    housekeepingPass(site.app);
    ASSERT_EQ(site.peer.delivered(), 1);
    Json sent = site.mail(1);
    EXPECT_EQ(vevuvez::testing::rawHeader(sent, "Content-Language"), "ru");
    EXPECT_EQ(sent["subject"], "Просроченные книги из библиотеки");
}

namespace {

// The parent's overdue letter about Иван, sent by a call or by the timed pass: the name is filled
// in as written, so no word that declines it may stand just before it.
void expectNameInTheNominative(bool automatic) {
    FrenchServer site(automatic);
    ASSERT_GT(site.peer.port, 0) << site.peer.log();
    Student ivan;
    ivan.admissionNumber = "P2";
    ivan.firstName = "Иван";
    ivan.lastName = "Петров";
    ivan.parentEmail = "mama@home.example";
    const int64_t pupil = site.library.store->saveStudent(ivan).id;
    site.library.store->checkOut(addBook(*site.library.store, "B-P2", "Holes"), pupil, {},
                                 Date::now().adding(-30 * 86400.0));
    // Over the API as the language is, so the desk's copy of the settings keeps it.
    site.desk->updateSettings([](LibrarySettings& s) { s.remindParents = true; });
    site.russianOverTheAPI();

    if (automatic) {
        housekeepingPass(site.app);
    } else {
        EXPECT_EQ(site.desk->sendReminders().sent, 2);
    }
    ASSERT_EQ(site.peer.delivered(), 2);
    std::string body;
    for (int n = 1; n <= 2; ++n)
        if (site.peer.envelope(n)["to"][0] == "mama@home.example")
            body = vevuvez::testing::decoded(site.mail(n)["tree"]);
    ASSERT_NE(body.find("Иван"), std::string::npos) << body;
    ASSERT_NE(body.find("Holes"), std::string::npos) << body;
    for (const char* governing : {"У ", "у ", "для ", "к ", "пожалуйста, ", "Помогите ", "помогите "})
        EXPECT_EQ(body.find(std::string(governing) + "Иван"), std::string::npos) << governing << "\n" << body;
}

}  // namespace

TEST(ServerLanguage, AParentsLetterInRussianNeverDeclinesThePupilsName) { expectNameInTheNominative(false); }

TEST(ServerLanguage, ATimedParentsLetterInRussianNeverDeclinesThePupilsName) { expectNameInTheNominative(true); }
