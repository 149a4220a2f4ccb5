// The on-disk cache of the three shading maps: one file per key, named by
// the key's 64 hex digits and ".iblcache", holding the magic "IBLCACHE",
// the format version, a JSON metadata record and three length-prefixed
// blobs of RGBA half-float texels (irradiance cube, specular chain, BRDF).
//
// Files are published whole: written under a unique temporary name in the
// cache folder and renamed into place, so a reader never meets a partly
// written file, and nothing is ever written or read through a symbolic link
// someone left at a cache path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <random>
#include <utility>

#include "foundation/crypto/sha256.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "render/ibl/cache_metadata.hpp"
#include "render/ibl/image_io.hpp"
#include "render/ibl/renderer.hpp"
#include "foundation/util/le_bytes.hpp"
#include "foundation/util/log.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::render::ibl {
namespace {

constexpr std::string_view kCacheTarget = "quarvex::core::ibl::cache";
// There is no terminating zero, so any view of this array has to be given the length 8, as
// write_cache does.
constexpr char kMagic[8] = {'I', 'B', 'L', 'C', 'A', 'C', 'H', 'E'};
constexpr std::size_t kFileBuffer = 8 * 1024;

// "<what>: <the operating system's reason>", as an IO error with its cause.
Error os_failure(const std::string& what, int code) { return Error::io(what).caused_by(Error::from_os(code)); }

// The same for a failed file operation.
Error io_failure(const std::string& what, Error cause) { return Error::io(what).caused_by(std::move(cause)); }

// Bytes that are not UTF-8 become U+FFFD, one per byte.
std::string lossy_utf8(std::string_view text) {
    // Well-formed sequences are copied whole, and a byte that starts none costs one step forward,
    // so the loop always advances. For example, the bytes 61 FF 62 come out as 61 EF BF BD 62. The
    // result goes into the JSON metadata record, which has to be UTF-8 text.
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (auto cp = foundation::util::decode_utf8_at(text, at)) {
            out.append(text.substr(at, cp->length));
            at += cp->length;
        } else {
            out.append("\xEF\xBF\xBD");
            ++at;
        }
    }
    return out;
}

// Resolves links and relative parts, so that one environment reached by two spellings of its path
// gets the same cache key. A path that cannot be resolved, for example because it does not exist,
// is returned as it was given and is not an error.
std::string canonical_path(std::string_view path) {
    // A path with an embedded zero byte would be cut short by c_str(), and realpath would then
    // resolve some other, shorter name.
    if (path.find('\0') != std::string_view::npos) return std::string(path);
    const std::string text(path);
    // With a null second argument realpath allocates the result itself, which is why it is
    // released with free once copied.
    char* resolved = ::realpath(text.c_str(), nullptr);
    if (!resolved) return text;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// The file an open descriptor refers to, by a name that cannot be swapped
// for another file in the meantime.
std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Sole owner of a file descriptor, closed when the scope ends. Copying is disabled because two
// owners would close the same number twice, and the second close could hit a file opened in
// between. A negative value, from a failed open, is held without harm and never closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Least significant byte first, whatever the host's byte order: 0x01020304 is appended as 04 03 02
// 01. The reader takes the words back with load_le, and the cache key hashes the same encoding, so
// a change here alters both the file format and every key.
void append_u32(std::string& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// Used only for log text: 3145728 bytes become "3.00".
std::string mib_text(std::uint64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(static_cast<float>(bytes) / 1048576.0f));
    return text;
}

std::uint64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives a negative count, which would wrap to a huge number when made
    // unsigned, so it is recorded as 0.
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// A fresh name beside the cache file, unique per process and attempt.
std::string temporary_name(const std::string& key) {
    // The process id separates processes that share the folder, the atomic counter separates calls
    // and threads within one process, and the salt, drawn once per process, covers process ids
    // that repeat, for instance after a restart or between containers.
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t salt = std::random_device{}();
    return "." + key + ".iblcache.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(salt) + "-" +
           std::to_string(counter.fetch_add(1));
}

}  // namespace

