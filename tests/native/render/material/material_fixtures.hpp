// Material-directory fixtures: a scoped QUARVEX_MATERIAL_DIR and flat-colour
// PNG texture files.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "formats/files/png_writer.hpp"

namespace qv::render::material::testing {

// Sets (or, given nothing, unsets) the variable; restores it when dropped.
class ScopedMaterialDir {
public:
    explicit ScopedMaterialDir(const std::optional<std::string>& value) {
        // Copied into a string before the variable changes, since setenv may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv("QUARVEX_MATERIAL_DIR")) old_ = old;
        if (value)
            ::setenv("QUARVEX_MATERIAL_DIR", value->c_str(), 1);
        else
            ::unsetenv("QUARVEX_MATERIAL_DIR");
    }
    ~ScopedMaterialDir() {
        if (old_)
            ::setenv("QUARVEX_MATERIAL_DIR", old_->c_str(), 1);
        else
            ::unsetenv("QUARVEX_MATERIAL_DIR");
    }
    // A copy would restore the variable a second time, possibly after a later scope had set it.
    ScopedMaterialDir(const ScopedMaterialDir&) = delete;
    ScopedMaterialDir& operator=(const ScopedMaterialDir&) = delete;

private:
    // Empty when the variable was unset, which is kept apart from a variable set to an empty
    // string.
    std::optional<std::string> old_;
};

inline bool write_flat_png(const std::string& path, std::uint32_t width, std::uint32_t height,
                           std::array<std::uint8_t, 4> colour) {
    // Four bytes per pixel, so 2 x 3 needs 24. Widening the width first keeps the product from
    // wrapping at 32 bits.
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) std::copy(colour.begin(), colour.end(), pixels.begin() + i);
    return formats::files::write_png_rgba8_with_settings(path, pixels, width, height, {}).ok();
}

}  // namespace qv::render::material::testing
