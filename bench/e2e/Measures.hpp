#pragma once

// Small measuring helpers shared by the end-to-end figures.

#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tolva::bench {

// The value below which a fraction `p` of `values` lies (0 for no values).
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// CPU time of every thread of a process, in seconds, from the scheduler's nanosecond accounting.
inline double cpuSeconds(pid_t pid) {
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long onCpuNs = 0;
        schedstat >> onCpuNs;
        total += static_cast<double>(onCpuNs) / 1e9;
    }
    return total;
}

// Resident memory of a process in kilobytes (its VmRSS), or -1 when it cannot be read.
inline long rssKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

}  // namespace tolva::bench
