// Streamed reading of 3D Gaussian splat PLY files (ASCII, binary little- and
// big-endian): the header is parsed and checked when the file is opened, and
// vertex records are decoded on demand in chunks, into the values the splat
// cloud stores (linear scales, opacities in [0, 1], unit rotations, band
// triples per coefficient). Memory is bounded by the chunk asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "formats/files/regular_file.hpp"
#include "points/splat/gaussian_cloud.hpp"

namespace qv::points::splat {

// A run of decoded splats, not yet checked for finiteness or sign.
struct SplatChunk {
    std::vector<Float3> positions;
    std::vector<Float3> scales;
    std::vector<Float4> rotations;  // (w, x, y, z)
    std::vector<float> opacities;
    std::vector<Float3> sh0;
    std::vector<Float3> sh_rest;  // splat-major, K triples per splat
};

enum class PlyScalar : std::uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };
enum class PlyFormat : std::uint8_t { Ascii, BinaryLittleEndian, BinaryBigEndian };

// The file behind a fixed read buffer; reads never wait on anything but a
// regular file.
class PlyInput {
public:
    static constexpr std::size_t kBufferBytes = 1u << 20;

    explicit PlyInput(formats::files::RegularFile file);

    // The next line with its line feed, as read; false at the end of file
    // with nothing read. A line longer than the buffer is refused.
    Result<bool> read_line(std::string& line);
    // Exactly `size` bytes; the end of file is the Io error "failed to fill
    // whole buffer".
    Result<void> read_exact(char* out, std::size_t size);
    // Bytes of the file not read yet (as long as it was when opened).
    std::uint64_t unread_bytes() const noexcept;

private:
    Result<bool> refill();

    formats::files::RegularFile file_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t consumed_ = 0;  // bytes handed out
};

class SplatPlyReader {
public:
    static Result<SplatPlyReader> open(std::string_view path);

    // Decodes min(remaining, max_splats) records; all of them or an error.
    Result<SplatChunk> read_chunk(std::uint64_t max_splats);

    std::uint64_t count() const noexcept { return count_; }
    std::uint64_t remaining() const noexcept { return remaining_; }
    // The most of the remaining records the rest of the file can hold: a
    // header may declare more than that, and reading them is refused.
    std::uint64_t holdable() const noexcept;
    std::uint32_t sh_degree() const noexcept { return sh_degree_; }

private:
    struct Property {
        std::string name;
        PlyScalar type;
    };

    explicit SplatPlyReader(PlyInput input) : input_(std::move(input)) {}
    Result<void> decode_values();
    // The fewest bytes one record takes in the file.
    std::uint64_t least_record_bytes() const noexcept;

    std::vector<Property> properties_;
    std::vector<std::size_t> offsets_;
    std::vector<std::size_t> band_positions_;
    std::array<std::size_t, 14> required_{};
    std::uint64_t count_ = 0;
    std::size_t stride_ = 0;
    std::uint32_t sh_degree_ = 0;
    PlyFormat format_ = PlyFormat::Ascii;
    std::vector<char> record_;
    std::string line_;
    std::vector<double> values_;
    PlyInput input_;
    std::uint64_t remaining_ = 0;
};

// The header error: kind Upload, "splat PLY <path>: <reason>".
Error format_error(std::string_view path, std::string_view reason);

}  // namespace qv::points::splat
