// Windows of GeoTIFFs that GDAL wrote, served by the loopback range server
// and read through a RangeCursor: which chunks the decoder reads (recorded
// between it and the cursor), the values against the samples GDAL was given
// and against the local reader's window, and the refusals of layouts and
// windows with the kinds the fall-back rule decides on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "formats/tiff/strip_compression.hpp"
#include "geo/raster_read/raster_reader.hpp"
#include "geo/raster_window/window_error.hpp"
#include "geo/raster_window/window_reader.hpp"
#include "support/temp_dir.hpp"
#include "../cog/range_server.hpp"
#include "../raster_read/striped_tiff.hpp"
#include "support/tiff_builder.hpp"

namespace qv::geo::raster_window {
namespace {

using cog::testing::RangeServer;
using cog::testing::ServerMode;
using raster_window::RangeCursor;
using raster_window::RangeErrorSlot;
using gis::PixelWindow;
using Bytes = std::vector<std::uint8_t>;

// Each case as <name>.tif and, for the lossless ones, the samples it was
// given as <name>.raw (band-planar, little-endian).
constexpr const char* kWriter = R"py(
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
out = sys.argv[1]
types = {"uint8": gdal.GDT_Byte, "int16": gdal.GDT_Int16, "uint16": gdal.GDT_UInt16, "int32": gdal.GDT_Int32,
         "uint32": gdal.GDT_UInt32, "float32": gdal.GDT_Float32, "float64": gdal.GDT_Float64}
rng = np.random.default_rng(49)

def write(name, dtype, bands, width, height, options, color_table=False, smooth=False, nodata=None):
    kind = np.dtype(dtype)
    source = gdal.GetDriverByName("MEM").Create("", width, height, bands, types[dtype])
    source.SetGeoTransform((500000, 10, 0, 4000000, 0, -5))
    values = []
    for b in range(bands):
        if smooth:
            y, x = np.mgrid[0:height, 0:width]
            v = ((x * 3 + y * 2 + b * 50) % 256).astype(kind)
        elif np.issubdtype(kind, np.floating):
            v = rng.normal(0, 1e6, (height, width)).astype(kind)
        else:
            info = np.iinfo(kind)
            v = rng.integers(info.min, info.max, (height, width), dtype=kind, endpoint=True)
        band = source.GetRasterBand(b + 1)
        band.WriteArray(v)
        if nodata is not None:
            band.SetNoDataValue(nodata)
        if color_table:
            table = gdal.ColorTable()
            for i in range(256):
                table.SetColorEntry(i, (i, 255 - i, 0, 255))
            band.SetRasterColorTable(table)
        values.append(v)
    gdal.GetDriverByName("GTiff").CreateCopy(f"{out}/{name}.tif", source, options=options)
    if not smooth:
        np.stack(values).astype(kind.newbyteorder("<")).tofile(f"{out}/{name}.raw")

for dtype in types:
    write(f"tiled_{dtype}", dtype, 1, 70, 45, ["TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=16", "COMPRESS=DEFLATE"],
          nodata=7)
    write(f"striped_{dtype}", dtype, 1, 70, 45, ["BLOCKYSIZE=7", "COMPRESS=LZW"], nodata=7)
write("rgb", "uint8", 3, 70, 45, ["TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=16", "PHOTOMETRIC=RGB"])
write("rgba", "uint8", 4, 70, 45, ["PHOTOMETRIC=RGB", "ALPHA=YES", "BLOCKYSIZE=9"])
write("ycbcr", "uint8", 3, 70, 45, ["TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=16", "COMPRESS=JPEG",
                                    "PHOTOMETRIC=YCBCR"], smooth=True)
write("planar", "uint16", 3, 70, 45, ["INTERLEAVE=BAND"])
write("gray_alpha", "uint8", 2, 70, 45, [])
write("palette", "uint8", 1, 70, 45, [], color_table=True)
write("eight_tiles", "float64", 1, 256, 128, ["TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64"])
print("ok")
)py";

// A file that cannot be opened gives an empty vector and no error, so a missing file shows up
// later, when the decoder fails to open it.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The decoder's reads, on their way to the cursor.
class RecordingSource final : public formats::tiff::ByteSource {
public:
    // Keeps a reference, so the wrapped source must outlive this one.
    explicit RecordingSource(formats::tiff::ByteSource& inner) : inner_(inner) {}
    std::uint64_t length() const override { return inner_.length(); }
    formats::tiff::TiffResult<Bytes> read(std::uint64_t offset, std::uint64_t length) override {
        // Noted before the inner read, so a read that fails is listed too. The failing tile 7 test
        // relies on that.
        offsets.push_back(offset);
        return inner_.read(offset, length);
    }
    std::vector<std::uint64_t> offsets;

private:
    formats::tiff::ByteSource& inner_;
};

// One remote file opened the way a remote read opens it: a reader without
// a byte cache (so the server sees every fetch), a cursor, its slot, and a
// decoder on the first image.
struct Remote {
    Remote(const Bytes& file, ServerMode mode = ServerMode::Ranges) : server(file, mode) {
        server.keep_alive = true;
    }
    // Builds the chain from the inside out: the recorder refers to the cursor and the decoder
    // reads through the recorder, so each is put in its final place before the next is made from
    // it. The object must not be moved afterwards. On false the decoder is empty, and open_error
    // holds the decoder's text if it was the decoder that failed.
    bool open() {
        cog::RangeCacheOptions caches;
        caches.byte_cache_budget = 0;
        auto reader = cog::RangeReader::open_http(server.url(), caches);
        if (!reader) return false;
        cursor.emplace(reader.value(), slot);
        recording.emplace(*cursor);
        auto opened = formats::tiff::TiffDecoder::open(*recording);
        if (!opened) {
            open_error = opened.error().text();
            return false;
        }
        decoder.emplace(std::move(opened).value());
        return true;
    }
    // Needs a successful open, since the recorder and decoder are dereferenced unchecked. Without
    // a cache argument the window is decoded with no cache.
    gis::GisResult<raster_read::RasterReadResult> read(const PixelWindow& window,
                                                       DecodedChunkCache* cache = nullptr) {
        // Drops the reads made by open and by earlier windows, so chunks_read reports this window
        // alone.
        recording->offsets.clear();
        return read_window_from_decoder(*decoder, server.url(), window, cache);
    }
    // The chunks whose data the decoder read since the window read began, in
    // order.
    std::vector<std::uint64_t> chunks_read(std::uint16_t offsets_tag) {
        // Copied before the tag is looked up, because that lookup may itself read through the
        // recorder and add to the list.
        const std::vector<std::uint64_t> reads = recording->offsets;
        auto value = decoder->tag_value(offsets_tag);
        EXPECT_TRUE(value && *value);
        const auto table = (*value)->unsigned_list().value();
        std::vector<std::uint64_t> chunks;
        for (std::uint64_t offset : reads) {
            // Finds the first match, so in a file whose chunks share one offset any of them is
            // reported as chunk 0.
            const auto at = std::find(table.begin(), table.end(), offset);
            if (at != table.end()) chunks.push_back(static_cast<std::uint64_t>(at - table.begin()));
        }
        return chunks;
    }

