#include "formats/files/hdr_reader.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "formats/files/decode_budget.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::formats::files {

using foundation::util::split_white_space;
using foundation::util::trim_white_space;

namespace {

static_assert(sizeof(Rgbe) == 4, "RGBE pixels are read straight into the pixel vector");

constexpr std::string_view kFormatRgbe = "FORMAT=32-bit_rle_rgbe";
constexpr std::string_view kFormatXyze = "FORMAT=32-bit_rle_xyze";
// Longest repeat run of the per-channel run-length form (count byte 255).
constexpr std::uint64_t kMaxRepeatRun = 127;
// The decoded image: three floats a pixel.
constexpr std::uint64_t kDecodedPixelBytes = 3 * sizeof(float);
// Flat rows are read in slices of this many pixels, so that a row is never
// allocated ahead of the data that fills it.
constexpr std::size_t kFlatSlicePixels = 2048;

// Unsigned decimal with an optional leading '+'; anything else fails.
bool parse_u32(std::string_view token, std::uint32_t& out) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return false;
    std::uint64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX) return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

// The reader's failures name the step in their own message, with the I/O
// error's text after it: that whole text is what callers show.
Error io_error(std::string_view what, const Error& cause) { return Error::io(std::string(what) + cause.message()); }

// The fewest bytes that any row of `width` pixels occupies: flat, four bytes
// a pixel; or run-length encoded, a four-byte row header and then, for each
// of the four channels, one two-byte repeat run per 127 pixels.
std::uint64_t min_row_bytes(std::uint32_t width) {
    const std::uint64_t flat = std::uint64_t{4} * width;
    const std::uint64_t runs = (std::uint64_t{width} + kMaxRepeatRun - 1) / kMaxRepeatRun;
    return std::min(flat, 4 + 4 * 2 * runs);
}

// Decodes one run-length row; the red channel appends the row's pixels, the
// other three fill them in. Every channel must cover the row exactly, so the
// row ends up with `width` pixels without being allocated before the data
// that fills it has been read.
Result<void> read_rle_row(BufferedReader& reader, std::uint32_t width, std::vector<Rgbe>& row) {
    row.clear();
    for (std::size_t channel = 0; channel < 4; ++channel) {
        std::uint64_t pos = 0;
        auto store = [&](std::uint64_t at, std::uint8_t value) {
            if (channel == 0) {
                row.push_back(Rgbe{value, 0, 0, 0});
            } else {
                row[at][channel] = value;
            }
        };
        while (pos < width) {
            auto count = reader.read_byte();
            if (!count) return unexpected(io_error("Failed to read RLE run info: ", count.error()));
            if (*count <= 128) {
                const std::uint64_t run = *count;
                if (pos + run > width) return unexpected(Error::upload("HDR literal run exceeds scanline width"));
                for (std::uint64_t k = 0; k < run; ++k) {
                    auto value = reader.read_byte();
                    if (!value) return unexpected(io_error("Failed to read literal value: ", value.error()));
                    store(pos + k, *value);
                }
                pos += run;
            } else {
                const std::uint64_t run = *count - 128u;
                if (pos + run > width) return unexpected(Error::upload("HDR RLE run exceeds scanline width"));
                auto value = reader.read_byte();
                if (!value) return unexpected(io_error("Failed to read RLE repeat value: ", value.error()));
                for (std::uint64_t k = 0; k < run; ++k) store(pos + k, *value);
                pos += run;
            }
        }
    }
    return {};
}

}  // namespace

Result<HdrImage> load_hdr(std::string_view path) {
    auto reader = BufferedReader::open(path);
    if (!reader) return unexpected(io_error("Failed to open HDR file: ", reader.error()));
    return decode_hdr(*reader);
}

Result<HdrImage> decode_hdr(BufferedReader& reader) {
    auto dims = parse_header(reader);
    if (!dims) return unexpected(std::move(dims).error());
    auto pixels = read_scanlines(reader, dims->scanline_length(), dims->scanline_count());
    if (!pixels) return unexpected(std::move(pixels).error());
    const std::vector<Rgbe> picture = to_standard_order(std::move(*pixels), *dims);
    return HdrImage{convert_rgbe_to_rgb(picture), dims->width, dims->height};
}

