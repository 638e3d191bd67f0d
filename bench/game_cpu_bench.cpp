// CPU cost of a full scripted game while the voice speaks: the real windows
// over test doubles whose engine takes 200 ms per utterance, answered by key
// events. Prints the process CPU time (all threads) as a share of the wall
// time of the run, with the utterances spoken and the thread's wake-ups.
//
//   game_cpu_bench [--games N] [--delay MS] [--poll-answerer]
//
// The default answerer waits for the input dialog's activation event; with
// --poll-answerer the tests' DialogAnswerer (a 1 ms timer for the whole run)
// answers instead, which shows what that poll costs on its own.
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "windows/input_dialog.h"
#include "windows/main_window.h"
#include "ui_app.h"

namespace {

// Answers the input dialog each time it becomes the active window, without a
// timer running between questions: the activation event starts a short retry
// (0-1 ms) until the edit box has the focus, then the answer is typed.
class ActivationAnswerer : public QObject {
public:
    ActivationAnswerer(QDialog* dialog, QWidget* edit, std::deque<QString> answers)
        : dialog_(dialog), edit_(edit), answers_(std::move(answers)) {
        dialog_->installEventFilter(this);
    }
    ~ActivationAnswerer() override { dialog_->removeEventFilter(this); }
    size_t Left() const { return answers_.size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == dialog_ && event->type() == QEvent::WindowActivate && !answers_.empty())
            QTimer::singleShot(0, this, [this] { TryAnswer(); });
        return false;
    }

private:
    void TryAnswer() {
        if (!dialog_->isVisible() || answers_.empty()) return;
        if (QApplication::activeWindow() != dialog_ || QApplication::focusWidget() != edit_) {
            QTimer::singleShot(1, this, [this] { TryAnswer(); });
            return;
        }
        QString answer = answers_.front();
        answers_.pop_front();
        if (!answer.isEmpty()) QTest::keyClicks(edit_, answer);
        QTest::keyClick(edit_, Qt::Key_Return);
    }

    QDialog* dialog_;
    QWidget* edit_;
    std::deque<QString> answers_;
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

struct Options {
    int games = 2;
    int delayMs = 200;
    bool pollAnswerer = false;
};

bool ParseArgs(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--games" && i + 1 < argc) options.games = std::atoi(argv[++i]);
        else if (arg == "--delay" && i + 1 < argc) options.delayMs = std::atoi(argv[++i]);
        else if (arg == "--poll-answerer") options.pollAnswerer = true;
        else return false;
    }
    return options.games > 0 && options.delayMs >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArgs(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--games N] [--delay MS] [--poll-answerer]\n", argv[0]);
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    tavtest::EnsureQApplication();

    tavtest::UiAppOptions appOptions;
    appOptions.finish = tavtest::Finish::AfterDelay;
    appOptions.delayMs = options.delayMs;
    tavtest::UiApp ui(appOptions);
    ui.Start();
    auto* form1 = ui.windows->form1.get();
    auto* form2 = ui.windows->form2.get();

    // Every game guesses the number 100: six times "more", then "yes"; the
    // play-again question gets "0" (yes) until the last game, then "1" (no).
    std::deque<QString> answers;
    for (int g = 0; g < options.games; ++g) {
        for (const char* a : {"p", "p", "p", "p", "p", "p", "a"}) answers.push_back(a);
        answers.push_back(g + 1 < options.games ? "0" : "1");
    }

    std::unique_ptr<ActivationAnswerer> byActivation;
    std::unique_ptr<tavtest::DialogAnswerer> byPoll;
    if (options.pollAnswerer) byPoll = std::make_unique<tavtest::DialogAnswerer>(form2, form2->inputedit, answers);
    else byActivation = std::make_unique<ActivationAnswerer>(form2, form2->inputedit, answers);

    const size_t heardBefore = ui.heard.size();
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();

    form1->Startsubmenu->trigger();

    const auto wallAfter = std::chrono::steady_clock::now();
    const double cpuAfter = ProcessCpuSeconds();
    getrusage(RUSAGE_SELF, &after);

    const size_t left = options.pollAnswerer ? byPoll->Left() : byActivation->Left();
    const size_t utterances = ui.heard.size() - heardBefore;
    const double wall = std::chrono::duration<double>(wallAfter - wallBefore).count();
    const double cpu = cpuAfter - cpuBefore;
    const double user = Seconds(after.ru_utime) - Seconds(before.ru_utime);
    const double sys = Seconds(after.ru_stime) - Seconds(before.ru_stime);
    const long voluntary = after.ru_nvcsw - before.ru_nvcsw;
    const long involuntary = after.ru_nivcsw - before.ru_nivcsw;

    std::printf("answerer            %s\n", options.pollAnswerer ? "DialogAnswerer (1 ms poll)" : "activation event");
    std::printf("engine delay        %d ms per utterance\n", options.delayMs);
    std::printf("games               %d (%zu answers typed, %zu left)\n", options.games, answers.size() - left, left);
    std::printf("utterances          %zu (lines, key echoes and answers handed to the engine)\n", utterances);
    std::printf("wall time           %.3f s\n", wall);
    std::printf("process CPU time    %.3f s (user %.3f s, system %.3f s)\n", cpu, user, sys);
    std::printf("CPU share           %.3f %% of one core (target: under 1 %%)\n", 100.0 * cpu / wall);
    std::printf("CPU per utterance   %.3f ms\n", utterances ? 1000.0 * cpu / utterances : 0.0);
    std::printf("context switches    %ld voluntary (%.1f/s), %ld involuntary\n", voluntary, voluntary / wall,
                involuntary);
    if (left != 0 || !ui.errors.empty()) {
        std::fprintf(stderr, "the game did not run to its end (%zu answers left, %zu error reports)\n", left,
                     ui.errors.size());
        return 1;
    }
    return 0;
}
