/*
 * Builds the About window as one column: title strip, a centred header, a hairline and the
 * scrolling licence text. The body draws on two struct fields, the folder for the pictures and
 * licence text and the address for the website button, so other values can be passed in without
 * touching the layout. Files are looked up whenever the body is built. A missing picture or
 * licence file leaves a gap in the content and does not stop the window from showing.
 */
#include "Vevuvez/Shell/AboutWindow.hpp"

#include <fstream>
#include <iterator>

#include "Vevuvez/Shell/OpenInBrowser.hpp"
#include "Vevuvez/Shell/ResourceFolder.hpp"
#include "Vevuvez/Shell/Updater.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Chrome/WindowChrome.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

namespace {

// The picture in a frame of its own, keeping its shape; nothing when the file is missing.
AnyView picture(const std::filesystem::path& folder, const std::string& name, double width, double height) {
    // The error_code overload reports a failed lookup through its argument instead of throwing, so
    // an unreadable folder ends in the empty view too.
    std::error_code error;
    std::filesystem::path file = folder / (name + ".png");
    if (!std::filesystem::is_regular_file(file, error)) return AnyView();
    // Being a regular file does not make it a picture, so the loaded source is checked as well
    // before an Image is made from it.
    ImageSource source = ImageSource::fromFile(file);
    if (!source.isValid()) return AnyView();
    return Image(source).aspectRatio(ContentMode::fit).frame(width, height).id("about." + name);
}

// Binary mode keeps the bytes as they are in the file, line endings included. A file that cannot
// be opened gives an empty string, because the iterators meet the end at once.
std::string licences(const std::filesystem::path& folder) {
    std::ifstream in(folder / "Licenses.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::filesystem::path aboutResources() { return resourceFolder() / "Resources" / "About"; }

AnyView AboutWindow::body() const {
    const int64_t year = Calendar::civilDate(Calendar::current().day(Date::now())).year;
    // The button's closure captures this copy rather than the struct, so it does not depend on the
    // AboutWindow still existing when it is clicked.
    const std::string opens = address;
    AnyView header =
        VStack(HorizontalAlignment::center, 16,
               {
                   AnyView(Rectangle().fill(Color::clear()).frame(std::nullopt, 16)).id("about.band"),
                   picture(folder, "AppIcon", 96, 96),
                   VStack(HorizontalAlignment::center, 4,
                          {
                              AnyView(Text("Vevuvez For Vavoduv").font(Font::system(24, Font::Weight::bold)))
                                  .id("about.name"),
                              Text(tr("Version %@", {Updater::currentVersion})).foregroundColor(Theme::secondaryText()),
                          }),
                   HStack(VerticalAlignment::center, 28,
                          {
                              Spacer(),
                              picture(folder, "MadeInBritain", 62, 90),
                              picture(folder, "OstrinLogo", 90, 90),
                              Spacer(),
                          }),
                   AnyView(Button(address, [opens] { openInBrowser(opens); }).buttonStyle(ButtonStyle::borderless))
                       .help(tr("Opens the Ostrin website in your browser."))
                       .id("about.website"),
                   Text(tr("Copyright © %@ Ostrin. All rights reserved.", {year}))
                       .font(Font::system(11))
                       .foregroundColor(Theme::secondaryText()),
               })
            .padding(EdgeInsets{0, 28, 20, 28})
            .frame({.maxWidth = infinity})
            .background(AnyView(toolkit::SidebarBacking()));

    // The text sits inside its own ScrollView, so long licences scroll while the heading above
    // them stays in place.
    AnyView licenceArea =
        VStack(HorizontalAlignment::leading, 8,
               {
                   Text(tr("Open-source licences")).font(Font::system(11, Font::Weight::bold)),
                   AnyView(ScrollView(Text(licences(folder))
                                          .font(Font::system(11))
                                          .foregroundColor(Theme::text())
                                          .padding(10)
                                          .frame({.maxWidth = infinity, .alignment = Alignment::topLeading()})
                                          .id("about.licenceText")))
                       .background(Theme::panelBackground())
                       .cornerRadius(8)
                       .id("about.licences"),
               })
            .padding(20);

    // Spacing is 0 so that the header's backing meets the title strip and the hairline without
    // gaps; the blocks bring their own padding.
    return VStack(HorizontalAlignment::center, 0,
                  {
                      toolkit::WindowTitleStrip(false, ""),
                      header,
                      AnyView(Rectangle().fill(Theme::hairline()).frame(std::nullopt, 1)).id("about.line"),
                      licenceArea,
                  })
        .frame({.minWidth = 500,
                .maxWidth = infinity,
                .minHeight = 600,
                .maxHeight = infinity,
                .alignment = Alignment::top()});
}

}  // namespace vevuvez::desktop
