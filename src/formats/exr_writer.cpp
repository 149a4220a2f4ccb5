// Built on the OpenEXR C++ library: its tiled writer compresses tiles on the
// library's worker pool. The library reports failures by exception, so every
// call into it stays inside one try block here and leaves as an error value.
#include "formats/exr_writer.hpp"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfThreading.h>
#include <ImfTileDescription.h>
#include <ImfTiledOutputFile.h>
#include <Iex.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#include "core/error.hpp"
#include "util/unicode_text.hpp"

namespace qv::formats {

using util::decode_utf8_at;
using util::trim_white_space;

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

// A file descriptor the codec's stream writes through, with positioned
// writes for the offset table the codec patches in at the end.
class OutputDescriptor {
public:
    explicit OutputDescriptor(int fd) noexcept : fd_(fd) {}
    OutputDescriptor(OutputDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OutputDescriptor& operator=(OutputDescriptor&&) = delete;
    OutputDescriptor(const OutputDescriptor&) = delete;
    OutputDescriptor& operator=(const OutputDescriptor&) = delete;
    ~OutputDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }

    int fd() const noexcept { return fd_; }

    Result<void, IoError> write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
            if (n < 0) {
                if (errno == EINTR) continue;
                return unexpected(IoError::from_os(errno));
            }
            if (n == 0) return unexpected(IoError::other("failed to write whole buffer"));
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            offset += static_cast<std::uint64_t>(n);
        }
        return {};
    }

    // Closing can report a late write error (delayed allocation, network file
    // systems), so it is a result too.
    Result<void, IoError> close() {
        if (fd_ < 0) return {};
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && errno != EINTR) return unexpected(IoError::from_os(errno));
        return {};
    }

private:
    int fd_;
};

// The codec's output stream over our own file, so that a failure reaches
// the caller as the operating system's error rather than as the codec's
// paraphrase of it. The codec writes its offset table from a destructor
// that swallows exceptions; the first failure is therefore also kept here.
class FileStream final : public Imf::OStream {
public:
    FileStream(OutputDescriptor& file, const std::string& name) : Imf::OStream(name.c_str()), file_(file) {
        buffer_.reserve(kStreamBufferBytes);
    }

    void write(const char c[], int n) override {
        if (failure_) throw Iex::IoExc(failure_->display());
        buffer_.insert(buffer_.end(), c, c + n);
        if (buffer_.size() >= kStreamBufferBytes) flush_or_throw();
    }
    uint64_t tellp() override { return start_ + buffer_.size(); }
    void seekp(uint64_t pos) override {
        flush_or_throw();
        start_ = pos;
    }

    const std::optional<IoError>& failure() const { return failure_; }

    Result<void, IoError> finish() {
        QV_TRY(flush());
        auto closed = file_.close();
        if (!closed) failure_ = closed.error();
        return closed;
    }

private:
    Result<void, IoError> flush() {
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
        if (!flush()) throw Iex::IoExc(failure_->display());
    }

    OutputDescriptor& file_;
    std::vector<char> buffer_;
    std::uint64_t start_ = 0;  // file offset of buffer_[0]
    std::optional<IoError> failure_;
};

// Writes the image into an open file. Returns the cause of a failure: the
// file system's error when there was one, else the codec's.
std::optional<std::string> encode_into(OutputDescriptor& file, const std::string& name, std::uint32_t width,
                                       std::uint32_t height, std::vector<ExrChannelData>& channels) {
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
        if (auto done = stream.finish(); !done) return done.error().display();
    } catch (const std::exception& e) {
        if (stream.failure()) return stream.failure()->display();
        return std::string(e.what());
    }
    return std::nullopt;
}

