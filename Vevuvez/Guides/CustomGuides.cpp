/*
 * Turns guide files written by a school into guides the runner can show. An import reads the file,
 * parses it against the names this desktop knows, stores the same bytes in the guides folder and
 * loads the whole folder again. Loading parses each stored file once more and skips any that fail,
 * so one bad file does not hide the others. The steps are made only when a guide starts, and they
 * hold the model weakly, so a guide left over after the model has gone does nothing.
 */
#include "Vevuvez/Guides/CustomGuides.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "OstrinLocalisation/AppLanguage.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Settings/SettingsTab.hpp"
#include "VevuvezKit/Core/FileError.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "platform/Files/AtomicFile.hpp"
#include "platform/Files/UserFolders.hpp"
#include "platform/Process/Process.hpp"

namespace vevuvez::desktop {

namespace {

// The whole file, refused as too big from its size before a byte is read; a file that grows
// meanwhile is read one byte past the limit so the parser still refuses it. Only a regular file
// is read: a pipe or device put in the folder would otherwise hang or flood the start-up.
std::string readGuideFile(const std::filesystem::path& file) {
    // Without O_NONBLOCK, opening a pipe that has no writer would wait here, before its type could
    // be checked. O_CLOEXEC keeps the descriptor from programs started meanwhile.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw FileError(file, std::error_code(errno, std::generic_category()));
    // Closes the descriptor on every way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks about the open descriptor and not the path, so the checks hold for the very file that
    // is read even if the name is replaced in between.
    if (::fstat(fd, &info) != 0) throw FileError(file, std::error_code(errno, std::generic_category()));
    if (S_ISDIR(info.st_mode)) throw FileError(file, std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(info.st_mode)) throw FileError(file, std::make_error_code(std::errc::invalid_argument));
    if (uintmax_t(info.st_size) > GuideSpecs::maxFileSize) throw GuideSpecError("The file is too big for a guide.");
    std::string bytes;
    char buffer[16384];
    // The size is tested before each read, so the text can pass the limit by up to one buffer,
    // 16384 bytes, before the loop ends.
    while (bytes.size() <= GuideSpecs::maxFileSize) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came, so it is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw FileError(file, std::error_code(errno, std::generic_category()));
        if (got == 0) break;
        bytes.append(buffer, size_t(got));
    }
    // Cuts the overshoot to one byte past the limit. With a limit of 50000, a file that grew to
    // 60000 bytes would leave here as 50001, still too big for the parser.
    if (bytes.size() > GuideSpecs::maxFileSize + 1) bytes.resize(GuideSpecs::maxFileSize + 1);
    return bytes;
}

// The program's own errors carry a description meant for the user; other exceptions have only
// what().
std::string userFacing(const std::exception& error) {
    if (const auto* known = dynamic_cast<const Error*>(&error)) return known->description();
    return error.what();
}

}  // namespace

namespace CustomGuides {

void insertAll(const std::vector<std::string>& names, std::set<std::string>& into) {
    into.insert(names.begin(), names.end());
}

// A marked control that a guide file may name has to be in this list, spelt exactly like its id on
// screen.
std::set<std::string> knownTargets() {
    std::set<std::string> names{
        "back",
        "books.add",
        "books.isbn",
        "books.save",
        "desk.book",
        "desk.message",
        "desk.mode",
        "desk.student",
        "settings",
        "settings.backUpNow",
        "settings.logo",
        "settings.schoolName",
        "studentWindow",
        "students.add",
        "students.id",
        "students.save",
        "yearEnd.returnAll",
        "yearEnd.plan",
        "yearEnd.years",
        "yearEnd.apply",
        "import.chooseFile",
        "import.template",
        "email.test",
        "reading.addLeaderboard",
        "labels.print",
    };
    // Sidebar rows and Settings tabs come from the lists of sections and tabs, so a new one is
    // accepted without an edit here. The short forms are added too, because the parser sees a
    // target before its alias is replaced.
    for (Section section : allSections) names.insert("section." + rawText(section));
    for (SettingsTab tab : allSettingsTabs) names.insert("settings." + rawText(tab));
    std::vector<std::string> shortForms;
    for (const auto& [shortForm, full] : targetAliases()) shortForms.push_back(shortForm);
    insertAll(shortForms, names);
    return names;
}

const std::map<std::string, std::string>& targetAliases() {
    static const std::map<std::string, std::string> aliases{
        {"section.Loans", "section.On Loan"},
        {"section.Labels", "section.Labels & Cards"},
    };
    return aliases;
}

const std::map<std::string, Section>& screenSections() {
    static const std::map<std::string, Section> screens{
        {"desk", Section::desk},
        {"books", Section::books},
        {"students", Section::students},
        {"loans", Section::loans},
        {"reservations", Section::reservations},
        {"fines", Section::fines},
        {"reports", Section::reports},
        {"reminders", Section::reminders},
        {"labels", Section::labels},
    };
    return screens;
}

std::set<std::string> settingsPages() {
    std::set<std::string> pages;
    for (SettingsTab tab : allSettingsTabs) pages.insert(rawText(tab));
    return pages;
}

// Only the names of the screens are passed on; which Section each one stands for matters later, in
// enterStep.
GuideSpec parse(std::string_view bytes) {
    std::set<std::string> screens;
    for (const auto& [name, section] : screenSections()) screens.insert(name);
    return GuideSpecs::parse(bytes, knownTargets(), screens, settingsPages());
}

// The language is settled once for the whole guide, so its steps cannot differ from one another.
std::vector<toolkit::GuideStep> steps(const GuideSpec& spec, AppModel& model) {
    const std::string language = model.guideLanguage();
    std::weak_ptr<AppModel*> weak = model.weakSelf();
    std::vector<toolkit::GuideStep> built;
    for (const GuideSpec::Step& step : spec.steps) {
        // Works on a copy, as the spec is const and serves each later run. "section.Labels"
        // becomes "section.Labels & Cards" here, and a target without an alias stays as it is.
        std::optional<std::string> target = step.target;
        if (target) {
            auto alias = targetAliases().find(*target);
            if (alias != targetAliases().end()) target = alias->second;
        }
        // The action holds its own copy of the step, so it does not depend on the spec staying
        // alive. The done test is empty: a step from a file moves on by the forward button, or by
        // a press if the file says so.
        built.emplace_back(
            step.text.resolved(language), target,
            [weak, step] {
                // The weak pointer leads to a pointer to the model, hence the two stars.
                if (auto alive = weak.lock()) enterStep(step, **alive);
            },
            std::function<bool()>{}, step.press);
    }
    return built;
}

// Each part is optional, and they run in a fixed order: screen, Settings page, desk mode.
void enterStep(const GuideSpec::Step& step, AppModel& model) {
    if (step.screen) {
        auto found = screenSections().find(*step.screen);
        if (found != screenSections().end()) {
            model.clearSuggestions();
            // When the section is already showing, it is loaded again in place instead of being
            // opened.
            if (model.section.peek() == found->second)
                model.loadSection(found->second);
            else
                model.open(found->second);
        }
    }
    // A page name that matches no tab is passed over.
    if (step.settings)
        if (auto tab = settingsTabNamed(*step.settings)) model.openSettings(*tab);
    // Any value other than "checkIn" means Check Out.
    if (step.deskMode) model.openDesk(*step.deskMode == "checkIn" ? DeskMode::checkIn : DeskMode::checkOut);
}

}  // namespace CustomGuides