// Makes sure the folder exists and starts a new configuration, dropping whatever the previous one
// held. On failure cache_ keeps its earlier value. No key can be formed yet, because the source's
// width and height start at zero and ensure_cache_key waits for both.
Result<void> IBLRenderer::configure_cache(std::string_view dir, std::string_view hdr_path,
                                         UnreadableCache unreadable) {
    const std::string hdr = lossy_utf8(canonical_path(hdr_path));
    const std::string folder(dir);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return unexpected(os_failure("Failed to create cache dir", error.value()));
    }
    cache_ = IblCacheConfig{folder, hdr, 0, 0, std::nullopt, std::nullopt, unreadable};
    return {};
}

// Has to be called after a change to anything the key is made from, since ensure_cache_key leaves
// an existing key alone. The next cache_path call then computes a new one.
void IBLRenderer::invalidate_cache_key() {
    if (cache_) cache_->cache_key.reset();
}

// Computes the key on first need and keeps it. Without a configuration, or while the source's size
// is unknown, it does nothing and the key stays empty, which callers take to mean that there is no
// cache to use.
void IBLRenderer::ensure_cache_key() {
    if (!cache_ || cache_->cache_key || cache_->hdr_width == 0 || cache_->hdr_height == 0) return;
    // The path and sizes name the source; the sizes the maps were built at
    // (overrides included) and the image's own content complete the
    // identity, so neither a resized build nor an edited image reuses a file.
    const MapSizes sizes = map_sizes();
    // The hashed bytes are the path, then seven 32-bit numbers (28 bytes), then the content digest
    // if there is one. Order and width matter: changing either renames every cache file, so
    // existing ones are no longer found.
    std::string bytes = cache_->hdr_path;
    for (std::uint32_t v : {cache_->hdr_width, cache_->hdr_height, base_resolution_, sizes.irradiance_size,
                            sizes.specular_size, sizes.specular_mip_levels, sizes.brdf_size})
        append_u32(bytes, v);
    if (cache_->content_digest) bytes.append(cache_->content_digest->begin(), cache_->content_digest->end());
    cache_->cache_key = foundation::crypto::to_hex(foundation::crypto::sha256(bytes));
}

// Gives nothing when no key can be formed. A value therefore also guarantees that cache_ and its
// cache_key are set, which try_load_cache and write_cache rely on when they dereference them.
std::optional<std::string> IBLRenderer::cache_path() {
    ensure_cache_key();
    if (!cache_ || !cache_->cache_key) return std::nullopt;
    return (std::filesystem::path(cache_->dir) / (*cache_->cache_key + ".iblcache")).string();
}

namespace {

// What a cache file holds once every check passed.
struct CacheContents {
    IblCacheMetadata metadata;
    std::vector<std::uint8_t> irradiance;
    std::vector<std::uint8_t> specular;
    std::vector<std::uint8_t> brdf;
};

// Indexed in step with the blob arrays in read_contents and write_cache and with blob_sha256 in
// the metadata, so all of them must keep the order irradiance, specular, BRDF.
constexpr std::array<std::string_view, 3> kBlobNames = {"irradiance", "specular", "BRDF"};

// No half-float of the texels is an infinity or NaN (all exponent bits set).
bool finite_halves(std::span<const std::uint8_t> bytes) {
    // Texels are little-endian, so the odd byte of each pair carries the sign and the five
    // exponent bits, which 0x7C selects. Infinity, 0x7C00, has the high byte 7C and is refused.
    // The largest finite half, 0x7BFF, has 7B, and 7B & 7C is 78, so it passes.
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2)
        if ((bytes[at + 1] & 0x7C) == 0x7C) return false;
    return true;
}

