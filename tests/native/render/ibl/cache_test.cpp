// The IBL cache file on lavapipe: what a miss writes, what a later renderer
// restores, and how damaged, stale or planted files are handled. Sizes are
// overridden small except where the Low tier's own file is the point.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "foundation/crypto/sha256.hpp"
#include "gpu/webgpu/object_cache.hpp"
#include "render/ibl/cache_metadata.hpp"
#include "render/ibl/renderer.hpp"
#include "support/log_capture.hpp"
#include "support.hpp"

namespace qv::render::ibl::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<float> kImage = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f,
                                   1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f, 1.9f, 2.0f, 2.1f, 2.2f, 2.3f, 2.4f};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t get_u32(const std::vector<std::uint8_t>& in, std::size_t at) {
    return in[at] | in[at + 1] << 8 | in[at + 2] << 16 | static_cast<std::uint32_t>(in[at + 3]) << 24;
}

class CacheTest : public IblGpuTest {
protected:
    void SetUp() override {
        IblGpuTest::SetUp();
        if (HasFatalFailure()) return;
        cache_dir_ = dir_ / "cache";
        hdr_path_ = dir_ / "env.hdr";
        write_file(hdr_path_, {1, 2, 3});
    }

    // A small renderer: 32 irradiance, one specular level, a 16 x 16 table.
    IBLRenderer configured(std::span<const float> image = kImage, std::uint32_t brdf = 16) {
        auto r = IBLRenderer::create(device(), IBLQuality::Low);
        EXPECT_TRUE(r.ok()) << r.error().display();
        r->set_irradiance_size(32);
        r->set_brdf_size(brdf);
        r->set_specular_mip_levels(1);
        EXPECT_TRUE(r->configure_cache(cache_dir_.string(), hdr_path_.string()).ok());
        EXPECT_TRUE(r->load_environment_map(device(), queue(), image, 4, 2).ok());
        return std::move(*r);
    }

    // A cache file holding the record and zero-filled blobs of the given
    // lengths.
    static std::vector<std::uint8_t> crafted(const IblCacheMetadata& metadata,
                                             std::initializer_list<std::uint64_t> blobs) {
        std::vector<std::uint8_t> out = {'I', 'B', 'L', 'C', 'A', 'C', 'H', 'E'};
        put_u32(out, metadata.version);
        const std::string json = serialize_metadata(metadata);
        put_u32(out, static_cast<std::uint32_t>(json.size()));
        out.insert(out.end(), json.begin(), json.end());
        for (std::uint64_t n : blobs) {
            put_u64(out, n);
            out.insert(out.end(), n, 0);
        }
        return out;
    }

    IblCacheMetadata valid_metadata(IBLRenderer& r) {
        const MapSizes sizes = r.map_sizes();
        IblCacheMetadata m;
        m.hdr_path = r.cache_config()->hdr_path;
        m.hdr_width = 4;
        m.hdr_height = 2;
        m.quality = "Low";
        m.base_resolution = r.base_resolution();
        m.irradiance_size = sizes.irradiance_size;
        m.specular_size = sizes.specular_size;
        m.specular_mips = sizes.specular_mip_levels;
        m.brdf_size = sizes.brdf_size;
        m.sha256 = fs::path(*r.cache_path()).stem().string();
        return m;
    }

    static constexpr std::uint64_t kIrradianceBlob = 48 * 32 * 32;
    static constexpr std::uint64_t kSpecularBlob = 48 * 128 * 128;
    static constexpr std::uint64_t kBrdfBlob = 16 * 16 * 8;

    fs::path cache_dir_;
    fs::path hdr_path_;
};

