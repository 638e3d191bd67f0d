/*
 * A dialog that takes its window title from the application's texts when constructed.
 */
#include "speech/forms/tform4.h"

#include "platform/qt/qt_text.h"
#include "shell/forms/application.h"

namespace tav {

TForm4::TForm4(Application& app) : app_(app) {
    setWindowTitle(ToQString(app_.texts.Text(11)));
}

void TForm4::VoicesubmenuClick() {}

}  // namespace tav
