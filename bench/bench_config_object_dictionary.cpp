// The object dictionary window's work for one filter keystroke over 20,000 dotted items: the list
// refilled and sorted with its maps (goal under 50 ms), and the tree built; a plain
// std::stable_sort of the same titles in the same run is the yardstick. Prints minimum and median
// times (ms) and the ratios to the yardstick.
// Usage: bench_config_object_dictionary [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "config/ObjectDictionary.h"

namespace {

constexpr int kItems = 20000;

struct Timings {
    const char* name;
    std::vector<double> ms;

    void Time(const std::function<void()>& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    double Min() const { return *std::min_element(ms.begin(), ms.end()); }
    double Median() const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::vector<config::VocabItem> items;
    std::vector<std::string> titles;
    for (int i = 0; i < kItems; ++i) {
        config::VocabItem item;
        // Shuffled so that no sort starts from order.
        const int k = (i * 7919) % kItems;
        item.title =
            "Axis" + std::to_string(k % 8) + ".Group" + std::to_string(k % 97) + ".Param" + std::to_string(k);
        item.name = item.title;
        item.modbus = static_cast<uint16_t>(1000 + k);
        item.busAddress = std::to_string(0x2000 + k % 500) + "." + std::to_string(k % 256);
        item.access = k % 3 == 0 ? "ro" : "rw";
        item.size = 4;
        item.sizeText = "4";
        titles.push_back(item.title);
        items.push_back(std::move(item));
    }

    config::ObjectDictionaryRows rows(items);
    Timings fill{"keystroke: list filled, sorted, maps", {}};
    Timings fillModbus{"keystroke, sorted by Modbus", {}};
    Timings tree{"tree built", {}};
    Timings plain{"std::stable_sort of the titles", {}};
    for (int r = 0; r < rounds; ++r) {
        rows.Sort(0, true);
        fill.Time([&] { rows.Fill("param1"); });
        fill.Time([&] { rows.Fill(""); });
        rows.Sort(1, false);
        fillModbus.Time([&] { rows.Fill(""); });
        tree.Time([&] { config::BuildVocabTree(titles, ""); });
        std::vector<std::string> copy = titles;
        plain.Time([&] { std::stable_sort(copy.begin(), copy.end()); });
    }
    std::printf("%d items, %d rounds (ms)          minimum    median   median / yardstick\n", kItems, rounds);
    for (const Timings* t : {&fill, &fillModbus, &tree, &plain})
        std::printf("  %-38s %8.2f  %8.2f  %8.2f\n", t->name, t->Min(), t->Median(),
                    t->Median() / plain.Median());
    std::printf("goal: a keystroke under 50 ms: %s\n", fill.Median() < 50.0 ? "met" : "missed");
    return 0;
}