TEST_F(CacheTest, AMissWritesTheFileThatALaterRendererRestores) {
    IBLRenderer first = configured();
    const std::string path = *first.cache_path();
    EXPECT_EQ(fs::path(path).parent_path(), cache_dir_);
    EXPECT_EQ(fs::path(path).extension(), ".iblcache");
    ASSERT_TRUE(first.initialize(device(), queue()).ok());

    const auto file = read_file(path);
    ASSERT_GT(file.size(), 16u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "IBLCACHE");
    EXPECT_EQ(get_u32(file, 8), 1u);
    const std::uint32_t n = get_u32(file, 12);
    auto metadata = parse_metadata(std::string(file.begin() + 16, file.begin() + 16 + n));
    ASSERT_TRUE(metadata.ok()) << metadata.error().full_text();
    EXPECT_EQ(metadata->hdr_path, fs::canonical(hdr_path_).string());
    EXPECT_EQ(metadata->quality, "Low");
    EXPECT_EQ(metadata->irradiance_size, 32u);
    EXPECT_EQ(metadata->specular_mips, 1u);
    EXPECT_EQ(metadata->brdf_size, 16u);
    EXPECT_EQ(metadata->sha256, fs::path(path).stem().string());
    EXPECT_EQ(file.size(), 16 + n + 24 + kIrradianceBlob + kSpecularBlob + kBrdfBlob);
    // Published whole: no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(cache_dir_), fs::directory_iterator()), 1);

    qv::testing::LogCapture logs;
    IBLRenderer second = configured();
    ASSERT_TRUE(second.initialize(device(), queue()).ok());
    EXPECT_TRUE(second.is_initialized());
    EXPECT_TRUE(second.pbr_bind_group());
    EXPECT_EQ(second.irradiance_map()->size().width, 32u);
    EXPECT_EQ(second.specular_map()->mip_level_count(), 1u);
    EXPECT_EQ(second.brdf_lut()->size().width, 16u);
    const auto records = logs.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const auto& r) {
        return r.message.starts_with("IBL cache hit: '" + path + "' (");
    }));
}

// Compute pipelines the device was asked for, compiled or found kept.
std::uint64_t compute_pipeline_requests(const gpu::Device& device) {
    const gpu::CachedKindCounts counts = gpu::object_cache_stats(device)[gpu::CachedKind::ComputePipeline];
    return counts.created + counts.reused;
}

TEST_F(CacheTest, ARendererThatRestoresItsMapsAsksForNoConvolutionPipeline) {
    IBLRenderer first = configured();
    ASSERT_TRUE(first.initialize(device(), queue()).ok());

    const std::uint64_t before_create = compute_pipeline_requests(device());
    auto second = IBLRenderer::create(device(), IBLQuality::Low);
    ASSERT_TRUE(second.ok()) << second.error().display();
    EXPECT_EQ(compute_pipeline_requests(device()), before_create) << "a new renderer made a pipeline";
    second->set_irradiance_size(32);
    second->set_brdf_size(16);
    second->set_specular_mip_levels(1);
    ASSERT_TRUE(second->configure_cache(cache_dir_.string(), hdr_path_.string()).ok());
    ASSERT_TRUE(second->load_environment_map(device(), queue(), kImage, 4, 2).ok());
    // Loading the environment runs the equirectangular kernel, and only it.
    const std::uint64_t loaded = compute_pipeline_requests(device());
    EXPECT_EQ(loaded, before_create + 1);
    ASSERT_TRUE(second->initialize(device(), queue()).ok());
    EXPECT_TRUE(second->pbr_bind_group());
    EXPECT_EQ(compute_pipeline_requests(device()), loaded) << "the restore made a convolution pipeline";
}

TEST_F(CacheTest, TheTableAMissWritesIsTheTableTheRendererHolds) {
    // A table size no other test uses: the first renderer integrates it, the
    // second (another image, so another miss) uploads the device's copy.
    constexpr std::uint32_t kTable = 20;
    constexpr std::uint64_t kTableBlob = std::uint64_t{kTable} * kTable * 8;
    std::vector<float> edited = kImage;
    edited[4] = 3.0f;
    IBLRenderer integrated = configured(kImage, kTable);
    ASSERT_TRUE(integrated.initialize(device(), queue()).ok());
    IBLRenderer uploaded = configured(edited, kTable);
    ASSERT_TRUE(uploaded.initialize(device(), queue()).ok());
    ASSERT_NE(*integrated.cache_path(), *uploaded.cache_path());

    std::vector<std::vector<std::uint8_t>> tables;
    for (IBLRenderer* r : {&integrated, &uploaded}) {
        const auto file = read_file(*r->cache_path());
        ASSERT_GT(file.size(), kTableBlob + 8);
        // The table is the last blob, after its length.
        EXPECT_EQ(file.size() - kTableBlob - 8, 16 + get_u32(file, 12) + 16 + kIrradianceBlob + kSpecularBlob);
        const std::vector<std::uint8_t> blob(file.end() - static_cast<std::ptrdiff_t>(kTableBlob), file.end());
        auto held = IBLRenderer::download_2d(device(), queue(), *r->brdf_lut(), kTable, kTable);
        ASSERT_TRUE(held.ok()) << held.error().display();
        EXPECT_EQ(blob, *held);
        tables.push_back(blob);
    }
    EXPECT_EQ(tables[0], tables[1]);
    // Not a blank table: the scale term of a smooth surface seen head-on is
    // near one.
    const std::vector<float> scale = channel(tables[0], 0);
    EXPECT_GT(*std::max_element(scale.begin(), scale.end()), 0.5f);
}

