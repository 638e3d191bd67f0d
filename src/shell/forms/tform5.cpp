/*
 * Titles this dialog with text 21 of the application's texts.
 */
#include "shell/forms/tform5.h"

#include "platform/qt/qt_text.h"
#include "shell/forms/application.h"

namespace tav {

TForm5::TForm5(Application& app) : app_(app) {
    setWindowTitle(ToQString(app_.texts.Text(21)));
}

}  // namespace tav
