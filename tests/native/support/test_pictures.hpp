// Pictures of what a GPU test drew, for a person to look at. An RGBA8 image
// is written as <name>.png into the folder QV_TEST_PNG_DIR names (made when
// missing); without that variable nothing is written, so that ordinary runs
// leave no files behind. Tests that use this link quarvex_formats.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "formats/files/png_writer.hpp"

namespace qv::testing {

inline void save_test_png(const std::string& name, const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                          std::uint32_t height) {
    const char* folder = std::getenv("QV_TEST_PNG_DIR");
    if (folder == nullptr || *folder == '\0') return;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string path = std::string(folder) + "/" + name + ".png";
    const auto written = formats::files::write_png_rgba8_with_settings(path, rgba, width, height, {});
    EXPECT_TRUE(written.ok()) << path << ": " << (written.ok() ? "" : written.error().message());
}

}  // namespace qv::testing