std::filesystem::path AppModel::guidesFolder() const { return environment_.dataFolder / "Guides"; }

// A language chosen in the settings wins. "System" takes the first of the user's preferred
// languages, or English if there are none.
std::string AppModel::guideLanguage() const {
    const std::string& language = settings.peek().language;
    if (language != "System") return language;
    std::vector<std::string> preferred = ostrin::AppLanguages::preferredLanguages();
    return preferred.empty() ? std::string("en") : preferred.front();
}

// The file is read and parsed before the folder is made or written to, so a refused guide leaves
// nothing behind. Any failure ends up as an alert and does not leave this function.
void AppModel::importGuide(const std::filesystem::path& file) {
    try {
        const std::string bytes = readGuideFile(file);
        GuideSpec spec = CustomGuides::parse(bytes);
        const std::filesystem::path folder = guidesFolder();
        if (!platform::makePrivateFolders(folder))
            throw FileError(folder, std::make_error_code(std::errc::no_such_file_or_directory));
        // The name comes from the parsed guide and not from the chosen file, so two guides with
        // the same fileName share one place in the folder.
        const std::filesystem::path stored = folder / (spec.fileName + ".json");
        std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (std::error_code written = platform::writeFileAtomically(stored, data)) throw FileError(stored, written);
        // Loads from the folder again, so the list matches what is stored there.
        customGuides = loadCustomGuides();
        alertMessage = tr("The guide “%@” has been added to Help › Guides.", {spec.title.resolved(guideLanguage())});
    } catch (const std::exception& error) {
        alertMessage = tr("That guide couldn't be added: %@", {userFacing(error)});
    }
}

std::vector<toolkit::Guide> AppModel::loadCustomGuides() {
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // If the folder is missing, the iterator sets the error and the loop does not run, which gives
    // an empty list. The extension is compared in lower case, so "Tour.JSON" counts as well.
    for (std::filesystem::directory_iterator entry(guidesFolder(), error), end; !error && entry != end;
         entry.increment(error))
        if (text::lowercased(entry->path().extension().string()) == ".json") files.push_back(entry->path());
    // A directory is listed in no particular order, so sorting keeps the menu the same from one
    // start to the next. Capitals sort before small letters: "B.json" comes before "a.json".
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    std::vector<toolkit::Guide> guides;
    const std::string language = guideLanguage();
    std::weak_ptr<AppModel*> weak = self_;
    for (const std::filesystem::path& file : files) {
        // The try is inside the loop so that a failure costs only its own file.
        try {
            GuideSpec spec = CustomGuides::parse(readGuideFile(file));
            // The "custom." prefix keeps a file named "tour" apart from the built-in guide with
            // that id. The title is fixed in the language of this load, the step texts in that of
            // each start.
            guides.push_back({
                .id = "custom." + spec.fileName,
                .title = spec.title.resolved(language),
                .steps =
                    [weak, spec] {
                        auto alive = weak.lock();
                        return alive ? CustomGuides::steps(spec, **alive) : std::vector<toolkit::GuideStep>{};
                    },
            });
        } catch (const std::exception& failure) {
            std::cout << "Skipped guide " << file.filename().string() << ": " << userFacing(failure) << std::endl;
        }
    }
    return guides;
}

void AppModel::openGuidesFolder() {
    const std::filesystem::path folder = guidesFolder();
    (void)platform::makePrivateFolders(folder);
    // The folder goes as one argument of its own; whether a file manager opens is not ours to know.
    std::error_code error;
    // If no absolute path can be worked out, the folder is passed on as it is. Without xdg-open
    // nothing is started.
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (auto opener = platform::findProgram("xdg-open"))
        (void)platform::startDetached(*opener, {(error ? folder : absolute).string()});
}

}  // namespace vevuvez::desktop