TEST_F(CacheTest, TheKeyCoversTheImageContentAndTheMapSizes) {
    IBLRenderer base = configured();
    std::vector<float> edited = kImage;
    edited[5] += 0.5f;  // same file, same size, other pixels
    IBLRenderer other_pixels = configured(edited);
    IBLRenderer other_table = configured(kImage, 32);
    const std::string key = *base.cache_path();
    EXPECT_NE(*other_pixels.cache_path(), key);
    EXPECT_NE(*other_table.cache_path(), key);
    EXPECT_EQ(*configured().cache_path(), key);

    // Configuring forgets the image size: no key until the next load.
    ASSERT_TRUE(base.configure_cache(cache_dir_.string(), hdr_path_.string()).ok());
    EXPECT_FALSE(base.cache_path().has_value());
}

struct BrokenCase {
    const char* name;
    const char* warning;  // after "Ignoring unreadable IBL cache: "; "{path}" is replaced by the cache path
};
void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

// Every case compares its rebuild with the same clean build, so that build is
// made once for the suite: the cases share one folder (and so one environment
// path and one cache key), each damaging the file the previous one left whole.
class BrokenFileTest : public CacheTest, public ::testing::WithParamInterface<BrokenCase> {
protected:
    struct CleanBuild {
        std::string path;                   // the cache file's path
        std::vector<std::uint8_t> file;     // the file it wrote
        std::vector<std::uint8_t> irradiance;  // the irradiance map it made
    };

    static void SetUpTestSuite() { folder_ = new ::qv::testing::TempDir("ibl-broken"); }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
        clean_.reset();
    }

    void SetUp() override {
        CacheTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(folder_->ok()) << "cannot create a temporary folder";
        cache_dir_ = folder_->path() / "cache";
        hdr_path_ = folder_->path() / "env.hdr";
        write_file(hdr_path_, {1, 2, 3});
    }

    // The maps a clean build makes and the file it writes; null (with the
    // failure reported) when that build fails.
    const CleanBuild* clean_build() {
        if (!clean_) {
            IBLRenderer clean = configured();
            CleanBuild made{*clean.cache_path(), {}, {}};
            auto built = clean.initialize(device(), queue());
            if (!built.ok()) {
                ADD_FAILURE() << built.error().full_text();
                return nullptr;
            }
            made.file = read_file(made.path);
            auto irradiance = IBLRenderer::download_cubemap(device(), queue(), *clean.irradiance_map(), 32, 1);
            if (!irradiance.ok()) {
                ADD_FAILURE() << irradiance.error().display();
                return nullptr;
            }
            made.irradiance = std::move(*irradiance);
            clean_ = std::move(made);
        }
        return &*clean_;
    }

    static inline ::qv::testing::TempDir* folder_ = nullptr;
    static inline std::optional<CleanBuild> clean_;
};

// Where each blob's texels start in a file the renderer wrote.
std::vector<std::size_t> blob_starts(const std::vector<std::uint8_t>& file) {
    std::vector<std::size_t> starts;
    std::size_t at = 16 + get_u32(file, 12);
    for (int blob = 0; blob < 3; ++blob) {
        std::uint64_t n = 0;
        for (int i = 0; i < 8; ++i) n |= std::uint64_t{file[at + i]} << (8 * i);
        starts.push_back(at + 8);
        at += 8 + n;
    }
    return starts;
}