    // Declaration order matters at the end as well: members are destroyed in reverse, so the
    // decoder goes before the recorder and cursor it reads through, and the server goes last.
    RangeServer server;
    std::shared_ptr<RangeErrorSlot> slot = std::make_shared<RangeErrorSlot>();
    std::optional<RangeCursor> cursor;
    std::optional<RecordingSource> recording;
    std::optional<formats::tiff::TiffDecoder> decoder;
    std::string open_error;
};

// The GDAL files are written once for the whole suite and shared by the tests through static
// members. A test that changed them would change what later tests read.
class WindowReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new qv::testing::TempDir("raster-window");
        ASSERT_TRUE(dir_->ok());
        {
            // The inner block closes the stream, which flushes the script to disk before Python is
            // started on it.
            std::ofstream script(dir_->file("writer.py"));
            script << kWriter;
        }
        const std::string command = "/usr/bin/python3 " + dir_->file("writer.py") + " " + dir_->path().string() +
                                    " > " + dir_->file("log");
        // Only the exit status is kept here. SetUp then fails each test with a hint about the
        // missing packages, instead of leaving them to fail on absent files.
        written_ = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(written_) << "the GDAL writer failed (python3-gdal, numpy)"; }

    static std::string file(const std::string& name) { return dir_->file(name + ".tif"); }
    // Returned by pointer because the members of a Remote refer to one another, so it has to stay
    // where it was built. A failed open is recorded but does not stop the test; callers therefore
    // assert the decoder before using it.
    static std::unique_ptr<Remote> remote(const std::string& name) {
        auto r = std::make_unique<Remote>(read_file(file(name)));
        EXPECT_TRUE(r->open()) << name << ": " << r->open_error;
        return r;
    }
    // The given samples of the window, band-planar, as doubles.
    static std::vector<double> source_window(const std::string& name, gis::DType dtype, std::size_t bands,
                                             std::size_t width, std::size_t height, const PixelWindow& w) {
        const Bytes raw = read_file(dir_->file(name + ".raw"));
        const std::size_t size = gis::dtype_size(dtype);
        // The raw file has no header, so its size divided by the sample size is the number of
        // samples in all bands.
        gis::RasterData data = gis::RasterData::zeros(dtype, raw.size() / size);
        // The file is little-endian and is copied byte for byte, so the values hold on a
        // little-endian host.
        std::visit([&](auto& v) { std::memcpy(v.data(), raw.data(), raw.size()); }, data.samples());
        std::vector<double> out;
        std::visit(
            [&](const auto& v) {
                // The file's rows are numbered through all bands. For the window {33, 20, 12, 9}
                // of the 70 x 45 rgb file, the first sample of the second band is at (1 * 45 + 20)
                // * 70 + 33 = 4583. The offsets must not be negative and the window must lie
                // inside the image.
                for (std::size_t b = 0; b < bands; ++b)
                    for (std::size_t y = 0; y < w.height; ++y)
                        for (std::size_t x = 0; x < w.width; ++x)
                            out.push_back(static_cast<double>(
                                v[(b * height + w.row_off + y) * width + w.col_off + x]));
            },
            data.samples());
        return out;
    }
    // A double holds each value of the seven dtypes exactly, so comparing the converted samples
    // loses nothing.
    static std::vector<double> values(const gis::RasterArray& array) {
        std::vector<double> out;
        std::visit([&](const auto& v) { out.assign(v.begin(), v.end()); }, array.data().samples());
        return out;
    }
    // Equal as bit patterns, so NaNs compare too.
    static bool same(const std::vector<double>& a, const std::vector<double>& b) {
        // This is stricter than == for zeros: 0.0 and -0.0 count as different.
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    }

    static inline qv::testing::TempDir* dir_ = nullptr;
    static inline bool written_ = false;
};

