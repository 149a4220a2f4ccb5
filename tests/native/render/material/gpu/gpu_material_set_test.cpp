// The material array on lavapipe and llvmpipe: its shape, the flat and the
// image layers as a shader reads them through the set's view and sampler,
// and the once-only build.
#include "render/material/gpu/gpu_material_set.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/files/png_writer.hpp"
#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace qv::render::material {
namespace {

using gpu::testing::GpuTest;

// Reads one texel of a layer and level twice: by textureLoad and by
// sampling its centre with the set's sampler at that level.
constexpr std::string_view kAlbedoProbe = R"(
struct Query { layer: u32, level: u32, x: u32, y: u32 }
@group(0) @binding(0) var albedo: texture_2d_array<f32>;
@group(0) @binding(1) var albedo_sampler: sampler;
@group(0) @binding(2) var<uniform> query: Query;
@group(0) @binding(3) var<storage, read_write> result: array<vec4<f32>, 2>;

@compute @workgroup_size(1)
fn main() {
    let level = i32(query.level);
    let size = vec2<f32>(textureDimensions(albedo, level));
    let uv = (vec2<f32>(f32(query.x), f32(query.y)) + 0.5) / size;
    result[0] = textureLoad(albedo, vec2<i32>(i32(query.x), i32(query.y)), i32(query.layer), level);
    result[1] = textureSampleLevel(albedo, albedo_sampler, uv, query.layer, f32(query.level));
}
)";

using Texel = std::array<int, 4>;

// Turns a linear value into an sRGB byte. The array's format is sRGB, so the shader sees decoded
// linear values; encoding them again lets a test compare with the bytes that were stored. A stored
// 46 is read as a small linear fraction and comes back as 46. Values outside 0 to 1 are clamped
// first, and 1.0 gives 1.055 - 0.055 = 1, so 255.
int encode_srgb(float linear) {
    const float c = std::clamp(linear, 0.0f, 1.0f);
    const float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return static_cast<int>(std::lround(s * 255.0f));
}

// Sets QUARVEX_MATERIAL_DIR while alive, then puts the old value back.
class ScopedMaterialFolder {
public:
    explicit ScopedMaterialFolder(const std::string& dir) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid once the variable changes.
        if (const char* old = std::getenv("QUARVEX_MATERIAL_DIR")) old_ = old;
        ::setenv("QUARVEX_MATERIAL_DIR", dir.c_str(), 1);
    }
    // An unset variable and an empty one are different states, so a variable that was absent is
    // removed again and not set to an empty string.
    ~ScopedMaterialFolder() {
        if (old_)
            ::setenv("QUARVEX_MATERIAL_DIR", old_->c_str(), 1);
        else
            ::unsetenv("QUARVEX_MATERIAL_DIR");
    }

private:
    // Empty when the variable was not set at construction.
    std::optional<std::string> old_;
};

// Builds material sets from a private folder, uploads them and reads single texels back through a
// compute shader. Tests put their PNG files into temp_ before they call terrain_set(), then check
// the result of upload() for null before probing it.
class GpuMaterialSetTest : public GpuTest {
protected:
    // The folder variable points at temp_ only while terrain_default() runs. It is restored before
    // the caller uploads the set, so the upload has to work from what the set itself holds.
    MaterialSet terrain_set() {
        ScopedMaterialFolder folder(temp_.path().string());
        return *MaterialSet::terrain_default();
    }

    // A failed build is recorded as a test failure and gives null, since a function that returns a
    // value cannot use ASSERT. Callers therefore assert on the pointer before they use it. The
    // error text is only evaluated when the expectation fails.
    std::shared_ptr<const GpuMaterialSet> upload(const MaterialSet& set) {
        auto built = gpu_material_set(set, device(), queue());
        EXPECT_TRUE(built.ok()) << built.error().display();
        return built.ok() ? *built : nullptr;
    }

