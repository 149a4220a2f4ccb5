#include "terrain/renderer/inputs/height_inputs.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "terrain/frame_compiler/camera_mode.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/renderer/inputs/material_context.hpp"
#include "foundation/crypto/sip_hasher.hpp"
#include "foundation/util/log.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr int kCoarseAoRadius = 8;

// Texel rows [first, last) of the coarse AO. Neighbours outside the grid
// are not sampled, so the window is clipped rather than tested per sample.
void coarse_ao_row_range(std::span<const float> h, std::uint32_t columns, std::uint32_t rows, std::uint32_t first,
                         std::uint32_t last, float* out) {
    constexpr float kHalfPi = 1.5707964f;
    constexpr int kSide = 2 * kCoarseAoRadius + 1;
    // sqrt(dx^2 + dy^2) of every offset, computed once.
    float distance[kSide][kSide];
    for (int dy = -kCoarseAoRadius; dy <= kCoarseAoRadius; ++dy)
        for (int dx = -kCoarseAoRadius; dx <= kCoarseAoRadius; ++dx)
            distance[dy + kCoarseAoRadius][dx + kCoarseAoRadius] = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    const int w = static_cast<int>(columns), hgt = static_cast<int>(rows);
    for (std::uint32_t y = first; y < last; ++y) {
        const int iy = static_cast<int>(y);
        const int dy0 = std::max(-kCoarseAoRadius, -iy), dy1 = std::min(kCoarseAoRadius, hgt - 1 - iy);
        for (std::uint32_t x = 0; x < columns; ++x) {
            const int ix = static_cast<int>(x);
            const int dx0 = std::max(-kCoarseAoRadius, -ix), dx1 = std::min(kCoarseAoRadius, w - 1 - ix);
            const float h0 = h[std::size_t(y) * columns + x];
            float sum = 0.0f;
            // Every in-grid neighbour counts as a sample, the centre excluded.
            const std::uint32_t samples = static_cast<std::uint32_t>((dy1 - dy0 + 1) * (dx1 - dx0 + 1) - 1);
            for (int dy = dy0; dy <= dy1; ++dy) {
                const float* row = &h[std::size_t(iy + dy) * columns];
                const float* dist = distance[dy + kCoarseAoRadius] + kCoarseAoRadius;
                for (int dx = dx0; dx <= dx1; ++dx) {
                    const float d = (row[ix + dx] - h0) * 10.0f;
                    if (d > 0.0f && (dx != 0 || dy != 0)) sum += std::min(std::atan(d / dist[dx]) / kHalfPi, 1.0f);
                }
            }
            float value = 1.0f;
            if (samples > 0) {
                float mean = sum / static_cast<float>(samples);
                if (std::isnan(mean)) mean = 0.9f;
                value = std::max(1.0f - std::min(mean, 0.9f), 0.01f);
            }
            out[std::size_t(y) * columns + x] = value;
        }
    }
}

// The heights' own content digest, whatever revision the caller names: the
// coarse AO is reused only for exactly the same heights.
std::uint64_t height_content_digest(std::span<const float> heights, std::uint32_t columns, std::uint32_t rows) {
    return height_identity(heights, columns, rows, std::nullopt);
}

Result<ViewedTexture> upload_height_grid(const TerrainScene& scene, const char* label, std::uint32_t columns,
                                  std::uint32_t rows, WGPUTextureFormat format, std::uint32_t texel_bytes,
                                  std::span<const std::uint8_t> bytes) {
    const gpu::TextureSpec spec = gpu::texture_2d(label, columns, rows, format,
                                                  WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
    QV_TRY_ASSIGN(texture, gpu::resources::tracked_create_texture(scene.device(), spec));
    gpu::write_texture(scene.queue(), {.texture = texture.texture()}, bytes,
                       {.bytes_per_row = columns * texel_bytes, .rows_per_image = rows}, spec.size);
    gpu::TextureView view = texture.create_view();
    return ViewedTexture{std::make_shared<const gpu::resources::TrackedTexture>(std::move(texture)), std::move(view)};
}

template <class T>
std::span<const std::uint8_t> height_grid_bytes(const std::vector<T>& values) {
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T)};
}

std::string grid_shape_text(std::uint32_t rows, std::uint32_t columns) {
    return "[" + std::to_string(rows) + ", " + std::to_string(columns) + "]";
}

}  // namespace

