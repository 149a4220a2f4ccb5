// Image files for the decoder tests, written with libpng and libjpeg, a
// PNG whose header alone is hand-made, and where a JPEG's frame header
// declares its size.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::formats::image::testing {

// Writes `pixels` (tightly packed, in the channel layout `format` names) as
// a PNG through libpng's simplified writer.
inline bool write_test_png(const std::string& path, std::uint32_t width, std::uint32_t height, png_uint_32 format,
                           const void* pixels, const void* colormap = nullptr, int colormap_entries = 0) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    image.colormap_entries = static_cast<png_uint_32>(colormap_entries);
    return png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, colormap) != 0;
}

inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void put_png_chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    put_be32(out, static_cast<std::uint32_t>(crc));
}

// A well-formed PNG header claiming width x height RGBA pixels, followed by
// the data of a single pixel: a reader that trusts the header before
// checking it would reserve width * height * 4 bytes.
inline std::vector<std::uint8_t> png_header_only(std::uint32_t width, std::uint32_t height, bool interlaced = false) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    // 8-bit RGBA, deflate, no filter, then no interlace or Adam7.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    put_png_chunk(out, "IHDR", ihdr);
    const std::uint8_t row[5] = {0, 1, 2, 3, 4};  // filter byte and one pixel
    std::vector<std::uint8_t> idat(compressBound(sizeof row));
    uLongf idat_size = static_cast<uLongf>(idat.size());
    compress(idat.data(), &idat_size, row, sizeof row);
    idat.resize(idat_size);
    put_png_chunk(out, "IDAT", idat);
    put_png_chunk(out, "IEND", {});
    return out;
}

// `rgba` (tightly packed 8-bit RGBA) as an Adam7-interlaced PNG, whose rows
// are complete only after the last of its seven passes.
inline bool write_interlaced_png(const std::string& path, std::uint32_t width, std::uint32_t height,
                                 std::vector<std::uint8_t> rgba) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_interlace_handling(png);
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) rows[y] = rgba.data() + std::size_t{y} * width * 4;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// A JPEG of one RGB colour: baseline, or progressive with its colour
// components at full resolution.
inline bool write_test_jpeg(const std::string& path, std::uint32_t width, std::uint32_t height,
                            std::uint8_t r, std::uint8_t g, std::uint8_t b, bool progressive = false) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    if (progressive) {
        jpeg_simple_progression(&cinfo);
        // Colour at full resolution, so every component has as many blocks
        // as the image.
        for (int c = 0; c < cinfo.num_components; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(std::size_t{width} * 3);
    for (std::uint32_t x = 0; x < width; ++x) {
        row[3 * x] = r;
        row[3 * x + 1] = g;
        row[3 * x + 2] = b;
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
    return true;
}

// Offset of the height field of the first frame header of the given marker
// (0xC0 baseline, 0xC2 progressive); 0 when there is none.
inline std::size_t frame_height_offset(const std::vector<std::uint8_t>& bytes, std::uint8_t marker = 0xC0) {
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == marker) return i + 5;
    return 0;
}

// `bytes` of a JPEG whose frame header (of the given marker) claims width
// and height `side`; false when it has none.
inline bool claim_jpeg_side(std::vector<std::uint8_t>& bytes, std::uint16_t side, std::uint8_t marker = 0xC0) {
    const std::size_t at = frame_height_offset(bytes, marker);
    if (at == 0) return false;
    for (const std::size_t field : {at, at + 2}) {
        bytes[field] = static_cast<std::uint8_t>(side >> 8);
        bytes[field + 1] = static_cast<std::uint8_t>(side & 0xFF);
    }
    return true;
}

// `bytes` of a JPEG with a copy of its frame header (of the given marker)
// put just before its end: libjpeg refuses the second frame header when it
// meets it, after the scans, so only a reader that stops at the header
// reads such a file; false when it has no such header.
inline bool repeat_jpeg_frame_header_at_end(std::vector<std::uint8_t>& bytes, std::uint8_t marker) {
    const std::size_t height_at = frame_height_offset(bytes, marker);
    if (height_at == 0 || bytes.size() < 2) return false;
    const std::size_t start = height_at - 5;
    const std::size_t length = (std::size_t{bytes[start + 2]} << 8) | bytes[start + 3];
    if (start + 2 + length > bytes.size()) return false;
    const std::vector<std::uint8_t> segment(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(start + 2 + length));
    bytes.insert(bytes.end() - 2, segment.begin(), segment.end());
    return true;
}

}  // namespace qv::formats::image::testing
