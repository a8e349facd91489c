// The desktop program: the scenes go to the user-interface layer, whose loop runs until the main
// window closes or the session asks the program to end.

#include "Vevuvez/Shell/ResourceFolder.hpp"
#include "Vevuvez/Shell/VevuvezApp.hpp"
#include "VevuvezKit/Security/PrivateFiles.hpp"

int main() {
    // The library, its journal files, backups, receipts and covers are this account's alone.
    vevuvez::usePrivateFileMask();
    vevuvez::desktop::resourceFolder();
    ui::Application& application = ui::Application::shared();
    vevuvez::desktop::VevuvezApp app;
    app.install(application);
    int status = application.run();
    ui::waitForBackgroundWork(20);
    return status;
}