    // The texel (sRGB bytes) as loaded and as sampled.
    std::pair<Texel, Texel> probe(const GpuMaterialSet& set, std::uint32_t layer, std::uint32_t level,
                                  std::uint32_t x = 0, std::uint32_t y = 0) {
        return probe_view(set.view, set.sampler, layer, level, x, y);
    }

    // Whether a mip-mapped texture of one layer reads back through a
    // 2D-array view. wgpu's OpenGL back end makes such a texture a plain 2D
    // one, which an array view then finds incomplete.
    bool one_layer_arrays_read_back() {
        // Writes white into both levels of a 2 x 2 texture with one layer, then loads one texel
        // through an array view. Two levels are used because the limitation concerns mip-mapped
        // textures.
        WGPUTextureDescriptor texture_desc = WGPU_TEXTURE_DESCRIPTOR_INIT;
        texture_desc.size = {2, 2, 1};
        texture_desc.mipLevelCount = 2;
        texture_desc.format = WGPUTextureFormat_RGBA8Unorm;
        texture_desc.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
        gpu::Texture texture(a().wgpuDeviceCreateTexture(device().get(), &texture_desc));
        // Sized for the larger level: two rows at a stride of 256 bytes. Level 1 has a single row
        // and reads from the same buffer.
        const std::vector<std::uint8_t> texels(2 * 256, 255);
        for (std::uint32_t level = 0; level < 2; ++level) {
            WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
            destination.texture = texture.get();
            destination.mipLevel = level;
            WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
            layout.bytesPerRow = 256;
            layout.rowsPerImage = 2 >> level;
            const WGPUExtent3D extent{2u >> level, 2u >> level, 1};
            a().wgpuQueueWriteTexture(queue().get(), &destination, texels.data(), texels.size(), &layout, &extent);
        }
        WGPUTextureViewDescriptor view_desc = WGPU_TEXTURE_VIEW_DESCRIPTOR_INIT;
        // The dimension has to be named, because the default view of a 2D texture with one layer
        // is a plain 2D view, which does not match the shader's texture_2d_array binding.
        view_desc.dimension = WGPUTextureViewDimension_2DArray;
        gpu::TextureView view(a().wgpuTextureCreateView(texture.get(), &view_desc));
        const WGPUSamplerDescriptor sampler_desc = WGPU_SAMPLER_DESCRIPTOR_INIT;
        gpu::Sampler sampler(a().wgpuDeviceCreateSampler(device().get(), &sampler_desc));
        // Only the textureLoad result is compared, so the default sampler has no influence on the
        // answer. White in all four channels cannot be confused with a black or zero read.
        return probe_view(view, sampler, 0, 0).first == Texel{255, 255, 255, 255};
    }

