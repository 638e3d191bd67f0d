// Builds a wave bank from a folder of WAV files: every *.wav file becomes the
// wave named by its file name without ".wav", in name order. Each file must
// decode as the program will decode it, so a bad source fails the build rather
// than the program's start-up.
//
// Usage: wavebank [--loop PREFIX]... WAVE_FOLDER OUTPUT
//   --loop PREFIX  marks the waves whose names start with PREFIX as looped.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/openal/wave_decoder.h"
#include "platform/wave_bank.h"

namespace {

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

int Usage() {
    std::fprintf(stderr, "usage: wavebank [--loop PREFIX]... WAVE_FOLDER OUTPUT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> loopPrefixes;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--loop") {
            if (++i >= argc) return Usage();
            loopPrefixes.push_back(Lower(argv[i]));
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) return Usage();
    const std::filesystem::path folder = positional[0];
    const std::string output = positional[1];

    try {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            if (entry.is_regular_file() && Lower(entry.path().extension().string()) == ".wav") {
                files.push_back(entry.path());
            }
        }
        if (ec) throw tav::Error("cannot list " + folder.string() + ": " + ec.message());
        if (files.empty()) throw tav::Error("no WAV files in " + folder.string());
        std::sort(files.begin(), files.end());

        std::vector<tav::WaveBankEntry> waves;
        for (const auto& path : files) {
            std::ifstream file(path, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (!file && !file.eof()) throw tav::Error("cannot read " + path.string());
            try {
                tav::DecodeWav(bytes);
            } catch (const tav::Error& e) {
                throw tav::Error(path.string() + " cannot be decoded: " + e.what());
            }
            tav::WaveBankEntry wave;
            wave.name = path.stem().string();
            const std::string lower = Lower(wave.name);
            wave.looped = std::any_of(loopPrefixes.begin(), loopPrefixes.end(),
                                      [&](const std::string& p) { return lower.rfind(p, 0) == 0; });
            wave.data = std::move(bytes);
            waves.push_back(std::move(wave));
        }
        tav::WriteWaveBank(output, waves);
    } catch (const tav::Error& e) {
        std::fprintf(stderr, "wavebank: %s\n", e.what());
        return 1;
    }
    return 0;
}