// The file's contents, nothing for a file of another version, sizes or key
// (a stale file: a miss), or the fault of a damaged one. Nothing is uploaded
// here, so a fault found anywhere in the file leaves the renderer as it was.
Result<std::optional<CacheContents>> read_contents(formats::files::BufferedReader& reader, const std::string& path,
                                                   const MapSizes& sizes, const std::optional<std::string>& key) {
    // An empty optional inside a successful result: the caller sees a miss with no fault to
    // report.
    const std::optional<CacheContents> kStale;
    std::uint8_t magic[8];
    if (auto read = reader.read_exact(magic); !read)
        return unexpected(io_failure("Failed to read IBL cache magic", read.error()));
    if (!std::equal(std::begin(magic), std::end(magic), std::begin(kMagic)))
        return unexpected(Error::invalid_data("Invalid IBL cache magic in '" + path + "'"));
    std::uint8_t word[4];
    if (auto read = reader.read_exact(word); !read)
        return unexpected(io_failure("Failed to read IBL cache version", read.error()));
    // Tested before anything else is interpreted, because the layout after this word belongs to
    // the version. A file in another format is thus stale and not reported as damaged.
    if (foundation::util::load_le<std::uint32_t>(word) != kCacheVersion) return kStale;
    if (auto read = reader.read_exact(word); !read)
        return unexpected(io_failure("Failed to read IBL cache metadata length", read.error()));
    const std::uint32_t length = foundation::util::load_le<std::uint32_t>(word);
    // The length comes from the file and can claim up to 4 GiB. Comparing it with the bytes that
    // remain keeps a damaged word from causing a huge allocation before the short read is noticed.
    if (length > reader.remaining()) {
        return unexpected(io_failure("Failed to read IBL cache metadata", Error::io(formats::files::kShortReadText)));
    }
    std::vector<std::uint8_t> json(length);
    if (auto read = reader.read_exact(json); !read)
        return unexpected(io_failure("Failed to read IBL cache metadata", read.error()));
    auto metadata = parse_metadata(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
    if (!metadata)
        return unexpected(
            Error::invalid_data("Failed to parse IBL cache metadata").caused_by(std::move(metadata).error()));

    // The recorded sizes have to equal those this renderer would build now. The check comes before
    // the blobs are read, so a stale file costs no large reads.
    if (metadata->hdr_width == 0 || metadata->hdr_height == 0 || metadata->irradiance_size != sizes.irradiance_size ||
        metadata->specular_size != sizes.specular_size || metadata->specular_mips != sizes.specular_mip_levels ||
        metadata->brdf_size != sizes.brdf_size) {
        return kStale;
    }
    // The file name already carries the key, so a mismatch means the file was renamed or copied,
    // or its record differs from its name. It is logged but still counts as a miss.
    if (key && *key != metadata->sha256) {
        foundation::util::log::record(foundation::util::log::Level::Warn, kCacheTarget,
                    [&] { return "IBL cache sha256 mismatch: expected " + *key + ", got " + metadata->sha256; });
        return kStale;
    }

    CacheContents contents{std::move(*metadata), {}, {}, {}};
    // These point into contents, so they serve the reading loop and the digest loop below, and
    // must not be used once contents is moved out in the return.
    std::vector<std::uint8_t>* blobs[] = {&contents.irradiance, &contents.specular, &contents.brdf};
    for (std::vector<std::uint8_t>* blob : blobs) {
        auto read = read_blob(reader);
        if (!read) return unexpected(std::move(read).error());
        *blob = std::move(*read);
    }
    // The blobs carry their own lengths, which must match what the sizes call for, since the
    // uploads use those same sizes. The irradiance cube has one level, the specular cube its whole
    // mip chain.
    if (contents.irradiance.size() != cubemap_data_len(sizes.irradiance_size, 1, kTexelBytes) ||
        contents.specular.size() != cubemap_data_len(sizes.specular_size, sizes.specular_mip_levels, kTexelBytes))
        return unexpected(Error::invalid_data("IBL cache cubemap payload size mismatch"));
    // Widened to 64 bits before multiplying, so that a large edge cannot wrap. An edge of 512 with
    // 8-byte texels needs 2097152 bytes.
    if (contents.brdf.size() != std::uint64_t{sizes.brdf_size} * sizes.brdf_size * kTexelBytes)
        return unexpected(Error::invalid_data("IBL cache BRDF payload size mismatch"));
    if (reader.remaining() != 0) return unexpected(Error::invalid_data("IBL cache has bytes after its BRDF payload"));
    // The record's key names what the maps were built from, not what the
    // file holds now: each blob's own digest does.
    for (std::size_t i = 0; i < kBlobNames.size(); ++i) {
        const std::string& stored = contents.metadata.blob_sha256[i];
        // The metadata parser accepts a record without digests, so their absence is caught here.
        // Such a file counts as damaged, not as stale.
        if (stored.empty())
            return unexpected(Error::invalid_data("IBL cache '" + path + "' holds no digest of its " +
                                                  std::string(kBlobNames[i]) + " payload"));
        if (foundation::crypto::to_hex(foundation::crypto::sha256(*blobs[i])) != stored)
            return unexpected(Error::invalid_data("IBL cache " + std::string(kBlobNames[i]) +
                                                  " payload digest mismatch in '" + path + "'"));
        // A matching digest shows only that the bytes are those that were written. Infinities or
        // NaNs present at that time would hash correctly, so they need a check of their own.
        if (!finite_halves(*blobs[i]))
            return unexpected(Error::invalid_data("IBL cache " + std::string(kBlobNames[i]) +
                                                  " payload holds non-finite texels in '" + path + "'"));
    }
    return std::optional<CacheContents>(std::move(contents));
}

}  // namespace

