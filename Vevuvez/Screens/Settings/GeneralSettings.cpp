/*
 * Builds the General pane as a column of groups, each drawn from the model's current values. The
 * views keep no state: a binding reads the model, and a change goes back through a model method or
 * into a model field. Whether the store is remote decides the top of the pane: a server library
 * gets the way back to the local one, while a local library gets the connect form and the sharing
 * group. The logo preview is the one part that touches the disk, since the image is loaded from a
 * file written while the view is built.
 */
#include "Vevuvez/Screens/Settings/GeneralSettings.hpp"

#include <algorithm>
#include <cstdio>

#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "Vevuvez/Shell/FileKinds.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/FNV1a.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionStyle.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/Files/AtomicFile.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Input/ColourWell.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::FormRow;
using toolkit::SettingsGroup;
using toolkit::SettingsNote;
using toolkit::Theme;

namespace {

constexpr double menuWidth = 220;
constexpr double connectFieldWidth = 260;
// Used by the connect form's buttons and message and by the list of sharing addresses, so a change
// moves them all.
constexpr double connectIndent = 84;
constexpr double idFieldWidth = 110;
constexpr double logoSide = 80;

// Having no store counts as not being on a server, so the pane then shows the local library's
// controls.
bool onServer(const AppModel& model) { return model.store && model.store->isRemote(); }

// The host and port of the server's address, as the address is written when it has neither.
std::string serverLabel(const AppModel& model) {
    // Without a store, or with a remote that isn't an HTTPRemoteBackend, the pointer is null and
    // the label is empty.
    const auto* server = model.store ? dynamic_cast<const HTTPRemoteBackend*>(model.store->remote().get()) : nullptr;
    if (!server) return {};
    std::string address = server->baseURL();
    // Drops everything up to and including "://" (the 3 is its length), then cuts at the first
    // slash: "library:8080/app" becomes "library:8080". With no slash, find() gives npos and
    // substr() keeps the whole rest.
    const size_t scheme = address.find("://");
    std::string rest = scheme == std::string::npos ? address : address.substr(scheme + 3);
    rest = rest.substr(0, rest.find('/'));
    // If nothing stands between the scheme and the first slash, the whole address is shown rather
    // than a blank.
    return rest.empty() ? address : rest;
}

AnyView group(const std::string& title, bool divider, std::function<AnyView()> content) {
    return SettingsGroup(title, divider, content);
}

// Shown only when onServer() is true, which also means that serverLabel() has a store to ask.
AnyView serverLibrary(AppModel& m) {
    // The tick goes through setOfflineKeepCopy() rather than straight into offlineKeepCopy, so the
    // model can act on the change.
    Binding<bool> keepCopy([&m] { return m.offlineKeepCopy.get(); }, [&m](bool on) { m.setOfflineKeepCopy(on); });
    return VStack(
        HorizontalAlignment::leading, 8,
        {
            Text(tr("Using the library on %@.", {serverLabel(m)})),
            Button(tr("Use This Computer's Library"), [&m] { m.useThisComputersLibrary(); })
                .help(tr("Goes back to the library kept on this computer.")),
            toolkit::CheckRow(tr("Keep a copy of the library here for when the server can't be reached"), keepCopy),
            SettingsNote(tr("If the connection drops, the Desk keeps lending and returning from this copy "
                            "and sends it all to the server when it is back. The copy holds students' names "
                            "and ID numbers on this computer, so only turn it on for a computer staff use. "
                            "It is removed when you turn this off.")),
        });
}

// The fields write straight into connectAddress, connectUser and connectPassword, so
// connectToServer() takes no arguments. The password field is given the same action as the Connect
// button.
AnyView connectForm(AppModel& m) {
    Views rows;
    rows.push_back(AnyView(FormRow(tr("Server"), [&m] {
        return toolkit::TextInput("http://192.168.1.20:8080", m.connectAddress.binding(), connectFieldWidth)
            .id("connectAddress");
    })));
    rows.push_back(AnyView(FormRow(tr("User name"), [&m] {
        return toolkit::TextInput(tr("User name"), m.connectUser.binding(), connectFieldWidth).id("connectUser");
    })));
    rows.push_back(AnyView(FormRow(tr("Password"), [&m] {
        return SecureField(tr("Password"), m.connectPassword.binding(), [&m] { m.connectToServer(); })
            .frame(connectFieldWidth, std::nullopt)
            .id("connectPassword");
    })));
    rows.push_back(HStack(VerticalAlignment::center, 8,
                          {
                              Button(fixedWidthLabel("Connect", 90), [&m] { m.connectToServer(); })
                                  .help(tr("Signs in to the server and uses its library.")),
                              Button(fixedWidthLabel("Cancel", 90),
                                     [&m] {
                                         // Cancel clears the message and the password, so neither
                                         // is there when the form is opened again. The address and
                                         // user name are left in the model and come back with the
                                         // form.
                                         m.showConnectForm = false;
                                         m.connectMessage = std::string();
                                         m.connectPassword = std::string();
                                     }),
                          })
                       .padding(Edges::leading, connectIndent));
    // The message row exists only while there is something to say, so an empty message leaves no
    // gap under the buttons.
    if (!m.connectMessage.get().empty())
        rows.push_back(Text(m.connectMessage.get())
                           .foregroundColor(Theme::secondaryText())
                           .padding(Edges::leading, connectIndent));
    return VStack(HorizontalAlignment::leading, 8, rows);
}

// showConnectForm swaps the connect button for the form, so the two are never shown together. The
// button only opens the form; nothing is contacted until Connect.
AnyView localLibrary(AppModel& m) {
    Views rows;
    rows.push_back(AnyView(Text(tr("Using the library on this computer."))));
    if (m.showConnectForm.get())
        rows.push_back(connectForm(m));
    else
        rows.push_back(Button(tr("Connect to a Server…"), [&m] {
                           m.showConnectForm = true;
                       }).help(tr("Shares the library of a Vevuvez web server instead of the one on this computer.")));
    return VStack(HorizontalAlignment::leading, 8, rows);
}

// The choice between the two views is made inside the content function, so it follows the store at
// the time the group's content is built.
AnyView libraryGroup(AppModel& m) {
    return group(tr("Library"), true, [&m] {
        return VStack(HorizontalAlignment::leading, 8,
                      {
                          onServer(m) ? serverLibrary(m) : localLibrary(m),
                          SettingsNote(tr("Connect to the school's Vevuvez web server to share one library (books, "
                                          "students, loans and settings) between computers and the web pages. The "
                                          "server needs its API turned on and staff logins set up. The library on "
                                          "this computer stays where it is and can be used again at any time.")),
                      });
    });
}

// The label is the region in the settings, not the entry last clicked, so the menu shows a new
// region only once setRegion() has changed the settings.
AnyView regionMenu(AppModel& m) {
    std::vector<toolkit::PopupEntry> entries;
    for (RegionStyle region : {RegionStyle::uk, RegionStyle::us})
        entries.emplace_back(RegionStyles::title(region), [&m, region] { m.setRegion(region); });
    return toolkit::PopupMenu(RegionStyles::title(m.settings.get().region), entries, menuWidth).id("regionMenu");
}

// The raw text of each choice is also its translation key, so renaming one changes the menu's
// wording and needs a matching translation. Unlike the region, the current choice is read from the
// model's own appearance value and not from the library's settings.
AnyView appearanceMenu(AppModel& m) {
    std::vector<toolkit::PopupEntry> entries;
    for (AppAppearance choice : {AppAppearance::system, AppAppearance::light, AppAppearance::dark})
        entries.emplace_back(tr(rawText(choice)), [&m, choice] { m.setAppearance(choice); });
    return toolkit::PopupMenu(tr(rawText(m.appearance.get())), entries, menuWidth).id("appearanceMenu");
}

// The three bindings pass on what was typed without checking it, so any limit on the digits or the
// first number has to be kept by the model's setters. The example in the note is made from the
// stored settings and so shows what was accepted, not what was typed.
AnyView studentIDGroup(AppModel& m) {
    Binding<std::string> prefix([&m] { return m.settings.get().studentIDPrefix; },
                                [&m](std::string text) { m.setStudentIDPrefix(text); });
    Binding<int64_t> digits([&m] { return m.settings.get().studentIDDigits; },
                            [&m](int64_t value) { m.setStudentIDDigits(value); });
    Binding<int64_t> start([&m] { return m.settings.get().studentIDStart; },
                           [&m](int64_t value) { m.setStudentIDStart(value); });
    return group(tr("Student IDs"), true, [&m, prefix, digits, start] {
        return VStack(HorizontalAlignment::leading, 8,
                      {
                          FormRow(tr("Starts with"),
                                  [prefix] { return toolkit::TextInput("S", prefix, idFieldWidth).id("idPrefix"); }),
                          FormRow(tr("Digits"),
                                  [digits] { return toolkit::IntField("", digits, int(idFieldWidth)).id("idDigits"); }),
                          FormRow(tr("First number"),
                                  [start] { return toolkit::IntField("", start, int(idFieldWidth)).id("idStart"); }),
                          SettingsNote(tr("A new student's ID, and the ID of an imported student who has none, is "
                                          "made from these: for example %@. It carries on from the highest number "
                                          "already used, so an ID is never given out twice.",
                                          {exampleStudentID(m.settings.get())})),
                      });
    });
}

AnyView colourGroup(AppModel& m) {
    // Reading goes through schoolColourValue(), so the swatch shows the system accent while no
    // colour is set. Writing passes on only red, green and blue; the chosen opacity is dropped.
    Binding<toolkit::ColourValue> colour(
        [&m] { return schoolColourValue(m); },
        [&m](toolkit::ColourValue chosen) { m.setSchoolColour(chosen.r, chosen.g, chosen.b); });
    return group(tr("School colour"), true, [&m, colour] {
        Views swatch{AnyView(toolkit::ColourSwatch(tr("School colour"), colour)
                                 .help(tr("Chooses the school's colour."))
                                 .frame(60, std::nullopt)
                                 .id("schoolColour"))};
        // Tests the stored text and not the parsed colour, so a text that gives no RGB value can
        // still be reset, even though the swatch already shows the accent.
        if (!m.settings.get().schoolColour.empty())
            swatch.push_back(Button(tr("Use System Accent"), [&m] {
                                 m.resetSchoolColour();
                             }).help(tr("Goes back to the computer's accent colour.")));
        return VStack(HorizontalAlignment::leading, 8,
                      {
                          FormRow(tr("Colour"), [swatch] { return HStack(VerticalAlignment::center, 10, swatch); }),
                          SettingsNote(tr("Used for highlights in the windows, the student window and student cards. "
                                          "When it isn't set, the computer's accent colour is used.")),
                      });
    });
}

AnyView logoGroup(AppModel& m) {
    return group(tr("Logo"), false, [&m] {
        const std::optional<Bytes>& logo = m.logoData.get();
        // The image is loaded from a path, so the logo's bytes are put in a file first. Without a
        // logo, a grey square of the same size holds the place, and the buttons beside it don't
        // move when a logo is added or removed.
        AnyView preview = logo
                              ? AnyView(Image(ImageSource::fromFile(logoPreviewFile(m.environment().dataFolder, *logo)))
                                            .aspectRatio(ContentMode::fit)
                                            .frame(logoSide, logoSide))
                              : RoundedRectangle(8).fill(Color::grey(0.5, 0.18)).frame(logoSide, logoSide);
        // The guide finds the button by "settings.logo", so that name has to stay in step with the
        // guide's.
        Views buttons{
            toolkit::guideTarget(Button(tr("Choose Logo…"),
                                        [&m] {
                                            // The chosen path goes to setSchoolLogo() as it is;
                                            // the preview changes only once the model's logoData
                                            // does.
                                            chooseFile(
                                                tr("Choose the school logo"), tr("Choose"),
                                                [&m](const std::filesystem::path& file) { m.setSchoolLogo(file); },
                                                FileDialogOptions::Kind::openFile, pictureExtensions());
                                        })
                                     .help(tr("Chooses a picture to use as the school logo.")),
                                 "settings.logo")};
        // Remove Logo is offered only while there is a logo to remove.
        if (logo)
            buttons.push_back(
                Button(tr("Remove Logo"), [&m] { m.removeSchoolLogo(); }).help(tr("Removes the school logo.")));
        return VStack(HorizontalAlignment::leading, 8,
                      {
                          HStack(VerticalAlignment::center, 14,
                                 {preview.id("logoPreview"), VStack(HorizontalAlignment::leading, 8, buttons)}),
                          SettingsNote(tr("A PNG, JPEG or WebP image. A square logo with a transparent background "
                                          "looks best.")),
                      });
    });
}

}  // namespace

