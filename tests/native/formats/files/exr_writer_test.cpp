/*
 * Writes EXR files and reads them back through the OpenEXR library, so the layout and samples are
 * judged independently of the writer. The success tests go through read_exr, which collects header
 * and pixels into one struct. Other tests check channel naming without a file, the order of
 * argument checks, and failures of the file system. The failure tests also look at the target path
 * and its folder afterwards, because a write must either replace the file whole or leave things as
 * they were.
 */
#include "formats/files/exr_writer.hpp"

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfLineOrder.h>
#include <ImfTileDescription.h>
#include <ImfTiledInputFile.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support.hpp"

namespace qv::formats::files {
namespace {

using test_support::read_file;
using test_support::write_file;

struct StoredChannel {
    std::string name;
    bool linear;
    Imf::PixelType type;
};

// What the OpenEXR library reads back from a file.
struct ExrContents {
    std::vector<StoredChannel> channels;  // in stored order
    std::set<std::string> attributes;
    Imath::Box2i data_window, display_window;
    float pixel_aspect = 0;
    Imf::Compression compression{};
    Imf::LineOrder line_order{};
    Imf::TileDescription tiles;
    std::map<std::string, std::vector<float>> samples;
};

// Opens the file as tiled, so a scanline file makes the library throw instead of giving contents.
// Samples are asked for as FLOAT whatever the stored type; the type itself is kept in the channel
// entry, so tests can still tell a half file apart.
ExrContents read_exr(const std::string& path) {
    ExrContents out;
    Imf::TiledInputFile file(path.c_str());
    const Imf::Header& h = file.header();
    for (auto it = h.begin(); it != h.end(); ++it) out.attributes.insert(it.name());
    out.data_window = h.dataWindow();
    out.display_window = h.displayWindow();
    out.pixel_aspect = h.pixelAspectRatio();
    out.compression = h.compression();
    out.line_order = h.lineOrder();
    out.tiles = h.tileDescription();
    // Windows include their last pixel: from 0 to 1 is a width of 2.
    const int w = out.data_window.max.x - out.data_window.min.x + 1;
    const int hh = out.data_window.max.y - out.data_window.min.y + 1;
    Imf::FrameBuffer fb;
    for (auto it = h.channels().begin(); it != h.channels().end(); ++it) {
        out.channels.push_back({it.name(), it.channel().pLinear, it.channel().type});
        // The vector gets its full size before the slice takes its address. Later channels do not
        // move it, because inserting into a std::map leaves existing elements in place.
        auto& s = out.samples[it.name()];
        s.resize(std::size_t(w) * hh);
        // The base pointer stands for pixel (0, 0), so this reader relies on a data window that
        // starts at the origin.
        fb.insert(it.name(), Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(s.data()), sizeof(float), sizeof(float) * w));
    }
    // The frame buffer must be set before reading, since readTiles decodes straight into it.
    file.setFrameBuffer(fb);
    file.readTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
    return out;
}

class ExrWriterTest : public test_support::TempDirTest {};

TEST_F(ExrWriterTest, RgbaFrameStoresSortedChannelsWithTheFixedLayout) {
    // Two interleaved pixels, with values that halves cannot keep: 1e30 is out of their range and
    // 65504.5 lies just above their largest finite value, 65504. A negative value shows that
    // nothing is clamped.
    const std::vector<float> rgba = {0.1f, 0.2f, 0.3f, 1.0f, -5.0f, 1e30f, 65504.5f, 0.0f};
    const auto file = path("beauty.exr");
    const auto result = write_exr_rgba_f32(file, 2, 1, rgba, "beauty");
    ASSERT_TRUE(result.ok()) << result.error().full_text();

    const auto exr = read_exr(file);
    ASSERT_EQ(exr.channels.size(), 4u);
    // The library keeps channels sorted by name, so alpha comes first although it is last in the
    // buffer. Alpha is also the one channel flagged linear, hence the test for i == 0.
    const char* names[] = {"beauty.A", "beauty.B", "beauty.G", "beauty.R"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(exr.channels[i].name, names[i]);
        EXPECT_EQ(exr.channels[i].linear, i == 0) << names[i];
        EXPECT_EQ(exr.channels[i].type, Imf::FLOAT) << names[i];
    }
    // Each channel takes every fourth float of the buffer. Exact comparison is fair because RLE
    // loses nothing.
    EXPECT_EQ(exr.samples.at("beauty.R"), (std::vector<float>{0.1f, -5.0f}));
    EXPECT_EQ(exr.samples.at("beauty.G"), (std::vector<float>{0.2f, 1e30f}));
    EXPECT_EQ(exr.samples.at("beauty.B"), (std::vector<float>{0.3f, 65504.5f}));
    EXPECT_EQ(exr.samples.at("beauty.A"), (std::vector<float>{1.0f, 0.0f}));

    // The upper corner is (1, 0) for an image of 2 x 1, as it names the last pixel.
    EXPECT_EQ(exr.data_window, Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(1, 0)));
    EXPECT_EQ(exr.display_window, exr.data_window);
    EXPECT_EQ(exr.pixel_aspect, 1.0f);
    EXPECT_EQ(exr.compression, Imf::RLE_COMPRESSION);
    EXPECT_EQ(exr.line_order, Imf::RANDOM_Y);
    EXPECT_EQ(exr.tiles.xSize, 64u);
    EXPECT_EQ(exr.tiles.ySize, 64u);
    EXPECT_EQ(exr.tiles.mode, Imf::ONE_LEVEL);
    // The attributes OpenEXR requires of a tiled file, and nothing more.
    EXPECT_EQ(exr.attributes, (std::set<std::string>{"channels", "compression", "dataWindow", "displayWindow",
                                                     "lineOrder", "pixelAspectRatio", "screenWindowCenter",
                                                     "screenWindowWidth", "tiles"}));
}

