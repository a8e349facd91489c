#include "VevuvezWebServer/Program/ServerMain.hpp"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/DataFolder.hpp"
#include "VevuvezKit/Database/ProgramEnd.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Records/SettingsChoices.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Security/PrivateFiles.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/Store/NotALibrary.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/RequestLog.hpp"
#include "VevuvezWebServer/HTTP/Server.hpp"
#include "VevuvezWebServer/HTTP/ServiceGroup.hpp"
#include "VevuvezWebServer/Mail/ReminderRuns.hpp"
#include "VevuvezWebServer/Mail/SummaryRuns.hpp"
#include "VevuvezWebServer/Settings/ChallengePages.hpp"
#include "VevuvezWebServer/Settings/SchoolSystemSync.hpp"
#include "platform/Files/AtomicFile.hpp"

namespace vevuvez::web {

namespace fs = std::filesystem;

namespace {

constexpr int failure = 1;
constexpr int usageError = 2;

void say(const std::string& line) { std::cout << line << '\n' << std::flush; }
// Errors, warnings and the usage after a wrong argument: standard error, where a service's
// manager and a person at a pipe look for what went wrong.
void complain(const std::string& line) { std::cerr << line << '\n' << std::flush; }

bool hasArgument(const std::vector<std::string>& arguments, const std::string& word) {
    return std::find(arguments.begin() + std::min<size_t>(1, arguments.size()), arguments.end(), word) !=
           arguments.end();
}

int initConfig(const std::vector<std::string>& arguments) {
    std::string name = "vevuvez-web.json";
    if (arguments.size() > 2 && !arguments[2].starts_with("--")) name = arguments[2];
    std::error_code ec;
    if (fs::exists(fs::symlink_status(name, ec))) {
        complain(name + " already exists, so I left it alone.");
        return failure;
    }
    const std::string& text = WebConfig::templateText();
    Bytes bytes(text.begin(), text.end());
    fs::path target = fs::absolute(name, ec);
    if (!ec) ec = platform::writeFileAtomically(target, bytes, false);
    if (ec) {
        complain("Couldn't write " + name + ": " + ec.message());
        return failure;
    }
    say("Wrote " + name + ". Edit it, then start the server from this folder (or with --config " + name + ").");
    return 0;
}

// On standard output when it was asked for, else on standard error.
void printUsage(bool asked) {
    auto line = asked ? say : complain;
    line("Usage: VevuvezWeb [--config FILE]");
    line("       VevuvezWeb init-config [FILE]");
    line("       VevuvezWeb show-config [--config FILE]");
    line("       VevuvezWeb add-staff <username> \"<Display Name>\" admin|librarian");
    line("       VevuvezWeb set-password <username>");
    line("       VevuvezWeb api-check <server URL> <user name> [--write-test]");
    line("Without a command it serves the library's web pages until SIGTERM or SIGINT.");
}

// Serving takes nothing but "--config FILE".
bool servingArgumentsFit(const std::vector<std::string>& arguments) {
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] != "--config" || i + 1 == arguments.size()) return false;
        ++i;
    }
    return true;
}

// A "--config" anywhere must name its file: without one it is a wrong argument, not a settings problem.
bool configNamesAFile(const std::vector<std::string>& arguments) {
    return arguments.empty() || arguments.back() != "--config";
}

void printStaffUsage() {
    complain("Usage: VevuvezWeb add-staff <username> \"<Display Name>\" admin|librarian");
    complain("       VevuvezWeb set-password <username>");
}

// A staff command's words without the "--config FILE" every command may be given.
std::vector<std::string> staffWords(const std::vector<std::string>& arguments) {
    std::vector<std::string> words;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--config" && i > 1)
            ++i;
        else
            words.push_back(arguments[i]);
    }
    return words;
}

// Exactly the words the usage names; anything else is answered with the usage before the library opens.
bool staffArgumentsFit(const std::vector<std::string>& arguments) {
    auto words = staffWords(arguments);
    if (words[1] == "add-staff") return words.size() == 5 && (words[4] == "admin" || words[4] == "librarian");
    return words.size() == 3;
}