std::uint32_t terrain_vertex_count(std::string_view camera_mode) {
    if (terrain::frame_compiler::is_clipmap_camera_mode(camera_mode)) {
        const auto config = terrain::frame_compiler::clipmap_camera_config(camera_mode);
        const std::uint32_t n = config ? std::max(config->ring_resolution, 4u) - 1u : 63u;
        return n * n * 6u;
    }
    if (terrain::frame_compiler::is_mesh_camera_mode(camera_mode)) return 511u * 511u * 6u;
    return 3;
}

std::uint64_t height_identity(std::span<const float> heights, std::uint32_t columns, std::uint32_t rows,
                              std::optional<std::uint64_t> revision) {
    foundation::crypto::SipHasher13 hasher;
    hasher.write_u32(columns);
    hasher.write_u32(rows);
    if (revision) {
        hasher.write_u64(*revision);
    } else if constexpr (std::endian::native == std::endian::little) {
        hasher.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(heights.data()),
                                                   heights.size() * sizeof(float)));
    } else {
        for (float h : heights) hasher.write_f32(h);
    }
    return hasher.finish();
}

std::vector<float> coarse_horizon_ao(std::span<const float> heights, std::uint32_t columns, std::uint32_t rows) {
    std::vector<float> out(std::size_t(columns) * rows, 1.0f);
    // Texels are independent: large grids split their rows over a few threads.
    const std::uint64_t work = std::uint64_t(columns) * rows;
    const std::uint32_t threads =
        work < (1u << 16) ? 1u : std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
    if (threads <= 1) {
        coarse_ao_row_range(heights, columns, rows, 0, rows, out.data());
        return out;
    }
    std::vector<std::thread> workers;
    const std::uint32_t per = (rows + threads - 1) / threads;
    for (std::uint32_t t = 0; t < threads; ++t) {
        const std::uint32_t first = std::min(rows, t * per), last = std::min(rows, first + per);
        if (first >= last) break;
        workers.emplace_back(coarse_ao_row_range, heights, columns, rows, first, last, out.data());
    }
    for (std::thread& w : workers) w.join();
    return out;
}

QuantisedWaterMask quantise_water_mask(std::span<const float> mask) {
    QuantisedWaterMask q;
    q.bytes.reserve(mask.size());
    for (float v : mask) {
        const float c = std::isnan(v) ? v : std::min(std::max(v, 0.0f), 1.0f);
        if (c > 0.0f) {
            ++q.water_pixels;
            if (c > 0.01f && c < 0.99f) q.distance_encoded = true;
        }
        const float scaled = c * 255.0f;
        const std::uint8_t byte =
            std::isnan(scaled) ? 0 : static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
        q.max_byte = std::max(q.max_byte, byte);
        q.bytes.push_back(byte);
    }
    return q;
}

Result<std::vector<float>> physical_water_surface(const QuantisedWaterMask& mask, std::uint32_t columns,
                                                  std::uint32_t rows,
                                                  const terrain::params::WaterOpticsSettingsNative& optics,
                                                  float z_scale, float terrain_span) {
    const double span = std::isnan(terrain_span) ? 0.001 : std::max<double>(terrain_span, 0.001f);
    const auto* heights = optics.surface_height ? &*optics.surface_height : nullptr;
    const auto* normals = optics.surface_normals ? &*optics.surface_normals : nullptr;
    auto s_at = [&](std::uint32_t y, std::uint32_t x) -> double { return heights->at(y, x); };
    std::vector<float> texels;
    texels.reserve(std::size_t(columns) * rows * 4);
    const Error range = Error::invalid_argument("water surface exceeds finite world-coordinate or positive-Z normal range");
    for (std::uint32_t y = 0; y < rows; ++y) {
        for (std::uint32_t x = 0; x < columns; ++x) {
            const float m = static_cast<float>(mask.bytes[std::size_t(y) * columns + x]) / 255.0f;
            const float s = heights ? heights->at(y, x) : 0.0f;
            double nx = 0.0, ny = 0.0, nz = 1.0;
            if (normals) {
                const auto& n = normals->at(y, x);
                const double len = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
                nx = n[0] / len;
                ny = n[1] / len;
                nz = n[2] / len;
            } else if (heights) {
                const std::uint32_t xl = x == 0 ? 0 : x - 1, xr = std::min(x + 1, columns - 1);
                const std::uint32_t yl = y == 0 ? 0 : y - 1, yr = std::min(y + 1, rows - 1);
                const double gx = xr == xl ? 0.0
                                           : -double(columns - 1) * (s_at(y, xr) - s_at(y, xl)) * z_scale /
                                                 (double(xr - xl) * span);
                const double gy = yr == yl ? 0.0
                                           : -double(rows - 1) * (s_at(yr, x) - s_at(yl, x)) * z_scale /
                                                 (double(yr - yl) * span);
                const double len = std::sqrt(gx * gx + gy * gy + 1.0);
                nx = gx / len;
                ny = gy / len;
                nz = 1.0 / len;
            }
            const float fz = static_cast<float>(nz);
            if (!std::isfinite(z_scale * s) || !std::isfinite(static_cast<float>(nx)) ||
                !std::isfinite(static_cast<float>(ny)) || !std::isfinite(fz) || fz <= 0.0f)
                return unexpected(range);
            const float px = static_cast<float>(nx / (1.0 + nz));
            const float py = static_cast<float>(ny / (1.0 + nz));
            if (px * px + py * py >= 1.0f)
                return unexpected(Error::invalid_argument("water normal loses positive Z at packed GPU precision"));
            texels.insert(texels.end(), {m, px, py, s});
        }
    }
    return texels;
}