TEST_F(ExrWriterTest, ImagesSpanningSeveralTilesRoundTrip) {
    const std::uint32_t w = 130, h = 70;  // 3 x 2 tiles, partial at the right and bottom
    std::vector<float> rgb(std::size_t(w) * h * 3);
    // The pattern repeats after 97 x 5 = 485 floats, while a row is 390 and a full tile row 192.
    // Rows or tiles put in the wrong place therefore do not line up with the source.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = float(i % 97) * 0.25f - float(i % 5);
    const auto file = path("tiles.exr");
    ASSERT_TRUE(write_exr_rgb_f32(file, w, h, rgb, "albedo").ok());
    const auto exr = read_exr(file);
    for (int k = 0; k < 3; ++k) {
        const std::string name = std::string("albedo.") + "RGB"[k];
        const auto& s = exr.samples.at(name);
        ASSERT_EQ(s.size(), std::size_t(w) * h);
        // Pixel i starts at 3 * i in the interleaved buffer and k picks its channel, so pixel 2's
        // green is rgb[7].
        for (std::size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], rgb[3 * i + k]) << name << " at " << i;
    }
}

TEST_F(ExrWriterTest, ScalarLayerKeepsItsValues) {
    // Six different values in a 3 x 2 image would expose swapped width and height.
    const std::vector<float> depth = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    const auto file = path("depth.exr");
    ASSERT_TRUE(write_exr_scalar_f32(file, 3, 2, depth, "depth").ok());
    const auto exr = read_exr(file);
    ASSERT_EQ(exr.channels.size(), 1u);
    EXPECT_EQ(exr.channels[0].name, "depth.Z");
    EXPECT_TRUE(exr.channels[0].linear);
    EXPECT_EQ(exr.samples.at("depth.Z"), depth);
}

TEST(ExrChannelSpecs, NamesAndFlagsByPrefixAndCount) {
    using Specs = std::vector<std::pair<std::string, bool>>;
    // Surrounding blanks are trimmed and the special prefixes match in any letter case, while the
    // name keeps the caller's spelling. The count matters too: "normal" gives X, Y, Z with three
    // channels but R, G, B, A with four, and "depth" gives Z with one only. Another prefix with
    // one channel is used bare, as "height" shows.
    const struct {
        const char* prefix;
        std::size_t count;
        Specs expected;
    } cases[] = {
        {"beauty", 4, {{"beauty.R", false}, {"beauty.G", false}, {"beauty.B", false}, {"beauty.A", true}}},
        {"beauty", 3, {{"beauty.R", false}, {"beauty.G", false}, {"beauty.B", false}}},
        {"  normal\t", 3, {{"normal.X", true}, {"normal.Y", true}, {"normal.Z", true}}},
        {"NorMal", 3, {{"NorMal.X", true}, {"NorMal.Y", true}, {"NorMal.Z", true}}},
        {"normal", 4, {{"normal.R", false}, {"normal.G", false}, {"normal.B", false}, {"normal.A", true}}},
        {"DEPTH", 1, {{"DEPTH.Z", true}}},
        {"Depth", 1, {{"Depth.Z", true}}},
        {"height", 1, {{"height", true}}},
        {"depth", 3, {{"depth.R", false}, {"depth.G", false}, {"depth.B", false}}},
    };
    for (const auto& c : cases) {
        const auto specs = channel_specs(c.prefix, c.count);
        ASSERT_TRUE(specs.ok()) << c.prefix;
        Specs got;
        // Specs come in buffer order, R before A, not in the sorted order a file stores. The
        // writer needs them to match the interleaved samples.
        for (const auto& s : *specs) got.emplace_back(s.name, s.linear);
        EXPECT_EQ(got, c.expected) << c.prefix << " x" << c.count;
    }
}

