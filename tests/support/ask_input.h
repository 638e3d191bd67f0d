#pragma once
#include <functional>
#include <string>

#include "modal_driver.h"
#include "ui_app.h"
#include "windows/input_dialog.h"

namespace tavtest {

// Opens the input dialog as INPUT opens it, runs script once the answer box
// has the focus, closes the dialog if the script left it open, and returns
// INPUT's view of the answer.
inline bool AskInput(UiApp& ui, std::function<void()> script, std::string& answer) {
    auto* form = ui.windows->form2.get();
    WhenModalActive(form, form->inputedit, [form, script = std::move(script)] {
        script();
        if (form->isVisible()) form->reject();
    });
    return ui.app->ShowInputDialog(answer);
}

// The same, with what was heard and played cleared just before the script, so
// that it sees only what its own keys gave.
inline bool AskInputFromNow(UiApp& ui, std::function<void()> script, std::string& answer) {
    return AskInput(
        ui,
        [&ui, script = std::move(script)] {
            ui.heard.clear();
            ui.device->calls.clear();
            script();
        },
        answer);
}

}  // namespace tavtest
