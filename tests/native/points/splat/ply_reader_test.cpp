/*
 * Feeds small generated PLY files to the splat reader and checks both what it decodes and how it
 * fails. Opening parses and validates the header, after which read_chunk takes records in file
 * order and lowers the remaining count. Raw values come out activated: scales through exp,
 * opacities through the logistic function, rotations normalised. Helpers build header text and
 * binary records, so a test can change one property, count or byte order and leave the rest valid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "points/splat/ply_reader.hpp"
#include "support/temp_dir.hpp"

namespace qv::points::splat {
namespace {

// The fourteen required properties as floats, in the usual order.
constexpr const char* kRequiredFloats =
    "property float x\nproperty float y\nproperty float z\n"
    "property float scale_0\nproperty float scale_1\nproperty float scale_2\n"
    "property float rot_0\nproperty float rot_1\nproperty float rot_2\nproperty float rot_3\n"
    "property float opacity\n"
    "property float f_dc_0\nproperty float f_dc_1\nproperty float f_dc_2\n";

// Both ends are included, so bands(0, 8) declares nine properties, which is the count for degree
// 1.
std::string bands(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) text += "property float f_rest_" + std::to_string(i) + "\n";
    return text;
}

class SplatPly : public ::qv::testing::TempDirTest {
protected:
    // Calls share one default name, so a later write replaces the earlier file. The temporary
    // stream closes at the end of its statement, which puts the bytes on disk before the reader
    // opens them.
    std::string write(const std::string& bytes, const std::string& name = "cloud.ply") {
        const std::string file = path(name);
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    // The header error for `header`, without the "splat PLY <path>: " lead.
    std::string header_failure(const std::string& header) {
        // The header is the whole file. Cases expected to open declare zero vertices or rely on
        // records not being read during open.
        const std::string file = write(header);
        auto reader = SplatPlyReader::open(file);
        if (reader.ok()) return "(opened)";
        EXPECT_EQ(reader.error().kind(), ErrorKind::Upload);
        const std::string lead = "splat PLY " + file + ": ";
        const std::string message = reader.error().message();
        EXPECT_EQ(message.rfind(lead, 0), 0u) << message;
        return message.substr(std::min(lead.size(), message.size()));
    }
};

std::string vertex_header(const std::string& format, std::uint64_t count, const std::string& extra = "") {
    // The extra lines go after the required floats and before end_header, so they belong to the
    // vertex element and add fields at the end of each record.
    return "ply\nformat " + format + " 1.0\nelement vertex " + std::to_string(count) + "\n" + kRequiredFloats +
           extra + "end_header\n";
}

TEST_F(SplatPly, HeaderFaultsAreNamed) {
    struct Case {
        std::string header;
        std::string outcome;
    };
    const std::string req = kRequiredFloats;
    // Headers are read line by line and the first fault is reported, so many failing cases simply
    // stop after the bad line. Carriage returns and a space after the magic are accepted. An
    // element before the vertices is accepted with a count of 0 but refused with 12, whose data
    // would come first. 18446744073709551616 is 2^64, one more than a 64-bit count can hold. The
    // name f_rest_a is not counted as a band, so that header still opens.
    const std::vector<Case> cases{
        {"ply\r\nformat ascii 1.0\r\nelement vertex 0\r\n" + req + "end_header\r\n", "(opened)"},
        {"ply \nformat ascii 1.0\nelement vertex 0\n" + req + "end_header\n", "(opened)"},
        {"ply\nformat ascii 1.0\nelement face 0\nproperty list uchar int vertex_indices\nelement vertex 0\n" + req +
             "end_header\n",
         "(opened)"},
        {"ply\nformat ascii 1.0\nelement face 12\nelement vertex 0\n" + req + "end_header\n",
         "element `face` precedes the vertex element; only vertex-first 3DGS files are supported"},
        {"ply\nformat ascii 1.0\nelement vertex 0\n" + req + "element face 12\nproperty list uchar int v\nend_header\n",
         "(opened)"},
        {"ply\nformat binary_middle_endian 1.0\nformat ascii 1.0\n", "unsupported format Some(\"binary_middle_endian\")"},
        {"ply\nformat\n", "unsupported format None"},
        {"ply\nformat ascii 1.0\nelement vertex -1\n", "element line has no count"},
        {"ply\nformat ascii 1.0\nelement vertex 18446744073709551616\n", "element line has no count"},
        {"ply\nformat ascii 1.0\nelement vertex\n", "element line has no count"},
        {"ply\nformat ascii 1.0\nelement vertex 1\nelement vertex 1\n", "duplicate vertex element"},
        {"ply\nformat ascii 1.0\nelement vertex 1\nproperty list uchar int x\n",
         "list properties are not valid on a splat vertex element"},
        {"ply\nformat ascii 1.0\nelement vertex 1\nproperty half x\n", "unknown property type `half`"},
        {"ply\nformat ascii 1.0\nelement vertex 1\nproperty\n", "unknown property type ``"},
        {"ply\nformat ascii 1.0\nelement vertex 1\nproperty float\n", "property line has no name"},
        {"ply\nproperty list what ever\nformat ascii 1.0\nelement vertex 0\n" + req + "end_header\n", "(opened)"},
        {vertex_header("ascii", 0, bands(0, 8)), "(opened)"},
        {vertex_header("ascii", 0, bands(1, 9)), "f_rest_* properties are not a contiguous 0-based sequence"},
        {vertex_header("ascii", 0, bands(0, 7)), "8 f_rest_* properties do not form SH degree 0..=3 (0/9/24/45)"},
        {vertex_header("ascii", 0, "property float f_rest_a\n"), "(opened)"},
        {"ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nproperty float y\nproperty float z\n"
         "end_header\n",
         "required 3DGS property `scale_0` is missing"},
        {"", "header ended before `end_header`"},
        {"ply\nformat ascii 1.0\n", "header ended before `end_header`"},
        {"plx\n", "missing `ply` magic"},
        {"ply\nfoo\n", "unexpected header keyword `foo`"},
        {"ply\nelement vertex 0\nend_header\n", "missing format line"},
        {"ply\nformat ascii 1.0\nend_header\n", "missing vertex element"},
        {"ply\nformat ascii 1.0\ncomment \xff\n", "header is not valid ASCII"},
    };
    for (const Case& c : cases) EXPECT_EQ(header_failure(c.header), c.outcome) << c.header;
    // The last format line wins, and f_rest_0..8 make degree 1.
    auto reader = SplatPlyReader::open(
        write("ply\nformat binary_big_endian 1.0\nformat ascii 1.0\nelement vertex 1\n" + req + bands(0, 8) +
              "end_header\n1 2 3 0 0 0 1 0 0 0 0 0.1 0.2 0.3 0 1 2 3 4 5 6 7 8\n"));
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader->sh_degree(), 1u);
    // UINT64_MAX asks for every record that is left, however many the header declares.
    auto chunk = reader->read_chunk(UINT64_MAX);
    ASSERT_TRUE(chunk.ok()) << chunk.error().message();
    // Nine values over three channels make three triples. Coefficient k takes values k, k + 3 and
    // k + 6, so coefficient 2 becomes (2, 5, 8).
    ASSERT_EQ(chunk->sh_rest.size(), 3u);
    // Channel-major in the file, one RGB triple per coefficient in the chunk.
    EXPECT_EQ(chunk->sh_rest[0], (Float3{0, 3, 6}));
    EXPECT_EQ(chunk->sh_rest[2], (Float3{2, 5, 8}));
}

TEST_F(SplatPly, OpenFailuresNameThePath) {
    const std::string missing = path("missing.ply");
    auto reader = SplatPlyReader::open(missing);
    ASSERT_FALSE(reader.ok());
    EXPECT_EQ(reader.error().message(), "splat PLY " + missing + ": cannot open: No such file or directory");
    // The explicit length 6 keeps the leading NUL, at which a plain C string would end.
    const std::string with_nul = path("a") + std::string("\0b.ply", 6);
    // A file named by the part before the NUL does exist, so a reader that cut the path there
    // would get past opening it and report another error.
    write("ply\n", "a");
    auto nul = SplatPlyReader::open(with_nul);
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error().message(),
              "splat PLY " + with_nul + ": cannot open: file name contained an unexpected NUL byte");
}

// Appends the value in memory order, or reversed for big-endian. This gives the named orders on a
// little-endian host.
void put(std::string& out, const void* value, std::size_t size, bool big) {
    std::string bytes(static_cast<const char*>(value), size);
    if (big) std::reverse(bytes.begin(), bytes.end());
    out += bytes;
}

// Records with a uchar and a short extra property between the required
// floats and a double after them: the stride skips them in both orders.
std::string binary_file(bool big, int records, int degenerate_record = -1) {
    // One record takes 64 bytes: 1 for x, 8 for y and z, 2 for the short, 28 for scales and
    // rotation, 1 for red, 4 for opacity, 12 for colour and 8 for the double. The put calls below
    // must keep to this order and these sizes, since the reader derives its stride from the
    // header.
    std::string text = "ply\nformat " + std::string(big ? "binary_big_endian" : "binary_little_endian") +
                       " 1.0\nelement vertex " + std::to_string(records) +
                       "\nproperty uchar x\nproperty float y\nproperty float z\nproperty short extra_s\n" +
                       "property float scale_0\nproperty float scale_1\nproperty float scale_2\n" +
                       "property float rot_0\nproperty float rot_1\nproperty float rot_2\nproperty float rot_3\n" +
                       "property uchar red\nproperty float opacity\n" +
                       "property float f_dc_0\nproperty float f_dc_1\nproperty float f_dc_2\n" +
                       "property double extra_d\nend_header\n";
    for (int i = 0; i < records; ++i) {
        // Values from 200 up show that a uchar is read as unsigned; as a signed byte, 202 would
        // come out as -54.
        const std::uint8_t x = static_cast<std::uint8_t>(200 + i), red = 7;
        const std::int16_t extra = -1234;
        const double extra_d = 1e300;
        // Fills the first and last rotation components. Two gives (2, 0, 0, 2), which normalises
        // to sqrt(0.5) in both places; zero leaves a quaternion that cannot be normalised.
        const float q = i == degenerate_record ? 0.0f : 2.0f;
        const float floats_a[] = {0.5f, -1.0f * static_cast<float>(i)};
        // The first three are logarithms of scales: 0 becomes 1, log(2) becomes 2 and -1 becomes
        // about 0.368.
        const float floats_b[] = {0.0f, std::log(2.0f), -1.0f, q, 0, 0, q};
        // Opacity is stored as a logit: 0 becomes 0.5, 2 becomes about 0.88, and -1000 must reach
        // exactly 0 without producing a NaN.
        const float opacity = i == 0 ? 0.0f : (i == 1 ? -1000.0f : 2.0f);
        const float dc[] = {0.25f, 0.5f, 0.75f};
        put(text, &x, 1, big);
        for (float f : floats_a) put(text, &f, 4, big);
        put(text, &extra, 2, big);
        for (float f : floats_b) put(text, &f, 4, big);
        put(text, &red, 1, big);
        put(text, &opacity, 4, big);
        for (float f : dc) put(text, &f, 4, big);
        put(text, &extra_d, 8, big);
    }
    return text;
}

TEST_F(SplatPly, DecodesBothBinaryOrdersIntoActivatedValues) {
    // The same expectations hold for both orders, so a field that is not swapped, or skipped by
    // the wrong size, shows up as a wrong value.
    for (const bool big : {false, true}) {
        auto reader = SplatPlyReader::open(write(binary_file(big, 3)));
        ASSERT_TRUE(reader.ok()) << reader.error().message();
        auto chunk = reader->read_chunk(UINT64_MAX);
        ASSERT_TRUE(chunk.ok()) << chunk.error().message();
        ASSERT_EQ(chunk->positions.size(), 3u);
        EXPECT_EQ(chunk->positions[2], (Float3{202, 0.5f, -2}));
        EXPECT_EQ(chunk->scales[0][0], 1.0f);
        EXPECT_NEAR(chunk->scales[0][1], 2.0f, 1e-6);
        EXPECT_FLOAT_EQ(chunk->scales[0][2], static_cast<float>(std::exp(-1.0)));
        const float h = static_cast<float>(std::sqrt(0.5));
        EXPECT_EQ(chunk->rotations[1], (Float4{h, 0, 0, h}));
        EXPECT_EQ(chunk->opacities[0], 0.5f);
        EXPECT_EQ(chunk->opacities[1], 0.0f);
        EXPECT_FLOAT_EQ(chunk->opacities[2], static_cast<float>(1.0 / (1.0 + std::exp(-2.0))));
        EXPECT_EQ(chunk->sh0[1], (Float3{0.25f, 0.5f, 0.75f}));
        EXPECT_TRUE(chunk->sh_rest.empty());
        EXPECT_EQ(reader->remaining(), 0u);
        // Reading past the end is not an error: with no records remaining, the chunk comes back
        // empty.
        EXPECT_TRUE(reader->read_chunk(5)->positions.empty());
    }
}

TEST_F(SplatPly, ChunksConsumeTheRecordsInTurn) {
    std::string text = vertex_header("ascii", 10);
    // The doubled spaces and the blank line after each record check that the ASCII reader skips
    // both.
    for (int i = 0; i < 10; ++i) text += std::to_string(i) + " 0 0  0 0 0  1 0 0 0  0  0 0 0\n\n";
    auto reader = SplatPlyReader::open(write(text));
    ASSERT_TRUE(reader.ok());
    std::vector<std::size_t> sizes;
    float next_x = 0;
    // Five calls for ten records: three full chunks, one with the single record left over, then an
    // empty one. The running x shows that no record is lost or repeated between calls.
    for (int call = 0; call < 5; ++call) {
        auto chunk = reader->read_chunk(3);
        ASSERT_TRUE(chunk.ok()) << chunk.error().message();
        sizes.push_back(chunk->positions.size());
        for (const Float3& p : chunk->positions) EXPECT_EQ(p[0], next_x++);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 3, 3, 1, 0}));
}

TEST_F(SplatPly, RecordFaultsEndTheChunk) {
    // Cut inside record 7: records 0..6 are consumed.
    const std::string whole = binary_file(false, 10);
    // Adds the 11 characters of "end_header\n", so this is the offset of the first record byte.
    const std::size_t header = whole.find("end_header\n") + 11;
    // The records are equally long, so dividing the body by ten gives the stride without repeating
    // the layout here.
    const std::size_t stride = (whole.size() - header) / 10;
    auto cut = SplatPlyReader::open(write(whole.substr(0, header + 7 * stride + 5)));
    ASSERT_TRUE(cut.ok());
    auto chunk = cut->read_chunk(UINT64_MAX);
    ASSERT_FALSE(chunk.ok());
    EXPECT_EQ(chunk.error().kind(), ErrorKind::Upload);
    EXPECT_EQ(chunk.error().message(),
              "splat PLY ended before every vertex record was read: failed to fill whole buffer");
    // Seven of ten records were consumed before the failure. The partly present record 7 still
    // counts as remaining, along with 8 and 9.
    EXPECT_EQ(cut->remaining(), 3u);

    // Records are numbered from zero, so the message names the same index that was passed to the
    // builder.
    auto degenerate = SplatPlyReader::open(write(binary_file(true, 5, 3)));
    ASSERT_TRUE(degenerate.ok());
    auto bad = degenerate->read_chunk(UINT64_MAX);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "splat PLY record 3 has a degenerate rotation quaternion");

    // The first line has 13 of the 14 required fields; the second has all 14, but a word in the
    // opacity place. Both give the same message.
    for (const std::string& line : {std::string("1 2 3 0 0 0 1 0 0 0 0 0 0\n"), std::string("1 2 3 0 0 0 1 0 0 0 zero 0 0 0\n")}) {
        auto ascii = SplatPlyReader::open(write(vertex_header("ascii", 1) + line));
        ASSERT_TRUE(ascii.ok());
        auto short_line = ascii->read_chunk(UINT64_MAX);
        ASSERT_FALSE(short_line.ok());
        EXPECT_EQ(short_line.error().message(), "splat PLY ASCII record has a missing or non-numeric field");
    }
    // Two records are declared and one is present. The ASCII message has no "failed to fill whole
    // buffer" ending, unlike the binary one.
    auto ended = SplatPlyReader::open(write(vertex_header("ascii", 2) + "1 2 3 0 0 0 1 0 0 0 0 0 0 0\n"));
    ASSERT_TRUE(ended.ok());
    EXPECT_EQ(ended->read_chunk(UINT64_MAX).error().message(), "splat PLY ended before every vertex record was read");
}

TEST_F(SplatPly, AsciiNumbersTakeSignsExponentsAndSpecialWords) {
    // Infinity and NaN are accepted as numbers and passed through in positions and colours. The
    // -1000 in the opacity field is a logit and becomes 0.
    auto reader = SplatPlyReader::open(
        write(vertex_header("ascii", 1) + "+1.5 -2e3 inf  0 0 0  1 0 0 0  -1000  nan 1E-2 +0\n"));
    ASSERT_TRUE(reader.ok());
    auto chunk = reader->read_chunk(UINT64_MAX);
    ASSERT_TRUE(chunk.ok()) << chunk.error().message();
    EXPECT_EQ(chunk->positions[0][0], 1.5f);
    EXPECT_EQ(chunk->positions[0][1], -2000.0f);
    EXPECT_TRUE(std::isinf(chunk->positions[0][2]));
    EXPECT_EQ(chunk->opacities[0], 0.0f);
    EXPECT_TRUE(std::isnan(chunk->sh0[0][0]));
    EXPECT_EQ(chunk->sh0[0][1], 0.01f);
}

TEST_F(SplatPly, AHugeDeclaredCountReservesOnlyWhatTheFileCanHold) {
    // 10^12 records declared in a file of a few hundred bytes: the
    // reservation is capped by the bytes left, so this fails by truncation
    // rather than by asking for terabytes.
    auto reader = SplatPlyReader::open(write(vertex_header("binary_little_endian", 1000000000000ull) + "abc"));
    // Opening succeeds because the declared count is not held against the file size here; the
    // shortfall appears when the first record is read from three bytes.
    ASSERT_TRUE(reader.ok());
    auto chunk = reader->read_chunk(UINT64_MAX);
    ASSERT_FALSE(chunk.ok());
    EXPECT_EQ(chunk.error().message(),
              "splat PLY ended before every vertex record was read: failed to fill whole buffer");
}

}  // namespace
}  // namespace qv::points::splat