// The names of these dtypes are part of the file names, so a dtype added here needs a matching one
// in the writer script.
constexpr gis::DType kDTypes[] = {gis::DType::UInt8,  gis::DType::Int16,   gis::DType::UInt16, gis::DType::Int32,
                                  gis::DType::UInt32, gis::DType::Float32, gis::DType::Float64};

struct WindowCase {
    PixelWindow window;
    // Indexes into the offsets table in the order the decoder reads them, compared as a sequence
    // and not as a set.
    std::vector<std::uint64_t> chunks;
};

struct LayoutCase {
    const char* prefix;                 // the files are <prefix><dtype>
    // Tile or strip offsets, whichever the layout has; chunks_read looks the reads up in this
    // table.
    std::uint16_t offsets_tag;
    std::vector<WindowCase> windows;
};

// Every window of every case, in all seven dtypes: the chunks read, the
// samples GDAL was given, and the local reader's window of the same file.
TEST_F(WindowReaderTest, WindowsReadExactlyTheirChunksInEveryDType) {
    // A tile's number is row / 16 * 3 + column / 32. The window {20, 10, 30, 20} covers columns 20
    // to 49 and rows 10 to 29, so tile columns 0 and 1 in tile rows 0 and 1: tiles 0, 1, 3 and 4.
    // A strip's number is row / 7: rows 12 to 21 of {30, 12, 40, 10} lie in strips 1 to 3,
    // although the window starts and ends inside a strip.
    const LayoutCase layouts[] = {
        // 70 x 45 in 32 x 16 tiles: three across, three down, the last column
        // and row clipped to 6 and 13 pixels.
        {"tiled_",
         formats::tiff::tag::kTileOffsets,
         {
             {{34, 17, 10, 8}, {4}},            // inside one tile
             {{20, 10, 30, 20}, {0, 1, 3, 4}},  // across four, row by row
             {{60, 40, 10, 5}, {7, 8}},         // right and bottom edges
             {{0, 0, 70, 45}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
         }},
        // 70 x 45 in strips of 7 rows: the seventh holds the last 3.
        {"striped_",
         formats::tiff::tag::kStripOffsets,
         {
             {{5, 8, 20, 4}, {1}},
             {{30, 12, 40, 10}, {1, 2, 3}},
             {{0, 40, 70, 5}, {5, 6}},  // the short last strip
         }},
    };
    for (const LayoutCase& layout : layouts) {
        for (gis::DType dtype : kDTypes) {
            const std::string name = layout.prefix + std::string(gis::dtype_name(dtype));
            SCOPED_TRACE(name);
            auto r = remote(name);
            // The reads below dereference the decoder, so the test has to stop here if opening
            // failed.
            ASSERT_TRUE(r->decoder);
            for (const WindowCase& c : layout.windows) {
                SCOPED_TRACE(::testing::Message() << c.window.col_off << "," << c.window.row_off);
                auto result = r->read(c.window);
                ASSERT_TRUE(result) << result.error().display();
                EXPECT_EQ(r->chunks_read(layout.offsets_tag), c.chunks);
                EXPECT_EQ(result->array.dtype(), dtype);
                EXPECT_EQ(result->array.bands(), 1u);
                EXPECT_EQ(result->array.height(), c.window.height);
                EXPECT_EQ(result->array.width(), c.window.width);
                // Checked against the samples given to GDAL as well as the local reader, so an
                // error shared by both readers would still be seen.
                EXPECT_TRUE(same(values(result->array), source_window(name, dtype, 1, 70, 45, c.window)));
                auto local = raster_read::read_raster(file(name), std::nullopt, c.window, false);
                ASSERT_TRUE(local) << local.error().display();
                EXPECT_EQ(result->array, local->array);
                // The writer sets nodata 7 on the tiled and striped files.
                EXPECT_EQ(result->nodata_per_band, (std::vector<std::optional<double>>{7.0}));
                EXPECT_EQ(result->nodata_per_band, local->nodata_per_band);
                EXPECT_EQ(result->info.width, c.window.width);
                EXPECT_FALSE(result->mask);
            }
        }
    }
}

// Tiles an earlier window decoded come from the cache and are not read
// again; the values are the same as without it.
TEST_F(WindowReaderTest, TilesDecodedBeforeComeFromTheCache) {
    auto r = remote("tiled_float32");
    ASSERT_TRUE(r->decoder);
    // The one cache passed to the next three reads; what the first puts in, the later ones find.
    DecodedChunkCache cache;
    auto first = r->read({20, 10, 30, 20}, &cache);  // tiles 0, 1, 3, 4
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(r->chunks_read(formats::tiff::tag::kTileOffsets), (std::vector<std::uint64_t>{0, 1, 3, 4}));
    auto again = r->read({34, 17, 10, 8}, &cache);  // inside tile 4
    ASSERT_TRUE(again) << again.error().display();
    // Empty because read cleared the list and tile 4 was already kept by the first window.
    EXPECT_EQ(r->chunks_read(formats::tiff::tag::kTileOffsets), (std::vector<std::uint64_t>{}));
    auto local = raster_read::read_raster(file("tiled_float32"), std::nullopt, PixelWindow{34, 17, 10, 8}, false);
    ASSERT_TRUE(local) << local.error().display();
    EXPECT_EQ(again->array, local->array);
    // What the cache holds is what the window shows: a tile's kept samples
    // stand for it.
    auto range = r->decoder->stored_range(4);
    ASSERT_TRUE(range);
    auto kept = cache.find(r->decoder->image_index(), *range);
    ASSERT_TRUE(kept);
    // Zeroed samples make the source visible: a tile decoded again from the file would show its
    // random values instead.
    std::fill(kept->bytes.begin(), kept->bytes.end(), std::uint8_t{0});
    // Replaces the entry kept under the same key.
    cache.keep(r->decoder->image_index(), *range, *kept);
    auto zeros = r->read({34, 17, 10, 8}, &cache);
    ASSERT_TRUE(zeros);
    // 10 x 8 pixels of one band are 80 samples.
    EXPECT_EQ(values(zeros->array), std::vector<double>(80, 0.0));
    // A cache with no room keeps nothing, and every window reads its tiles.
    DecodedChunkCache none(0);
    ASSERT_TRUE(r->read({34, 17, 10, 8}, &none));
    ASSERT_TRUE(r->read({34, 17, 10, 8}, &none));
    // The list covers the second of the two reads only. Tile 4 in it shows that the first read
    // left nothing in the cache.
    EXPECT_EQ(r->chunks_read(formats::tiff::tag::kTileOffsets), (std::vector<std::uint64_t>{4}));
}

TEST_F(WindowReaderTest, RowsPerStripAboveTheHeightIsOneStrip) {
    raster_read::testing::StripedTiff tiff;
    tiff.width = 4;
    tiff.height = 3;
    // The one strip holds 4 x 3 = 12 bytes, far fewer than 1000 rows would take, so the reader has
    // to limit the strip to the image height.
    tiff.rows_per_strip = 1000;
    tiff.strips = {Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    Remote r(tiff.build());
    ASSERT_TRUE(r.open()) << r.open_error;
    auto result = r.read({1, 1, 2, 2});
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(r.chunks_read(formats::tiff::tag::kStripOffsets), (std::vector<std::uint64_t>{0}));
    // Rows 1 and 2, columns 1 and 2: the first sample is at 1 * 4 + 1 = 5, which holds 6, and the
    // second row starts four samples later at 10.
    EXPECT_EQ(values(result->array), (std::vector<double>{6, 7, 10, 11}));
    // Without a transform in the file there is none for the window.
    EXPECT_FALSE(result->window_transform);
    EXPECT_FALSE(result->info.transform);
}

TEST_F(WindowReaderTest, AThreeBandWindowHasItsBandsAndItsOwnOrigin) {
    auto r = remote("rgb");
    ASSERT_TRUE(r->decoder);
    const PixelWindow window{33, 20, 12, 9};
    auto result = r->read(window);
    ASSERT_TRUE(result) << result.error().display();
    // Bands are numbered from 1, and the read returns all of them in file order.
    EXPECT_EQ(result->bands, (raster_read::BandSelection{1, 2, 3}));
    EXPECT_TRUE(same(values(result->array), source_window("rgb", gis::DType::UInt8, 3, 70, 45, window)));
    ASSERT_TRUE(result->window && result->window_transform);
    EXPECT_EQ(*result->window, window);
    // The pixel size stays that of the file and only the origin moves: x = 500000 + 330 = 500330
    // and y = 4000000 - 100 = 3999900. The y offset is subtracted because rows run downwards.
    const auto& t = *result->window_transform;
    EXPECT_EQ(t.a(), 10.0);
    EXPECT_EQ(t.e(), -5.0);
    EXPECT_EQ(t.c(), 500000.0 + 33 * 10);
    EXPECT_EQ(t.f(), 4000000.0 - 20 * 5);
    EXPECT_EQ(result->info.band_count, 3u);
    EXPECT_EQ(result->info.width, 12u);
    EXPECT_EQ(result->warnings, result->info.warnings);
    EXPECT_FALSE(result->mask);
}

TEST_F(WindowReaderTest, RgbWithAlphaAndJpegYCbCrAreRead) {
    // JPEG does not keep the samples exactly and the writer saves no raw file for ycbcr, so both
    // files are compared with the local reader's window instead.
    for (const char* name : {"rgba", "ycbcr"}) {
        SCOPED_TRACE(name);
        auto r = remote(name);
        ASSERT_TRUE(r->decoder);
        // Columns 30 to 54 and rows 14 to 33 cross chunk borders in both files: 32 x 16 tiles in
        // ycbcr and strips of 9 rows in rgba.
        const PixelWindow window{30, 14, 25, 20};
        auto result = r->read(window);
        ASSERT_TRUE(result) << result.error().display();
        auto local = raster_read::read_raster(file(name), std::nullopt, window, false);
        ASSERT_TRUE(local) << local.error().display();
        EXPECT_EQ(result->array, local->array);
        EXPECT_EQ(result->array.bands(), std::string(name) == "rgba" ? 4u : 3u);
    }
}

TEST_F(WindowReaderTest, LayoutsItCannotAssembleFallBack) {
    const std::pair<const char*, const char*> cases[] = {
        {"planar", "unsupported_layout: windowed range read supports chunky-planar TIFFs only"},
        {"gray_alpha", "unsupported_layout: windowed range read cannot assemble a 2-band chunk of this photometric type"},
        {"palette", "unsupported_layout: windowed range read cannot assemble a 1-band chunk of this photometric type"},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        auto r = remote(name);
        ASSERT_TRUE(r->decoder);
        auto result = r->read({0, 0, 10, 10});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), gis::GisError::Kind::BackendUnavailable);
        EXPECT_EQ(result.error().message(), message);
        // The layout is refused before any strip is read, so falling back has cost no pixel data.
        EXPECT_TRUE(r->chunks_read(formats::tiff::tag::kStripOffsets).empty());
        // Moves the error out of the result, so the checks on the result have to come before this
        // line.
        const auto decision = raster_window::classify_window_error(std::move(result).error(), *r->slot);
        ASSERT_TRUE(std::holds_alternative<raster_window::RangeFallback>(decision));
        // No fetch failed and the slot is empty; the reason comes from the error alone.
        EXPECT_EQ(std::get<raster_window::RangeFallback>(decision).reason, "unsupported_layout");
    }
}

