// The environment light behind the Python class IBL: its identity bytes,
// the neutral environment, the size budget, the automatic tier, the lock,
// one real build of its GPU maps at the Low tier, and the per-user cache
// folder the maps are kept in by default.
#include "render/lighting/gpu/ibl_wrapper.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "gpu/context/gpu_context.hpp"
#include "gpu/context/helper_device.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qv::render::lighting {
namespace {

// Copies the four bytes instead of casting the pointer, because fields in the identity start at
// unaligned offsets such as 23. The value is read in the host's byte order, and the caller must
// make sure that at + 4 stays within the vector.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The float counterpart of u32_at, with the same need for four bytes from the offset on.
float f32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    float v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

TEST(IblIdentity, TheNeutralEnvironmentIs431Bytes) {
    const IBL neutral = IBL::neutral_ridev();
    EXPECT_EQ(neutral.path, "<ridev-neutral-ibl>");
    // Creating the light builds nothing on the GPU; the state stays empty until
    // ensure_gpu_resources runs.
    EXPECT_FALSE(neutral.gpu_state->state.has_value());
    auto bytes = neutral.dizuvizuz_bytes();
    ASSERT_TRUE(bytes.ok());
    ASSERT_EQ(bytes->size(), 431u);
    // The explicit length of 23 keeps the closing zero byte in the expected string; without it the
    // literal would end at 22 characters.
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 23), std::string("quarvex.terrain.ibl/v1\0", 23));
    // Width and height come first, then 8 x 4 x 3 = 96 floats, or 384 bytes. The pixels therefore
    // fill bytes 31 to 414 and the next field starts at 415. The total is 23 + 8 + 384 + 8 + 3 + 1
    // + 4 = 431.
    EXPECT_EQ(u32_at(*bytes, 23), 8u);
    EXPECT_EQ(u32_at(*bytes, 27), 4u);
    EXPECT_FLOAT_EQ(f32_at(*bytes, 31), 0.3f);                 // zenith row, red
    EXPECT_FLOAT_EQ(f32_at(*bytes, 31 + 4 * 95), 0.0864f);     // bottom row, blue
    EXPECT_EQ(f32_at(*bytes, 31 + 384), 1.0f);
    EXPECT_EQ(f32_at(*bytes, 35 + 384), 0.0f);
    EXPECT_EQ(std::string(bytes->begin() + 423, bytes->begin() + 426), "Low");
    EXPECT_EQ((*bytes)[426], 0);
    EXPECT_EQ(u32_at(*bytes, 427), 128u);
}

TEST(IblIdentity, FollowsTheSettingsThatShapeTheLightAndNothingElse) {
    const IBL base = IBL::neutral_ridev();
    const auto identity = *base.dizuvizuz_bytes();

    // Neither the source path nor the cache folder may enter the identity, or the same light would
    // get different bytes depending on where it is kept.
    IBL elsewhere = IBL::neutral_ridev();
    elsewhere.path = "/other/file.hdr";
    elsewhere.cache_dir = "/tmp/cache";
    EXPECT_EQ(*elsewhere.dizuvizuz_bytes(), identity);

    // The two zeros compare equal as floats but differ in their sign bit, so this shows that the
    // identity covers the stored bits of the rotation and not its numeric value.
    IBL negative_zero = IBL::neutral_ridev();
    negative_zero.rotation_deg = -0.0f;
    IBL automatic = IBL::neutral_ridev();
    automatic.quality_auto = true;
    EXPECT_NE(*negative_zero.dizuvizuz_bytes(), identity);
    EXPECT_NE(*automatic.dizuvizuz_bytes(), identity);

    // A default light has no image. Both calls must return an error that names what the image was
    // needed for.
    IBL empty;
    EXPECT_EQ(empty.dizuvizuz_bytes().error().full_text(), "HDR image data missing for DIZUVIZUZ identity");
    EXPECT_EQ(empty.ensure_gpu_resources().error().full_text(), "HDR image data missing for IBL resource upload");
}

