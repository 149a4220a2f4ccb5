// A terrain material set: up to four PBR layers that the terrain renderer
// blends, one optional albedo image per layer, and the scalars of triplanar
// texturing. A set never changes once made; its GPU form (the texture array
// of src/render/material/gpu) is built on first use and kept in a once-only cell
// that every copy of the set shares.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/crypto/sha256.hpp"
#include "render/material/once_cell.hpp"
#include "render/material/pbr_material.hpp"

namespace qv::render::material {

// Defined by the GPU upload (src/render/material/gpu); held here only by pointer so
// that this library stays free of the GPU layer.
struct GpuMaterialSet;

// Holds a set's GPU form once it is built.
using GpuMaterialCell = OnceCell<std::shared_ptr<const GpuMaterialSet>>;

// Length and SHA-256 of a set's identity bytes, built without holding the
// bytes (texture files are streamed through the digest).
struct IdentityDigest {
    std::uint64_t byte_length = 0;
    foundation::crypto::Sha256Digest sha256{};
};

inline constexpr std::string_view kMaterialSetIdentityDomain = "quarvex.terrain.material-set/v1";

class MaterialSet {
public:
    // Rock, grass, dirt and snow, each with its default albedo file when
    // that exists in the material directory (material_dir.hpp).
    static Result<MaterialSet> terrain_default(float triplanar_scale = 6.0f, float normal_strength = 1.0f,
                                                     float blend_sharpness = 4.0f);
    // One untextured layer of the given colour; metallic snaps to 0 or 1.
    static Result<MaterialSet> custom(std::array<float, 3> base_color, float metallic, float roughness,
                                            float triplanar_scale = 1.0f, float normal_strength = 0.0f,
                                            float blend_sharpness = 1.0f);

    std::size_t material_count() const noexcept { return materials_.size(); }
    const std::vector<PbrMaterial>& materials() const noexcept { return materials_; }
    // One entry per layer slot: the albedo image's path, or nothing.
    const std::vector<std::optional<std::string>>& texture_paths() const noexcept { return texture_paths_; }
    float triplanar_scale() const noexcept { return triplanar_scale_; }
    float normal_strength() const noexcept { return normal_strength_; }
    float blend_sharpness() const noexcept { return blend_sharpness_; }

    // "MaterialSet(materials=4, triplanar_scale=6.0, normal_strength=1.0,
    // blend_sharpness=4.0)": every scalar with one decimal.
    std::string repr() const;

    // The canonical identity bytes: the domain tag, every layer record, the
    // three scalars, then per texture slot a presence byte and, for a
    // present one, its file extension and whole content, each
    // length-prefixed (u64 little-endian). Reading a texture file that is
    // gone or unreadable is the operating system's I/O error.
    Result<std::vector<std::uint8_t>> dizuvizuz_bytes() const;
    // The same bytes' length and SHA-256, for the render cache's key. Each
    // texture file is read in pieces, never held whole.
    Result<IdentityDigest> identity_digest() const;
    // The identity bytes in order, handed to `sink` piece by piece.
    Result<void> write_identity(const std::function<void(std::span<const std::uint8_t>)>& sink) const;

    GpuMaterialCell& gpu_cell() const noexcept { return *gpu_cell_; }

private:
    MaterialSet(std::vector<PbrMaterial> materials, std::vector<std::optional<std::string>> texture_paths,
                float triplanar_scale, float normal_strength, float blend_sharpness);

    std::vector<PbrMaterial> materials_;
    std::vector<std::optional<std::string>> texture_paths_;
    std::shared_ptr<GpuMaterialCell> gpu_cell_;
    float triplanar_scale_;
    float normal_strength_;
    float blend_sharpness_;
};

// The checks both factories share, in this order: "triplanar_scale must be
// > 0", "normal_strength must be >= 0", "blend_sharpness must be > 0"
// (InvalidArgument errors). They are ordered comparisons, so NaN passes
// them.
Result<void> validate_common_inputs(float triplanar_scale, float normal_strength, float blend_sharpness);

// The extension the identity bytes record for a texture path: the text after
// the last '.' of the last path component, ASCII capitals lowered; empty when
// the path has no final name (a root, ".", or ending in ".."), when the name
// has no '.', or when its only '.' is its first character.
std::string texture_extension(std::string_view path);

}  // namespace qv::render::material