TEST_F(WindowReaderTest, WrongWindowsAreReportedNeverRetried) {
    auto r = remote("tiled_uint16");
    ASSERT_TRUE(r->decoder);
    // Even with a range error waiting in the slot.
    r->slot->error = cog::CogError::http("server did not honor the HTTP range request (status 200)");
    // Two windows without an area and two that leave the 70 x 45 raster: 61 + 10 = 71 passes the
    // right edge by one column, and -1 starts one before the left.
    const std::pair<PixelWindow, const char*> cases[] = {
        {{0, 0, 0, 5}, "window width and height must be positive"},
        {{0, 0, 5, 0}, "window width and height must be positive"},
        {{61, 0, 10, 5}, "window must be inside raster extent; read_raster does not support boundless windows"},
        {{-1, 0, 10, 5}, "window must be inside raster extent; read_raster does not support boundless windows"},
    };
    for (const auto& [window, message] : cases) {
        SCOPED_TRACE(message);
        auto result = r->read(window);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), gis::GisError::Kind::InvalidArgument);
        EXPECT_EQ(result.error().message(), message);
        EXPECT_TRUE(r->chunks_read(formats::tiff::tag::kTileOffsets).empty());
        const auto decision = raster_window::classify_window_error(std::move(result).error(), *r->slot);
        // InvalidArgument comes back as it is. Another path would meet the same wrong window, so
        // the stored range error must not turn it into a fallback.
        ASSERT_TRUE(std::holds_alternative<gis::GisError>(decision));
        EXPECT_EQ(std::get<gis::GisError>(decision).message(), message);
    }
}

