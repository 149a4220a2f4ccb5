/*
 * Makes CogError values through their factory functions and compares two renderings of each:
 * text(), the message to read, and structured(), which spells out the kind and its fields. The
 * cases form one table that a single loop walks, so covering a further kind takes one more row
 * with both strings.
 */
#include "geo/cog/cog_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace qv::geo::cog {
namespace {

struct ErrorCase {
    CogError error;
    std::string text;
    std::string structured;
};

TEST(CogError, TextAndStructuredFormsOfEveryKind) {
    // The row with quotes and a line break shows where the forms part: text() passes them through
    // unchanged, while structured() escapes them inside its quoted string.
    const std::vector<ErrorCase> cases{
        {CogError::invalid_range(10, 16, 10), "Invalid byte range: offset=10, length=16, file_size=10",
         "InvalidRange { offset: 10, length: 16, file_size: 10 }"},
        {CogError::invalid_ifd("tile width and height must be non-zero"),
         "Invalid IFD: tile width and height must be non-zero",
         "InvalidIfd(\"tile width and height must be non-zero\")"},
        {CogError::unsupported_compression(7), "Unsupported compression: 7", "UnsupportedCompression(7)"},
        {CogError::tile_not_found(3, 0, 2), "Tile not found: x=3, y=0, lod=2", "TileNotFound { x: 3, y: 0, lod: 2 }"},
        {CogError::unsupported_sample_format(12, 1), "Unsupported sample format: bits=12, format=1",
         "UnsupportedSampleFormat { bits: 12, format: 1 }"},
        {CogError::http("timed out"), "HTTP request failed: timed out", "HttpError(\"timed out\")"},
        {CogError::invalid_range_response("a \"quoted\"\nvalue"), "Invalid range response: a \"quoted\"\nvalue",
         "InvalidRangeResponse(\"a \\\"quoted\\\"\\nvalue\")"},
        {CogError::invalid_tiff_header("Header too short"), "Invalid TIFF header: Header too short",
         "InvalidTiffHeader(\"Header too short\")"},
        {CogError::decompression("bad"), "Decompression failed: bad", "DecompressionError(\"bad\")"},
        {CogError::url("x"), "URL parse error: x", "UrlError(\"x\")"},
        {CogError::io(qv::IoError::from_os(ENOENT)), "IO error: No such file or directory (os error 2)",
         "IoError(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })"},
    };
    for (const ErrorCase& c : cases) {
        // EXPECT lets the loop go on after a mismatch, so one wrong kind does not hide the rows
        // below it.
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_EQ(c.error.structured(), c.structured);
    }
}

}  // namespace
}  // namespace qv::geo::cog