// Looks at the name only: the file is neither opened nor checked, so true does not promise that
// try_load_cache will succeed. lstat describes a symbolic link itself and not its target, so a
// link counts as no copy.
bool IBLRenderer::kept_copy_exists() {
    const std::optional<std::string> path = cache_path();
    if (!path) return false;
    struct stat link_info {};
    return ::lstat(path->c_str(), &link_info) == 0 && S_ISREG(link_info.st_mode);
}

// True means all three maps were restored. False is a miss, after which the maps have to be built:
// no key, no file, or a file that is stale, damaged or not regular. An error is returned when the
// file cannot be opened or an upload fails. In the last two cases the renderer's maps are
// unchanged.
Result<bool> IBLRenderer::try_load_cache(const gpu::Device& device, const gpu::Queue& queue) {
    const std::optional<std::string> path = cache_path();
    if (!path) return false;
    struct stat link_info {};
    if (::lstat(path->c_str(), &link_info) != 0) return false;
    if (!S_ISREG(link_info.st_mode)) {
        foundation::util::log::record(foundation::util::log::Level::Warn, kCacheTarget,
                    [&] { return "IBL cache '" + *path + "' is not a regular file; ignoring it"; });
        return false;
    }
    const auto open_failed = [&](int code) { return os_failure("Failed to open IBL cache '" + *path + "'", code); };
    // O_NOFOLLOW makes the open fail if a link has taken the name since lstat looked. O_NONBLOCK
    // keeps the open from waiting for a writer if the name is now a FIFO. The descriptor must stay
    // open while its /proc name is being opened below.
    Descriptor fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) return unexpected(open_failed(errno));
    struct stat info {};
    // The earlier lstat judged a name, which can change hands before the open. This asks the
    // opened file itself, so the answer holds for the bytes that are read.
    if (::fstat(fd.get(), &info) != 0) return unexpected(open_failed(errno));
    // fstat succeeded and left no error code to report, so EINVAL stands in as the reason.
    if (!S_ISREG(info.st_mode)) return unexpected(open_failed(EINVAL));
    auto opened = formats::files::BufferedReader::open(descriptor_path(fd.get()));
    if (!opened) return unexpected(io_failure("Failed to open IBL cache '" + *path + "'", opened.error()));

    ensure_cache_key();
    const MapSizes sizes = map_sizes();
    auto contents = read_contents(*opened, *path, sizes, cache_->cache_key);
    if (!contents) {
        // A damaged file is a miss: the maps are built again and the file
        // replaced, whoever chose the folder. Left in place it would serve
        // wrong pictures or fail every later render with this environment.
        foundation::util::log::record(foundation::util::log::Level::Warn, kCacheTarget,
                    [&] { return "Ignoring unreadable IBL cache: " + contents.error().full_text(); });
        return false;
    }
    // The outer result was good but holds nothing: the file is stale, so the caller builds the
    // maps.
    if (!*contents) return false;
    CacheContents& restored = **contents;

    // All three uploads go to locals first. Members are replaced only after the last one succeeds,
    // so a failed upload cannot leave maps from two environments mixed together.
    auto irradiance_map = upload_cubemap(device, queue, sizes.irradiance_size, 1, restored.irradiance);
    if (!irradiance_map) return unexpected(std::move(irradiance_map).error());
    auto specular_map =
        upload_cubemap(device, queue, sizes.specular_size, sizes.specular_mip_levels, restored.specular);
    if (!specular_map) return unexpected(std::move(specular_map).error());
    auto brdf_map = upload_2d(device, queue, sizes.brdf_size, sizes.brdf_size, restored.brdf);
    if (!brdf_map) return unexpected(std::move(brdf_map).error());
    irradiance_map_.emplace(std::move(irradiance_map->texture));
    irradiance_view_ = std::move(irradiance_map->view);
    specular_map_.emplace(std::move(specular_map->texture));
    specular_view_ = std::move(specular_map->view);
    brdf_lut_.emplace(std::move(brdf_map->texture));
    brdf_view_ = std::move(brdf_map->view);
    // These host-side texels belong to the table just replaced. If they were kept, a later
    // write_cache could find their size right and store them in place of the restored table.
    brdf_texels_.reset();

    const std::uint64_t total = restored.irradiance.size() + restored.specular.size() + restored.brdf.size();
    foundation::util::log::record(foundation::util::log::Level::Info, kCacheTarget, [&] {
        return "IBL cache hit: '" + *path + "' (" + mib_text(total) + " MiB) - irradiance_" +
               std::to_string(sizes.irradiance_size) + ".cube, prefilter_mips.cube, brdf_" +
               std::to_string(sizes.brdf_size) + ".png";
    });
    return true;
}

