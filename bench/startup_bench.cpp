// Start-up of the real executable: the time from the fork that starts it to
// the X server mapping its main window and to its first paint, and its peak
// resident memory. Runs it
// repeatedly in a prepared folder (a copy of the executable, so that its
// settings file lands there too, and the data files) under a private Xvfb,
// with OpenAL's null output. Prints every run, then the median and maximum.
//
//   startup_bench [--runs N] [--warm-up N] [--settle MS] [--tavela PATH] [--display :N] [--keep-folder]
//                 [--big-settings random|lines] [--braille 0|1] [--compare-bare]
//
// --warm-up: starts not counted (default 1). The first start after a while
// also pays for the page cache and for libspeechd spawning the speech server
// when none runs; that start is printed but left out of the figures.
// --settle: how long the program keeps running after its window appeared
// before it is ended; the peak memory covers that time too.
// --display: use a running X server instead of starting Xvfb.
// --big-settings: starts with a 100 MB settings file beside the executable:
// "random" bytes (a fixed seed), or "lines", 25 million short key lines in
// one section with the real keys after them.
// --braille: "[braille] display=0" or "=1" in the settings file, to compare a
// start without braille output with one that looks for BRLTTY (the program
// gets the bench's BRLAPI_HOST).
// --compare-bare: every run also starts a bare Qt window with a menu bar
// (bare_window), the two in turn and the order swapped each run, and prints
// the program's figures over the bare window's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "big_settings.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int runs = 10;
    int warmUp = 1;
    int settleMs = 1000;
    std::string tavela = TAVELA_PATH;
    std::string display;
    bool keepFolder = false;
    std::string bigSettings;
    std::string brailleSetting;
    bool compareBare = false;
};

bool ParseArgs(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) options.runs = std::atoi(argv[++i]);
        else if (arg == "--warm-up" && i + 1 < argc) options.warmUp = std::atoi(argv[++i]);
        else if (arg == "--settle" && i + 1 < argc) options.settleMs = std::atoi(argv[++i]);
        else if (arg == "--tavela" && i + 1 < argc) options.tavela = argv[++i];
        else if (arg == "--display" && i + 1 < argc) options.display = argv[++i];
        else if (arg == "--keep-folder") options.keepFolder = true;
        else if (arg == "--big-settings" && i + 1 < argc) options.bigSettings = argv[++i];
        else if (arg == "--braille" && i + 1 < argc) options.brailleSetting = argv[++i];
        else if (arg == "--compare-bare") options.compareBare = true;
        else return false;
    }
    return options.runs > 0 && options.warmUp >= 0 && options.settleMs >= 0 &&
           (options.bigSettings.empty() || options.bigSettings == "random" || options.bigSettings == "lines");
}

// A 100 MB settings file of the kind asked for.
void WriteBigSettings(const fs::path& path, const std::string& kind) {
    const std::string bytes = BigSettings(kind);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The folder the program runs in: the executable beside its settings file,
// and the data files it reads from its working directory.
fs::path PrepareFolder(const Options& options) {
    char pattern[] = "/tmp/tavela-startup-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot create the run folder");
    fs::path folder = pattern;
    fs::copy_file(options.tavela, folder / "tavela");
    fs::permissions(folder / "tavela", fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::directory_iterator(TAV_DATA_DIR)) {
        const auto ext = entry.path().extension();
        if (ext == ".tbt" || ext == ".tky" || entry.path().filename() == "sounds.dat")
            fs::copy_file(entry.path(), folder / entry.path().filename());
    }
    if (!fs::exists(folder / "sounds.dat")) throw std::runtime_error("no sounds.dat in " TAV_DATA_DIR);
    return folder;
}

// Starts Xvfb on a free display; returns its pid and display name.
pid_t StartXvfb(std::string& display) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-br", "-screen", "0", "1280x1024x24",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display = ":" + number;
    return pid;
}

std::optional<long> StatusKb(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return std::nullopt;
}