// 256 x 128 float64 in 64 x 64 uncompressed tiles of 32 KiB: the fetch of
// a block in the middle of tile 7 fails, and nothing else does.
TEST_F(WindowReaderTest, AFetchFailingInsideATileNamesTheTileAndFallsBack) {
    auto r = remote("eight_tiles");
    ASSERT_TRUE(r->decoder);
    auto offsets = r->decoder->tag_value(formats::tiff::tag::kTileOffsets);
    ASSERT_TRUE(offsets && *offsets);
    const auto table = (*offsets)->unsigned_list().value();
    // 256 / 64 = 4 tiles across and 128 / 64 = 2 down; the index 7 used next is the last one.
    ASSERT_EQ(table.size(), 8u);
    // Set after open, so the directory has already been read. Blocks are 16384 bytes long, so the
    // one with this byte starts after the tile's first byte, and a fetch for the tile stored
    // before it does not reach it. Nearer the tile's start, the byte could share a block with that
    // tile and fail it first.
    r->server.fail_range_covering = table[7] + 16384;

    auto result = r->read({0, 0, 256, 128});
    ASSERT_FALSE(result);
    // Tile 7 is listed although its fetch failed, and the seven before it were read in order.
    EXPECT_EQ(r->chunks_read(formats::tiff::tag::kTileOffsets), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    const auto stored = r->slot->get();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->kind(), cog::CogError::Kind::HttpError);
    EXPECT_EQ(result.error().kind(), gis::GisError::Kind::InvalidRaster);
    // The decoder's error names the tile and repeats the text stored in the slot, but its kind is
    // InvalidRaster, as for a damaged file. Only the filled slot makes the decision below a
    // fallback.
    EXPECT_EQ(result.error().message(), "invalid_raster: tile 7: " + stored->text());
    const auto decision = raster_window::classify_window_error(std::move(result).error(), *r->slot);
    ASSERT_TRUE(std::holds_alternative<raster_window::RangeFallback>(decision));
    EXPECT_EQ(std::get<raster_window::RangeFallback>(decision).reason, "range_not_supported");
}

