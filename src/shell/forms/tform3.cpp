/*
 * Titles this dialog with text 10 of the application's texts.
 */
#include "shell/forms/tform3.h"

#include "platform/qt/qt_text.h"
#include "shell/forms/application.h"

namespace tav {

TForm3::TForm3(Application& app) : app_(app) {
    setWindowTitle(ToQString(app_.texts.Text(10)));
}

}  // namespace tav
