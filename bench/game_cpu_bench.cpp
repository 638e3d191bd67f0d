// CPU cost of a full scripted game while the voice speaks: the real windows
// over test doubles whose engine takes 200 ms per utterance, answered by key
// events. Prints the process CPU time (all threads) as a share of the wall
// time of the run, with the utterances spoken and the thread's wake-ups.
//
//   game_cpu_bench [--games N] [--delay MS]
//
// The answers come from the tests' ModalDriver, whose timer runs only while a
// showing of the input dialog waits for its keys.
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "ui_app.h"
#include "windows/input_dialog.h"
#include "windows/main_window.h"

namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

struct Options {
    int games = 2;
    int delayMs = 200;
};

bool ParseArgs(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--games" && i + 1 < argc) options.games = std::atoi(argv[++i]);
        else if (arg == "--delay" && i + 1 < argc) options.delayMs = std::atoi(argv[++i]);
        else return false;
    }
    return options.games > 0 && options.delayMs >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArgs(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--games N] [--delay MS]\n", argv[0]);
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

    tavtest::ModalDriver answerer(form2, form2->inputedit, tavtest::ModalDriver::Typing(form2->inputedit, answers));

    const size_t heardBefore = ui.heard.size();
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();

    form1->Startsubmenu->trigger();

    const auto wallAfter = std::chrono::steady_clock::now();
    const double cpuAfter = ProcessCpuSeconds();
    getrusage(RUSAGE_SELF, &after);

    const size_t left = answerer.Left();
    const size_t utterances = ui.heard.size() - heardBefore;
    const double wall = std::chrono::duration<double>(wallAfter - wallBefore).count();
    const double cpu = cpuAfter - cpuBefore;
    const double user = Seconds(after.ru_utime) - Seconds(before.ru_utime);
    const double sys = Seconds(after.ru_stime) - Seconds(before.ru_stime);
    const long voluntary = after.ru_nvcsw - before.ru_nvcsw;
    const long involuntary = after.ru_nivcsw - before.ru_nivcsw;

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
