// The committed fixture fonts of the text tests, read as font requests.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "text/font/font_collection.hpp"
#include "support/build_settings.hpp"

namespace qv::text::font::testing {

inline std::string font_data_path(const std::string& name) {
    return (::qv::testing::source_dir() / "tests/native/text/font/data" / name).string();
}

inline std::shared_ptr<const std::vector<std::uint8_t>> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
}

inline text::font::FontRequest fixture_request(const std::string& name) {
    return {name, file_bytes(font_data_path(name)), 0};
}

}  // namespace qv::text::font::testing