TEST(IblBudget, FitsTheMapsIntoSixtyFourMebibytes) {
    struct Case {
        TextureQualityTier tier;
        std::uint32_t base_resolution;
        IblBuildSizes want;
    };
    using T = TextureQualityTier;
    // The estimate counts 48 bytes per cube texel (six faces of 8 bytes) and 8 per BRDF texel. For
    // High at 512: base 12582912, irradiance 3145728, seven specular levels 16776192 and BRDF
    // 2097152 add up to 34601984. The last case shows the lower limit: a base of 5 is raised to
    // 32.
    for (const Case& c : {
             Case{T::High, 512, {512, 256, 512, 7, 512, 34601984}},   // 33.00 MiB, as asked
             Case{T::High, 1024, {512, 256, 512, 7, 512, 34601984}},  // 69 MiB halved once
             // 69 MiB: the specular chain halves to 512 (seven levels), then
             // the base to 512: High's maps.
             Case{T::Ultra, 1024, {512, 256, 512, 7, 512, 34601984}},
             Case{T::Ultra, 32, {32, 256, 512, 7, 512, 22068224}},  // the chain alone overflowed
             Case{T::Low, 1024, {1024, 64, 128, 5, 512, 53672960}},
             Case{T::Low, 2048, {1024, 64, 128, 5, 512, 53672960}},
             Case{T::Medium, 5, {32, 128, 256, 6, 512, 7126016}},
         }) {
        const IblBuildSizes got = fit_ibl_sizes(c.base_resolution, c.tier);
        EXPECT_EQ(got.base, c.want.base) << c.base_resolution;
        EXPECT_EQ(got.irradiance, c.want.irradiance);
        EXPECT_EQ(got.specular, c.want.specular);
        EXPECT_EQ(got.mips, c.want.mips);
        EXPECT_EQ(got.brdf, c.want.brdf);
        EXPECT_EQ(got.estimate_bytes, c.want.estimate_bytes) << c.base_resolution;
    }
}

TEST(IblBudget, AHigherTierNeverShadesAnyRoughnessWorseThanTheOneBelow) {
    // A roughness r is shaded from level r (mips - 1) of the specular chain,
    // prefiltered for that roughness: a tier is at least as good as the one
    // below when its chain starts at least as large, has at least as many
    // levels and still ends at 8 x 8, the roughest level.
    using T = TextureQualityTier;
    const T tiers[] = {T::Low, T::Medium, T::High, T::Ultra};
    // The bases run from 0, below the smallest size, to 4096, far over the budget, so both raising
    // and halving are covered for each tier.
    for (std::uint32_t base : {0u, 32u, 256u, 512u, 1024u, 2048u, 4096u}) {
        for (std::size_t i = 0; i < 4; ++i) {
            const IblBuildSizes got = fit_ibl_sizes(base, tiers[i]);
            EXPECT_LE(got.estimate_bytes, kIblSizeCapBytes) << base << " tier " << i;
            // Ties the level count to the size: Low has 128 >> 4 = 8 and High has 512 >> 6 = 8.
            // Halving the chain must therefore also drop a level.
            EXPECT_EQ(got.specular >> (got.mips - 1), 8u) << base << " tier " << i;
            if (i == 0) continue;
            const IblBuildSizes below = fit_ibl_sizes(base, tiers[i - 1]);
            EXPECT_GE(got.mips, below.mips) << base << " tier " << i;
            EXPECT_GE(got.specular, below.specular) << base << " tier " << i;
            EXPECT_GE(got.irradiance, below.irradiance) << base << " tier " << i;
        }
    }
}

TEST(IblBudget, EveryTierFitsTheTierBudget) {
    using T = TextureQualityTier;
    // These totals leave out the base cube, unlike estimate_bytes above. For Low that is 196608
    // irradiance + 1047552 specular + 2097152 BRDF = 3341312.
    struct Case {
        T tier;
        std::uint64_t bytes;  // 3.19, 6.75, 21.00 and 69.00 MiB
    };
    for (const Case& c : {Case{T::Low, 3341312}, Case{T::Medium, 7076864}, Case{T::High, 22019072},
                          Case{T::Ultra, 72350720}}) {
        EXPECT_EQ(tier_estimate_bytes(c.tier), c.bytes);
        EXPECT_EQ(cap_tier_to_budget(c.tier), c.tier) << "no tier reaches 384 MiB";
    }
}