int open_retrying(const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A new file beside `target`, made with an exclusive create under a name no
// other writer uses, so that the image can be written completely before it
// replaces anything.
Result<std::pair<OutputDescriptor, std::string>, IoError> create_sibling(const std::string& target) {
    static std::atomic<std::uint64_t> counter{0};
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Leaves room for the suffix within the usual 255-byte name limit.
    if (base.size() > 180) base.resize(180);
    std::random_device random;
    for (int attempt = 0; attempt < 64; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%ld.%llu.%08x.tmp", static_cast<long>(::getpid()),
                      static_cast<unsigned long long>(counter.fetch_add(1)), static_cast<unsigned>(random()));
        std::string name = folder + "." + base + suffix;
        const int fd = open_retrying(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::pair<OutputDescriptor, std::string>(OutputDescriptor(fd), std::move(name));
        if (errno != EEXIST) return unexpected(IoError::from_os(errno));
    }
    return unexpected(IoError::from_os(EEXIST));
}

// The write itself, after every check has passed. A target that exists and
// is neither a regular file nor a directory (a device, a pipe) is written in
// place as before; any other target is written through a new file beside it
// that replaces the target only once complete. A failure therefore leaves
// an existing file exactly as it was, and removes nothing but that new file.
// Returns the cause of a failure.
std::optional<std::string> encode(std::string_view path, std::uint32_t width, std::uint32_t height,
                                  std::vector<ExrChannelData>& channels) {
    // open() would silently stop at an embedded NUL and create another file.
    if (path.find('\0') != std::string_view::npos) return IoError::from_os(EINVAL).display();
    const std::string name(path);

    std::string target = name;
    std::optional<mode_t> kept_mode;
    struct stat existing {};
    if (::stat(name.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
            const int fd = open_retrying(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) return IoError::from_os(errno).display();
            OutputDescriptor file(fd);
            return encode_into(file, name, width, height, channels);
        }
        if (S_ISREG(existing.st_mode)) {
            // Replacing a file keeps its permissions (a private file stays
            // private), and a symbolic link keeps pointing at the new image.
            kept_mode = existing.st_mode & 0777;
            struct stat link {};
            if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                if (char* resolved = ::realpath(name.c_str(), nullptr)) {
                    target = resolved;
                    std::free(resolved);
                }
            }
        }
    }

    auto staged = create_sibling(target);
    if (!staged) return staged.error().display();
    auto& [file, temporary] = *staged;
    std::optional<std::string> cause;
    if (kept_mode && ::fchmod(file.fd(), *kept_mode) != 0) cause = IoError::from_os(errno).display();
    if (!cause) cause = encode_into(file, name, width, height, channels);
    if (!cause && ::rename(temporary.c_str(), target.c_str()) != 0) cause = IoError::from_os(errno).display();
    if (cause) ::unlink(temporary.c_str());
    return cause;
}

template <std::size_t C>
Result<void, ChainedError> write_interleaved(std::string_view path, std::uint32_t width, std::uint32_t height,
                                             std::span<const float> values, std::string_view prefix,
                                             const char* what) {
    const std::uint64_t n = std::uint64_t{width} * height;
    // C x n can pass 64 bits for the largest dimensions.
    const unsigned __int128 expected = static_cast<unsigned __int128>(n) * C;
    if (values.size() != expected) {
        return unexpected(ChainedError("expected " + std::string(what) + " buffer with " + u128_to_string(expected) +
                                       " floats, got " + std::to_string(values.size())));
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

Result<std::vector<ExrChannelSpec>, ChainedError> channel_specs(std::string_view prefix, std::size_t channels) {
    const std::string_view trimmed = trim_white_space(prefix);
    if (trimmed.empty()) return unexpected(ChainedError("EXR channel prefix must be non-empty"));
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
            return unexpected(ChainedError("unsupported EXR channel count: " + std::to_string(channels)));
    }
}

Result<void, ChainedError> write_exr_rgb_f32(std::string_view path, std::uint32_t width, std::uint32_t height,
                                             std::span<const float> rgb, std::string_view prefix) {
    return write_interleaved<3>(path, width, height, rgb, prefix, "RGB");
}

Result<void, ChainedError> write_exr_rgba_f32(std::string_view path, std::uint32_t width, std::uint32_t height,
                                              std::span<const float> rgba, std::string_view prefix) {
    return write_interleaved<4>(path, width, height, rgba, prefix, "RGBA");
}

Result<void, ChainedError> write_exr_scalar_f32(std::string_view path, std::uint32_t width, std::uint32_t height,
                                                std::span<const float> values, std::string_view prefix) {
    return write_interleaved<1>(path, width, height, values, prefix, "scalar");
}

Result<void, ChainedError> write_exr_f32_channels(std::string_view path, std::uint32_t width, std::uint32_t height,
                                                  std::vector<ExrChannelData> channels) {
    if (width == 0 || height == 0) return unexpected(ChainedError("EXR dimensions must be positive"));
    if (channels.empty()) return unexpected(ChainedError("EXR requires at least one channel"));
    const std::uint64_t expected = std::uint64_t{width} * height;
    for (auto& channel : channels) {
        if (channel.samples.size() != expected) {
            return unexpected(ChainedError("channel " + channel.name + " expected " + std::to_string(expected) +
                                           " samples, got " + std::to_string(channel.samples.size())));
        }
        auto stored = to_latin1(channel.name);
        if (!stored) return unexpected(ChainedError("invalid EXR channel name: " + channel.name));
        channel.name = std::move(*stored);
    }

    if (auto cause = encode(path, width, height, channels))
        return unexpected(ChainedError("failed to write EXR to " + std::string(path), std::move(*cause)));
    return {};
}

}  // namespace qv::formats
