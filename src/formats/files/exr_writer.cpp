// Built on the OpenEXR C++ library: its tiled writer compresses tiles on the
// library's worker pool. The library reports failures by exception, so every
// call into it stays inside one try block here and leaves as an error value.
#include "formats/files/exr_writer.hpp"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfThreading.h>
#include <ImfTileDescription.h>
#include <ImfTiledOutputFile.h>
#include <Iex.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/core/error.hpp"
#include "formats/files/output_file.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::formats::files {

using foundation::util::decode_utf8_at;
using foundation::util::trim_white_space;

namespace {

constexpr int kTileSize = 64;
constexpr std::size_t kStreamBufferBytes = 64 * 1024;

std::string u128_to_string(unsigned __int128 v) {
    if (v == 0) return "0";
    std::string digits;
    while (v > 0) {
        digits.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    return std::string(digits.rbegin(), digits.rend());
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// OpenEXR names are byte strings; one byte per character keeps Latin-1
// names intact and leaves no room for anything above U+00FF.
std::optional<std::string> to_latin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto cp = decode_utf8_at(utf8, i);
        if (!cp || cp->value > 0xFF) return std::nullopt;
        out.push_back(static_cast<char>(static_cast<unsigned char>(cp->value)));
        i += cp->length;
    }
    return out;
}

// The library compresses on its global pool, which starts without threads.
void start_codec_workers() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (Imf::globalThreadCount() == 0) {
            Imf::setGlobalThreadCount(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
        }
    });
}

// The codec's output stream over our own file, so that a failure reaches
// the caller as the operating system's error rather than as the codec's
// paraphrase of it. The codec writes its offset table from a destructor
// that swallows exceptions; the first failure is therefore also kept here.
class FileStream final : public Imf::OStream {
public:
    FileStream(OutputFile& file, const std::string& name) : Imf::OStream(name.c_str()), file_(file) {
        buffer_.reserve(kStreamBufferBytes);
    }

    void write(const char c[], int n) override {
        if (failure_) throw Iex::IoExc(failure_->message());
        buffer_.insert(buffer_.end(), c, c + n);
        if (buffer_.size() >= kStreamBufferBytes) flush_or_throw();
    }
    uint64_t tellp() override { return start_ + buffer_.size(); }
    void seekp(uint64_t pos) override {
        flush_or_throw();
        start_ = pos;
    }

    const std::optional<Error>& failure() const { return failure_; }

    Result<void> finish() {
        QV_TRY(flush());
        auto closed = file_.close();
        if (!closed) failure_ = closed.error();
        return closed;
    }

private:
    Result<void> flush() {
        if (failure_) return unexpected(*failure_);
        if (buffer_.empty()) return {};
        auto written = file_.write_at(start_, std::span<const std::uint8_t>(
                                                  reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size()));
        if (!written) {
            failure_ = written.error();
            return written;
        }
        start_ += buffer_.size();
        buffer_.clear();
        return {};
    }
    void flush_or_throw() {
        if (!flush()) throw Iex::IoExc(failure_->message());
    }

    OutputFile& file_;
    std::vector<char> buffer_;
    std::uint64_t start_ = 0;  // file offset of buffer_[0]
    std::optional<Error> failure_;
};

// Writes the image into an open file and closes it. The error is the file
// system's when there was one, else the codec's.
Result<void> encode_into(OutputFile& file, const std::string& name, std::uint32_t width, std::uint32_t height,
                         std::vector<ExrChannelData>& channels) {
    FileStream stream(file, name);
    try {
        const Imath::Box2i window(Imath::V2i(0, 0),
                                  Imath::V2i(static_cast<int>(width - 1), static_cast<int>(height - 1)));
        Imf::Header header(window, window, 1.0f, Imath::V2f(0.0f, 0.0f), 1.0f, Imf::RANDOM_Y,
                           Imf::RLE_COMPRESSION);
        header.setTileDescription(Imf::TileDescription(kTileSize, kTileSize, Imf::ONE_LEVEL));
        Imf::FrameBuffer frame;
        const std::size_t row_stride = sizeof(float) * width;
        // The channel list keeps names sorted by their bytes, which is the
        // stored order OpenEXR requires.
        for (auto& channel : channels) {
            header.channels().insert(channel.name, Imf::Channel(Imf::FLOAT, 1, 1, channel.linear));
            frame.insert(channel.name, Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(channel.samples.data()),
                                                  sizeof(float), row_stride));
        }
        start_codec_workers();
        {
            Imf::TiledOutputFile out(stream, header);
            out.setFrameBuffer(frame);
            out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
        }
        return stream.finish();
    } catch (const std::exception& e) {
        if (stream.failure()) return unexpected(*stream.failure());
        return unexpected(Error::io(e.what()));
    }
}

