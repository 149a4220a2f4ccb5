/*
 * Reads a splat PLY in two stages over one buffered input: opening parses the header and works out
 * where each needed value sits in a record, then records are decoded in chunks, moving forward
 * through the file. Header lines are handed out up to and including their line feed, so a binary
 * body starts exactly where the header stopped. Each record goes into one shared array of doubles,
 * in property order, and read_chunk picks from it through the index tables built at opening.
 * Nothing rewinds, so a second pass needs a new reader.
 */
#include "points/splat/ply_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "foundation/util/unicode_text.hpp"

namespace qv::points::splat {
namespace {

constexpr std::string_view kTruncated = "splat PLY ended before every vertex record was read";
constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";
// The order is a contract with read_chunk, which asks for values by their index here: 0 to 2
// position, 3 to 5 scale, 6 to 9 rotation, 10 opacity, 11 to 13 the DC triple.
constexpr std::array<std::string_view, 14> kRequired{"x",     "y",     "z",     "scale_0", "scale_1",
                                                     "scale_2", "rot_0", "rot_1", "rot_2",   "rot_3",
                                                     "opacity", "f_dc_0", "f_dc_1", "f_dc_2"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> split_tokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Decimal digits after an optional '+', within the 64-bit unsigned range.
std::optional<std::uint64_t> parse_unsigned(std::string_view token) {
    // from_chars takes no plus sign itself, so one is dropped; a second one, as in `++5`, then
    // fails.
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    // Stopping short of the end refuses tokens such as `12abc`, and the error code refuses values
    // past 64 bits.
    if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return value;
}

std::optional<double> parse_double(std::string_view token) {
    // A leading '+' is allowed before a number, not before another sign.
    if (token.size() > 1 && token.front() == '+' && token[1] != '-' && token[1] != '+') token.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    // The end is checked before the range error, so `1e999x` is refused while `1e999` goes on to
    // become infinity.
    if (end != token.data() + token.size() || token.empty()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for a double: rounded to infinity or zero,
        // as a correctly rounded parse gives.
        return std::strtod(std::string(token).c_str(), nullptr);
    }
    if (error != std::errc()) return std::nullopt;
    return value;
}

std::optional<PlyScalar> scalar_named(std::string_view name) {
    struct Entry {
        std::string_view a, b;
        PlyScalar type;
    };
    static constexpr Entry kTypes[] = {
        {"char", "int8", PlyScalar::Int8},       {"uchar", "uint8", PlyScalar::UInt8},
        {"short", "int16", PlyScalar::Int16},    {"ushort", "uint16", PlyScalar::UInt16},
        {"int", "int32", PlyScalar::Int32},      {"uint", "uint32", PlyScalar::UInt32},
        {"float", "float32", PlyScalar::Float32}, {"double", "float64", PlyScalar::Float64}};
    for (const Entry& entry : kTypes) {
        if (name == entry.a || name == entry.b) return entry.type;
    }
    return std::nullopt;
}

std::size_t scalar_bytes(PlyScalar type) {
    switch (type) {
        case PlyScalar::Int8:
        case PlyScalar::UInt8: return 1;
        case PlyScalar::Int16:
        case PlyScalar::UInt16: return 2;
        case PlyScalar::Int32:
        case PlyScalar::UInt32:
        case PlyScalar::Float32: return 4;
        case PlyScalar::Float64: return 8;
    }
    return 0;
}

// Goes through a byte copy because record fields are packed without padding, so `bytes` may not be
// aligned for T. With `swap`, the big-endian 16-bit pair 01 02 becomes 02 01, which a
// little-endian host reads as 0x0102, or 258.
template <class T>
T load(const char* bytes, bool swap) {
    char raw[sizeof(T)];
    std::memcpy(raw, bytes, sizeof(T));
    if (swap) std::reverse(raw, raw + sizeof(T));
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
}

// Every one of these types fits a double exactly, so nothing is rounded until read_chunk casts to
// float. Single bytes have no byte order, so they are loaded without a swap.
double decode_scalar(const char* bytes, PlyScalar type, bool swap) {
    switch (type) {
        case PlyScalar::Int8: return load<std::int8_t>(bytes, false);
        case PlyScalar::UInt8: return load<std::uint8_t>(bytes, false);
        case PlyScalar::Int16: return load<std::int16_t>(bytes, swap);
        case PlyScalar::UInt16: return load<std::uint16_t>(bytes, swap);
        case PlyScalar::Int32: return load<std::int32_t>(bytes, swap);
        case PlyScalar::UInt32: return load<std::uint32_t>(bytes, swap);
        case PlyScalar::Float32: return load<float>(bytes, swap);
        case PlyScalar::Float64: return load<double>(bytes, swap);
    }
    return 0;
}

Error early_end() { return Error::io(IoError::other("failed to fill whole buffer")); }

}  // namespace

Error format_error(std::string_view path, std::string_view reason) {
    std::string message = "splat PLY ";
    message += path;
    message += ": ";
    message += reason;
    return Error::upload(message);
}

// Left uninitialised: only the pages a read fills become resident, so a
// small file costs its own size, not the whole buffer.
PlyInput::PlyInput(formats::files::RegularFile file)
    : file_(std::move(file)), buffer_(new char[kBufferBytes]) {}

// Counts what was handed out, not what was read from the descriptor, so bytes waiting in the
// buffer still count as unread. A file that grew after opening could push consumed_ past the
// recorded size, and the test then gives 0 instead of wrapping around.
std::uint64_t PlyInput::unread_bytes() const noexcept {
    return file_.size() > consumed_ ? file_.size() - consumed_ : 0;
}

// Moves the unread bytes to the front, then reads once more behind them; false means the end of
// the file. Callers must leave room, because with a full buffer a read of 0 bytes would look like
// the end. read_line refuses a full buffer first, and read_exact comes here only when nothing is
// left.
Result<bool> PlyInput::refill() {
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    for (;;) {
        const ssize_t got = ::read(file_.fd(), buffer_.get() + end_, kBufferBytes - end_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return unexpected(Error::io(IoError::other(std::strerror(errno))));
        end_ += static_cast<std::size_t>(got);
        return got > 0;
    }
}

Result<bool> PlyInput::read_line(std::string& line) {
    line.clear();
    std::size_t scanned = begin_;
    for (;;) {
        const char* found = static_cast<const char*>(std::memchr(buffer_.get() + scanned, '\n', end_ - scanned));
        if (found != nullptr) {
            const std::size_t stop = static_cast<std::size_t>(found - buffer_.get()) + 1;
            line.assign(buffer_.get() + begin_, stop - begin_);
            consumed_ += stop - begin_;
            begin_ = stop;
            return true;
        }
        if (end_ - begin_ == kBufferBytes) {
            return unexpected(Error::io(IoError::other("line is longer than 1048576 bytes")));
        }
        // refill is about to move the unread bytes to offset 0, so the place to search on from is
        // their length. With begin_ 100 and end_ 150, the 50 bytes land at 0 to 49 and the search
        // resumes at 50.
        scanned = end_ - begin_;
        auto more = refill();
        if (!more.ok()) return unexpected(std::move(more).error());
        if (!*more) {
            // The last line of the file has no line feed.
            line.assign(buffer_.get() + begin_, end_ - begin_);
            consumed_ += end_ - begin_;
            begin_ = end_;
            // An empty line here means the file ended right after the previous line feed; a blank
            // line inside the file still holds its line feed.
            return !line.empty();
        }
    }
}

Result<void> PlyInput::read_exact(char* out, std::size_t size) {
    while (size > 0) {
        if (begin_ == end_) {
            auto more = refill();
            if (!more.ok()) return unexpected(std::move(more).error());
            if (!*more) return unexpected(early_end());
        }
        // A request may be larger than the buffer; it is then copied piece by piece as the buffer
        // is refilled.
        const std::size_t take = std::min(size, end_ - begin_);
        std::memcpy(out, buffer_.get() + begin_, take);
        begin_ += take;
        consumed_ += take;
        out += take;
        size -= take;
    }
    return {};
}

// Parses lines up to `end_header`, then turns property names into indices and byte offsets, so
// decoding a record looks up no names. Refusals of the header carry the path, while a failed read
// is passed on as it came.
Result<SplatPlyReader> SplatPlyReader::open(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) {
        return unexpected(format_error(path, std::string("cannot open: ") + std::string(kNulInPath)));
    }
    auto file = formats::files::RegularFile::open(path);
    if (!file.ok()) {
        const auto code = file.error().os_code();
        const std::string text = code ? std::strerror(*code) : file.error().message();
        return unexpected(format_error(path, "cannot open: " + text));
    }
    SplatPlyReader reader{PlyInput(std::move(file).value())};
    std::string line;
    // Yields one header line without its line end, CRLF included. Reaching the end of the file is
    // an error here, since `end_header` has not been seen yet.
    const auto next_line = [&]() -> Result<void> {
        auto got = reader.input_.read_line(line);
        if (!got.ok()) return unexpected(std::move(got).error());
        if (!*got) return unexpected(format_error(path, "header ended before `end_header`"));
        if (!foundation::util::is_valid_utf8(line)) return unexpected(format_error(path, "header is not valid ASCII"));
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        return {};
    };
    QV_TRY(next_line());
    if (trimmed(line) != "ply") return unexpected(format_error(path, "missing `ply` magic"));
    std::optional<PlyFormat> format;
    bool have_vertex = false;
    bool in_vertex = false;
    for (;;) {
        QV_TRY(next_line());
        const auto tokens = split_tokens(line);
        if (tokens.empty()) continue;
        const std::string_view keyword = tokens[0];
        if (keyword == "comment" || keyword == "obj_info") continue;
        if (keyword == "format") {
            if (tokens.size() < 2) return unexpected(format_error(path, "unsupported format None"));
            if (tokens[1] == "ascii") {
                format = PlyFormat::Ascii;
            } else if (tokens[1] == "binary_little_endian") {
                format = PlyFormat::BinaryLittleEndian;
            } else if (tokens[1] == "binary_big_endian") {
                format = PlyFormat::BinaryBigEndian;
            } else {
                return unexpected(format_error(path, "unsupported format Some(\"" + std::string(tokens[1]) + "\")"));
            }
        } else if (keyword == "element") {
            const std::string_view name = tokens.size() > 1 ? tokens[1] : std::string_view{};
            const auto count = tokens.size() > 2 ? parse_unsigned(tokens[2]) : std::nullopt;
            if (!count) return unexpected(format_error(path, "element line has no count"));
            if (name == "vertex") {
                if (have_vertex) return unexpected(format_error(path, "duplicate vertex element"));
                have_vertex = true;
                in_vertex = true;
                reader.count_ = *count;
            } else {
                // Records are taken to start right after the header, so data of an earlier element
                // would be read as splats. A count of 0 has no data and is let through; elements
                // after the vertices are accepted because reading stops before their data.
                if (!have_vertex && *count != 0) {
                    return unexpected(format_error(path, "element `" + std::string(name) +
                                                             "` precedes the vertex element; only vertex-first "
                                                             "3DGS files are supported"));
                }
                in_vertex = false;
            }
        } else if (keyword == "property") {
            // Properties of other elements do not shape the vertex record, so their types, lists
            // included, are not examined.
            if (!in_vertex) continue;
            const std::string_view type_name = tokens.size() > 1 ? tokens[1] : std::string_view{};
            if (type_name == "list") {
                return unexpected(format_error(path, "list properties are not valid on a splat vertex element"));
            }
            const auto type = scalar_named(type_name);
            if (!type) return unexpected(format_error(path, "unknown property type `" + std::string(type_name) + "`"));
            if (tokens.size() < 3) return unexpected(format_error(path, "property line has no name"));
            reader.properties_.push_back({std::string(tokens[2]), *type});
        } else if (keyword == "end_header") {
            break;
        } else {
            return unexpected(format_error(path, "unexpected header keyword `" + std::string(keyword) + "`"));
        }
    }
    if (!format) return unexpected(format_error(path, "missing format line"));
    if (!have_vertex) return unexpected(format_error(path, "missing vertex element"));
    reader.format_ = *format;
    // Pairs of the number in the name and the property's index. Sorting by number lets the file
    // list them in any order and puts f_rest_10 after f_rest_9.
    std::vector<std::pair<std::uint64_t, std::size_t>> bands;
    for (std::size_t i = 0; i < reader.properties_.size(); ++i) {
        const std::string& name = reader.properties_[i].name;
        if (name.rfind("f_rest_", 0) != 0) continue;
        if (const auto number = parse_unsigned(std::string_view(name).substr(7))) bands.emplace_back(*number, i);
    }
    std::sort(bands.begin(), bands.end());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        // A gap or a repeat breaks the match: numbers 0, 1, 3 fail at index 2, and so do 0, 1, 1.
        if (bands[i].first != i) {
            return unexpected(format_error(path, "f_rest_* properties are not a contiguous 0-based sequence"));
        }
    }
    // Degree d needs 3 * ((d + 1)^2 - 1) values, so degree 2 needs 3 * 8 = 24.
    switch (bands.size()) {
        case 0: reader.sh_degree_ = 0; break;
        case 9: reader.sh_degree_ = 1; break;
        case 24: reader.sh_degree_ = 2; break;
        case 45: reader.sh_degree_ = 3; break;
        default:
            return unexpected(format_error(path, std::to_string(bands.size()) +
                                                     " f_rest_* properties do not form SH degree 0..=3 (0/9/24/45)"));
    }
    for (const auto& band : bands) reader.band_positions_.push_back(band.second);
    for (std::size_t r = 0; r < kRequired.size(); ++r) {
        // The first property of the name wins if it is declared twice.
        const auto found = std::find_if(reader.properties_.begin(), reader.properties_.end(),
                                        [&](const Property& p) { return p.name == kRequired[r]; });
        if (found == reader.properties_.end()) {
            return unexpected(
                format_error(path, "required 3DGS property `" + std::string(kRequired[r]) + "` is missing"));
        }
        reader.required_[r] = static_cast<std::size_t>(found - reader.properties_.begin());
    }
    for (const Property& property : reader.properties_) {
        // Each offset is the sum of the sizes before it: a float, a double and a uchar sit at 0, 4
        // and 12 and make a 13-byte record.
        reader.offsets_.push_back(reader.stride_);
        reader.stride_ += scalar_bytes(property.type);
    }
    reader.record_.assign(reader.stride_, 0);
    reader.values_.assign(reader.properties_.size(), 0.0);
    reader.remaining_ = reader.count_;
    return reader;
}

// Fills values_ with one record, one double per property in header order, whatever the format. A
// binary record is read whole, so properties that are not used are passed over without upsetting
// the next record. An ASCII record is one line: blank lines are skipped, and tokens past the last
// property are ignored.
Result<void> SplatPlyReader::decode_values() {
    if (format_ != PlyFormat::Ascii) {
        auto read = input_.read_exact(record_.data(), record_.size());
        if (!read.ok()) return unexpected(Error::upload(std::string(kTruncated) + ": " + read.error().message()));
        const bool swap = format_ == PlyFormat::BinaryBigEndian;
        for (std::size_t i = 0; i < properties_.size(); ++i) {
            values_[i] = decode_scalar(record_.data() + offsets_[i], properties_[i].type, swap);
        }
        return {};
    }
    for (;;) {
        auto got = input_.read_line(line_);
        if (!got.ok()) return unexpected(std::move(got).error());
        if (!*got) return unexpected(Error::upload(kTruncated));
        if (!foundation::util::is_valid_utf8(line_)) return unexpected(Error::io(IoError::other("stream did not contain valid UTF-8")));
        const auto tokens = split_tokens(line_);
        if (tokens.empty()) continue;
        for (std::size_t i = 0; i < properties_.size(); ++i) {
            const auto value = i < tokens.size() ? parse_double(tokens[i]) : std::nullopt;
            if (!value) return unexpected(Error::upload("splat PLY ASCII record has a missing or non-numeric field"));
            values_[i] = *value;
        }
        return {};
    }
}

std::uint64_t SplatPlyReader::least_record_bytes() const noexcept {
    // An ASCII value is at least one character and its separator.
    return format_ == PlyFormat::Ascii ? 2 * std::max<std::size_t>(properties_.size(), 1)
                                       : std::max<std::size_t>(stride_, 1);
}

// Both the record count and the unread bytes shrink as chunks are read. With 100-byte binary
// records, 1000 unread bytes and 50 records remaining, the result is 10.
std::uint64_t SplatPlyReader::holdable() const noexcept {
    return std::min(remaining_, input_.unread_bytes() / least_record_bytes());
}

// An error drops the whole chunk, though the records decoded before it have already been taken off
// remaining_. With max_splats above 0, an empty chunk means that nothing remains, so a caller can
// loop until it gets one.
Result<SplatChunk> SplatPlyReader::read_chunk(std::uint64_t max_splats) {
    const std::uint64_t wanted = std::min(remaining_, max_splats);
    // A header may declare far more records than the file can hold; the
    // reservation is held to what the rest of the file could supply.
    const std::uint64_t reserve = std::min(wanted, holdable());
    // The last loop reads band_positions_ up to index 3 * k - 1, so k has to be a third of the
    // number of f_rest_ properties.
    const std::uint32_t k = sh_degree_ == 0 ? 0 : sh_rest_coefficients(sh_degree_);
    SplatChunk chunk;
    chunk.positions.reserve(reserve);
    chunk.scales.reserve(reserve);
    chunk.rotations.reserve(reserve);
    chunk.opacities.reserve(reserve);
    chunk.sh0.reserve(reserve);
    chunk.sh_rest.reserve(reserve * k);
    const auto& at = required_;
    for (std::uint64_t done = 0; done < wanted; ++done) {
        QV_TRY(decode_values());
        const auto v = [&](std::size_t r) { return values_[at[r]]; };
        chunk.positions.push_back({static_cast<float>(v(0)), static_cast<float>(v(1)), static_cast<float>(v(2))});
        // The file keeps scales as logarithms, so a stored 0 becomes 1. A large one can overflow
        // to infinity, which is left for the caller to check.
        chunk.scales.push_back({static_cast<float>(std::exp(v(3))), static_cast<float>(std::exp(v(4))),
                                static_cast<float>(std::exp(v(5)))});
        const double w = v(6), x = v(7), y = v(8), z = v(9);
        const double norm = std::sqrt(w * w + x * x + y * y + z * z);
        // Written as a negated test so that a NaN norm is refused too. The record number in the
        // message counts from 0: with 10 declared and 7 remaining it is 3.
        if (!(norm > 1e-12) || !std::isfinite(norm)) {
            return unexpected(Error::upload("splat PLY record " + std::to_string(count_ - remaining_) +
                                            " has a degenerate rotation quaternion"));
        }
        chunk.rotations.push_back({static_cast<float>(w / norm), static_cast<float>(x / norm),
                                   static_cast<float>(y / norm), static_cast<float>(z / norm)});
        // The logistic function turns the stored logit into an opacity, so 0 becomes 0.5.
        chunk.opacities.push_back(static_cast<float>(1.0 / (1.0 + std::exp(-v(10)))));
        chunk.sh0.push_back({static_cast<float>(v(11)), static_cast<float>(v(12)), static_cast<float>(v(13))});
        // The file groups these values by channel, the chunk by coefficient. At degree 1, where k
        // is 3, coefficient 0 takes f_rest_0, f_rest_3 and f_rest_6.
        for (std::uint32_t j = 0; j < k; ++j) {
            chunk.sh_rest.push_back({static_cast<float>(values_[band_positions_[j]]),
                                     static_cast<float>(values_[band_positions_[j + k]]),
                                     static_cast<float>(values_[band_positions_[j + 2 * k]])});
        }
        --remaining_;
    }
    return chunk;
}

}  // namespace qv::points::splat