// For discrete, integrated, virtual and CPU adapters the table expects the kind to settle the
// tier. For Other the name has to decide, and a vendor's name alone is not enough: the same vendor
// appears with both Low and High.
TEST(IblBudget, AutomaticQualityFollowsTheAdapterKind) {
    struct Case {
        gpu::DeviceType type;
        const char* name;
        TextureQualityTier want;
    };
    using D = gpu::DeviceType;
    using T = TextureQualityTier;
    for (const Case& c : {Case{D::DiscreteGpu, "GeForce", T::High}, Case{D::IntegratedGpu, "x", T::Low},
                          Case{D::VirtualGpu, "x", T::Low}, Case{D::Cpu, "llvmpipe", T::Low},
                          Case{D::Other, "Intel(R) UHD Graphics 620", T::Low}, Case{D::Other, "Intel Iris Xe", T::Low},
                          Case{D::Other, "AMD Radeon(TM) Graphics", T::Low}, Case{D::Other, "Apple M2 Pro", T::Low},
                          Case{D::Other, "AMD Radeon RX 7900", T::High}, Case{D::Other, "Intel Arc A770", T::High}}) {
        gpu::AdapterInfo info;
        info.device_type = c.type;
        info.name = c.name;
        EXPECT_EQ(auto_quality_tier(info), c.want) << c.name;
    }
}

TEST(IblGpuState, AnExceptionWhileBuildingPoisonsTheState) {
    const IBL light = IBL::neutral_ridev();
    try {
        // The guard is destroyed while the exception unwinds, and that is what marks the mutex as
        // poisoned.
        PoisonableMutex::Guard guard(light.gpu_state->mutex);
        throw std::runtime_error("escaped");
    } catch (const std::runtime_error&) {
    }
    // Two attempts, because reporting the poisoned state must not reset it.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(light.ensure_gpu_resources().error().full_text(), "GPU state mutex poisoned");
    light.clear_gpu_state();  // leaves a poisoned state alone, without failing
}

TEST(IblGpuState, BuildsOncePerDeviceAndTierAndRestoresFromItsCache) {
    const ::qv::testing::TempDir temp("iblw");
    ASSERT_TRUE(temp.ok());
    const std::filesystem::path& dir = temp.path();

    IBL light = IBL::neutral_ridev();
    light.cache_dir = (dir / "cache").string();
    auto built = light.ensure_gpu_resources();
    ASSERT_TRUE(built.ok()) << built.error().full_text();
    // The neutral light has the Low tier, whose chain of 128, 64, 32, 16 and 8 gives five levels.
    EXPECT_EQ((*built)->specular_mips, 5u);
    EXPECT_TRUE((*built)->irradiance_view && (*built)->specular_view && (*built)->brdf_view && (*built)->sampler);
    // A second call must hand back the very same resources instead of building again.
    EXPECT_EQ(*light.ensure_gpu_resources(), *built);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "cache"), std::filesystem::directory_iterator()),
              1);

    // The capture starts after the first build, so a hit found in it can come from the rebuild
    // alone.
    qv::testing::LogCapture logs;
    light.clear_gpu_state();
    auto rebuilt = light.ensure_gpu_resources();
    ASSERT_TRUE(rebuilt.ok()) << rebuilt.error().full_text();
    EXPECT_NE(*rebuilt, *built);
    const auto records = logs.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [](const auto& r) { return r.message.starts_with("IBL cache hit: "); }));
}

// The per-user cache folder, pointed at a private temporary folder.
class IblDefaultCache : public ::testing::Test {
protected:
    // The temporary folder is declared before the environment override because the override takes
    // its path; swapping the two members would read a folder that is not yet constructed.
    // GoogleTest makes a new fixture for each test, so no test sees another's cache files.
    void SetUp() override { ASSERT_TRUE(temp_.ok()); }
    std::filesystem::path folder() const { return temp_.path() / "quarvex" / "ibl"; }
    // With the error code passed in, a folder that does not exist gives an empty list instead of
    // an exception. The order of the entries is unspecified.
    std::vector<std::filesystem::path> files() const {
        std::vector<std::filesystem::path> out;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder(), error)) out.push_back(entry.path());
        return out;
    }

    ::qv::testing::TempDir temp_{"iblc"};
    ::qv::testing::ScopedEnv xdg_{"XDG_CACHE_HOME", temp_.path().string()};
};