// A stored value that fromRawValue() doesn't know is shown as the system language. Only the label
// falls back; the setting is left alone until an entry is picked.
AnyView languageMenu(AppModel& m) {
    const std::string stored = m.settings.get().language;
    const ostrin::AppLanguage current =
        ostrin::AppLanguages::fromRawValue(stored).value_or(ostrin::AppLanguage::system);
    std::vector<toolkit::PopupEntry> entries;
    // The entries come from the translator and the label from the settings, so a stored language
    // that isn't in the list can still be shown as the current one.
    for (ostrin::AppLanguage language : ostrin::Translator::availableLanguages())
        entries.emplace_back(ostrin::AppLanguages::displayName(language), [&m, language] { m.setLanguage(language); });
    return toolkit::PopupMenu(ostrin::AppLanguages::displayName(current), entries, menuWidth).id("languageMenu");
}

// The school's colour is made fully opaque with an alpha of 1. When the settings give no RGB
// value, the platform's accent colour stands in, so callers always get a colour to draw.
toolkit::ColourValue schoolColourValue(AppModel& m) {
    if (std::optional<LibrarySettings::RGB> rgb = m.settings.get().schoolColourRGB())
        return toolkit::ColourValue(rgb->red, rgb->green, rgb->blue, 1);
    return toolkit::SystemAccent::platformValue();
}

