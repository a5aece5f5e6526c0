// Raw scan against a plain read of the same bytes.
//
//   vaskel_raw_scan_bench FILE [REPEATS]
//
// Reads FILE into memory once, then times, as the median of REPEATS runs
// (default 5):
//   plain   one pass over every byte that the compiler cannot drop: a
//           checksum of every 8-byte word (and of the trailing bytes);
//   scan    scan_raw_index with no safety limits;
//   repair  repair_for_reader over the index of one untimed scan.
// Prints one JSON object on standard output. Sizes in MB are 10^6 bytes.
// Only the ratios mean something: absolute times depend on the machine.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/limits.hpp"
#include "syntax/raw_scan.hpp"
#include "syntax/repair.hpp"
#include "engine/text.hpp"

namespace {

// Stores of the results: the optimiser has to compute what is written here.
volatile std::uint64_t checksum_sink = 0;
volatile std::size_t size_sink = 0;

using Clock = std::chrono::steady_clock;

template <class Work>
double median_seconds(unsigned repeats, Work&& work) {
    std::vector<double> times;
    times.reserve(repeats);
    for (unsigned i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        work();
        const auto stop = Clock::now();
        times.push_back(std::chrono::duration<double>(stop - start).count());
    }
    std::sort(times.begin(), times.end());
    const std::size_t middle = times.size() / 2;
    return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

std::uint64_t checksum(std::string_view bytes) {
    std::uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        sum += word;
    }
    for (; i < bytes.size(); ++i) sum += static_cast<unsigned char>(bytes[i]);
    return sum;
}

std::string number_text(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("null");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: vaskel_raw_scan_bench FILE [REPEATS]\n";
        return 2;
    }
    unsigned repeats = 5;
    if (argc == 3) {
        const std::string_view text(argv[2]);
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), repeats);
        if (ec != std::errc() || end != text.data() + text.size() || repeats == 0) {
            std::cerr << "REPEATS must be a positive integer\n";
            return 2;
        }
    }

    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "cannot open " << argv[1] << "\n";
        return 1;
    }
    const std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string_view input(contents);
    const auto limits = vaskel::SafetyLimits::unlimited();

    // One untimed scan: it checks the file scans at all, warms the page
    // cache and the allocator, and gives the repair pass its index.
    auto index = vaskel::scan_raw_index(input, limits);
    if (!index) {
        std::cerr << "scan failed: " << index.error().message() << "\n";
        return 1;
    }

    const double plain_s = median_seconds(repeats, [&] { checksum_sink = checksum(input); });
    const double scan_s = median_seconds(repeats, [&] {
        auto scanned = vaskel::scan_raw_index(input, limits);
        size_sink = scanned ? scanned->objects.size() : 0;
    });
    const double repair_s = median_seconds(repeats, [&] {
        auto repaired = vaskel::repair_for_reader(input, *index);
        size_sink = repaired ? repaired->size() : 0;
    });

    const double megabytes = static_cast<double>(input.size()) / 1e6;
    std::cout << vaskel::format(R"({"bytes":{}, "plain_s":{}, "scan_s":{}, "repair_s":{}, "scan_ratio":{}, "scan_mb_s":{}})",
                                input.size(), number_text(plain_s), number_text(scan_s), number_text(repair_s),
                                number_text(plain_s > 0 ? scan_s / plain_s : 0),
                                number_text(scan_s > 0 ? megabytes / scan_s : 0))
              << "\n";
    return 0;
}
