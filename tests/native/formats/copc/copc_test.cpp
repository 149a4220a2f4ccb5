// The record parser of COPC nodes and what opening a dataset keeps: the
// laszip and info records chosen among several, the root cube, and the
// display text of each error kind. (Whole files through the Python function
// are covered by the Python tests.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/copc/copc_dataset.hpp"
#include "formats/copc/copc_decode.hpp"
#include "foundation/util/le_bytes.hpp"

namespace qv::formats::copc {
namespace {

// Sets just the fields these parser tests depend on; a scale of 1 leaves the stored integer
// coordinates unscaled.
CopcHeader header_of(std::uint8_t format, std::uint16_t record_length) {
    CopcHeader h;
    h.point_format = format;
    h.point_record_length = record_length;
    h.scale = {1.0, 1.0, 1.0};
    return h;
}

TEST(CopcDecode, TooFewBytesNameBothSizes) {
    const std::vector<std::uint8_t> bytes(10, 0);
    // One point of 20 bytes against a buffer of 10: the check must come before any record is read.
    auto parsed = copc::decode::parse_uncompressed_points(bytes, 1, header_of(6, 20));
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().display(), "Invalid COPC: Buffer too small: have 10 bytes, need 20 (1 points * 20 record_len)");
}

TEST(CopcDecode, NoPointsGiveEmptyPositionsAndColoursOnlyForRgbFormats) {
    struct Case {
        std::uint8_t format;
        bool colours;
    };
    // In LAZ files the top bit of the format byte marks compression, so 0x87 must be treated as
    // format 7. Formats 2 and 7 carry RGB and 6 does not.
    for (const Case c : {Case{6, false}, Case{7, true}, Case{2, true}, Case{0x87, true}}) {
        auto parsed = copc::decode::parse_uncompressed_points({}, 0, header_of(c.format, 36));
        ASSERT_TRUE(parsed) << int(c.format);
        EXPECT_TRUE(parsed->positions.empty());
        EXPECT_FALSE(parsed->intensities);
        EXPECT_FALSE(parsed->classifications);
        // Absent and empty differ: an RGB format gives a colour list even with no points, while
        // other formats give none at all.
        ASSERT_EQ(parsed->colors.has_value(), c.colours) << int(c.format);
        if (c.colours) {
            EXPECT_TRUE(parsed->colors->empty());
        }
    }
}

TEST(CopcDecode, AttributesPastTheEndOfTheLastRecordAreNotTaken) {
    // A 14-byte format-7 record holds X, Y, Z and intensity only.
    std::vector<std::uint8_t> bytes(14, 0);
    // Intensity follows three 4-byte coordinates, so it fills bytes 12 and 13, the last two of
    // this record.
    foundation::util::store_le<std::uint16_t>(&bytes[12], 99);
    auto parsed = copc::decode::parse_uncompressed_points(bytes, 1, header_of(7, 14));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed->intensities, std::vector<std::uint16_t>{99});
    // In format 7 the classification is byte 16 and RGB starts at byte 30, both past the 14 bytes
    // here. Classifications are then absent, but colours are present and empty, because the format
    // alone decides whether the list exists.
    EXPECT_FALSE(parsed->classifications);
    ASSERT_TRUE(parsed->colors);
    EXPECT_TRUE(parsed->colors->empty());
}

TEST(PointCloudError, DisplayPrefixes) {
    EXPECT_EQ(PointCloudError::io(IoError::other("gone")).display(), "IO error: gone");
    EXPECT_EQ(PointCloudError::json("bad").display(), "JSON error: bad");
    EXPECT_EQ(PointCloudError::invalid_copc("m").display(), "Invalid COPC: m");
    EXPECT_EQ(PointCloudError::invalid_ept("m").display(), "Invalid EPT: m");
    EXPECT_EQ(PointCloudError::invalid_laz("m").display(), "Invalid LAZ: m");
    EXPECT_EQ(PointCloudError::unsupported("m").display(), "Unsupported: m");
    EXPECT_EQ(PointCloudError::http("m").display(), "HTTP error: m");
    EXPECT_EQ(PointCloudError::io_from_os(ENOENT).display(), "IO error: No such file or directory (os error 2)");
}

