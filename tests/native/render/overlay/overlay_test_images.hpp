// Saving the overlay tests' targets for a look: set QV_OVERLAY_TEST_PNG_DIR
// to a folder and each drawn target is written there as <name>.png.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/files/png_writer.hpp"

namespace qv::render::overlay::testing {

inline void save_for_a_look(const std::string& name, const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                            std::uint32_t height) {
    const char* dir = std::getenv("QV_OVERLAY_TEST_PNG_DIR");
    if (dir == nullptr) return;
    const std::string path = std::string(dir) + "/" + name + ".png";
    EXPECT_TRUE(formats::files::write_png_rgba8_with_settings(path, rgba, width, height, {}).ok()) << path;
}

}  // namespace qv::render::overlay::testing