TEST_P(BrokenFileTest, IsAMissThatIsRebuiltAndReplacedWithOneWarning) {
    const BrokenCase c = GetParam();
    const std::string which = c.name;
    // The maps a clean build makes, and the file it writes.
    const CleanBuild* clean = clean_build();
    ASSERT_NE(clean, nullptr);
    const std::string& path = clean->path;
    const std::vector<std::uint8_t>& good = clean->file;

    IBLRenderer r = configured();
    ASSERT_EQ(*r.cache_path(), path);
    IblCacheMetadata m = valid_metadata(r);
    std::vector<std::uint8_t> file;
    if (which == "wrong_magic") {
        file = good;
        std::memcpy(file.data(), "IBLCACHX", 8);
    } else if (which == "short_magic") {
        file = {'I', 'B', 'L', 'C', 'A'};
    } else if (which == "missing_sha256") {
        file = crafted(m, {});
        const std::string json = serialize_metadata(m);
        const std::string cut = json.substr(0, json.find(",\"sha256\"")) + "}";
        file.resize(12);
        put_u32(file, static_cast<std::uint32_t>(cut.size()));
        file.insert(file.end(), cut.begin(), cut.end());
    } else if (which == "truncated_specular") {
        file = crafted(m, {kIrradianceBlob, kSpecularBlob, kBrdfBlob});
        file.resize(file.size() - kBrdfBlob - 8 - 100);
    } else if (which == "brdf_length") {  // a complete third blob of the wrong length
        file = crafted(m, {kIrradianceBlob, kSpecularBlob, kBrdfBlob - 8});
    } else if (which == "no_digests") {  // well-formed, but nothing to check the blobs against
        file = crafted(m, {kIrradianceBlob, kSpecularBlob, kBrdfBlob});
    } else if (which == "nan_irradiance") {
        // NaN halves in the irradiance, with digests that match them: the
        // texels themselves are checked.
        std::vector<std::vector<std::uint8_t>> blobs = {std::vector<std::uint8_t>(kIrradianceBlob, 0x7E),
                                                        std::vector<std::uint8_t>(kSpecularBlob, 0),
                                                        std::vector<std::uint8_t>(kBrdfBlob, 0)};
        for (std::size_t i = 0; i < 3; ++i) m.blob_sha256[i] = foundation::crypto::to_hex(foundation::crypto::sha256(blobs[i]));
        file = crafted(m, {});
        for (const auto& blob : blobs) {
            put_u64(file, blob.size());
            file.insert(file.end(), blob.begin(), blob.end());
        }
    } else if (which == "trailing_byte") {
        file = good;
        file.push_back(0);
    } else {  // one flipped byte in the irradiance, specular or BRDF texels
        const std::size_t blob = which == "flipped_irradiance" ? 0 : which == "flipped_specular" ? 1 : 2;
        file = good;
        file[blob_starts(file)[blob] + 101] ^= 0x40;
    }
    write_file(path, file);

    qv::testing::LogCapture logs;
    auto built = r.initialize(device(), queue());
    ASSERT_TRUE(built.ok()) << built.error().full_text();
    EXPECT_TRUE(r.is_initialized());
    std::string want = std::string("Ignoring unreadable IBL cache: ") + c.warning;
    if (auto at = want.find("{path}"); at != std::string::npos) want.replace(at, 6, path);
    const auto records = logs.records();
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const auto& rec) { return rec.level == foundation::util::log::Level::Warn; }),
              1);
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const auto& rec) {
        return rec.level == foundation::util::log::Level::Warn && rec.message == want;
    })) << want;
    // Built again, as the clean build was, and the file replaced whole.
    auto irradiance = IBLRenderer::download_cubemap(device(), queue(), *r.irradiance_map(), 32, 1);
    ASSERT_TRUE(irradiance.ok());
    EXPECT_EQ(*irradiance, clean->irradiance);
    const std::vector<std::uint8_t> rewritten = read_file(path);
    ASSERT_EQ(rewritten.size(), good.size());
    const std::size_t texels = blob_starts(good)[0];
    EXPECT_TRUE(std::equal(good.begin() + static_cast<std::ptrdiff_t>(texels), good.end(),
                           rewritten.begin() + static_cast<std::ptrdiff_t>(texels)));
    EXPECT_EQ(std::distance(fs::directory_iterator(cache_dir_), fs::directory_iterator()), 1);
    // And the replacement is a hit.
    qv::testing::LogCapture later;
    IBLRenderer restored = configured();
    ASSERT_TRUE(restored.initialize(device(), queue()).ok());
    const auto hits = later.records();
    EXPECT_TRUE(std::any_of(hits.begin(), hits.end(),
                            [&](const auto& rec) { return rec.message.starts_with("IBL cache hit: '" + path + "'"); }));
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenFileTest,
    ::testing::Values(BrokenCase{"wrong_magic", "Invalid IBL cache magic in '{path}'"},
                      BrokenCase{"short_magic", "Failed to read IBL cache magic: failed to fill whole buffer"},
                      BrokenCase{"missing_sha256", "Failed to parse IBL cache metadata: missing field `sha256`"},
                      BrokenCase{"truncated_specular", "Failed to read blob: failed to fill whole buffer"},
                      BrokenCase{"brdf_length", "IBL cache BRDF payload size mismatch"},
                      BrokenCase{"no_digests", "IBL cache '{path}' holds no digest of its irradiance payload"},
                      BrokenCase{"nan_irradiance", "IBL cache irradiance payload holds non-finite texels in '{path}'"},
                      BrokenCase{"trailing_byte", "IBL cache has bytes after its BRDF payload"},
                      BrokenCase{"flipped_irradiance", "IBL cache irradiance payload digest mismatch in '{path}'"},
                      BrokenCase{"flipped_specular", "IBL cache specular payload digest mismatch in '{path}'"},
                      BrokenCase{"flipped_brdf", "IBL cache BRDF payload digest mismatch in '{path}'"}),
    [](const auto& info) { return std::string(info.param.name); });

