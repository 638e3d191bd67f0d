/*
 * Runs a modal dialog that discards keys buffered earlier and does not open while byte 50730 of
 * the memory image is 1.
 */
#include "review/forms/tform6.h"

#include "platform/qt/qt_text.h"
#include "shell/forms/application.h"

namespace tav {

TForm6::TForm6(Application& app) : app_(app) {
    setWindowTitle(ToQString(app_.texts.Text(26)));
}

void TForm6::OpenVirtualScreen() {
    if (app_.runtime.Peek(50730) == 1) return;
    app_.runtime.state.keyBuffer.clear();
    exec();
}

}  // namespace tav