int staffCommand(LibraryStore& store, const std::vector<std::string>& given) {
    const std::vector<std::string> arguments = staffWords(given);
    try {
        if (arguments[1] == "add-staff") {
            StaffRole role = arguments[4] == "admin" ? StaffRole::admin : StaffRole::librarian;
            std::string password = readPassword();
            StaffMember added = store.addStaff(arguments[2], arguments[3], password, role);
            say("Added " + added.displayName + " (" + added.username + ") as " +
                (role == StaffRole::admin ? "an administrator" : "a librarian") + ". Logins are now " +
                (store.loginsEnabled() ? "on" : "off") + ".");
            return 0;
        }
        std::optional<StaffMember> member;
        for (const auto& m : store.staffMembers()) {
            if (m.username == arguments[2]) {
                member = m;
                break;
            }
        }
        if (!member) {
            complain("There is no staff account called \u201c" + arguments[2] + "\u201d.");
            return failure;
        }
        std::string password = readPassword();
        store.setStaffPassword(member->id, password);
        say("Password changed for " + member->displayName + ".");
        return 0;
    } catch (const std::exception& e) {
        complain(std::string("Couldn't do that: ") + e.what());
        return failure;
    }
}

int staffCommand(AppState& app, const std::vector<std::string>& arguments) {
    return app.withStore([&](LibraryStore& store) { return staffCommand(store, arguments); });
}

int apiCheck(const std::vector<std::string>& arguments) {
    // "--write-test" may stand anywhere after the subcommand.
    std::vector<std::string> positional;
    for (size_t i = 2; i < arguments.size(); ++i) {
        if (arguments[i] != "--write-test") positional.push_back(arguments[i]);
    }
    std::optional<std::string> address;
    if (positional.size() >= 2) address = HTTPRemoteBackend::serverAddress(positional[0]);
    if (!address) {
        complain("Usage: VevuvezWeb api-check <server URL, e.g. http://library-server.local:8080> <user name>");
        return usageError;
    }
    const std::string& username = positional[1];
    std::string password = readPassword();

    std::optional<int64_t> testBook, testStudent;
    bool lent = false;
    std::shared_ptr<LibraryStore> store;
    // Removes what the write test saved. Each step that fails is said, so nothing is left behind
    // unnoticed; false when one did.
    auto cleanUp = [&] {
        bool clean = true;
        auto step = [&](const std::string& what, const std::function<void()>& action) {
            try {
                action();
            } catch (const std::exception& e) {
                complain("Couldn't " + what + ": " + e.what());
                clean = false;
            }
        };
        // A book still on loan can't be deleted.
        if (lent) step("return the test book", [&] { store->checkIn(*testBook, false, Date::now()); });
        if (testBook) step("delete the test book", [&] { store->deleteBook(*testBook); });
        if (testStudent) step("delete the test student", [&] { store->deleteStudent(*testStudent); });
        lent = false;
        testBook.reset();
        testStudent.reset();
        return clean;
    };
    try {
        auto backend = std::make_shared<HTTPRemoteBackend>(*address);
        ServerInfo info = backend->info();
        say("Server: " + (info.schoolName.empty() ? std::string("(no school name)") : info.schoolName) +
            " \u00b7 API " + std::to_string(info.apiVersion) + " \u00b7 logins " + (info.loginsEnabled ? "on" : "off"));

        store = std::make_shared<LibraryStore>(backend);
        StaffMember staff = store->signIn(username, password, Date::now());
        say("Signed in as " + staff.displayName + " (" + (staff.isAdministrator() ? "administrator" : "librarian") +
            ").");
        size_t books = store->searchBooks("", std::nullopt).size();
        size_t students = store->searchStudents("", std::nullopt, false).size();
        size_t loans = store->currentLoans(std::nullopt).size();
        say(std::to_string(books) + " books, " + std::to_string(students) + " students, " + std::to_string(loans) +
            " on loan.");

        if (hasArgument(arguments, "--write-test")) {
            // Deleting what the test saves needs an administrator: a librarian's test would leave it.
            if (!staff.isAdministrator()) {
                complain(
                    "The write test needs an administrator, because it deletes the test book and student it "
                    "saves and a librarian can't delete records. Nothing was written.");
                backend->logout();
                return failure;
            }
            // Everything saved from here on is removed again, whatever fails.
            Book book;
            book.isbn = "0000000000";
            book.title = "Vevuvez API test book";
            testBook = store->saveBook(book).id;
            Student student;
            student.admissionNumber = "API-TEST";
            student.firstName = "API";
            student.lastName = "Test";
            testStudent = store->saveStudent(student).id;

            Loan loan = store->checkOut(*testBook, *testStudent, {}, Date::now());
            lent = true;
            say("Lent a test book (due " + AppFormat::dateText(loan.dueAt) + ").");
            try {
                store->checkOut(*testBook, *testStudent, {}, Date::now());
            } catch (const LibraryError& refusal) {
                say("A second loan was refused, as it should be: " + refusal.description());
            }
            store->checkIn(*testBook, true, Date::now());
            lent = false;
            say("Returned it. Cleaning up.");
            if (!cleanUp()) {
                backend->logout();
                return failure;
            }
        }
        backend->logout();
        say("The connection works.");
        return 0;
    } catch (const std::exception& e) {
        cleanUp();
        complain(std::string("Couldn't connect: ") + e.what());
        return failure;
    }
}