// Matches the start of any captured message, so callers can leave out the parts that vary, such as
// a path or a reason.
bool logged(::qv::testing::LogCapture& logs, std::string_view prefix) {
    const auto records = logs.records();
    return std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.message.starts_with(prefix); });
}

// The three maps of a built IBL on the render device, read back as the
// cache stores them.
std::vector<std::vector<std::uint8_t>> read_back_maps(const IBL& light) {
    const IblGpuState& state = *light.gpu_state->state;
    const gpu::context::GpuContext& ctx = **gpu::context::try_ctx();
    const render::ibl::MapSizes sizes = state.renderer->map_sizes();
    const auto [irradiance, specular, brdf] = state.textures();
    std::vector<Result<std::vector<std::uint8_t>>> maps;
    // Irradiance has a single level, whereas the specular cube is read with all its levels, so a
    // difference in any roughness level shows up.
    maps.push_back(render::ibl::IBLRenderer::download_cubemap(ctx.device(), ctx.queue(), *irradiance,
                                                      sizes.irradiance_size, 1));
    maps.push_back(render::ibl::IBLRenderer::download_cubemap(ctx.device(), ctx.queue(), *specular,
                                                      sizes.specular_size, sizes.specular_mip_levels));
    maps.push_back(
        render::ibl::IBLRenderer::download_2d(ctx.device(), ctx.queue(), *brdf, sizes.brdf_size, sizes.brdf_size));
    std::vector<std::vector<std::uint8_t>> out;
    for (auto& map : maps) {
        EXPECT_TRUE(map.ok()) << map.error().full_text();
        // A failed download still adds an entry, an empty one, so the result has three maps in
        // fixed order: irradiance, specular, BRDF.
        out.push_back(map.ok() ? std::move(*map) : std::vector<std::uint8_t>{});
    }
    return out;
}

// The neutral environment's cache file, made once per process in a folder
// of its own, for tests that only need such a file in place to break it: its
// name is the same in any folder (the key covers the environment and the
// sizes, not the folder), and a fresh object computing and writing it is
// AFreshObjectRestoresTheSameMapsFromTheUserCacheFolder's own check.
const std::filesystem::path& neutral_cache_file() {
    // Static locals are destroyed in reverse order, and this folder has to stay on disk as long as
    // tests may ask for the file.
    static const ::qv::testing::TempDir folder("iblf");
    static const std::filesystem::path file = [] {
        IBL light = IBL::neutral_ridev();
        light.set_cache_folder(folder.path().string());
        auto built = light.ensure_gpu_resources();
        // EXPECT is used because ASSERT needs a function returning void. A failure is remembered
        // as an empty path for the rest of the process, and callers have to test for it.
        EXPECT_TRUE(built.ok()) << built.error().full_text();
        std::error_code error;
        const std::filesystem::directory_iterator first(folder.path(), error);
        // The error is tested first, so the iterator is dereferenced only when the folder could be
        // opened and holds an entry.
        return error || first == std::filesystem::directory_iterator() ? std::filesystem::path() : first->path();
    }();
    return file;
}

// A copy of that file in `folder`, cut short after the magic; its path.
std::filesystem::path broken_cache_file_in(const std::filesystem::path& folder) {
    const std::filesystem::path& source = neutral_cache_file();
    if (source.empty()) return {};
    std::filesystem::create_directories(folder);
    // The name has to be the one a build looks up. Under another name the broken file would go
    // unnoticed and the test would see an ordinary miss.
    const std::filesystem::path file = folder / source.filename();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a build can read the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "IBLCACHE";
    return file;
}