// Reads the three maps back, hashes them and publishes one file. Without a key it succeeds and
// writes nothing. With one, all three maps must exist, and an error on the way leaves any file
// already under the final name untouched.
Result<void> IBLRenderer::write_cache(const gpu::Device& device, const gpu::Queue& queue) {
    const std::optional<std::string> path = cache_path();
    if (!path) return {};
    if (!irradiance_map_) return unexpected(Error::unsupported("Irradiance texture unavailable"));
    if (!specular_map_) return unexpected(Error::unsupported("Specular texture unavailable"));
    if (!brdf_lut_) return unexpected(Error::unsupported("BRDF LUT texture unavailable"));

    const MapSizes sizes = map_sizes();
    IblCacheMetadata metadata;
    metadata.hdr_path = cache_->hdr_path;
    metadata.hdr_width = cache_->hdr_width;
    metadata.hdr_height = cache_->hdr_height;
    metadata.quality = std::string(quality_name(quality_));
    metadata.base_resolution = base_resolution_;
    metadata.irradiance_size = sizes.irradiance_size;
    metadata.specular_size = sizes.specular_size;
    metadata.specular_mips = sizes.specular_mip_levels;
    metadata.brdf_size = sizes.brdf_size;
    metadata.created_unix_secs = unix_seconds_now();

    // The read-back covers exactly the textures' own extents and levels,
    // which are the sizes just recorded.
    auto irradiance = download_cubemap(device, queue, *irradiance_map_, sizes.irradiance_size, 1);
    if (!irradiance) return unexpected(std::move(irradiance).error());
    auto specular =
        download_cubemap(device, queue, *specular_map_, sizes.specular_size, sizes.specular_mip_levels);
    if (!specular) return unexpected(std::move(specular).error());
    // The table's texels are on the host already when it was integrated
    // there or uploaded from the device's copy.
    std::shared_ptr<const std::vector<std::uint8_t>> brdf = brdf_texels_;
    if (!brdf || brdf->size() != std::uint64_t{sizes.brdf_size} * sizes.brdf_size * kTexelBytes) {
        auto read = download_2d(device, queue, *brdf_lut_, sizes.brdf_size, sizes.brdf_size);
        if (!read) return unexpected(std::move(read).error());
        brdf = std::make_shared<const std::vector<std::uint8_t>>(std::move(*read));
    }

    // cache_path succeeded above, so the key is set. The same value names the file, which lets
    // read_contents compare the two.
    metadata.sha256 = *cache_->cache_key;
    const std::vector<std::uint8_t>* blobs[] = {&*irradiance, &*specular, &*brdf};
    for (std::size_t i = 0; i < metadata.blob_sha256.size(); ++i)
        metadata.blob_sha256[i] = foundation::crypto::to_hex(foundation::crypto::sha256(*blobs[i]));

    const std::filesystem::path folder(cache_->dir);
    const std::string temporary = (folder / temporary_name(*cache_->cache_key)).string();
    // O_EXCL refuses a name that already exists, so no other writer's file is overwritten. The
    // temporary lies in the cache folder itself because rename cannot move a file between
    // filesystems. The mode 0666 is narrowed by the process's umask.
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.get() < 0) return unexpected(os_failure("Failed to create IBL cache '" + *path + "'", errno));
    bool published = false;
    // Removes the temporary on every early return below. It is created only after the open
    // succeeded, so a name that was already taken is not deleted. It holds references, and
    // therefore sees published change after the rename.
    struct Cleanup {
        const std::string& name;
        const bool& published;
        ~Cleanup() {
            if (!published) ::unlink(name.c_str());
        }
    } cleanup{temporary, published};

    auto file = formats::files::OutputFile::create(descriptor_path(fd.get()));
    if (!file) return unexpected(io_failure("Failed to create IBL cache '" + *path + "'", file.error()));
    formats::files::BufferedWriter writer(*file, kFileBuffer);
    const std::string json = serialize_metadata(metadata);
    std::string header;
    // From here the write order must mirror the read order in read_contents: magic, version,
    // metadata length, metadata, then the irradiance, specular and BRDF blobs.
    append_u32(header, kCacheVersion);
    const auto bytes_of = [](std::string_view s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    if (auto w = writer.write(bytes_of(std::string_view(kMagic, 8))); !w)
        return unexpected(io_failure("Failed to write IBL cache magic", w.error()));
    if (auto w = writer.write(bytes_of(header)); !w)
        return unexpected(io_failure("Failed to write IBL cache version", w.error()));
    std::string length;
    append_u32(length, static_cast<std::uint32_t>(json.size()));
    if (auto w = writer.write(bytes_of(length)); !w)
        return unexpected(io_failure("Failed to write metadata length", w.error()));
    if (auto w = writer.write(bytes_of(json)); !w) return unexpected(io_failure("Failed to write metadata", w.error()));
    QV_TRY(write_blob(writer, *irradiance));
    QV_TRY(write_blob(writer, *specular));
    QV_TRY(write_blob(writer, *brdf));
    // Buffered bytes have to reach the file before it is closed, and the close has to succeed
    // before fsync. fsync acts on the file and not on one descriptor, so calling it on fd also
    // covers what was written through the other handle.
    if (auto w = writer.flush(); !w) return unexpected(io_failure("Failed to flush cache", w.error()));
    if (auto closed = file->close(); !closed) return unexpected(io_failure("Failed to flush cache", closed.error()));
    // Durable before it becomes visible: a crash must not leave an empty
    // file under the final name.
    if (::fsync(fd.get()) != 0) return unexpected(os_failure("Failed to flush cache", errno));
    // Replaces an existing file in one step. A reader that has the old one open goes on reading
    // the old contents.
    if (::rename(temporary.c_str(), path->c_str()) != 0)
        return unexpected(os_failure("Failed to rename IBL cache into place '" + *path + "'", errno));
    published = true;

    const std::uint64_t total = irradiance->size() + specular->size() + brdf->size();
    foundation::util::log::record(foundation::util::log::Level::Info, kCacheTarget,
                [&] { return "Wrote IBL cache '" + *path + "' (" + mib_text(total) + " MiB)"; });
    return {};
}