// Writable by this process, and not marked read-only: the owner's write bit counts even for an
// account (such as root) that could write the file anyway. True when it can't be told.
bool writable(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true;
    return ::access(path.c_str(), W_OK) == 0 && (st.st_mode & S_IWUSR) != 0;
}

bool hasBytes(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

// Why the library file can't be served, in words for whoever starts the server; none when it can.
std::optional<std::string> libraryFileProblem(const std::string& path) {
    if (path.empty() || path == ":memory:") return std::nullopt;
    std::error_code ec;
    fs::path file(path);
    fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    bool exists = fs::exists(file, ec);
    if (exists && !writable(file)) {
        return "The library file " + path +
               " is read-only, so the server couldn't save anything in it. Make it "
               "writable for the account that runs the server, then start the server again.";
    }
    if (fs::is_directory(folder, ec) && !writable(folder)) {
        return "The folder of the library file (" + folder.string() +
               ") is read-only, and the library needs to "
               "write its journal files beside it. Make the folder writable for the account that runs the server, "
               "then start the server again.";
    }
    // An empty file is what a copy or a restore that failed leaves: never a new library, whose
    // lends would go into the wrong one. One whose encryption was stopped half-way is mended when
    // it opens.
    if (exists && fs::is_regular_file(file, ec) && !hasBytes(file) && !hasBytes(path + ".unencrypted")) {
        return "The library file " + path +
               " is empty, so the library is damaged. Restore it from a backup (put the backup file in its "
               "place) rather than start a new library.";
    }
    return std::nullopt;
}

LogLevel configuredLevel(const std::string& name) { return logLevelNamed(name).value_or(LogLevel::info); }

int serve(AppState& app, const WebConfig& config, const std::string& libraryPath,
          const std::optional<fs::path>& settingsFile) {
    const Logger& logger = app.logger;
    http::Router router = app.makeRouter();
    LoopStop loopStop;
    // Started once the server answers: a backup or reminders due at start-up never delay it.
    std::optional<std::thread> loop;
    auto endLoop = [&] {
        loopStop.request();
        if (loop) loop->join();
    };

    http::Server::Configuration serverConfig;
    serverConfig.host = config.host;
    serverConfig.port = uint16_t(config.port);
    serverConfig.serverName = "Vevuvez";
    serverConfig.contentPolicy = std::string(scriptPolicy);
    serverConfig.bodyTimeout = std::chrono::seconds(config.bodyTimeoutSeconds);
    serverConfig.maxConnections = size_t(config.maxConnections);
    serverConfig.maxConnectionsPerClient = size_t(config.maxConnectionsPerClient);
    serverConfig.bodyMemory = size_t(config.bodyMemoryMB) * mebibyte;
    serverConfig.mayUseReserve = [&app](const std::string& address) { return app.staffAddresses.contains(address); };
    serverConfig.trustedProxies = http::AddressRanges(config.trustedProxies);
    serverConfig.waitingThreads = unsigned(app.passwordChecks.holds());
    // Made before the server answers, so that no welcome is asked for before the code exists.
    bool loginsOn = app.withStore([](LibraryStore& s) { return s.loginsEnabled(); });
    std::string setupNote;
    if (loginsOn) {
        SetupCode::forget(supportFolder());
    } else {
        try {
            app.setupCode = SetupCode::make(supportFolder());
            setupNote = "\nTo set up this library from another computer, type the setup code " + app.setupCode->text() +
                        " on its welcome page (it is kept in " + app.setupCode->file().string() + ").";
        } catch (const std::exception& e) {
            setupNote = std::string("\nCouldn't keep a setup code (") + e.what() +
                        "), so the welcome page opens only on this computer.";
        }
    }
    http::Server server(std::move(router), serverConfig, logger);
    // Made first, so that a signal arriving while the server starts is kept for it.
    http::ServiceGroup group({&server}, logger, {SIGTERM, SIGINT});
    auto stopped = [&](const std::exception& e) {
        endLoop();
        complain(std::string("The server stopped: ") + e.what());
        return failure;
    };
    try {
        server.start();
    } catch (const std::exception& e) {
        return stopped(e);
    }
    // Opened at once, each on a thread of its own, so that a class arriving at the kiosks together
    // doesn't wait while each of its readers opens; once the port is bound, so that their opening
    // (a pupils' home page read each, a million loans) doesn't hold up the server's first answer.
    app.openReaders();

    // Only now that the port is bound is the address true. One write, so whoever waits for the
    // address has the lines after it too.
    std::string started = "Vevuvez is running at http://" +
                          (config.host == "0.0.0.0" ? std::string("localhost") : config.host) + ":" +
                          std::to_string(server.port()) + " (library: " + libraryPath + ")";
    if (settingsFile) started += "\nSettings: " + fs::absolute(*settingsFile).string();
    if (!loginsOn) {
        started +=
            "\nStaff logins are off, so the staff pages ask for no password. To turn them on, make an "
            "administrator: VevuvezWeb add-staff <username> \"<Display Name>\" admin" +
            setupNote;
    }
    say(started);
    loop.emplace([&] { housekeepingLoop(app, config, loopStop); });

    try {
        group.run();
    } catch (const std::exception& e) {
        return stopped(e);
    }
    endLoop();
    return 0;
}

}  // namespace

