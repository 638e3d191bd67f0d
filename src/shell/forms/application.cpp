/*
 * Holds the session together: it owns the platform services, settings, runtime, speech and
 * windows, and passes calls between them. The constructor wires callbacks into speech,
 * CreateWindows builds the forms, and ShowMainWindow shows the first one and queues the start-up
 * notices. After that the runtime, which gets this object at construction, and the forms work
 * through the methods below. Failures caught here mostly end in ReportError.
 */
#include "shell/forms/application.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "keyboard/forms/tform2.h"
#include "keyboard/minicz.h"
#include "platform/qt/qt_text.h"
#include "review/forms/tform6.h"
#include "shell/forms/taboutbox.h"
#include "shell/forms/tform1.h"
#include "shell/forms/tform3.h"
#include "shell/forms/tform5.h"
#include "speech/forms/sapi4_binding.h"
#include "speech/forms/tform4.h"

namespace tav {

// settings reads the options member because opts has already been moved from. Members are
// initialized in the order of their declaration, so options must stay declared before settings.
Application::Application(PlatformServices services, AppOptions opts, EventPump& eventPump)
    : pump(eventPump),
      options(std::move(opts)),
      platform(std::move(services)),
      settings(SettingsFilePath(options.executablePath)),
      runtime(*this, pump),
      speech(pump) {
    // The runtime gets a plain pointer; platform keeps the ownership.
    runtime.SetSoundDevice(platform.sound.get());
    speech.SetLog(options.speechLog);
    speech.SetKeyWaiting([this] { return keyTurns.PressWaiting(); });
    speech.SetCapitalTone([this] { runtime.Sound({2000}, 1, 20); });
    speech.SetKeyText([this](unsigned char code) { return braille.KeyTextOf(code); },
                      [](unsigned char c) { return IsUpperLetter(c, 2); });
    sapi4 = std::make_unique<Sapi4Binding>(*this);

    messageBox = [this](const std::string& text) {
        // form1 is null until CreateWindows makes it, so an earlier message gets no parent and an
        // empty title.
        QMessageBox::information(form1 ? form1.get() : nullptr, form1 ? form1->windowTitle() : QString(),
                                 ToQString(text));
    };
    errorBox = [this](const std::string& text) {
        QMessageBox::critical(form1 ? form1.get() : nullptr, form1 ? form1->windowTitle() : QString(),
                              ToQString(text));
    };
    endProcess = [this](int code) {
        // _Exit runs no destructors or exit handlers and need not flush streams, so buffered
        // output is written out first.
        std::fflush(nullptr);
        std::_Exit(code);
    };
}

// Defined where the form headers are included, since a unique_ptr can delete only a complete type.
Application::~Application() = default;

void Application::CreateWindows() {
    // The order is fixed: each creation may rely on the ones before it.
    form1 = std::make_unique<TForm1>(*this);
    form1->FormCreate();
    form2 = std::make_unique<TForm2>(*this);
    form3 = std::make_unique<TForm3>(*this);
    form4 = std::make_unique<TForm4>(*this);
    if (form1->usesapi5submenu->isChecked() && !systemVoiceError.empty()) {
        // The stored choice cannot speak here: start with the in-process voice
        // instead of in silence, and keep the choice for when the service is back.
        form1->usesapi5submenu->setChecked(false);
        // With engineReady off, ReportError skips speech and relies on stderr and the box.
        speech.flags.useSapi5 = speech.flags.engineReady = false;
        form1->Voicesubmenu->setEnabled(speech.flags.voiceAllowed);
        // Kept until ShowMainWindow, so that the box appears over a visible window.
        startupNotice_ = TForm1::SystemVoiceRefusal(texts.languageBase) + "\n\n" + systemVoiceError;
    }
    form5 = std::make_unique<TForm5>(*this);
    form6 = std::make_unique<TForm6>(*this);
    aboutbox = std::make_unique<TAboutbox>(*this);
}

void Application::ShowMainWindow() {
    form1->show();
    form1->printmemo->setFocus();
    if (!startupNotice_.empty()) {
        // A zero timer fires once the event loop runs, so the modal box does not hold up
        // ShowMainWindow. With form1 as its context, the call is dropped if the window is gone by
        // then.
        QTimer::singleShot(0, form1.get(), [this] {
            try {
                runtime.Beep();
            } catch (const std::exception&) {
                // The beep only marks the notice; the box still tells it.
            }
            messageBox(startupNotice_);
        });
    }
    // One report when there is no audio output; everything goes on silently.
    if (platform.audioError) {
        std::string why = platform.audioError();
        if (!why.empty()) QTimer::singleShot(0, form1.get(), [this, why] { ReportError(why); });
    }
}

void Application::ReportError(const std::string& message) {
    // stderr comes first, so the message is on record even if speech fails; the box comes last
    // because it waits for the user. The text is in code page 1250 and is converted for the
    // terminal.
    std::cerr << Cp1250ToUtf8(message) << std::endl;
    if (speech.flags.engineReady) {
        try {
            speech.speakText(message);
        } catch (const std::exception& e) {
            std::cerr << Cp1250ToUtf8(e.what()) << std::endl;
        }
    }
    errorBox(message);
}

// A failed save is reported here and returned as false instead of thrown, so EndAtOnce can go on
// to the end.
bool Application::SaveRamImageReported() {
    try {
        runtime.SaveRamImage();
        return true;
    } catch (const std::exception& e) {
        ReportError(e.what());
        return false;
    }
}

void Application::EndAtOnce() {
    // The memory image is saved and the sound released by hand, because endProcess as set above
    // skips the destructors.
    SaveRamImageReported();
    try {
        platform.sound->Release();
    } catch (...) {
        // A failure while releasing the sound objects does not stop the end.
    }
    endProcess(0);
}

void Application::OpenVirtualScreen() {
    form6->OpenVirtualScreen();
}

void Application::PlaySignal(double note, double octave, double duration) {
    try {
        runtime.Sound({note}, octave, duration);
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
}

bool Application::ShowInputDialog(std::string& answer) {
    form2->inputedit->clear();
    form2->inputedit->setFocus();
    int result = form2->exec();
    // The text is copied even when the dialog is cancelled; the return value tells whether it was
    // accepted.
    answer = form2->Text();
    return result == QDialog::Accepted;
}

void Application::ScreenChanged() {
    // A change that comes before form1 exists is dropped.
    if (form1) form1->RefreshScreen();
}

void Application::EnableTimer(int ms) {
    // Needs form1, so it may be called only after CreateWindows; start() on a running timer begins
    // the interval anew.
    form1->Timer->setInterval(ms);
    form1->Timer->start();
}

void Application::DisableTimer() {
    form1->Timer->stop();
}

}  // namespace tav
