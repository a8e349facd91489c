// The desktop program: the scenes go to the user-interface layer, whose loop runs until the main
// window closes or the session asks the program to end.

#include "Vevuvez/Shell/ResourceFolder.hpp"
#include "Vevuvez/Shell/VevuvezApp.hpp"
#include "VevuvezKit/Database/ProgramEnd.hpp"
#include "VevuvezKit/Security/PrivateFiles.hpp"

int main() {
    // The library, its journal files, backups, receipts and covers are this account's alone.
    vevuvez::usePrivateFileMask();
    vevuvez::desktop::resourceFolder();
    ui::Application& application = ui::Application::shared();
    int status = 0;
    {
        vevuvez::desktop::VevuvezApp app;
        app.install(application);
        status = application.run();
        // What the window asked for finishes (a lend on its way, a backup); then whatever still
        // reads a library stops (the covers' tasks, a check, a worker the wait gave up on) before
        // the library closes.
        ui::waitForBackgroundWork(20);
        vevuvez::beginProgramEnd(0);
    }
    vevuvez::beginProgramEnd(10);
    return status;
}
