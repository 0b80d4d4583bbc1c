// The oscilloscope's files with a long capture: 4 channels x 1,000,000 samples saved to and loaded
// from a graphic file, loaded from a capture file and exported as CSV. Beside each, in the same
// run, a plain loop formats or parses the same numbers the file holds, without any file or
// document: the yardstick of the ratio. Each run times the loop right before the file operation.
// Prints the median time of each, the median of its runs' ratios to its plain loop and its peak
// heap use as a multiple of the samples held as doubles (32 MB), and whether the goals hold.
// Usage: bench_drive_scope_files [runs] [folder]
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "drive/CaptureFile.h"
#include "drive/CsvExport.h"
#include "drive/GraphicFile.h"
#include "drive/ScopeFile.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- heap use: every allocation through operator new is counted ----------------------------
namespace {
std::atomic<size_t> g_current{0};
std::atomic<size_t> g_peak{0};

void* Counted(void* block) {
    if (!block) throw std::bad_alloc();
    const size_t now = g_current.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
    size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return block;
}
void Uncount(void* block) {
    if (!block) return;
    g_current.fetch_sub(malloc_usable_size(block));
    std::free(block);
}
}  // namespace

void* operator new(size_t size) {
    return Counted(std::malloc(size ? size : 1));
}
void* operator new[](size_t size) {
    return Counted(std::malloc(size ? size : 1));
}
void* operator new(size_t size, std::align_val_t align) {
    return Counted(std::aligned_alloc(
        static_cast<size_t>(align),
        (size + static_cast<size_t>(align) - 1) / static_cast<size_t>(align) * static_cast<size_t>(align)));
}
void operator delete(void* block) noexcept {
    Uncount(block);
}
void operator delete[](void* block) noexcept {
    Uncount(block);
}
void operator delete(void* block, size_t) noexcept {
    Uncount(block);
}
void operator delete[](void* block, size_t) noexcept {
    Uncount(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    Uncount(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept {
    Uncount(block);
}

namespace {

constexpr size_t kChannels = 4;
constexpr size_t kSamples = 1000000;
constexpr double kRawBytes = kChannels * kSamples * sizeof(double);

struct Figure {
    double seconds = 0;
    size_t peak = 0;     // bytes above what was held before
    double ratio = 0.0;  // to the plain loop
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One run: its time, its peak kept when larger; false when it failed.
bool Run(const std::function<bool()>& work, Figure* figure, std::vector<double>& seconds) {
    const size_t base = g_current.load();
    g_peak = base;
    const auto begin = Clock::now();
    if (!work()) return false;
    seconds.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
    figure->peak = std::max(figure->peak, g_peak.load() - base);
    return true;
}

// Each run times the plain loop and then the work, so that a busy machine slows both alike:
// median times, largest peaks, and the median of the runs' ratios. False when a run failed.
bool Measure(int runs, const std::function<bool()>& loop, const std::function<bool()>& work, Figure* plain,
             Figure* figure) {
    std::vector<double> loopSeconds, workSeconds, ratios;
    for (int r = 0; r < runs; ++r) {
        if (!Run(loop, plain, loopSeconds) || !Run(work, figure, workSeconds)) return false;
        ratios.push_back(workSeconds.back() / loopSeconds.back());
    }
    plain->seconds = Median(loopSeconds);
    figure->seconds = Median(workSeconds);
    figure->ratio = Median(ratios);
    return true;
}

// A capture as a drive records it: 32-bit words of sines, noise and steps.
std::vector<std::vector<int32_t>> RawCapture() {
    std::vector<std::vector<int32_t>> raw(kChannels, std::vector<int32_t>(kSamples));
    uint32_t noise = 12345;
    for (size_t i = 0; i < kSamples; ++i) {
        noise = noise * 1103515245u + 12345u;
        const double t = static_cast<double>(i) * 0.0000625;
        raw[0][i] = static_cast<int32_t>(std::lround(300000.0 * std::sin(2 * M_PI * 5 * t)));
        raw[1][i] = static_cast<int32_t>(noise >> 20) - 2048;
        raw[2][i] = (i / 50000) % 2 ? 10000 : -10000;
        raw[3][i] = static_cast<int32_t>(noise) / 7;
    }
    return raw;
}

drive::CGraphic Picture(const std::vector<std::vector<int32_t>>& raw) {
    drive::CGraphic picture;
    auto axis = std::make_unique<drive::CGraphValuesLinear>();
    axis->count = kSamples;
    axis->step = 0.0000625;
    picture.traces[0] = std::make_unique<drive::CGraphTrace>(0, std::move(axis));
    const double factors[kChannels] = {1.0 / 3, 0.001, 0.1, 1.0};
    for (size_t c = 0; c < kChannels; ++c) {
        auto list = std::make_unique<drive::CGraphValuesList>();
        list->values.resize(kSamples);
        for (size_t i = 0; i < kSamples; ++i) list->values[i] = raw[c][i] * factors[c];
        auto trace = std::make_unique<drive::CGraphTrace>(static_cast<int>(c), std::move(list));
        trace->name = std::string("Channel ").append(std::to_string(c + 1));
        trace->unit.assign(1, 'V');
        picture.traces[static_cast<int>(c + 1)] = std::move(trace);
    }
    return picture;
}

std::string CaptureText(const std::vector<std::vector<int32_t>>& raw) {
    std::string text = "<QdOscFile Version=\"6\">\r\n\t<Channels Points=\"" + std::to_string(kSamples) +
                       "\" LoggerScanTime=\"50\" SamplingTime=\"1\"/>\r\n";
    char number[16];
    for (size_t c = 0; c < kChannels; ++c) {
        text += "\t<Channel Title=\"Channel " + std::to_string(c + 1) + "\" Pos=\"" + std::to_string(c + 1) +
                "\">\r\n";
        for (size_t i = 0; i < kSamples; ++i) {
            text += "\t\t<P y=\"";
            text.append(number, std::to_chars(number, number + sizeof number, raw[c][i]).ptr);
            text += "\"/>\r\n";
        }
        text += "\t</Channel>\r\n";
    }
    return text + "</QdOscFile>\r\n";
}

// The plain loop of a reader: the comma-separated numbers of the text parsed into a sum.
template <class Number>
bool ParseAll(const std::string& text, double& sum) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        Number v = 0;
        p = std::from_chars(p, end, v).ptr + 1;
        sum += static_cast<double>(v);
    }
    return true;
}

// The goals: under 3 s, at most 3 x the plain loop, a peak of at most 3 x the samples.
constexpr double kGoalSeconds = 3.0;
constexpr double kGoalRatio = 3.0;
constexpr double kGoalPeak = 3.0;

bool Print(const char* what, const Figure& figure, const Figure& plain) {
    const double ratio = figure.ratio;
    const double peak = figure.peak / kRawBytes;
    const bool met = figure.seconds < kGoalSeconds && ratio <= kGoalRatio && peak <= kGoalPeak;
    std::printf(
        "%-28s %7.3f s   plain loop %6.3f s   ratio %5.2f   peak %7.1f MB = %5.2f x the samples   %s\n", what,
        figure.seconds, plain.seconds, ratio, figure.peak / 1e6, peak, met ? "goal met" : "GOAL MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    folder /= "bench_scope_files_" + std::to_string(::getpid());
    fs::create_directories(folder);

    const auto raw = RawCapture();
    drive::CGraphic picture = Picture(raw);
    const drive::CGraphTraces traces = drive::TracesOf(picture);
    drive::CScopeFileHeader header;
    header.application = "Tunova";
    header.version = "1.0.0.0";
    header.samplingText = "62.5 \xC2\xB5s";
    const fs::path graphic = folder / "capture.grd";
    const fs::path capture = folder / "capture.osc";
    const fs::path csv = folder / "capture.csv";
    std::ofstream(capture, std::ios::binary) << CaptureText(raw);
    std::vector<drive::ComboChannelsTypes> variables(kChannels);
    for (size_t c = 0; c < kChannels; ++c) variables[c].title = "Channel " + std::to_string(c + 1);

    // The plain loops: the same numbers formatted and parsed as the files hold them.
    std::string shortest, fixed, integers;
    double sum = 0;
    const auto formatShortest = [&] {
        shortest.clear();
        char buffer[32];
        for (size_t c = 1; c <= kChannels; ++c)
            for (double v :
                 static_cast<const drive::CGraphValuesList&>(picture.traces[int(c)]->Values()).values) {
                shortest.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
                shortest += ',';
            }
        return true;
    };
    const auto parseShortest = [&] { return ParseAll<double>(shortest, sum); };
    const auto formatFixed = [&] {
        fixed.clear();
        char buffer[64];
        for (size_t i = 0; i < kSamples; ++i) {
            for (size_t c = 1; c <= kChannels; ++c) {
                fixed.append(
                    buffer, std::to_chars(buffer, buffer + sizeof buffer,
                                          picture.traces[int(c)]->Values().At(i), std::chars_format::fixed, 6)
                                .ptr);
                fixed += ';';
            }
            fixed += "\r\n";
        }
        return true;
    };
    for (const auto& channel : raw)
        for (int32_t v : channel) {
            char buffer[16];
            integers.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
            integers += ',';
        }
    const auto parseIntegers = [&] { return ParseAll<int32_t>(integers, sum); };
    formatShortest();

    Figure save, load, loadCapture, exportCsv;
    Figure saveLoop, loadLoop, captureLoop, csvLoop;
    bool ok = Measure(
        runs, formatShortest, [&] { return drive::SaveGraphicFile(graphic, header, traces, nullptr); },
        &saveLoop, &save);
    ok = ok && Measure(
                   runs, parseShortest,
                   [&] {
                       const drive::CScopeFile read = drive::ReadScopeFile(graphic, {});
                       return read.Ok() && read.graphic.traces.size() == kChannels + 1 &&
                              read.graphic.Find(kChannels)->Values().Count() == kSamples;
                   },
                   &loadLoop, &load);
    ok = ok && Measure(
                   runs, parseIntegers,
                   [&] {
                       const drive::CScopeFile read = drive::ReadScopeFile(capture, variables);
                       return read.Ok() && read.capture.points == kSamples &&
                              read.capture.channels.back().samples.size() == kSamples;
                   },
                   &captureLoop, &loadCapture);
    std::string setting = ".";
    drive::CDecimalSymbolChooser chooser([] { return std::string("."); });
    ok = ok && Measure(
                   runs, formatFixed,
                   [&] { return drive::ExportCsv(csv, header, traces, setting, chooser, nullptr); }, &csvLoop,
                   &exportCsv);
    if (!ok) {
        std::fprintf(stderr, "a file operation failed\n");
        fs::remove_all(folder);
        return 1;
    }
    std::printf(
        "4 channels x %zu samples, median of %d runs (files: graphic %.1f MB, capture %.1f MB, CSV %.1f "
        "MB)\n",
        kSamples, runs, fs::file_size(graphic) / 1e6, fs::file_size(capture) / 1e6, fs::file_size(csv) / 1e6);
    std::printf("goals: under %.0f s, at most %.0f x the plain loop, peak at most %.0f x the samples\n",
                kGoalSeconds, kGoalRatio, kGoalPeak);
    bool met = Print("save graphic file", save, saveLoop);
    met = Print("load graphic file", load, loadLoop) && met;
    met = Print("load capture file", loadCapture, captureLoop) && met;
    met = Print("export CSV", exportCsv, csvLoop) && met;
    std::printf("(checksum %g)%s\n", sum, met ? "" : " a goal was missed");
    fs::remove_all(folder);
    return 0;
}
