// The cost of one settings write, the user's normal case and the huge files:
// a write reads the file anew as it is on disk, changes its one key and
// replaces the file atomically (synced to disk), so its cost grows with the
// file. Prints the first read (start-up's one pass) and the median and worst
// of the writes, wall and CPU time.
//
//   build/bench/settings_write_bench [--writes N] [--folder DIR]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "big_settings.h"
#include "shell/settings.h"

namespace fs = std::filesystem;

namespace {

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

std::string Contents(const std::string& kind) {
    if (kind == "normal") {
        return "[voice]\r\nvoiceallowed=1\r\n[Voice]\r\nperson=Czech\r\npitch=50\r\nspeed=400\r\nvolume=255\r\n"
               "[sounds]\r\ntavelasounds=1\r\nsndvolume=0\r\n[keyboard]\r\nbraillekeys=0\r\n";
    }
    return BigSettings(kind);
}

}  // namespace

int main(int argc, char** argv) {
    int writes = 9;
    fs::path folder = fs::temp_directory_path();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--writes" && i + 1 < argc) writes = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--folder" && i + 1 < argc) folder = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--writes N] [--folder DIR]\n", argv[0]);
            return 2;
        }
    }
    std::printf("%-8s %12s %12s %12s %12s %12s\n", "file", "read ms", "write ms", "worst ms", "write CPU", "size MB");
    for (const std::string kind : {"normal", "random", "lines"}) {
        const fs::path path = folder / ("tavela-settings-bench-" + kind + ".ini");
        {
            const std::string bytes = Contents(kind);
            std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        tav::SettingsFile settings(path.string());
        using Clock = std::chrono::steady_clock;
        auto t0 = Clock::now();
        tav::GeneralSettings general;
        settings.LoadSettings(general, true);
        const double readMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

        std::vector<double> wall, cpu;
        for (int i = 0; i < writes; ++i) {
            const double c0 = CpuMs();
            t0 = Clock::now();
            settings.WriteSapi5(i % 2 == 0);
            wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            cpu.push_back(CpuMs() - c0);
        }
        std::vector<double> sorted = wall;
        std::sort(sorted.begin(), sorted.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("%-8s %12.1f %12.1f %12.1f %12.1f %12.1f\n", kind.c_str(), readMs, sorted[sorted.size() / 2],
                    sorted.back(), cpu[cpu.size() / 2], fs::file_size(path) / 1e6);
        fs::remove(path);
    }
    return 0;
}