    // Runs the probe shader once and returns the loaded texel first and the sampled one second,
    // both as bytes. The sample is taken at the texel's centre, where a linear filter gives that
    // texel the full weight, so the two agree when view and sampler work.
    std::pair<Texel, Texel> probe_view(const gpu::TextureView& view, const gpu::Sampler& sampler, std::uint32_t layer,
                                       std::uint32_t level, std::uint32_t x = 0, std::uint32_t y = 0) {
        // The order matches the fields of the shader's Query struct: four 32-bit values, 16 bytes.
        const std::uint32_t query[4] = {layer, level, x, y};
        gpu::Buffer uniform = make_buffer(sizeof query, WGPUBufferUsage_Uniform, query);
        // The result is two vec4<f32>, 32 bytes. WebGPU allows MapRead only together with CopyDst,
        // so the shader writes to a storage buffer and a second buffer receives a copy that can be
        // mapped.
        gpu::Buffer output = make_buffer(32, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        gpu::Buffer readback = make_buffer(32, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
        gpu::ShaderModule shader = make_shader(kAlbedoProbe);
        WGPUComputePipelineDescriptor pipeline_desc = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
        pipeline_desc.compute.module = shader.get();
        pipeline_desc.compute.entryPoint = {"main", WGPU_STRLEN};
        gpu::ComputePipeline pipeline(a().wgpuDeviceCreateComputePipeline(device().get(), &pipeline_desc));
        // The layout is derived from the shader, which uses all four bindings in main. A binding
        // that the shader stopped using would drop out of this layout, and the bind group below
        // would no longer fit.
        gpu::BindGroupLayout layout(a().wgpuComputePipelineGetBindGroupLayout(pipeline.get(), 0));
        WGPUBindGroupEntry entries[4] = {WGPU_BIND_GROUP_ENTRY_INIT, WGPU_BIND_GROUP_ENTRY_INIT,
                                         WGPU_BIND_GROUP_ENTRY_INIT, WGPU_BIND_GROUP_ENTRY_INIT};
        entries[0].binding = 0;
        entries[0].textureView = view.get();
        entries[1].binding = 1;
        entries[1].sampler = sampler.get();
        entries[2].binding = 2;
        entries[2].buffer = uniform.get();
        entries[2].size = sizeof query;
        entries[3].binding = 3;
        entries[3].buffer = output.get();
        entries[3].size = 32;
        WGPUBindGroupDescriptor group_desc = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
        group_desc.layout = layout.get();
        group_desc.entryCount = 4;
        group_desc.entries = entries;
        gpu::BindGroup group(a().wgpuDeviceCreateBindGroup(device().get(), &group_desc));
        run_commands([&](const gpu::CommandEncoder& encoder) {
            gpu::ComputePassEncoder pass(a().wgpuCommandEncoderBeginComputePass(encoder.get(), nullptr));
            a().wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
            a().wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
            a().wgpuComputePassEncoderDispatchWorkgroups(pass.get(), 1, 1, 1);
            // The pass must end before the copy is recorded, because the encoder accepts no other
            // commands while a pass is open.
            a().wgpuComputePassEncoderEnd(pass.get());
            a().wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), output.get(), 0, readback.get(), 0, 32);
        });
        auto bytes = gpu::map_read(device(), readback, 0, 32);
        EXPECT_TRUE(bytes.ok());
        // Stays zero when the mapping fails, so the caller gets {0, 0, 0, 0} texels beside the
        // failure recorded above, never uninitialised values.
        float values[8] = {};
        if (bytes.ok()) std::memcpy(values, bytes->data(), sizeof values);
        auto texel = [&](int at) {
            // Alpha is linear even in an sRGB format, so it is only scaled to 255 and does not
            // pass through encode_srgb.
            return Texel{encode_srgb(values[at]), encode_srgb(values[at + 1]), encode_srgb(values[at + 2]),
                         static_cast<int>(std::lround(values[at + 3] * 255.0f))};
        };
        // Floats 0 to 3 hold the textureLoad result and floats 4 to 7 the textureSampleLevel
        // result.
        return {texel(0), texel(4)};
    }

    // A member of the fixture, so each test starts with a folder of its own and no texture from
    // another test can change the array size.
    qv::testing::TempDir temp_{"material-gpu"};
};