Result<HdrDimensions> parse_header(BufferedReader& reader) {
    std::string line;
    if (auto n = reader.read_line(line); !n) return unexpected(io_error("Failed to read HDR header: ", n.error()));
    if (!line.starts_with("#?RADIANCE") && !line.starts_with("#?RGBE")) {
        return unexpected(Error::upload("Invalid HDR file: missing magic header"));
    }

    bool format_seen = false;
    for (;;) {
        line.clear();
        auto n = reader.read_line(line);
        if (!n) return unexpected(io_error("Failed to read HDR header: ", n.error()));
        if (*n == 0) break;
        const std::string_view trimmed = trim_white_space(line);
        if (trimmed.empty()) break;
        if (trimmed.starts_with("FORMAT=")) {
            if (trimmed != kFormatRgbe && trimmed != kFormatXyze) {
                return unexpected(Error::upload("Unsupported HDR format: " + std::string(trimmed)));
            }
            format_seen = true;
        }
    }
    if (!format_seen) return unexpected(Error::upload("HDR file missing FORMAT specification"));

    line.clear();
    if (auto n = reader.read_line(line); !n) {
        return unexpected(io_error("Failed to read HDR resolution: ", n.error()));
    }
    const std::string_view resolution = trim_white_space(line);
    const auto tokens = split_white_space(resolution);
    if (tokens.size() != 4) {
        return unexpected(Error::upload("Invalid HDR resolution line: " + std::string(resolution)));
    }
    // Each axis once, with its sign: the file's scanlines are then moved
    // into the standard order, never handed back flipped or transposed.
    const auto is_axis = [](std::string_view t) {
        return t.size() == 2 && (t[0] == '-' || t[0] == '+') && (t[1] == 'X' || t[1] == 'Y');
    };
    if (!is_axis(tokens[0]) || !is_axis(tokens[2]) || tokens[0][1] == tokens[2][1]) {
        return unexpected(Error::upload("Unsupported HDR orientation: " + std::string(resolution) +
                                        " (expected -Y or +Y and -X or +X, one of each)"));
    }
    HdrDimensions dims;
    dims.orientation.columns_first = tokens[0][1] == 'X';
    const std::size_t y = dims.orientation.columns_first ? 2 : 0;
    const std::size_t x = 2 - y;
    dims.orientation.bottom_up = tokens[y][0] == '+';
    dims.orientation.right_to_left = tokens[x][0] == '-';
    // The count after each axis is the picture's size along it.
    const auto count = [&](std::size_t axis, std::uint32_t& out) -> Result<void> {
        if (parse_u32(tokens[axis + 1], out)) return {};
        return unexpected(Error::upload(std::string(axis == y ? "Invalid HDR height: " : "Invalid HDR width: ") +
                                        std::string(tokens[axis + 1])));
    };
    QV_TRY(count(0, dims.orientation.columns_first ? dims.width : dims.height));
    QV_TRY(count(2, dims.orientation.columns_first ? dims.height : dims.width));
    if (dims.width == 0 || dims.height == 0) {
        return unexpected(Error::upload("HDR image dimensions cannot be zero"));
    }
    return dims;
}

Result<std::vector<Rgbe>> read_scanlines(BufferedReader& reader, std::uint32_t width,
                                               std::uint32_t height) {
    // The header alone decides how much is reserved below, so a header that
    // promises more pixels than the file can carry is refused first, and so
    // is an image whose float pixels would pass the decoding budget however
    // well its file compresses.
    const std::uint64_t needed = min_row_bytes(width) * height;
    if (needed > reader.remaining()) {
        return unexpected(Error::upload("HDR dimensions " + std::to_string(width) + "x" + std::to_string(height) +
                                        " need at least " + std::to_string(needed) +
                                        " bytes of pixel data, but the file holds " +
                                        std::to_string(reader.remaining())));
    }
    QV_TRY(check_decoded_size("HDR", width, height, kDecodedPixelBytes));

    std::vector<Rgbe> pixels;
    std::vector<Rgbe> row;
    pixels.reserve(std::size_t{width} * height);
    const Rgbe rle_marker{2, 2, static_cast<std::uint8_t>((width >> 8) & 0xFF), static_cast<std::uint8_t>(width & 0xFF)};

    for (std::uint32_t r = 0; r < height; ++r) {
        Rgbe head{};
        if (auto ok = reader.read_exact(head); !ok) {
            return unexpected(io_error("Failed to read scanline header at row " + std::to_string(r) + ": ", ok.error()));
        }
        if (head == rle_marker) {
            if (row.capacity() < width) row.reserve(width);
            QV_TRY(read_rle_row(reader, width, row));
            pixels.insert(pixels.end(), row.begin(), row.end());
            continue;
        }
        pixels.push_back(head);
        for (std::size_t left = std::size_t{width} - 1; left > 0;) {
            const std::size_t slice = std::min(left, kFlatSlicePixels);
            const std::size_t at = pixels.size();
            pixels.resize(at + slice);
            auto* bytes = reinterpret_cast<std::uint8_t*>(pixels.data() + at);
            if (auto ok = reader.read_exact(std::span<std::uint8_t>(bytes, slice * 4)); !ok) {
                return unexpected(io_error("Failed to read pixel data at row " + std::to_string(r) + ": ", ok.error()));
            }
            left -= slice;
        }
    }
    return pixels;
}

std::vector<Rgbe> to_standard_order(std::vector<Rgbe> scanlines, const HdrDimensions& dims) {
    const HdrOrientation& o = dims.orientation;
    if (o == HdrOrientation{}) return scanlines;
    const std::size_t width = dims.width, height = dims.height;
    const std::size_t length = dims.scanline_length();
    std::vector<Rgbe> picture(scanlines.size());
    for (std::size_t i = 0; i < dims.scanline_count(); ++i) {
        for (std::size_t j = 0; j < length; ++j) {
            // Scanline i, pixel j: a row and a pixel of it, or a column and a
            // pixel down it.
            std::size_t row = o.columns_first ? j : i;
            std::size_t column = o.columns_first ? i : j;
            if (o.bottom_up) row = height - 1 - row;
            if (o.right_to_left) column = width - 1 - column;
            picture[row * width + column] = scanlines[i * length + j];
        }
    }
    return picture;
}

std::vector<float> convert_rgbe_to_rgb(std::span<const Rgbe> pixels) {
    std::vector<float> rgb;
    rgb.reserve(pixels.size() * 3);
    for (const Rgbe& p : pixels) {
        if (p[3] == 0) {
            rgb.insert(rgb.end(), {0.0f, 0.0f, 0.0f});
            continue;
        }
        // Exact: every power 2^-135 .. 2^119 is a float (the lowest ones
        // subnormal).
        const float scale = std::ldexp(1.0f, static_cast<int>(p[3]) - 136);
        rgb.insert(rgb.end(), {static_cast<float>(p[0]) * scale, static_cast<float>(p[1]) * scale,
                               static_cast<float>(p[2]) * scale});
    }
    return rgb;
}

}  // namespace qv::formats::files