// Shows the ID for the first number, not the next free one. A start below 2 counts as 1, so -5, 0
// and 1 all give the example for 1, while 250 gives the one for 250.
std::string exampleStudentID(const LibrarySettings& settings) {
    return settings.formatStudentID(settings.studentIDStart < 2 ? 1 : settings.studentIDStart);
}

// Names the file by a hash of the logo's bytes, so the same logo maps to the same file and a
// changed logo gets a new path. Files of earlier logos aren't removed here.
std::filesystem::path logoPreviewFile(const std::filesystem::path& dataFolder, const Bytes& logo) {
    uint64_t hash = FNV1a64::offsetBasis;
    FNV1a64::add(hash, logo.data(), logo.size());
    // The longest name is 6 characters for "draft-", 16 hex digits and 4 for ".jpg", 26 in all and
    // 27 with the closing null, so 40 leaves room.
    char name[40];
    // The cast matches %llx, since uint64_t is a plain unsigned long on some platforms.
    std::snprintf(name, sizeof name, "draft-%llx.jpg", static_cast<unsigned long long>(hash));
    const std::filesystem::path folder = dataFolder / "Covers", file = folder / name;
    // Passing an error code keeps the filesystem calls from throwing on a disk error while the
    // pane is being drawn.
    std::error_code ignored;
    // The name stands for the content, so an existing file is used as it is and a redraw doesn't
    // write the logo again.
    if (!std::filesystem::exists(file, ignored)) {
        // The folder has to exist before the file can be written; one that is already there is no
        // error. The result of the write is dropped and the path is returned either way, so a path
        // from here doesn't prove that the file exists.
        std::filesystem::create_directories(folder, ignored);
        (void)platform::writeFileAtomically(file, logo, false);
    }
    return file;
}

