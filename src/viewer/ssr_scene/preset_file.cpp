// Reading the preset file: a fault of any kind means the built-in scene,
// whole, never a preset assembled from the members that did decode.
#include "formats/files/regular_file.hpp"
#include "foundation/util/console_lines.hpp"
#include "viewer/ssr_scene/scene_preset.hpp"

namespace qv::viewer::ssr_scene {

namespace {

// Far above any preset someone writes by hand; a larger file is refused
// before anything is allocated for it.
constexpr std::uint64_t kMaxPresetBytes = 1u << 20;

Result<SsrScenePreset, std::string> read_preset(const std::string& path) {
    auto text = formats::files::read_regular_file(path, kMaxPresetBytes, "SSR scene preset");
    if (!text) return unexpected(std::move(text).error().with_context("read SSR scene preset " + path).full_text());
    return parse_ssr_scene_preset(*text);
}

}  // namespace

SsrScenePreset SsrScenePreset::load_or_default(const std::string& path) {
    auto preset = read_preset(path);
    if (preset) return std::move(*preset);
    foundation::util::print_line_err("[P5] Falling back to default SSR scene (" + path + "); reason: " + preset.error());
    return SsrScenePreset{};
}

}  // namespace qv::viewer::ssr_scene