// User plus system time of every thread of the process so far.
double CpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    return 1000.0 * ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string Utf8Property(Display* x, Window w, Atom property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(x, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        if (format == 8) value.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return value;
}

std::optional<long> CardinalProperty(Display* x, Window w, Atom property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::optional<long> value;
    if (XGetWindowProperty(x, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        if (format == 32 && count == 1) value = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return value;
}

// A window with no background shows what lay under it until its owner draws:
// watches one pixel in its middle (the screen control) until it differs from
// the black root of the private Xvfb, or, on another server, from what it was
// when the window appeared. Gives up after two seconds.
std::optional<double> MsUntilPainted(Display* x, Window w, bool blackRoot) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x, w, &attributes)) return std::nullopt;
    const int cx = attributes.width / 2, cy = attributes.height / 2;
    auto pixel = [&]() -> std::optional<unsigned long> {
        XImage* image = XGetImage(x, w, cx, cy, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return std::nullopt;
        unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return value;
    };
    const auto from = Clock::now();
    const auto unpainted = blackRoot ? std::optional<unsigned long>(BlackPixel(x, DefaultScreen(x))) : pixel();
    while (Clock::now() < from + std::chrono::seconds(2)) {
        auto now = pixel();
        if (now && now != unpainted) return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

struct Run {
    bool shown = false;
    double toWindowMs = 0;
    std::optional<double> toPaintMs;  // until the middle of the window shows the first paint
    double cpuMs = 0;                  // CPU time spent up to the window
    long hwmAtShowKb = 0;              // VmHWM when the window appeared
    long peakKb = 0;                   // ru_maxrss over the whole life, settle time included
    std::string title;
};

// The main window is the first top-level window of the process that is mapped
// and is not transient for another one (a message box would be).
Run StartOnce(Display* x, const Options& options, const std::string& exe, const fs::path& folder,
              const std::string& display, bool blackRoot) {
    Atom netWmPid = XInternAtom(x, "_NET_WM_PID", False);
    Atom netWmName = XInternAtom(x, "_NET_WM_NAME", False);
    Run run;

    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("ALSOFT_DRIVERS", "null", 0);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    const auto deadline = start + std::chrono::seconds(20);
    pollfd pfd{ConnectionNumber(x), POLLIN, 0};
    while (!run.shown && Clock::now() < deadline) {
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type != MapNotify || run.shown) continue;
            const auto at = Clock::now();
            Window w = event.xmap.window;
            Window owner;
            if (CardinalProperty(x, w, netWmPid) != pid || XGetTransientForHint(x, w, &owner)) continue;
            run.shown = true;
            run.toWindowMs = std::chrono::duration<double, std::milli>(at - start).count();
            run.cpuMs = CpuMs(pid);
            run.hwmAtShowKb = StatusKb(pid, "VmHWM").value_or(0);
            run.title = Utf8Property(x, w, netWmName);
            if (auto painted = MsUntilPainted(x, w, blackRoot)) run.toPaintMs = run.toWindowMs + *painted;
        }
        if (!run.shown) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::fprintf(stderr, "tavela ended before its window appeared (status %d)\n", status);
                return run;
            }
            poll(&pfd, 1, 50);
        }
    }

    if (run.shown) std::this_thread::sleep_for(std::chrono::milliseconds(options.settleMs));
    kill(pid, SIGTERM);
    int status;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.peakKb = usage.ru_maxrss;
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// The counted runs of one executable.
struct Series {
    explicit Series(std::string n) : name(std::move(n)) {}
    std::string name;
    std::vector<double> times, paints, cpus, peaks, hwms;
    std::string title;

    void Add(const Run& run) {
        title = run.title;
        times.push_back(run.toWindowMs);
        if (run.toPaintMs) paints.push_back(*run.toPaintMs);
        cpus.push_back(run.cpuMs);
        hwms.push_back(run.hwmAtShowKb / 1024.0);
        peaks.push_back(run.peakKb / 1024.0);
    }