// Returns tightly packed texels: all six faces of level 0, then all six of level 1, and so on. The
// cache stores these bytes as they are, and upload_cubemap gets them back in the same order.
Result<std::vector<std::uint8_t>> IBLRenderer::download_cubemap(const gpu::Device& device, const gpu::Queue& queue,
                                                                const gpu::resources::TrackedTexture& texture,
                                                                std::uint32_t size, std::uint32_t mip_levels) {
    std::vector<std::uint8_t> out;
    out.reserve(cubemap_data_len(size, mip_levels, kTexelBytes));
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "ibl.download.cubemap.encoder");

    // One read-back buffer per level, kept until the copies have run, with the row sizes needed to
    // unpack it.
    struct Level {
        gpu::resources::TrackedBuffer buffer;
        std::uint32_t edge;
        std::uint32_t padded_row;
    };
    std::vector<Level> levels;
    for (std::uint32_t level = 0; level < mip_levels; ++level) {
        // Halves the edge per level but never goes below 1: from 128, level 3 gives 16 and level 9
        // gives 1. The test against 32 is needed because shifting a 32-bit value by 32 or more is
        // undefined.
        const std::uint32_t edge = std::max<std::uint32_t>(level < 32 ? size >> level : 0, 1);
        // WebGPU wants buffer rows aligned to 256 bytes in texture copies, so the row is rounded
        // up. An edge of 16 takes 128 bytes of texels and gets a row of 256.
        const std::uint32_t padded_row = (edge * kTexelBytes + kCopyAlignment - 1) / kCopyAlignment * kCopyAlignment;
        auto buffer = gpu::resources::tracked_create_buffer(
            device, gpu::readback_buffer("ibl.download.cubemap.buffer.mip" + std::to_string(level),
                                         std::uint64_t{kCubeFaceCount} * padded_row * edge));
        QV_TRY(buffer);
        for (std::uint32_t face = 0; face < kCubeFaceCount; ++face) {
            // Each face is one array layer, placed one after another in the buffer. With edge 16
            // and rows of 256 bytes, face 2 starts at byte 8192.
            gpu::copy_texture_to_buffer(encoder, {.texture = texture.texture(), .mip_level = level, .z = face},
                                        {buffer->buffer(), {std::uint64_t{face} * padded_row * edge, padded_row, edge}},
                                        {edge, edge, 1});
        }
        levels.push_back(Level{std::move(*buffer), edge, padded_row});
    }
    auto commands = gpu::finish_commands(device, encoder);
    QV_TRY(commands);
    gpu::submit(queue, {&*commands});
    // The copies run on the device after submit returns, so the buffers hold the texels only once
    // the queue has drained. Mapping has to wait for this.
    gpu::poll(device, gpu::PollMode::UntilIdle);

    for (const Level& level : levels) {
        auto bytes = gpu::map_read(device, level.buffer.buffer(), 0, level.buffer.size());
        QV_TRY(bytes);
        // Treats the six faces as one tall image of 6 * edge rows and appends only the texel bytes
        // of each row. For edge 16, 24576 bytes in the buffer become 12288 in the output.
        strip_image_padding(*bytes, level.edge * kTexelBytes, level.padded_row, kCubeFaceCount * level.edge, out);
    }
    return out;
}