TEST(ExrChannelSpecs, RefusesEmptyPrefixesAndOtherCounts) {
    // The refused counts 0, 2 and 5 lie around the accepted 1, 3 and 4.
    const struct {
        const char* prefix;
        std::size_t count;
        const char* message;
    } cases[] = {
        {"   ", 4, "EXR channel prefix must be non-empty"},
        {"", 2, "EXR channel prefix must be non-empty"},  // the prefix is judged first
        {"x", 2, "unsupported EXR channel count: 2"},
        {"x", 0, "unsupported EXR channel count: 0"},
        {"x", 5, "unsupported EXR channel count: 5"},
    };
    for (const auto& c : cases) {
        const auto specs = channel_specs(c.prefix, c.count);
        ASSERT_FALSE(specs.ok()) << c.prefix << " x" << c.count;
        EXPECT_EQ(specs.error().full_text(), c.message);
    }
}

TEST_F(ExrWriterTest, ChecksRunBeforeTheFileIsTouched) {
    // An existing file stays as it was after every refusal below.
    const auto file = path("keep.exr");
    const std::vector<std::uint8_t> old_bytes = {1, 2, 3};
    write_file(file, old_bytes);
    // Makes a channel of n zeros, so a case can give any sample count, right or wrong.
    auto channel = [](std::string name, std::size_t n) { return ExrChannelData{std::move(name), std::vector<float>(n), false}; };

    // The writes run while this table is built, before the loop starts. The loop only inspects
    // their results, and one look at the file at the end covers them all. Several cases break two
    // rules to fix the order of checks: zero width comes before the missing channels, and a wrong
    // sample count before a bad name. The channel with 0 samples fits a 1 x 0 image, so only the
    // dimension check can refuse it.
    const struct {
        const char* label;
        Result<void> result;
        const char* message;
    } cases[] = {
        {"rgb short", write_exr_rgb_f32(file, 2, 1, std::vector<float>(5), "beauty"),
         "expected RGB buffer with 6 floats, got 5"},
        {"rgba long", write_exr_rgba_f32(file, 2, 1, std::vector<float>(9), "beauty"),
         "expected RGBA buffer with 8 floats, got 9"},
        {"scalar", write_exr_scalar_f32(file, 2, 2, std::vector<float>(3), "depth"),
         "expected scalar buffer with 4 floats, got 3"},
        // C x width x height passes 64 bits here.
        {"huge", write_exr_rgba_f32(file, 0xFFFFFFFFu, 0xFFFFFFFFu, {}, "beauty"),
         "expected RGBA buffer with 73786976260478468100 floats, got 0"},
        {"blank prefix", write_exr_rgb_f32(file, 1, 1, std::vector<float>(3), "  "),
         "EXR channel prefix must be non-empty"},
        {"zero width", write_exr_f32_channels(file, 0, 1, {}), "EXR dimensions must be positive"},
        {"zero height", write_exr_f32_channels(file, 1, 0, {channel("a", 0)}), "EXR dimensions must be positive"},
        {"no channels", write_exr_f32_channels(file, 1, 1, {}), "EXR requires at least one channel"},
        {"sample count", write_exr_f32_channels(file, 2, 1, {channel("a.R", 2), channel("a.G", 1)}),
         "channel a.G expected 2 samples, got 1"},
        {"name above U+00FF", write_exr_f32_channels(file, 1, 1, {channel("ok", 1), channel("beauty.\xC4\x80", 1)}),
         "invalid EXR channel name: beauty.\xC4\x80"},
        {"count before name", write_exr_f32_channels(file, 1, 1, {channel("\xE2\x82\xAC", 2)}),
         "channel \xE2\x82\xAC expected 1 samples, got 2"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result.ok()) << c.label;
        EXPECT_EQ(c.result.error().kind(), ErrorKind::InvalidArgument) << c.label;
        EXPECT_EQ(c.result.error().message(), c.message) << c.label;
        // No system call has failed at this point, so there is no underlying error to attach.
        EXPECT_EQ(c.result.error().cause(), nullptr) << c.label;
    }
    EXPECT_EQ(read_file(file), old_bytes);
}

TEST_F(ExrWriterTest, Latin1NamesAreStoredOneBytePerCharacter) {
    const auto file = path("latin1.exr");
    std::vector<ExrChannelData> channels;
    channels.push_back({"caf\xC3\xA9.R", {0.5f}, false});  // "café.R"
    ASSERT_TRUE(write_exr_f32_channels(file, 1, 1, std::move(channels)).ok());
    const auto exr = read_exr(file);
    ASSERT_EQ(exr.channels.size(), 1u);
    // The two UTF-8 bytes C3 A9 encode U+00E9, which is stored as the single byte E9. Characters
    // above U+00FF have no such byte and are refused.
    EXPECT_EQ(exr.channels[0].name, "caf\xE9.R");
    EXPECT_EQ(exr.samples.at("caf\xE9.R"), std::vector<float>{0.5f});
}