// A server that cannot serve ranges fails the decoder's first read; the
// caller's InvalidRaster of it falls back by what the slot holds.
TEST_F(WindowReaderTest, ServersThatDoNotServeRangesFallBackByTheirFailure) {
    // The local variable hides the fixture's file function from its own declaration onwards, so
    // the call needs this->.
    const Bytes file = read_file(this->file("tiled_uint8"));
    const std::tuple<ServerMode, cog::CogError::Kind, const char*> cases[] = {
        {ServerMode::WholeFile, cog::CogError::Kind::HttpError, "range_not_supported"},
        {ServerMode::FixedContentRange, cog::CogError::Kind::InvalidRangeResponse, "invalid_range_response"},
    };
    for (const auto& [mode, kind, reason] : cases) {
        SCOPED_TRACE(reason);
        // A new Remote for each mode, since a slot keeps its last failure and would carry it into
        // the next case.
        Remote r(file, mode);
        ASSERT_FALSE(r.open());
        const auto stored = r.slot->get();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->kind(), kind);
        EXPECT_EQ(r.open_error, stored->text());
        // No window was read, so the error is made here from the decoder's text, as a caller would
        // make it. The text is the same as the slot's, and the slot's kind decides the reason.
        const auto decision = raster_window::classify_window_error(gis::GisError::from_tiff(r.open_error), *r.slot);
        ASSERT_TRUE(std::holds_alternative<raster_window::RangeFallback>(decision));
        EXPECT_EQ(std::get<raster_window::RangeFallback>(decision).reason, reason);
    }
}