// The single-image counterpart of download_cubemap, with the same row padding and the same order
// of copy, submit, wait and map. write_cache needs it only when the table's texels are not on the
// host.
Result<std::vector<std::uint8_t>> IBLRenderer::download_2d(const gpu::Device& device, const gpu::Queue& queue,
                                                           const gpu::resources::TrackedTexture& texture,
                                                           std::uint32_t width, std::uint32_t height) {
    const std::uint32_t padded_row = (width * kTexelBytes + kCopyAlignment - 1) / kCopyAlignment * kCopyAlignment;
    auto buffer = gpu::resources::tracked_create_buffer(
        device, gpu::readback_buffer("ibl.download.brdf.buffer", std::uint64_t{padded_row} * height));
    QV_TRY(buffer);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "ibl.download.brdf.encoder");
    gpu::copy_texture_to_buffer(encoder, {.texture = texture.texture()}, {buffer->buffer(), {0, padded_row, height}},
                                {width, height, 1});
    auto commands = gpu::finish_commands(device, encoder);
    QV_TRY(commands);
    gpu::submit(queue, {&*commands});
    gpu::poll(device, gpu::PollMode::UntilIdle);

    auto bytes = gpu::map_read(device, buffer->buffer(), 0, buffer->size());
    QV_TRY(bytes);
    std::vector<std::uint8_t> out;
    out.reserve(std::uint64_t{width} * height * kTexelBytes);
    strip_image_padding(*bytes, width * kTexelBytes, padded_row, height, out);
    return out;
}

}  // namespace qv::render::ibl
