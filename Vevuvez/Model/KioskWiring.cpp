// What the desktop model does for the student window: its lists after a pupil's change, and the
// cues it sounds.

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

void AppModel::studentWindowChanged() {
    reloadBooks();
    reloadStudents();
    reloadCirculation();
    reloadUndoItems();
    refreshHistory();
}

void AppModel::playStudentWindowSound(SoundEffect cue) {
    if (!settings.peek().soundsEnabled) return;
    ui::beep(cue == SoundEffect::error ? ui::Beep::error : ui::Beep::information);
}

}  // namespace vevuvez::desktop