// ─── Password prompt ─────────────────────────────────────────────────────────────────────────

std::string readPassword() {
    if (const char* given = std::getenv("VEVUVEZ_PASSWORD"); given && *given) return given;
    std::cout << "Password: " << std::flush;
    termios saved{};
    bool console = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (console) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    if (!std::getline(std::cin, line)) line.clear();
    if (console) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The typed line end was not shown.
        std::cout << '\n' << std::flush;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// ─── Background loop ─────────────────────────────────────────────────────────────────────────

void LoopStop::request() {
    {
        std::lock_guard guard(lock_);
        requested_ = true;
    }
    wake_.notify_all();
}

bool LoopStop::sleep(double seconds) {
    std::unique_lock guard(lock_);
    wake_.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return requested_.load(); });
    return !requested_;
}

void housekeepingPass(AppState& app, Date now) {
    try {
        // Reminders and summaries go out in the library's language, not that of the last page.
        app.withStore([&](LibraryStore& s) { app.followLanguage(s); });
    } catch (const std::exception&) {
    }
    try {
        // The copy is written on a reader of its own, so the store is held only to see that one is
        // due and to record it, never for the whole copy of a large library.
        LibraryStore* store = nullptr;
        bool due = app.withStore([&](LibraryStore& s) {
            store = &s;
            return s.isBackupDue(now);
        });
        // Opened outside the lock, as the read path opens its readers.
        std::shared_ptr<LibraryStore> reader = due ? store->openReader() : nullptr;
        if (reader) {
            // A reader can't record the backup; the store does, once the copy is in place.
            reader->backUp(now);
            app.withStore([&](LibraryStore& s) { s.setLastBackupAt(now); });
        } else if (due) {
            app.withStore([&](LibraryStore& s) { s.backUpIfDue(now); });
        }
    } catch (const std::exception&) {
        // Tried again on the next pass.
    }
    try {
        app.withStore([&](LibraryStore& s) { s.expireReservations(now); });
    } catch (const std::exception&) {
    }
    app.uploads.pruneBackups(now);
    try {
        (void)runReminders(app, true, now);
    } catch (const std::exception&) {
    }
    sendScheduledSummaries(app, now);
    try {
        syncIfDue(app, now);
    } catch (const std::exception&) {
    }
    try {
        refreshChallengesIfDue(app, now);
    } catch (const std::exception&) {
    }
}

void housekeepingLoop(AppState& app, const WebConfig& config, LoopStop& stop) {
    const double interval = double(config.backupCheckMinutes) * 60;
    while (!stop.requested()) {
        housekeepingPass(app);
        if (!stop.sleep(interval)) return;
    }
}