TEST_F(ExrWriterTest, MissingDirectoryReportsTheFileSystemError) {
    // Parent folders are not created by the writer, so the create fails with ENOENT.
    const auto file = path("no/such/dir/x.exr");
    const auto result = write_exr_rgba_f32(file, 1, 1, std::vector<float>(4), "beauty");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "failed to write EXR to " + file);
    // The full text joins the message and its cause, while message() alone names just the path.
    EXPECT_EQ(result.error().full_text(), "failed to write EXR to " + file + ": No such file or directory (os error 2)");
    // The code of the failed create reaches the writer's caller intact.
    EXPECT_EQ(result.error().kind(), ErrorKind::Io);
    ASSERT_NE(result.error().cause(), nullptr);
    EXPECT_EQ(result.error().cause()->os_code(), ENOENT);
}

TEST_F(ExrWriterTest, FailedWriteLeavesNoPartialFile) {
    const std::uint32_t w = 200, h = 150;
    // 200 x 150 pixels of four floats are 480000 bytes, about 117 times the limit set below. Noise
    // keeps compression from closing that gap, so the write fails partway.
    const auto noise = test_support::noise_bytes(std::size_t(w) * h * 4, 5);
    std::vector<float> rgba(noise.begin(), noise.end());
    const auto file = path("partial.exr");
    Result<void> result;
    {
        // The limit object lives only in this block, so the checks after it run outside its scope.
        // The result is declared before the block to outlive it.
        test_support::FileSizeLimit limit(4096);
        result = write_exr_rgba_f32(file, w, h, rgba, "beauty");
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().full_text(), "failed to write EXR to " + file + ": File too large (os error 27)");
    EXPECT_EQ(result.error().cause()->os_code(), EFBIG) << "the system's error, not the codec's paraphrase";
    EXPECT_FALSE(std::filesystem::exists(file));
    // Nor is the file the image was being written into left behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// Directory iteration has no set order, so the names are sorted to allow comparison with a fixed
// list.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ExrWriterTest, AFailedWriteLeavesAnExistingFileUntouched) {
    const std::uint32_t w = 200, h = 150;
    const auto noise = test_support::noise_bytes(std::size_t(w) * h * 4, 9);
    std::vector<float> rgba(noise.begin(), noise.end());
    const auto file = path("precious.exr");
    const std::vector<std::uint8_t> old_bytes = {'k', 'e', 'e', 'p'};
    write_file(file, old_bytes);
    Result<void> result;
    {
        test_support::FileSizeLimit limit(4096);
        result = write_exr_rgba_f32(file, w, h, rgba, "beauty");
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().full_text(), "failed to write EXR to " + file + ": File too large (os error 27)");
    // The old bytes show that the target was not opened for truncation before the failure.
    EXPECT_EQ(read_file(file), old_bytes);
    // A temporary file left by the failed write would appear here as a second name.
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"precious.exr"});
}

TEST_F(ExrWriterTest, AFolderInThePathsPlaceIsNeitherReplacedNorRemoved) {
    const auto folder = path("shots.exr");
    std::filesystem::create_directory(folder);
    // With a file inside, the test can tell an untouched folder from one removed and made again.
    write_file(path("shots.exr/inside"), {1});
    const auto result = write_exr_rgba_f32(folder, 1, 1, std::vector<float>(4), "beauty");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().full_text(), "failed to write EXR to " + folder + ": Is a directory (os error 21)");
    EXPECT_EQ(read_file(path("shots.exr/inside")), std::vector<std::uint8_t>{1});
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"shots.exr"});
}

TEST_F(ExrWriterTest, ReplacingAFileKeepsItsPermissionsAndTheLinksToIt) {
    const auto real = path("real.exr");
    const auto link = path("link.exr");
    write_file(real, {'o', 'l', 'd'});
    // Owner-only access differs from the usual mode of a new file, so a replacement that took the
    // default mode would be noticed.
    std::filesystem::permissions(real, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_symlink("real.exr", link);

    // The write goes through the link. Renaming a new file onto the link's own path would turn the
    // link into a regular file and leave real.exr with its old bytes.
    ASSERT_TRUE(write_exr_scalar_f32(link, 2, 1, std::vector<float>{0.25f, 0.5f}, "depth").ok());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Reading by the real name proves that the new image reached the link's target.
    EXPECT_EQ(read_exr(real).samples.at("depth.Z"), (std::vector<float>{0.25f, 0.5f}));
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"link.exr", "real.exr"}));
}

}  // namespace
}  // namespace qv::formats::files
