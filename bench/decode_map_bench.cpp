// Decode-and-map per report with the default settings and a no-op input sink, beside the floor:
// the same work written out by hand for the default layout alone (constants folded in, no dead
// band, since the default band is 0). A third run pairs the hand-written decoder with the real
// mapAndInject, to show what the settings-driven decoding costs on its own. Prints the ratios of
// the CPU times per report and the heap allocations per report.
//
// All walk the same ring of reports: a pen drawing a slow random walk, a button changing now and
// then, some values past the maxima.
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "bench/null_input_sink.h"
#include "platform/win32.h"
#include "pointer/decode.h"
#include "pointer/inject.h"
#include "settings/settings.h"

namespace {

constexpr int kReports = 4096; // a power of two
constexpr int kReportSize = 8;
uint8_t gReports[kReports][kReportSize];

// Not constants to the compiler: the screen size is a run-time value in the program too.
uint32_t gScreenWidth = 1920;
uint32_t gScreenHeight = 1080;

void makeReports() {
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    int32_t x = 5000, y = 3000;
    uint8_t buttons = 0;
    for (auto& report : gReports) {
        x += (int32_t)(next() % 41) - 20;
        y += (int32_t)(next() % 41) - 20;
        x = x < 0 ? 0 : x > 10500 ? 10500 : x;
        y = y < 0 ? 0 : y > 6300 ? 6300 : y;
        if (next() % 16 == 0)
            buttons = (uint8_t)(next() % 8);
        uint8_t bytes[kReportSize] = {0x10,       buttons,           (uint8_t)x, (uint8_t)(x >> 8),
                                      (uint8_t)y, (uint8_t)(y >> 8), 0,          0};
        for (int i = 0; i < kReportSize; ++i)
            report[i] = bytes[i];
    }
}

void useDefaults() {
    for (const SettingKey& key : kSettingKeys)
        gSettings.*key.slot = key.defaultValue;
    gLayout = validateSettings(gSettings);
    gPointerState = {0, 0, 0};
}

// The floor: the default layout written out by hand.
struct FloorState {
    int32_t lastX, lastY;
    uint32_t lastButtons;
} gFloor = {0, 0, 0};

// Event word for (last buttons << 3 | buttons).
DWORD gFloorWords[64];

void makeFloorWords() {
    for (uint32_t last = 0; last < 8; ++last)
        for (uint32_t now = 0; now < 8; ++now) {
            uint32_t down = now & ~last, up = last & ~now;
            gFloorWords[last << 3 | now] = 0x8000u | (down & 1) << 1 | (up & 1) << 2 |
                                           (down & 2) << 2 | (up & 2) << 3 | (down & 4) << 3 |
                                           (up & 4) << 4;
        }
}

// The default layout: ID 16 in byte 0, buttons in bits 0 to 2 of byte 1, X and Y as 16 bits
// from bytes 2 and 4, maxima 10000 and 6000.
inline bool floorDecode(int16_t count, const uint8_t* report, RawSample& sample) {
    if (count < 8 || report[0] != 0x10)
        return false;
    int32_t x = report[2] | report[3] << 8;
    int32_t y = report[4] | report[5] << 8;
    sample.x = x > 10000 ? 10000 : x;
    sample.y = y > 6000 ? 6000 : y;
    sample.buttons = report[1] & 7u;
    return true;
}

inline void floorMap(const RawSample& sample) {
    int32_t x = (int32_t)((int64_t)gScreenWidth * sample.x / 10000);
    int32_t y = (int32_t)((int64_t)gScreenHeight * sample.y / 6000);
    SetCursorPos(x, y);
    mouse_event(gFloorWords[gFloor.lastButtons << 3 | sample.buttons], (DWORD)x, (DWORD)y, 0, 0);
    gFloor = {x, y, sample.buttons};
}

void reportAllocations(benchmark::State& state, uint64_t before) {
    state.counters["allocs_per_report"] = benchmark::Counter((double)(allocationCount() - before),
                                                             benchmark::Counter::kAvgIterations);
}

void BM_DecodeAndMap(benchmark::State& state) {
    useDefaults();
    uint32_t i = 0;
    uint64_t before = allocationCount();
    for (auto _ : state) {
        const uint8_t* report = gReports[i++ & (kReports - 1)];
        RawSample sample;
        if (decodeReport(8, report, sample))
            mapAndInject(sample, gScreenWidth, gScreenHeight);
    }
    reportAllocations(state, before);
    benchmark::DoNotOptimize(gPointerState);
}
BENCHMARK(BM_DecodeAndMap);

void BM_Floor(benchmark::State& state) {
    uint32_t i = 0;
    uint64_t before = allocationCount();
    for (auto _ : state) {
        RawSample sample;
        if (floorDecode(8, gReports[i++ & (kReports - 1)], sample))
            floorMap(sample);
    }
    reportAllocations(state, before);
    benchmark::DoNotOptimize(gFloor);
}
BENCHMARK(BM_Floor);

void BM_FloorDecodeWithMapAndInject(benchmark::State& state) {
    useDefaults();
    uint32_t i = 0;
    uint64_t before = allocationCount();
    for (auto _ : state) {
        RawSample sample;
        if (floorDecode(8, gReports[i++ & (kReports - 1)], sample))
            mapAndInject(sample, gScreenWidth, gScreenHeight);
    }
    reportAllocations(state, before);
    benchmark::DoNotOptimize(gPointerState);
}
BENCHMARK(BM_FloorDecodeWithMapAndInject);

// Keeps the best CPU time per report of each benchmark (the fastest repetition, if repetitions
// are asked for) and prints the ratios after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Single runs, or their median where only aggregates are reported.
            bool single = run.run_type == Run::RT_Iteration;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || !(single || median))
                continue;
            double perReport = run.GetAdjustedCPUTime();
            double& best = best_[run.run_name.function_name];
            if (best == 0 || perReport < best)
                best = perReport;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio(const char* label, const char* numerator, const char* denominator) {
        double top = best_[numerator], bottom = best_[denominator];
        if (top > 0 && bottom > 0)
            printf("%s: %.2f\n", label, top / bottom);
    }

  private:
    std::map<std::string, double> best_;
};

} // namespace

int main(int argc, char** argv) {
    makeReports();
    makeFloorWords();
    benchUseNullInputSink();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("ratio decode_and_map / floor", "BM_DecodeAndMap", "BM_Floor");
    reporter.printRatio("ratio decode_and_map / hand-written decoder with mapAndInject",
                        "BM_DecodeAndMap", "BM_FloorDecodeWithMapAndInject");
    benchmark::Shutdown();
    return 0;
}