TEST_P(GpuMaterialSetTest, WithEveryTextureMissingTheArrayIsFourFlatLayersAt512) {
    // Capture starts before the first upload, so that the summary logged while planning is among
    // the records counted at the end.
    qv::testing::LogCapture log;
    const MaterialSet set = terrain_set();
    const auto gpu_set = upload(set);
    ASSERT_TRUE(gpu_set);
    const gpu::resources::TrackedTexture& texture = gpu_set->texture;
    EXPECT_EQ(texture.size().width, 512u);
    EXPECT_EQ(texture.size().height, 512u);
    EXPECT_EQ(texture.size().depth_or_layers, 4u);
    // Halving 512 down to 1 gives ten levels: 512, 256, 128, 64, 32, 16, 8, 4, 2, 1.
    EXPECT_EQ(texture.mip_level_count(), 10u);
    EXPECT_EQ(texture.format(), WGPUTextureFormat_RGBA8UnormSrgb);
    EXPECT_EQ(texture.usage(), WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    // Four layers of four bytes a texel. 349525 is the texel count of one full chain, 512 * 512 +
    // 256 * 256 + ... + 1 = (4^10 - 1) / 3, which makes 5592400 bytes booked.
    EXPECT_EQ(texture.booking().size(), 4u * 4 * 349525);
    EXPECT_EQ(gpu_set->layer_count, 4u);
    EXPECT_EQ(gpu_set->layer_centers, (std::array<float, 4>{0, 1.0f / 3, 2.0f / 3, 1}));

    const Texel grass{46, 97, 26, 255};
    // Both readings must agree with each other and with the stored bytes, which checks the view,
    // the sampler and the sRGB round trip together.
    EXPECT_EQ(probe(*gpu_set, 1, 0), std::make_pair(grass, grass));
    EXPECT_EQ(probe(*gpu_set, 1, 9), std::make_pair(grass, grass));  // the 1 x 1 level
    // Level 4 is 32 x 32, so (31, 31) is its last texel. Reading there shows that the level was
    // filled to its far corner.
    EXPECT_EQ(probe(*gpu_set, 3, 4, 31, 31).first, (Texel{242, 247, 255, 255}));  // snow

    // A second request hands back the same array and plans nothing again.
    const auto again = upload(set);
    // Compares the pointers, not the contents. The first array is still held by gpu_set here, so
    // the same address really means the same object.
    EXPECT_EQ(again, gpu_set);
    std::size_t summaries = 0;
    // starts_with adds 0 or 1, so this counts the budget summaries. Two uploads with one summary
    // show that the second did not plan again.
    for (const auto& record : log.records()) summaries += record.message.starts_with("Memory usage:");
    EXPECT_EQ(summaries, 1u);
}

TEST_P(GpuMaterialSetTest, ACustomSetIsOneLayerWithCentresAtZero) {
    // The base colour becomes bytes by scaling and rounding: 0.5 * 255 = 127.5 gives 128, and 1.0
    // gives 255.
    const MaterialSet set = *MaterialSet::custom({0.5f, 1.0f, 0.0f}, 0.0f, 0.5f);
    const auto gpu_set = upload(set);
    ASSERT_TRUE(gpu_set);
    EXPECT_EQ(gpu_set->texture.size().depth_or_layers, 1u);
    EXPECT_EQ(gpu_set->texture.size().width, 512u);
    EXPECT_EQ(gpu_set->layer_count, 1u);
    EXPECT_EQ(gpu_set->layer_centers, (std::array<float, 4>{0, 0, 0, 0}));
    // The skip comes after the checks of shape and centres, so those still run on a back end that
    // cannot read such a texture back.
    if (!one_layer_arrays_read_back()) GTEST_SKIP() << "one-layer textures do not read back as arrays here";
    EXPECT_EQ(probe(*gpu_set, 0, 0).first, (Texel{128, 255, 0, 255}));
    EXPECT_EQ(probe(*gpu_set, 0, 2).first, (Texel{128, 255, 0, 255}));
}

TEST_P(GpuMaterialSetTest, AnImageLayerSizesTheArrayAndArrivesRowForRow) {
    // 40 texels a row: 160 bytes, padded to 256 for the upload.
    std::vector<std::uint8_t> pixels(40 * 12 * 4);
    for (std::uint32_t y = 0; y < 12; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) {
            std::uint8_t* p = pixels.data() + (y * 40 + x) * 4;
            // The factors keep both ramps within a byte: 39 * 6 = 234 and 11 * 20 = 220. Red tells
            // the column and green the row, so a wrong row stride shows up as a wrong colour.
            p[0] = static_cast<std::uint8_t>(x * 6);
            p[1] = static_cast<std::uint8_t>(y * 20);
            p[2] = 128;
            p[3] = 255;
        }
    // The file has to exist before the set is made and uploaded. Its name ties it to layer 1, the
    // grass layer probed below.
    ASSERT_TRUE(formats::files::write_png_rgba8_with_settings(temp_.file("grass_albedo.png"), pixels, 40, 12, {}).ok());
    const MaterialSet set = terrain_set();
    const auto gpu_set = upload(set);
    ASSERT_TRUE(gpu_set);
    EXPECT_EQ(gpu_set->texture.size().width, 40u);
    EXPECT_EQ(gpu_set->texture.size().height, 12u);
    // The longer side decides: 40, 20, 10, 5, 2, 1 are six levels, while the height stays at 1
    // once it gets there.
    EXPECT_EQ(gpu_set->texture.mip_level_count(), 6u);
    EXPECT_EQ(probe(*gpu_set, 1, 0, 39, 11).first, (Texel{234, 220, 128, 255}));
    // Column 5 and row 7 give 5 * 6 = 30 and 7 * 20 = 140. The point lies inside the image, away
    // from the corner checked above.
    EXPECT_EQ(probe(*gpu_set, 1, 0, 5, 7).first, (Texel{30, 140, 128, 255}));
    EXPECT_EQ(probe(*gpu_set, 0, 0, 5, 7).first, (Texel{71, 66, 61, 255}));  // rock: flat
    EXPECT_EQ(probe(*gpu_set, 1, 5).first[2], 128);  // the 1 x 1 level keeps the flat channel
}

// A set is flat when every level of every layer holds one colour: layers
// without images, and images of one colour, but not one image that varies.
TEST_P(GpuMaterialSetTest, ASetIsFlatOnlyWhenEveryLayerHoldsOneColour) {
    std::vector<std::uint8_t> checker(8 * 8 * 4, 255);
    // Red alternates along a row, and adding i / 8 shifts each row by one: texels 0 and 1 are 40
    // and 200, and texel 8, which starts the second row, is 200. Any 2 x 2 block holds two of each
    // value, so a plain average would even them out and level 0 is what shows the variation.
    for (std::size_t i = 0; i < 8 * 8; ++i) checker[i * 4] = (i + i / 8) % 2 ? 200 : 40;
    struct Case {
        const char* name;
        std::vector<std::string> one_colour_files, varying_files;
        bool flat;
    };
    const Case cases[] = {
        {"no images", {}, {}, true},
        {"an image of one colour", {"rock_albedo.png"}, {}, true},
        {"every layer an image of one colour",
         {"rock_albedo.png", "grass_albedo.png", "dirt_albedo.png", "snow_albedo.png"}, {}, true},
        {"one image that varies", {}, {"snow_albedo.png"}, false},
        {"one colour beside one that varies", {"rock_albedo.png"}, {"grass_albedo.png"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files of the previous case would otherwise still be found in the shared folder. Removing
        // one that does not exist is no error.
        for (const char* name : {"rock_albedo.png", "grass_albedo.png", "dirt_albedo.png", "snow_albedo.png"})
            std::filesystem::remove(temp_.file(name));
        for (const std::string& name : c.one_colour_files) {
            // All four channels are 90, alpha included. Flatness asks for one colour, not for an
            // opaque one.
            const std::vector<std::uint8_t> flat(8 * 8 * 4, 90);
            ASSERT_TRUE(formats::files::write_png_rgba8_with_settings(temp_.file(name), flat, 8, 8, {}).ok());
        }
        for (const std::string& name : c.varying_files)
            ASSERT_TRUE(formats::files::write_png_rgba8_with_settings(temp_.file(name), checker, 8, 8, {}).ok());
        const auto gpu_set = upload(terrain_set());
        ASSERT_TRUE(gpu_set);
        EXPECT_EQ(gpu_set->every_layer_flat, c.flat);
    }
    const auto custom = upload(*MaterialSet::custom({0.5f, 1.0f, 0.0f}, 0.0f, 0.5f));
    ASSERT_TRUE(custom);
    EXPECT_TRUE(custom->every_layer_flat);
}

TEST_P(GpuMaterialSetTest, ARefusedArrayIsTheCreatorsErrorAndLeavesNothingBehind) {
    // A device whose textures may not exceed 256 texels refuses the 512 x 512
    // array of a set without images.
    open_device();  // the small device comes from the test's own adapter
    // Starting from the limits the working device reports means that the texture size is the only
    // limit that differs.
    auto limits = gpu::device_limits(device());
    ASSERT_TRUE(limits.ok()) << limits.error().display();
    limits->max_texture_dimension_2d = 256;
    gpu::DeviceOptions options;
    options.label = "small texture device";
    options.required_limits = *limits;
    auto small = gpu::request_device(adapter_, std::move(options));
    ASSERT_TRUE(small.ok()) << small.error().display();

    const MaterialSet set = *MaterialSet::custom({0.5f, 1.0f, 0.0f}, 0.0f, 0.5f);
    // The small device has its own queue, and the two must be passed together, since a queue only
    // works with objects of its device.
    const auto refused = gpu_material_set(set, small->device(), small->queue());
    ASSERT_FALSE(refused.ok());
    // The tracked creator's error as it comes: its kind and its text, not
    // re-labelled as something the device reported.
    EXPECT_EQ(refused.error().kind(), ErrorKind::Render);
    // rfind with position 0 matches only at the start of the text, so this checks the prefix and
    // leaves the reason after it open.
    EXPECT_EQ(refused.error().message().rfind("creating texture 'terrain.materials.albedo' failed: ", 0), 0u)
        << refused.error().message();
    EXPECT_EQ(refused.error().cause(), nullptr);

    // Nothing was kept: the next request builds on a device that can.
    const auto built = upload(set);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->texture.size().width, 512u);
}

// TEST_P cases run only when they are instantiated, which this line does for all of the above. The
// test below is a plain TEST because it inspects a description and needs no device.
QV_GPU_TEST_ON_BACKENDS(GpuMaterialSetTest);

TEST(MaterialSampler, RepeatsAndFiltersLinearlyUnlessDeterministic) {
    const gpu::SamplerSpec normal = material_sampler_spec(false);
    const gpu::SamplerSpec exact = material_sampler_spec(true);
    for (const auto* spec : {&normal, &exact}) {
        EXPECT_EQ(spec->address_u, WGPUAddressMode_Repeat);
        EXPECT_EQ(spec->address_v, WGPUAddressMode_Repeat);
        EXPECT_EQ(spec->address_w, WGPUAddressMode_Repeat);
        EXPECT_EQ(spec->lod_min, 0.0f);
        // A chain of 4096 texels has 13 levels, so an upper bound of 32 never cuts off a level of
        // the array.
        EXPECT_EQ(spec->lod_max, 32.0f);
        // No comparison function means an ordinary sampler, which the shader's `sampler` binding
        // requires.
        EXPECT_EQ(spec->compare, WGPUCompareFunction_Undefined);
    }
    EXPECT_EQ(normal.mag_filter, WGPUFilterMode_Linear);
    EXPECT_EQ(normal.min_filter, WGPUFilterMode_Linear);
    EXPECT_EQ(normal.mipmap_filter, WGPUMipmapFilterMode_Linear);
    // WebGPU accepts an anisotropy above 1 only when all three filters are linear. The
    // deterministic sampler uses nearest filters and so has to stay at 1.
    EXPECT_EQ(normal.max_anisotropy, 16);
    EXPECT_EQ(exact.mag_filter, WGPUFilterMode_Nearest);
    EXPECT_EQ(exact.min_filter, WGPUFilterMode_Nearest);
    EXPECT_EQ(exact.mipmap_filter, WGPUMipmapFilterMode_Nearest);
    EXPECT_EQ(exact.max_anisotropy, 1);
}

}  // namespace
}  // namespace qv::render::material