bool syncIfDue(AppState& app, Date now) {
    auto [settings, last] = app.withStore([](LibraryStore& s) {
        LibrarySettings settings = s.settings();
        std::string source =
            fromRawValue<StudentSourceKind>(settings.studentSyncSource) ? settings.studentSyncSource : "";
        return std::pair{settings, s.lastSync(source)};
    });
    Date lastAttempt = distantPast;
    bool planWaiting = false;
    {
        std::lock_guard guard(app.lock);
        lastAttempt = app.lastSyncAttempt;
        planWaiting = app.syncPlan.has_value();
    }
    if (!schoolSyncDue(settings, last, planWaiting, lastAttempt, now)) return false;
    syncStudents(app, false, std::nullopt);
    return true;
}

// ─── The program ─────────────────────────────────────────────────────────────────────────────

int serverMain(int argc, char** argv) {
    registerWebTranslations();
    Environment environment = processEnvironment();
    std::vector<std::string> arguments(argv, argv + argc);
    if (arguments.empty()) arguments.emplace_back("VevuvezWeb");
    const std::string command = arguments.size() > 1 ? arguments[1] : "";

    static const std::set<std::string> commands = {"init-config", "show-config", "add-staff", "set-password",
                                                   "api-check"};
    bool serving = command.empty() || command == "--config";
    if ((serving && !servingArgumentsFit(arguments)) || (!serving && !commands.contains(command))) {
        printUsage(arguments.size() == 2 && (command == "--help" || command == "-h"));
        return usageError;
    }
    if (command == "init-config") return initConfig(arguments);
    if (!configNamesAFile(arguments)) {
        printUsage(false);
        return usageError;
    }
    if ((command == "add-staff" || command == "set-password") && !staffArgumentsFit(arguments)) {
        printStaffUsage();
        return usageError;
    }

    WebConfig config;
    std::optional<fs::path> settingsFile;
    try {
        settingsFile = WebConfig::path(arguments, environment);
        if (settingsFile) {
            auto [loaded, warnings] = WebConfig::load(*settingsFile);
            for (const auto& warning : warnings) complain("Warning: " + warning);
            config = loaded;
        }
        config.applyEnvironment(environment);
    } catch (const WebConfig::Problem& problem) {
        complain("Settings problem: " + problem.message);
        return failure;
    }
    if (config.database) ::setenv("VEVUVEZ_DB", config.database->c_str(), 1);
    WebConfig::setCurrent(config);

    if (command == "show-config") {
        if (settingsFile) {
            say("Settings file: " + fs::absolute(*settingsFile).string());
        } else {
            say("No settings file found (using the defaults).");
        }
        say(config.description());
        return 0;
    }
    if (command == "api-check") return apiCheck(arguments);

    std::string libraryPath = config.database.value_or(LibraryStore::defaultLibraryURL());
    if (auto problem = libraryFileProblem(libraryPath)) {
        complain(*problem);
        return failure;
    }
    // The library, its -wal and -shm companions (which take the library's mode) and its key file
    // are for this account alone.
    usePrivateFileMask();
    privatiseLibraryFiles(libraryPath);
    std::shared_ptr<LibraryStore> store;
    try {
        store = LibraryStore::open(libraryPath, std::nullopt, *KeyVaults::shared());
    } catch (const NotALibrary& e) {
        complain(std::string("Couldn't open the library: ") + e.what());
        return failure;
    } catch (const std::exception& e) {
        complain(std::string("Couldn't open the library: ") + e.what());
        if (isDamagedLibrary(e.what())) {
            complain(damagedLibraryMessage());
            return failure;
        }
        complain("To open an encrypted library on a new server, set VEVUVEZ_DB_KEY to its recovery key (or put it in " +
                 libraryPath + ".key).");
        return failure;
    }
    AppState app(store);
    // Before the check of a large library starts its thread, which logs what it finds.
    app.logger = Logger("Vevuvez", configuredLevel(config.logLevel));
    app.applyLanguage();
    try {
        app.checkLibrary(libraryPath);
    } catch (const std::exception& e) {
        complain(std::string("Couldn't check the library: ") + e.what());
    }

    if (command == "add-staff" || command == "set-password") return staffCommand(app, arguments);
    const int status = serve(app, config, libraryPath, settingsFile);
    // The server answers no more and its loop has ended: whatever still reads the library (the
    // check of a large one, a reader taking in the last changes) stops before the stores close.
    beginProgramEnd(0);
    return status;
}

}  // namespace vevuvez::web