    void Print() const {
        if (times.empty()) return;
        std::printf("\n%s: main window  \"%s\"\n", name.c_str(), title.c_str());
        std::printf("start-up     median %.1f ms, max %.1f ms to the mapped window (n=%zu; target: under 250 ms)\n",
                    Median(times), Max(times), times.size());
        if (!paints.empty())
            std::printf("first paint  median %.1f ms, max %.1f ms (n=%zu)\n", Median(paints), Max(paints), paints.size());
        std::printf("CPU to show  median %.1f ms, max %.1f ms (all threads, clock ticks)\n", Median(cpus), Max(cpus));
        std::printf("VmHWM shown  median %.1f MB, max %.1f MB\n", Median(hwms), Max(hwms));
        std::printf("peak RSS     median %.1f MB, max %.1f MB (target: under 60 MB)\n", Median(peaks), Max(peaks));
    }
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArgs(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--runs N] [--warm-up N] [--settle MS] [--tavela PATH] [--display :N] [--keep-folder]"
                     " [--big-settings random|lines] [--braille 0|1] [--compare-bare]\n",
                     argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);

    fs::path folder;
    pid_t xvfb = 0;
    int failures = 0;
    try {
        folder = PrepareFolder(options);
        if (!options.bigSettings.empty()) WriteBigSettings(folder / "tavela.ini", options.bigSettings);
        if (!options.brailleSetting.empty())
            std::ofstream(folder / "tavela.ini", std::ios::app) << "[braille]\r\ndisplay=" << options.brailleSetting << "\r\n";
        std::string display = options.display;
        if (display.empty()) xvfb = StartXvfb(display);
        Display* x = XOpenDisplay(display.c_str());
        if (x == nullptr) throw std::runtime_error("cannot open display " + display);
        XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
        XSync(x, False);

        std::printf("executable   %s\nrun folder   %s\ndisplay      %s%s\n\n", options.tavela.c_str(),
                    folder.c_str(), display.c_str(), xvfb ? " (private Xvfb)" : "");
        std::printf("run  to window  to paint  CPU to window  VmHWM at window  peak RSS (%d ms later)\n",
                    options.settleMs);
        Series program("tavela"), bare("bare window");
        const std::string programExe = (folder / "tavela").string();
        for (int i = 1 - options.warmUp; i <= options.runs; ++i) {
            const std::string label = i > 0 ? std::to_string(i) : "w" + std::to_string(i + options.warmUp);
            auto once = [&](Series& series, const std::string& exe) {
                Run run = StartOnce(x, options, exe, folder, display, xvfb > 0);
                const std::string name = options.compareBare ? label + " " + series.name : label;
                if (!run.shown) {
                    ++failures;
                    std::printf("%3s  no window\n", name.c_str());
                    return;
                }
                char paint[32] = "    none";
                if (run.toPaintMs) std::snprintf(paint, sizeof paint, "%6.1f ms", *run.toPaintMs);
                std::printf("%3s  %6.1f ms  %8s  %9.1f ms  %11.1f MB  %8.1f MB%s\n", name.c_str(), run.toWindowMs,
                            paint, run.cpuMs, run.hwmAtShowKb / 1024.0, run.peakKb / 1024.0,
                            i <= 0 ? "  (warm-up, not counted)" : "");
                if (i > 0) series.Add(run);
            };
            // Swapped each run: neither always meets the page cache or the
            // machine's load first.
            if (!options.compareBare) once(program, programExe);
            else if (i % 2 == 0) { once(program, programExe); once(bare, BARE_WINDOW_PATH); }
            else { once(bare, BARE_WINDOW_PATH); once(program, programExe); }
        }
        XCloseDisplay(x);
        program.Print();
        if (options.compareBare && !bare.times.empty() && !program.times.empty()) {
            bare.Print();
            std::printf("\nover bare    window %.2fx (target: at most 1.2x), CPU %.2fx, VmHWM %+.1f MB, peak %+.1f MB"
                        " (target: at most +12 MB)\n",
                        Median(program.times) / Median(bare.times), Median(program.cpus) / Median(bare.cpus),
                        Median(program.hwms) - Median(bare.hwms), Median(program.peaks) - Median(bare.peaks));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        failures = -1;
    }
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    if (!folder.empty() && !options.keepFolder) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    return failures == 0 ? 0 : 1;
}
