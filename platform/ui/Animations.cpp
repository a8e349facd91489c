#include "platform/ui/Animations.hpp"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <cstdlib>
#include <string_view>

namespace ui {

bool animationsEnabled() {
    if (const char* forced = std::getenv("VV_UI_ANIMATIONS")) {
        std::string_view value(forced);
        return !(value == "0" || value == "off");
    }
    QString tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (tool.isEmpty()) return true;
    QProcess process;
    process.start(tool, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                         QStringLiteral("enable-animations")});
    if (!process.waitForFinished(1000)) {
        process.kill();
        process.waitForFinished(1000);
        return true;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return true;
    return process.readAllStandardOutput().trimmed() != "false";
}

}  // namespace ui
