/*
 * Titles the about box with text 36 of the application's texts.
 */
#include "shell/forms/taboutbox.h"

#include "platform/qt/qt_text.h"
#include "shell/forms/application.h"

namespace tav {

TAboutbox::TAboutbox(Application& app) : app_(app) {
    setWindowTitle(ToQString(app_.texts.Text(36)));
}

}  // namespace tav