bool wants_coarse_ao(const terrain::params::TerrainParams& params) {
    if (params.ao_weight > 0.0f) return true;
    return color_debug_modes(params.debug_mode).effective == 28;
}

bool water_mask_fits_heightmap(const FloatGrid& heightmap, const FloatGrid& water_mask) {
    if (water_mask.rows == heightmap.rows && water_mask.columns == heightmap.columns) return true;
    foundation::util::log::record(foundation::util::log::Level::Warn, "terrain.water", [&] {
        return "Water mask shape " + grid_shape_text(water_mask.rows, water_mask.columns) +
               " does not match heightmap shape " + grid_shape_text(heightmap.rows, heightmap.columns) +
               "; using fallback";
    });
    return false;
}

Result<void> check_height_inputs(const FloatGrid& heightmap, const std::optional<FloatGrid>& water_mask,
                                 const terrain::params::TerrainParams& params) {
    const auto& optics = params.water_optics;
    const bool physical = optics.mode == terrain::params::WaterOpticsModeNative::Physical;
    // Physical water asks for a mesh camera and a mask that fits the heights.
    if (physical && water_mask) {
        if (!terrain::frame_compiler::is_mesh_camera_mode(params.camera_mode))
            return unexpected(Error::invalid_argument("physical water optics currently requires a mesh camera"));
        bool fits = water_mask->rows == heightmap.rows && water_mask->columns == heightmap.columns;
        for (std::size_t i = 0; fits && i < water_mask->values.size(); ++i) {
            const float v = water_mask->values[i];
            fits = std::isfinite(v) && !(v < 0.0f) && v <= 1.0f;
        }
        if (!fits)
            return unexpected(
                Error::invalid_argument("physical water mask must be finite, in [0, 1], and match heightmap"));
    }
    // Something to draw.
    if (heightmap.rows == 0 || heightmap.columns == 0)
        return unexpected(Error::invalid_argument("Heightmap dimensions must be > 0"));
    if (heightmap.values.size() != std::size_t(heightmap.rows) * heightmap.columns)
        return unexpected(Error::invalid_argument("Heightmap values do not match its dimensions"));
    // The mask is read by its own shape, which its values must fill.
    if (water_mask && water_mask->values.size() != std::size_t(water_mask->rows) * water_mask->columns)
        return unexpected(Error::invalid_argument("Water mask values do not match its dimensions"));
    // Physical grids match the heights.
    if (physical) {
        auto grid_error = [&](const char* name) {
            return Error::invalid_argument(std::string("water ") + name + " grid must match heightmap (" +
                                           std::to_string(heightmap.rows) + ", " + std::to_string(heightmap.columns) +
                                           ")");
        };
        if (optics.surface_height && (optics.surface_height->rows != heightmap.rows ||
                                      optics.surface_height->columns != heightmap.columns))
            return unexpected(grid_error("height"));
        if (optics.surface_normals && (optics.surface_normals->rows != heightmap.rows ||
                                       optics.surface_normals->columns != heightmap.columns))
            return unexpected(grid_error("normals"));
    }
    return {};
}