AnyView GeneralSettings::body() const {
    AppModel& m = *model;
    Binding<std::string> schoolName([&m] { return m.settings.get().schoolName; },
                                    [&m](std::string name) { m.setSchoolName(name); });
    // Read from the model's autoSaveEdits and not from the library's settings, because this choice
    // belongs to the computer, as the note in the group says.
    Binding<bool> autoSave([&m] { return m.autoSaveEdits.get(); }, [&m](bool on) { m.setAutoSaveEdits(on); });
    Views groups;
    groups.push_back(libraryGroup(m));
    // A library that itself comes from a server can't be shared onwards, so the group is left out
    // while connected.
    if (!onServer(m)) groups.push_back(AnyView(ShareSettings(m)));
    groups.push_back(group(tr("School"), true, [schoolName] {
        return VStack(HorizontalAlignment::leading, 8,
                      {
                          toolkit::guideTarget(
                              FormRow(tr("Name"),
                                      [schoolName] {
                                          return toolkit::TextInput(tr("School name"), schoolName).id("schoolName");
                                      }),
                              "settings.schoolName"),
                          SettingsNote(tr("Shown in the window titles, the sidebar and the student window.")),
                      });
    }));
    groups.push_back(group(tr("Language"), true, [&m] {
        return VStack(HorizontalAlignment::leading, 8,
                      {
                          FormRow(tr("Language"), [&m] { return languageMenu(m); }),
                          when(!m.languageMessage.get().empty(), Text(m.languageMessage.get())
                                                                     .foregroundColor(Theme::red())
                                                                     .fixedSize(false, true)
                                                                     .id("languageMessage")),
                          SettingsNote(tr("The language of the menus, windows and messages. “System” follows the "
                                          "computer's language.")),
                      });
    }));
    // Region and language are set apart from each other: setRegion() and setLanguage() each get
    // only their own choice.
    groups.push_back(group(tr("Region"), true, [&m] {
        return VStack(HorizontalAlignment::leading, 8,
                      {
                          FormRow(tr("Region"), [&m] { return regionMenu(m); }),
                          SettingsNote(tr("Wording (Grade and Homeroom, or Year and Form; American or British "
                                          "spelling), how dates are written, and the usual currency symbol. The "
                                          "language is chosen separately.")),
                      });
    }));
    groups.push_back(studentIDGroup(m));
    groups.push_back(group(tr("Appearance"), true, [&m] {
        return VStack(HorizontalAlignment::leading, 8,
                      {
                          FormRow(tr("Appearance"), [&m] { return appearanceMenu(m); }),
                          SettingsNote(tr("Light or dark windows for this computer. “System” follows the computer's "
                                          "setting.")),
                      });
    }));
    groups.push_back(group(tr("Editing"), true, [autoSave] {
        return VStack(HorizontalAlignment::leading, 8,
                      {
                          toolkit::CheckRow(tr("Save changes to books and students automatically"), autoSave),
                          SettingsNote(tr("A moment after you stop typing, and when you open another record or "
                                          "screen. Without this, you are asked whether to save or discard changes "
                                          "when you move away. This is kept on this computer.")),
                      });
    }));
    groups.push_back(colourGroup(m));
    // The logo group passes false for its divider because it is the last one. A group added after
    // it needs that flag changed.
    groups.push_back(logoGroup(m));
    return VStack(HorizontalAlignment::leading, 0, groups);
}

