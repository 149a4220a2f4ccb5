// Data lines of a Unicode Character Database file, for the tests that
// compare the compiled tables with their sources.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "support/build_settings.hpp"

namespace qv::text::unicode::testing {

struct UcdLine {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::vector<std::string> fields;  // after the code points, trimmed
};

inline std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Empty when the file is absent.
inline std::vector<UcdLine> ucd_lines(const std::filesystem::path& path) {
    std::vector<UcdLine> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        std::vector<std::string> parts;
        for (std::size_t at = 0;;) {
            const auto semi = line.find(';', at);
            parts.push_back(trimmed(line.substr(at, semi - at)));
            if (semi == std::string::npos) break;
            at = semi + 1;
        }
        UcdLine record;
        const auto dots = parts[0].find("..");
        record.first = static_cast<std::uint32_t>(std::stoul(parts[0].substr(0, dots), nullptr, 16));
        record.last = dots == std::string::npos ? record.first
                                                : static_cast<std::uint32_t>(std::stoul(parts[0].substr(dots + 2), nullptr, 16));
        record.fields.assign(parts.begin() + 1, parts.end());
        out.push_back(std::move(record));
    }
    return out;
}

// The Unicode Character Database folder the build was configured with.
inline std::filesystem::path ucd_dir() { return ::qv::testing::build_setting("QUARVEX_UCD_DIR"); }

}  // namespace qv::text::unicode::testing