// Builds a variable-length record: a 54-byte header with the user id at 2, the record id at 18 and
// the payload length at 20, then the payload. The user id field holds 16 bytes, zero-padded by the
// initial fill, and the length field has 16 bits, so a payload must stay below 65536 bytes.
std::vector<std::uint8_t> vlr_bytes(const char* user_id, std::uint16_t record_id, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> v(54, 0);
    std::memcpy(&v[2], user_id, std::strlen(user_id));
    foundation::util::store_le<std::uint16_t>(&v[18], record_id);
    foundation::util::store_le<std::uint16_t>(&v[20], static_cast<std::uint16_t>(payload.size()));
    v.insert(v.end(), payload.begin(), payload.end());
    return v;
}

// The COPC info payload is 160 bytes and starts with the cube's centre and half size as four
// doubles; all that follows stays zero.
std::vector<std::uint8_t> info_bytes(double cx, double cy, double cz, double halfsize) {
    std::vector<std::uint8_t> p(160, 0);
    const double values[] = {cx, cy, cz, halfsize};
    std::memcpy(p.data(), values, sizeof values);
    return p;
}

// Holds a file on disk for as long as the object lives: the constructor writes it and the
// destructor removes it, so it must outlive each use of its path.
class TempFile {
public:
    explicit TempFile(const std::vector<std::uint8_t>& bytes) {
        // A writable array, because mkstemp replaces the X's in place; the path is therefore
        // copied after the call.
        char name[] = "/tmp/copc-test-XXXXXX";
        const int fd = ::mkstemp(name);
        path_ = name;
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(CopcDataset, KeepsTheFirstInfoRecordTheLastLaszipRecordAndTheRootCube) {
    // Each kind appears twice with different content, so the results tell which one was kept:
    // laszip payloads of two and three bytes, and cubes around (10, 20, 30) and the origin.
    std::vector<std::vector<std::uint8_t>> records = {
        vlr_bytes("laszip encoded", 22204, {1, 1}),
        vlr_bytes("copc", 1, info_bytes(10, 20, 30, 5)),
        vlr_bytes("copc", 1, info_bytes(0, 0, 0, 1)),
        vlr_bytes("laszip encoded", 22204, {2, 2, 2}),
    };
    std::vector<std::uint8_t> file(kLas14HeaderSize, 0);
    std::memcpy(file.data(), "LASF", 4);
    // LAS header fields: the record count is at byte 100, the point format at 104 and the point
    // record length at 105. The records follow right after the header.
    foundation::util::store_le<std::uint32_t>(&file[100], static_cast<std::uint32_t>(records.size()));
    foundation::util::store_le<std::uint16_t>(&file[105], 36);
    file[104] = 0x87;
    for (const auto& r : records) file.insert(file.end(), r.begin(), r.end());
    const TempFile temp(file);
    auto dataset = CopcDataset::open(temp.path());
    ASSERT_TRUE(dataset) << dataset.error().display();
    EXPECT_EQ(dataset->laszip_vlr, (std::vector<std::uint8_t>{2, 2, 2}));
    // The header keeps the format byte as stored, compression bit included, so users of it must
    // mask that bit themselves.
    EXPECT_EQ(dataset->header.point_format, 0x87);
    // Centre minus and plus the half size of the first info record: 10 - 5 = 5 and 10 + 5 = 15
    // along x. The second record would give -1 and 1.
    EXPECT_EQ(dataset->root_min, (std::array<double, 3>{5, 15, 25}));
    EXPECT_EQ(dataset->root_max, (std::array<double, 3>{15, 25, 35}));
    // The info payload is zero past its cube, so it points to no hierarchy page; opening must
    // still succeed, with no entries.
    EXPECT_TRUE(dataset->hierarchy.empty());
    EXPECT_EQ(dataset->path, temp.path());
}

}  // namespace
}  // namespace qv::formats::copc