TEST_F(IblDefaultCache, AFreshObjectRestoresTheSameMapsFromTheUserCacheFolder) {
    const IBL first = IBL::neutral_ridev();
    {
        ::qv::testing::LogCapture logs;
        // The first light finds an empty folder, so it must compute the maps and write them. The
        // inner scope ends this capture before the second light runs, which keeps the two sets of
        // messages apart.
        auto built = first.ensure_gpu_resources();
        ASSERT_TRUE(built.ok()) << built.error().full_text();
        EXPECT_TRUE(logged(logs, "IBL cache miss: "));
        EXPECT_TRUE(logged(logs, "Wrote IBL cache '" + folder().string() + "/"));
    }
    ASSERT_EQ(files().size(), 1u);
    EXPECT_EQ(files()[0].extension(), ".iblcache");
    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: the folder is open to its
    // owner and nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const IBL second = IBL::neutral_ridev();  // its own, empty GPU state
    ::qv::testing::LogCapture logs;
    auto restored = second.ensure_gpu_resources();
    ASSERT_TRUE(restored.ok()) << restored.error().full_text();
    EXPECT_TRUE(logged(logs, "IBL cache hit: '" + files()[0].string() + "'"));
    EXPECT_FALSE(logged(logs, "IBL cache miss: "));
    // Restored maps must equal the computed ones byte for byte, in every level.
    EXPECT_EQ(read_back_maps(second), read_back_maps(first));
}

TEST_F(IblDefaultCache, ABrokenFileThereIsRecomputedAndReplaced) {
    const auto file = broken_cache_file_in(folder());
    ASSERT_FALSE(file.empty());
    // Making the template file may itself run a build, but in its own folder, so the user folder
    // must hold just the broken file at this point.
    ASSERT_EQ(files(), std::vector{file});
    {
        ::qv::testing::LogCapture logs;
        auto built = IBL::neutral_ridev().ensure_gpu_resources();
        ASSERT_TRUE(built.ok()) << built.error().full_text();
        EXPECT_TRUE(logged(logs, "Ignoring unreadable IBL cache: "));
        EXPECT_TRUE(logged(logs, "Wrote IBL cache '"));
    }
    ::qv::testing::LogCapture logs;
    // A hit by another fresh object proves that the replacement on disk is complete and readable,
    // which the write message alone would not.
    ASSERT_TRUE(IBL::neutral_ridev().ensure_gpu_resources().ok());
    EXPECT_TRUE(logged(logs, "IBL cache hit: "));
}

TEST_F(IblDefaultCache, AnUnusableFolderStillBuildsTheMapsWithAWarning) {
    // The cache folder's place is taken by a plain file: the folder cannot
    // be made, and nothing can be read or written there.
    std::filesystem::create_directories(temp_.path() / "quarvex");
    std::ofstream(folder()) << "not a folder";
    // The second round uses a new light and must behave like the first: nothing could be stored,
    // so it warns and computes again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ::qv::testing::LogCapture logs;
        const IBL light = IBL::neutral_ridev();
        auto built = light.ensure_gpu_resources();
        ASSERT_TRUE(built.ok()) << built.error().full_text();
        EXPECT_TRUE((*built)->irradiance_view && (*built)->specular_view && (*built)->brdf_view);
        EXPECT_TRUE(logged(logs, "IBL cache folder unusable, computing the maps without it: "));
        EXPECT_TRUE(logged(logs, "IBL cache miss: "));
    }
}

TEST_F(IblDefaultCache, SwitchedOffOrElsewhereLeavesTheUserFolderAlone) {
    IBL off = IBL::neutral_ridev();
    // An empty optional turns the disk cache off. The folder must then not even be created.
    off.set_cache_folder(std::nullopt);
    ASSERT_TRUE(off.ensure_gpu_resources().ok());
    EXPECT_FALSE(std::filesystem::exists(folder()));

    const ::qv::testing::TempDir chosen("iblx");
    IBL elsewhere = IBL::neutral_ridev();
    elsewhere.set_cache_folder(chosen.path().string());
    ASSERT_TRUE(elsewhere.ensure_gpu_resources().ok());
    EXPECT_FALSE(std::filesystem::exists(folder()));
    // One file here shows that the build did use the chosen folder, so the missing user folder is
    // not just the result of caching being off.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(chosen.path()), std::filesystem::directory_iterator()),
              1);
}

