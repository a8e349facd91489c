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

void AppModel::playSound(SoundEffect effect) {
    if (!settings.peek().soundsEnabled) return;
    ui::beep(effect == SoundEffect::error ? ui::Beep::error : ui::Beep::information);
}

void AppModel::playStudentWindowSound(SoundEffect cue) { playSound(cue); }

}  // namespace vevuvez::desktop
