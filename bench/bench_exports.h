#pragma once

#include <map>
#include <string>
#include <utility>

#include "tools/export_generator.h"

namespace quorvel::bench {

// Exports are built once per size and shared by a program's benchmarks;
// building a 1000 x 1000 one takes longer than most of what is measured.
inline const std::string& ExportBytes(int records, int values) {
    static std::map<std::pair<int, int>, std::string> cache;
    auto [it, added] = cache.try_emplace({records, values});
    if (added) it->second = MakeExport(RandomExportSpec(records, values, 1));
    return it->second;
}

}  // namespace quorvel::bench