TEST_F(IblDefaultCache, AnExplicitFolderRebuildsABrokenFileToo) {
    // A damaged file in a folder the caller chose must not fail this or any
    // later build with the environment: it is a miss, and it is replaced.
    const ::qv::testing::TempDir chosen("iblx");
    IBL light = IBL::neutral_ridev();
    light.set_cache_folder(chosen.path().string());
    const auto file = broken_cache_file_in(chosen.path());
    ASSERT_FALSE(file.empty());
    // Overwrites the right magic with a wrong one, so the reader fails at its first check. The
    // test for the user folder covers the other case, a right magic with nothing after it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "NOTCACHE";
    light.clear_gpu_state();
    {
        ::qv::testing::LogCapture logs;
        auto built = light.ensure_gpu_resources();
        ASSERT_TRUE(built.ok()) << built.error().full_text();
        EXPECT_TRUE(logged(logs, "Ignoring unreadable IBL cache: Invalid IBL cache magic in '" + file.string() + "'"));
        EXPECT_TRUE(logged(logs, "Wrote IBL cache '" + file.string() + "'"));
    }
    IBL again = IBL::neutral_ridev();
    again.set_cache_folder(chosen.path().string());
    ::qv::testing::LogCapture logs;
    ASSERT_TRUE(again.ensure_gpu_resources().ok());
    EXPECT_TRUE(logged(logs, "IBL cache hit: '" + file.string() + "'"));
    EXPECT_EQ(read_back_maps(again), read_back_maps(light));
}

}  // namespace
}  // namespace qv::render::lighting

