#pragma once
#include <memory>
#include <string>

#include "app/app_windows.h"
#include "windows/about_box.h"
#include "windows/environment_dialog.h"
#include "windows/input_dialog.h"
#include "windows/main_window.h"
#include "windows/sounds_dialog.h"
#include "windows/virtual_screen.h"
#include "windows/voice_dialog.h"

namespace tav {

class Application;

// The program's windows, created in their fixed start-up order and destroyed
// in the reverse order. It is what the application object knows of them
// (AppWindows) and what opens the dialogs from the main window's menu.
class WindowSet : public AppWindows, public DialogOpener {
public:
    explicit WindowSet(Application& app);
    ~WindowSet() override;

    // Start-up: creates the windows; each creation may rely on the ones before it.
    void Create();

    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
    std::unique_ptr<TForm4> form4;
    std::unique_ptr<TForm5> form5;
    std::unique_ptr<TForm6> form6;
    std::unique_ptr<TAboutbox> aboutbox;

    // AppWindows
    // The parent of message boxes: the modal dialog open on top, else the
    // main window; null before the main window exists.
    QWidget* BoxParent();
    QString BoxTitle() { return form1 ? form1->windowTitle() : QString(); }
    void ShowMessageBox(const std::string& text) override;
    void ShowErrorBox(const std::string& utf8) override;
    void ShowCaptions() override { form1->SetCaptions(); }
    void ShowStartUpSettings() override { form1->ShowStartUpSettings(); }
    QObject* ShowMainWindow() override;
    bool ShowInputDialog(std::string& answer) override { return form2->Ask(answer); }
    void ScreenChanged() override;
    void EnableTimer(int ms) override { form1->StartNoteTimer(ms); }
    void DisableTimer() override { form1->StopNoteTimer(); }
    void OpenVirtualScreen() override { form6->OpenVirtualScreen(); }
    void SystemVoiceOff() override;
    void SystemVoiceOn() override;
    bool IsOpen(BrailleUser user) override;
    void BrailleInputArrived(BrailleUser user, const BrailleInput& input) override;

    // DialogOpener
    void OpenVoiceDialog() override { form4->VoicesubmenuClick(); }
    void OpenSoundsDialog() override { form5->soundssubmenuClick(); }
    void OpenEnvironmentDialog() override { form3->environmentsubmenuClick(); }
    void OpenAboutBox() override { aboutbox->exec(); }

private:
    Application& app_;
};

}  // namespace tav