AnyView ShareSettings::body() const {
    AppModel& m = *model;
    // Read so that logins turned on or off, or another library adopted, redraws the group.
    m.loginsEnabled.get();
    // The store is tested for null first, since the later parts dereference it. The logins are
    // asked of the store itself; the model's value read above serves only to trigger the redraw.
    const bool shareable = m.store && !m.store->isRemote() && m.store->loginsEnabled();
    const bool enabled = m.shareEnabled.get();
    Binding<bool> sharing([&m] { return m.shareEnabled.get(); }, [&m](bool on) { m.setShareEnabled(on); });
    Binding<int64_t> port([&m] { return m.sharePort.get(); }, [&m](int64_t typed) { m.setSharePort(typed); });
    return group(tr("Share this library"), true, [&m, shareable, enabled, sharing, port] {
        Views rows;
        // The box is locked only when sharing is both impossible and off. If logins are turned off
        // while sharing is on, shareable is false and enabled is true, so it can still be
        // unticked.
        rows.push_back(toolkit::CheckRow(tr("Let other devices use this library"), sharing)
                           .help(tr("Other devices running Vevuvez (and web browsers) can connect to this computer "
                                    "and use its library while Vevuvez is open."))
                           .disabled(!shareable && !enabled)
                           .id("shareToggle"));
        if (!shareable)
            rows.push_back(
                AnyView(SettingsNote(tr("Turn on staff logins first (Settings › Staff). Other devices can "
                                        "only connect to a library that asks for a user name and password."))));
        rows.push_back(
            AnyView(FormRow(tr("Port"), [port] { return toolkit::IntField("", port, 80).id("sharePort"); })));
        // Being switched on isn't enough: without staff logins, no status or addresses are shown,
        // only the note above.
        if (enabled && shareable) {
            // One copy of the status is used for both tests, so they can't see different states. A
            // state other than starting or running adds no line here.
            const web::EmbeddedServerStatus status = m.shareStatus.get();
            if (status.state.kind() == web::EmbeddedServerStatus::State::Case::starting)
                rows.push_back(Text(tr("Starting…")).foregroundColor(Theme::secondaryText()));
            if (status.state.kind() == web::EmbeddedServerStatus::State::Case::running) {
                Views lines{Text(tr("Sharing. On another device, enter one of these addresses:"))
                                .foregroundColor(Theme::green())};
                // The computer may have several addresses, and each gets a line of its own.
                for (const std::string& address : m.shareAddresses())
                    lines.push_back(
                        Text(address).font(Font::system(13, Font::Weight::semibold)).foregroundColor(Theme::text()));
                rows.push_back(VStack(HorizontalAlignment::leading, 4, lines)
                                   .padding(Edges::leading, connectIndent)
                                   .id("shareAddresses"));
            }
        }
        // Stands outside the test for enabled, so a message can still be read when sharing is off.
        if (!m.shareMessage.get().empty()) rows.push_back(Text(m.shareMessage.get()).foregroundColor(Theme::red()));
        rows.push_back(AnyView(SettingsNote(
            tr("Other devices sign in with a staff account. Sharing works while Vevuvez is open on this computer, on "
               "the same network. The connection isn't encrypted, so use it on the school's own network, and allow "
               "Vevuvez through the firewall if you are asked."))));
        return VStack(HorizontalAlignment::leading, 8, rows);
    });
}

}  // namespace vevuvez::desktop