namespace qv::render::lighting {
namespace {

// Sets the process-wide helper-device switch for one test.
class HelperDeviceUseFor {
public:
    // The old setting is saved in the initializer list, before the body changes it. The destructor
    // puts it back even when a failed ASSERT leaves the test early.
    explicit HelperDeviceUseFor(gpu::context::HelperDeviceUse use) : before_(gpu::context::helper_device_use()) {
        gpu::context::set_helper_device_use(use);
    }
    // A copy would restore the setting a second time, at the end of its own life, so copying is
    // ruled out.
    HelperDeviceUseFor(const HelperDeviceUseFor&) = delete;
    HelperDeviceUseFor& operator=(const HelperDeviceUseFor&) = delete;
    ~HelperDeviceUseFor() { gpu::context::set_helper_device_use(before_); }

private:
    gpu::context::HelperDeviceUse before_;
};

// A 64 x 32 environment of random radiance (fixed seed) with one bright
// patch, so every map has texels worth comparing.
IBL random_environment() {
    IBL light = IBL::neutral_ridev();
    light.path = "<random-test-environment>";
    auto image = std::make_shared<formats::files::HdrImage>();
    image->width = 64;
    image->height = 32;
    // The generator is seeded anew in each call, so separate calls in one process give identical
    // images. The tests rely on this when they compare two builds or expect a cache hit from a
    // second light.
    std::mt19937 random(246);
    std::uniform_real_distribution<float> radiance(0.0f, 2.0f);
    for (std::uint32_t p = 0; p < 64 * 32; ++p) {
        // The patch covers columns 41 to 43 and rows 7 to 9, nine texels in all. The first is p =
        // 7 x 64 + 41 = 489.
        const bool sun = p % 64 > 40 && p % 64 < 44 && p / 64 > 6 && p / 64 < 10;
        for (int c = 0; c < 3; ++c) image->data.push_back(sun ? 40.0f : radiance(random));
    }
    light.hdr_image = std::move(image);
    return light;
}

// What one build gave: whether a helper device made the maps, and their bytes as read back from
// the render device.
struct MadeMaps {
    bool on_helper = false;
    std::vector<std::vector<std::uint8_t>> maps;
};

// Holds the requested setting for both the build and the read-back, and restores it on return. A
// failed build gives an empty record, so callers check the number of maps before indexing.
MadeMaps maps_made(IBL light, gpu::context::HelperDeviceUse use) {
    const HelperDeviceUseFor chosen(use);
    auto built = light.ensure_gpu_resources();
    EXPECT_TRUE(built.ok()) << built.error().full_text();
    if (!built.ok()) return {};
    return {light.gpu_state->state->uploaded != nullptr, read_back_maps(light)};
}

// Also true for an empty vector, which is why the caller tests for emptiness separately.
bool all_zero(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

class IblHelperDevice : public ::testing::TestWithParam<bool> {
protected:
    IBL environment() const {
        IBL light = GetParam() ? random_environment() : IBL::neutral_ridev();
        // With a cache on disk the second build could restore what the first had written, and the
        // comparison would no longer be between two devices.
        light.set_cache_folder(std::nullopt);
        return light;
    }
};

TEST_P(IblHelperDevice, MakesTheMapsByteForByteAsTheRenderDeviceDoes) {
    const MadeMaps beside = maps_made(environment(), gpu::context::HelperDeviceUse::Always);
    const MadeMaps here = maps_made(environment(), gpu::context::HelperDeviceUse::Never);
    // Confirms that the two builds really took different routes; otherwise a device would be
    // compared with itself.
    EXPECT_TRUE(beside.on_helper);
    EXPECT_FALSE(here.on_helper);
    ASSERT_EQ(beside.maps.size(), 3u);
    ASSERT_EQ(here.maps.size(), 3u);
    for (std::size_t map = 0; map < 3; ++map) {
        SCOPED_TRACE(map);
        EXPECT_FALSE(here.maps[map].empty());
        EXPECT_FALSE(all_zero(here.maps[map]));
        EXPECT_TRUE(beside.maps[map] == here.maps[map]);
    }
}

TEST_P(IblHelperDevice, AFailureReadsAsOnTheRenderDevice) {
    std::vector<std::string> texts;
    for (const auto use : {gpu::context::HelperDeviceUse::Always, gpu::context::HelperDeviceUse::Never}) {
        const HelperDeviceUseFor chosen(use);
        IBL light = environment();
        // The sample is removed from a copy, so the image the light came with stays unchanged. The
        // random environment then has 6143 samples where 64 x 32 x 3 = 6144 are needed.
        auto image = std::make_shared<formats::files::HdrImage>(*light.hdr_image);
        image->data.pop_back();  // one sample short of width x height x 3
        light.hdr_image = std::move(image);
        auto built = light.ensure_gpu_resources();
        ASSERT_FALSE(built.ok());
        // A reported error leaves the state empty, unlike an escaping exception, which poisons it.
        EXPECT_FALSE(light.gpu_state->state.has_value());
        texts.push_back(built.error().full_text());
    }
    EXPECT_TRUE(texts[0].starts_with("Failed to upload environment map: HDR data length ")) << texts[0];
    // The first text comes from the helper route and the second from the render device; callers
    // must not be able to tell them apart.
    EXPECT_EQ(texts[0], texts[1]);
}

// The parameter false selects the neutral environment and true the random one; the lambda turns
// them into readable test names.
INSTANTIATE_TEST_SUITE_P(Environments, IblHelperDevice, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Random" : "Neutral"; });

TEST(IblHelperDeviceChoice, ASoftwareAdapterMakesMissingMapsBesideAndRestoresKeptOnesOnTheRenderDevice) {
    const HelperDeviceUseFor chosen(gpu::context::HelperDeviceUse::Automatic);
    const gpu::context::GpuContext& ctx = **gpu::context::try_ctx();
    // The automatic choice depends on the adapter, so on a hardware adapter this test stops here
    // with a failure.
    ASSERT_TRUE(ctx.software_fallback) << "this test expects the software adapter";
    const ::qv::testing::TempDir temp("iblh");
    ASSERT_TRUE(temp.ok());
    IBL first = random_environment();
    first.set_cache_folder(temp.path().string());
    ASSERT_TRUE(first.ensure_gpu_resources().ok());
    EXPECT_NE(first.gpu_state->state->uploaded, nullptr);
    // The helper's maps were kept: a fresh object restores them where it
    // renders, byte for byte.
    IBL second = random_environment();
    second.set_cache_folder(temp.path().string());
    ::qv::testing::LogCapture logs;
    ASSERT_TRUE(second.ensure_gpu_resources().ok());
    // A null upload means that no helper was involved: a cache hit goes straight to the render
    // device.
    EXPECT_EQ(second.gpu_state->state->uploaded, nullptr);
    EXPECT_TRUE(logged(logs, "IBL cache hit: "));
    EXPECT_TRUE(read_back_maps(first) == read_back_maps(second));
}

}  // namespace
}  // namespace qv::render::lighting