// The write itself, after every check has passed, through an output that
// replaces the target only once the image is complete: a failure leaves an
// existing file exactly as it was and no partial file behind.
Result<void> encode(std::string_view path, std::uint32_t width, std::uint32_t height,
                    std::vector<ExrChannelData>& channels) {
    auto output = ReplacingOutput::begin(path);
    QV_TRY(output);
    QV_TRY(encode_into(output->file(), std::string(path), width, height, channels));
    return output->commit();
}

template <std::size_t C>
Result<void> write_interleaved(std::string_view path, std::uint32_t width, std::uint32_t height,
                                             std::span<const float> values, std::string_view prefix,
                                             const char* what) {
    const std::uint64_t n = std::uint64_t{width} * height;
    // C x n can pass 64 bits for the largest dimensions.
    const unsigned __int128 expected = static_cast<unsigned __int128>(n) * C;
    if (values.size() != expected) {
        return unexpected(Error::invalid_argument("expected " + std::string(what) + " buffer with " +
                                                  u128_to_string(expected) + " floats, got " +
                                                  std::to_string(values.size())));
    }
    auto specs = channel_specs(prefix, C);
    if (!specs) return unexpected(std::move(specs).error());

    std::vector<ExrChannelData> channels;
    channels.reserve(C);
    for (std::size_t k = 0; k < C; ++k) {
        ExrChannelData channel{std::move((*specs)[k].name), {}, (*specs)[k].linear};
        if constexpr (C == 1) {
            channel.samples.assign(values.begin(), values.end());
        } else {
            channel.samples.resize(n);
            for (std::size_t i = 0; i < n; ++i) channel.samples[i] = values[C * i + k];
        }
        channels.push_back(std::move(channel));
    }
    return write_exr_f32_channels(path, width, height, std::move(channels));
}

}  // namespace

Result<std::vector<ExrChannelSpec>> channel_specs(std::string_view prefix, std::size_t channels) {
    const std::string_view trimmed = trim_white_space(prefix);
    if (trimmed.empty()) return unexpected(Error::invalid_argument("EXR channel prefix must be non-empty"));
    const std::string base(trimmed);
    auto named = [&](std::initializer_list<const char*> suffixes, std::initializer_list<bool> linear) {
        std::vector<ExrChannelSpec> specs;
        auto flag = linear.begin();
        for (const char* suffix : suffixes) specs.push_back({base + "." + suffix, *flag++});
        return specs;
    };
    switch (channels) {
        case 1:
            if (equals_ignore_ascii_case(trimmed, "depth")) return named({"Z"}, {true});
            return std::vector<ExrChannelSpec>{{base, true}};
        case 3:
            if (equals_ignore_ascii_case(trimmed, "normal")) return named({"X", "Y", "Z"}, {true, true, true});
            return named({"R", "G", "B"}, {false, false, false});
        case 4:
            return named({"R", "G", "B", "A"}, {false, false, false, true});
        default:
            return unexpected(Error::invalid_argument("unsupported EXR channel count: " + std::to_string(channels)));
    }
}

Result<void> write_exr_rgb_f32(std::string_view path, std::uint32_t width, std::uint32_t height,
                                             std::span<const float> rgb, std::string_view prefix) {
    return write_interleaved<3>(path, width, height, rgb, prefix, "RGB");
}

Result<void> write_exr_rgba_f32(std::string_view path, std::uint32_t width, std::uint32_t height,
                                              std::span<const float> rgba, std::string_view prefix) {
    return write_interleaved<4>(path, width, height, rgba, prefix, "RGBA");
}

Result<void> write_exr_scalar_f32(std::string_view path, std::uint32_t width, std::uint32_t height,
                                                std::span<const float> values, std::string_view prefix) {
    return write_interleaved<1>(path, width, height, values, prefix, "scalar");
}

Result<void> write_exr_f32_channels(std::string_view path, std::uint32_t width, std::uint32_t height,
                                                  std::vector<ExrChannelData> channels) {
    if (width == 0 || height == 0) return unexpected(Error::invalid_argument("EXR dimensions must be positive"));
    if (channels.empty()) return unexpected(Error::invalid_argument("EXR requires at least one channel"));
    const std::uint64_t expected = std::uint64_t{width} * height;
    for (auto& channel : channels) {
        if (channel.samples.size() != expected) {
            return unexpected(Error::invalid_argument("channel " + channel.name + " expected " +
                                                      std::to_string(expected) + " samples, got " +
                                                      std::to_string(channel.samples.size())));
        }
        auto stored = to_latin1(channel.name);
        if (!stored) return unexpected(Error::invalid_argument("invalid EXR channel name: " + channel.name));
        channel.name = std::move(*stored);
    }

    if (auto written = encode(path, width, height, channels); !written)
        return unexpected(std::move(written).error().with_context("failed to write EXR to " + std::string(path)));
    return {};
}

}  // namespace qv::formats::files