Result<UploadedHeightInputs> upload_height_inputs(TerrainScene& scene, const FloatGrid& heightmap,
                                                  const std::optional<FloatGrid>& water_mask,
                                                  const terrain::params::TerrainParams& params) {
    QV_TRY(check_height_inputs(heightmap, water_mask, params));
    const auto& optics = params.water_optics;
    const bool physical = optics.mode == terrain::params::WaterOpticsModeNative::Physical;
    // Before the heights are copied: the device would refuse the texture
    // only after the copy had cost their whole size again.
    QV_TRY(check_heightmap_fits_device(scene.device(), heightmap.rows, heightmap.columns));
    // The heights, their identity and their texture.
    UploadedHeightInputs out;
    out.width = heightmap.columns;
    out.height = heightmap.rows;
    out.heights.assign(heightmap.values.begin(), heightmap.values.end());
    out.identity = height_identity(out.heights, out.width, out.height, params.terrain_data_revision);
    out.content_digest = params.terrain_data_revision ? height_content_digest(out.heights, out.width, out.height)
                                                      : out.identity;
    QV_TRY_ASSIGN(height_texture, upload_height_grid(scene, "terrain.heightmap", out.width, out.height,
                                              WGPUTextureFormat_R32Float, 4, height_grid_bytes(out.heights)));
    out.heightmap = std::move(height_texture.texture);
    out.heightmap_view = std::move(height_texture.view);
    // Coarse horizon AO, reused while the heights stay the same.
    if (wants_coarse_ao(params)) {
        const std::uint64_t digest = out.content_digest;
        if (!scene.coarse_ao || scene.coarse_ao_digest != digest) {
            const std::vector<float> ao = coarse_horizon_ao(out.heights, out.width, out.height);
            QV_TRY_ASSIGN(ao_texture, upload_height_grid(scene, "terrain.coarse_ao", out.width, out.height,
                                                  WGPUTextureFormat_R32Float, 4, height_grid_bytes(ao)));
            foundation::util::log::record(foundation::util::log::Level::Info, "terrain.ao", [&] {
                return "P5: Computed coarse horizon AO from heightmap (" + std::to_string(out.width) + "x" +
                       std::to_string(out.height) + ")";
            });
            scene.coarse_ao = std::move(ao_texture);
            scene.coarse_ao_digest = digest;
        }
    } else {
        scene.coarse_ao.reset();
        scene.coarse_ao_digest = 0;
    }
    // Water.
    if (water_mask) {
        if (!water_mask_fits_heightmap(heightmap, *water_mask)) return out;
        const QuantisedWaterMask q = quantise_water_mask(water_mask->values);
        foundation::util::log::record(foundation::util::log::Level::Info, "terrain.water", [&] {
            const double percent = double(q.water_pixels) * 100.0 / (double(out.width) * double(out.height));
            char text[64];
            std::snprintf(text, sizeof text, "%.2f", percent);
            return "Uploading water mask: " + std::to_string(out.width) + "x" + std::to_string(out.height) + ", " +
                   std::to_string(q.water_pixels) + " water pixels (" + text +
                   "%), distance_encoded=" + (q.distance_encoded ? "true" : "false");
        });
        ViewedTexture water;
        if (!physical) {
            QV_TRY_ASSIGN(mask_texture, upload_height_grid(scene, "terrain.water_mask", out.width, out.height,
                                                    WGPUTextureFormat_R8Unorm, 1, q.bytes));
            water = std::move(mask_texture);
        } else {
            QV_TRY_ASSIGN(surface, physical_water_surface(q, out.width, out.height, optics, params.z_scale,
                                                          params.terrain_span));
            QV_TRY_ASSIGN(surface_texture, upload_height_grid(scene, "terrain.water_surface", out.width, out.height,
                                                       WGPUTextureFormat_RGBA32Float, 16, height_grid_bytes(surface)));
            water = std::move(surface_texture);
        }
        out.water_max = static_cast<float>(q.max_byte) / 255.0f;
        out.water = std::move(water.texture);
        out.water_view = std::move(water.view);
    }
    return out;
}

}  // namespace qv::terrain::renderer