struct StaleCase {
    const char* name;
    bool warns;
};
void PrintTo(const StaleCase& c, std::ostream* out) { *out << c.name; }

class StaleFileTest : public CacheTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleFileTest, IsASilentMissThatIsRecomputedAndRewritten) {
    const std::string which = GetParam().name;
    IBLRenderer r = configured();
    const std::string path = *r.cache_path();
    IblCacheMetadata m = valid_metadata(r);
    if (which == "version_2") m.version = 2;
    if (which == "zero_width") m.hdr_width = 0;
    if (which == "other_tier") m.irradiance_size = 64;
    if (which == "other_key") m.sha256 = std::string(64, 'a');
    fs::create_directories(cache_dir_);
    write_file(path, crafted(m, {kIrradianceBlob, kSpecularBlob, kBrdfBlob}));

    qv::testing::LogCapture logs;
    ASSERT_TRUE(r.initialize(device(), queue()).ok());
    const auto file = read_file(path);
    EXPECT_EQ(get_u32(file, 8), 1u);
    auto rewritten = parse_metadata(std::string(file.begin() + 16, file.begin() + 16 + get_u32(file, 12)));
    ASSERT_TRUE(rewritten.ok());
    EXPECT_EQ(rewritten->sha256, valid_metadata(r).sha256);
    EXPECT_EQ(rewritten->hdr_width, 4u);
    const auto records = logs.records();
    const bool warned = std::any_of(records.begin(), records.end(), [&](const auto& rec) {
        return rec.level == foundation::util::log::Level::Warn &&
               rec.message == "IBL cache sha256 mismatch: expected " + valid_metadata(r).sha256 + ", got " +
                                  std::string(64, 'a');
    });
    EXPECT_EQ(warned, GetParam().warns);
}

INSTANTIATE_TEST_SUITE_P(Files, StaleFileTest,
                         ::testing::Values(StaleCase{"version_2", false}, StaleCase{"zero_width", false},
                                           StaleCase{"other_tier", false}, StaleCase{"other_key", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CacheTest, ASymbolicLinkAtTheCachePathIsNeitherReadNorWrittenThrough) {
    IBLRenderer r = configured();
    const std::string path = *r.cache_path();
    const fs::path target = dir_ / "precious.txt";
    write_file(target, {'k', 'e', 'e', 'p'});
    fs::create_directories(cache_dir_);
    fs::create_symlink(target, path);

    ASSERT_TRUE(r.initialize(device(), queue()).ok());
    EXPECT_EQ(read_file(target), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
}

TEST_F(CacheTest, TheCacheFolderIsCreatedAndAFileInItsPlaceOnlyFailsTheWrite) {
    cache_dir_ = dir_ / "a" / "b" / "cache";
    IBLRenderer created = configured();
    EXPECT_TRUE(fs::is_directory(cache_dir_));

    cache_dir_ = dir_ / "plain-file";
    write_file(cache_dir_, {0});
    IBLRenderer blocked = configured();
    const std::string path = *blocked.cache_path();
    qv::testing::LogCapture logs;
    ASSERT_TRUE(blocked.initialize(device(), queue()).ok());
    EXPECT_TRUE(blocked.is_initialized());
    const auto records = logs.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const auto& rec) {
        return rec.level == foundation::util::log::Level::Warn &&
               rec.message.starts_with("Failed to write IBL cache: Failed to create IBL cache '" + path + "': ");
    }));
}

TEST_F(CacheTest, TheLowTierFileHasTheTiersBlobLengths) {
    auto r = IBLRenderer::create(device(), IBLQuality::Low);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r->configure_cache(cache_dir_.string(), hdr_path_.string()).ok());
    const std::vector<float> pixel = {0.5f, 0.5f, 0.5f};
    ASSERT_TRUE(r->load_environment_map(device(), queue(), pixel, 1, 1).ok());
    ASSERT_TRUE(r->initialize(device(), queue()).ok());
    const auto file = read_file(*r->cache_path());
    ASSERT_GT(file.size(), 16u);
    EXPECT_EQ(file.size(), 16 + get_u32(file, 12) + 24 + 3341312u);
}

}  // namespace
}  // namespace qv::render::ibl::testing