// 1 x 1 Mi 8-bit pixels in 256 deflated tiles of 16384 x 4096 (64 MiB
// each, all but one column of it padding), every tile the same small
// stream: a window one pixel wide down the image would decode 16 GiB of
// tiles for 1 MiB of samples, and is refused before any tile is fetched;
// one within the budget reads its tile.
TEST_F(WindowReaderTest, AWindowWhoseTilesDecodePastTheBudgetIsRefusedUnread) {
    namespace tags = formats::tiff::testing::tiff_tags;
    constexpr std::uint32_t kTiles = 256;
    // 64 << 20 = 67108864 zero bytes are exactly one 16384 x 4096 tile of 8-bit samples, and they
    // deflate to a stream small enough to serve.
    const auto stream = formats::tiff::compress_strip(formats::tiff::StripCompression::Deflate, Bytes(std::size_t{64} << 20, 0));
    ASSERT_TRUE(stream);
    const auto build = [&](std::uint32_t data) {
        formats::tiff::testing::TiffBuilder b(false, false);
        b.ifd();
        b.longs(tags::kWidth, {1}).longs(tags::kHeight, {kTiles * 4096}).shorts(tags::kBits, {8});
        b.shorts(tags::kCompression, {8}).shorts(tags::kPhotometric, {1}).shorts(tags::kSamplesPerPixel, {1});
        b.longs(tags::kTileWidth, {16384}).longs(tags::kTileLength, {4096});
        // All tiles point at the one copy of the stream appended below, so the file stays small
        // while its tags describe 256 full tiles.
        b.longs(tags::kTileOffsets, std::vector<std::uint32_t>(kTiles, data));
        b.longs(tags::kTileByteCounts, std::vector<std::uint32_t>(kTiles, static_cast<std::uint32_t>(stream->size())));
        return b.build();
    };
    // Built twice: the first pass, with offset 0, only measures the directory, and its length is
    // where the stream will start. This works because the offset is a fixed-width value, so
    // changing it does not change the length.
    Bytes file = build(static_cast<std::uint32_t>(build(0).size()));
    file.insert(file.end(), stream->begin(), stream->end());
    Remote r(file);
    ASSERT_TRUE(r.open()) << r.open_error;

    // One column over the full height meets all 256 tiles. 256 * 67108864 bytes is eight times the
    // budget of 2147483648 bytes, although the window itself is small.
    auto refused = r.read({0, 0, 1, kTiles * 4096});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), gis::GisError::Kind::InvalidRaster);
    EXPECT_EQ(refused.error().message(),
              "invalid_raster: TIFF window meets 256 chunks of 67108864 bytes each, which exceeds the decode budget "
              "of 2147483648 bytes");
    // Empty here means that no tile was read at all, since a read of any tile would be listed as
    // chunk 0.
    EXPECT_EQ(r.chunks_read(formats::tiff::tag::kTileOffsets), std::vector<std::uint64_t>{});

    // Row 4096 * 5 + 10 = 20490 lies in tile 5 and so do the two rows after it, so a single tile
    // of 64 MiB is decoded, well within the budget.
    auto read = r.read({0, 4096 * 5 + 10, 1, 3});
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(values(read->array), (std::vector<double>{0, 0, 0}));
}

}  // namespace
}  // namespace qv::geo::raster_window
