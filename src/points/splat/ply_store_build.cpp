/*
 * Builds a page store from a splat PLY without holding all its splats in memory, by reading the
 * file three times and sorting through bucket files on disk. The first reading checks the splats
 * and finds their bounds, the second counts splats per coarse cell, and the third writes each
 * record to the bucket of its cell's group. Each bucket is then loaded alone, cut into pages and
 * handed to the store writer. The second and third readings must place a splat in the same cell,
 * so both use the same bounds.
 */
#include "points/splat/ply_store_build.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/memory/ledger.hpp"
#include "foundation/util/private_files.hpp"
#include "foundation/util/writer_process.hpp"
#include "points/splat/bvh.hpp"
#include "points/splat/gaussian_cloud.hpp"
#include "points/splat/page_source.hpp"
#include "points/splat/ply_reader.hpp"

namespace qv::points::splat {

namespace {

constexpr float kUnboundedF32 = std::numeric_limits<float>::infinity();

// Coefficients above the DC term, per channel: (3 + 1)^2 - 1 = 15 at degree 3, and 0 at degree 0.
std::uint64_t rest_coefficients(std::uint32_t degree) { return (degree + 1) * (degree + 1) - 1; }

// Maps 0 to 1 onto 21 bits, 0 to 2097151, and clamps what lies outside. NaN is sent to 0 first,
// because converting it to an integer is undefined. 0.5 gives 1048575, as the fraction is cut off.
std::uint32_t quantise(float v) noexcept {
    if (std::isnan(v) || v < 0.0f) return 0;
    if (v >= 1.0f) return 2097151;
    return static_cast<std::uint32_t>(static_cast<double>(v) * 2097151.0);
}

Error os_error(std::string_view what, const std::string& name, int code) {
    return Error::io(std::string(what) + " " + name + ": " + std::strerror(code));
}

// The names in the folder open as `dir_fd` (which it closes), "." and ".."
// left out; nothing when it cannot be read.
std::vector<std::string> folder_names(int dir_fd) {
    std::vector<std::string> names;
    DIR* dir = dir_fd < 0 ? nullptr : ::fdopendir(dir_fd);
    if (dir == nullptr) {
        // fdopendir takes over the descriptor only when it succeeds, so after a failure it still
        // has to be closed here.
        if (dir_fd >= 0) ::close(dir_fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// Removes, with the bucket files in it, each bucket folder beside the
// target that a build killed before it finished left: a folder of this user
// named "<base>.buckets-<pid>-<8 hex digits>" whose process is gone. Only
// bucket files are removed from it, so a folder holding anything else stays.
void remove_abandoned_bucket_folders(const std::filesystem::path& parent, const std::string& base) {
    // Must match the names BucketFolder::create makes, such as `scene.buckets-1234-0a1b2c3d`, or
    // leftovers would not be found.
    const std::string head = base + ".buckets-";
    const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : folder_names(parent_fd)) {
        if (!name.starts_with(head)) continue;
        const auto pid = foundation::util::leading_pid(std::string_view(name).substr(head.size()));
        if (!pid || !pid->rest.starts_with('-') || !foundation::util::is_hex_digits(pid->rest.substr(1), 8)) continue;
        const std::filesystem::path folder = parent / name;
        struct stat status {};
        // lstat does not follow links, so a symbolic link of this name is not taken for a folder.
        // The process test keeps the folder of a build that is still running from being emptied.
        if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
            !foundation::util::process_is_gone(pid->pid))
            continue;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // folder_names closes the descriptor it is given, and fd is still needed for unlinkat, so
        // it gets a duplicate.
        const int names_fd = ::dup(fd);
        for (const std::string& bucket : folder_names(names_fd))
            if (bucket.starts_with("bucket") && bucket.ends_with(".tmp")) ::unlinkat(fd, bucket.c_str(), 0);
        ::close(fd);
        ::rmdir(folder.c_str());
    }
}

// The private folder of one build and the bucket files in it, named with
// the build's process id. Everything in it is removed when the value goes,
// whatever happened before; what a killed build left, the next build to the
// same target removes.
class BucketFolder {
public:
    static Result<BucketFolder> create(const std::filesystem::path& out_path) {
        const std::filesystem::path parent = out_path.has_parent_path() ? out_path.parent_path() : ".";
        std::string base = out_path.filename().string();
        if (base.empty()) base = "pages";
        remove_abandoned_bucket_folders(parent, base);
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "%ld-%08x", static_cast<long>(::getpid()),
                          static_cast<unsigned>(random()));
            const std::string name = base + ".buckets-" + suffix;
            const std::filesystem::path folder = parent / name;
            // mkdir fails if the name exists, so success means that this build made the folder. A
            // taken name gets another random suffix, up to 16 attempts; any other error ends the
            // build at once.
            if (::mkdir(folder.c_str(), foundation::util::kPrivateDirMode) != 0) {
                if (errno == EEXIST) continue;
                return unexpected(os_error("cannot create the bucket folder", folder.string(), errno));
            }
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                // Saved before rmdir, which may set errno itself.
                const int code = errno;
                ::rmdir(folder.c_str());
                return unexpected(os_error("cannot open the bucket folder", folder.string(), code));
            }
            return BucketFolder(folder, fd);
        }
        return unexpected(Error::io("cannot create a bucket folder beside " + out_path.string()));
    }

    // The moved-from value is left with fd_ at -1, which its destructor takes as nothing to
    // remove. Otherwise moving the folder out of create would delete it from disk.
    BucketFolder(BucketFolder&& other) noexcept
        : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), names_(std::move(other.names_)) {}
    BucketFolder& operator=(BucketFolder&&) = delete;
    // Files go before rmdir, which needs an empty folder. Buckets that read_bucket has already
    // deleted are still in names_, and unlinking them again fails without effect.
    ~BucketFolder() {
        if (fd_ < 0) return;
        for (const std::string& name : names_) ::unlinkat(fd_, name.c_str(), 0);
        ::close(fd_);
        ::rmdir(path_.c_str());
    }

    int fd() const noexcept { return fd_; }
    // A new, empty bucket; nothing of its name may exist.
    Result<std::string> add(std::size_t group) {
        std::string name = "bucket" + std::to_string(group) + ".tmp";
        // The file is created here and closed at once; BucketWriters reopens it later without
        // O_CREAT, so a bucket that was not added cannot be written. O_EXCL refuses a name that
        // already exists.
        const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                foundation::util::kPrivateFileMode);
        if (fd < 0) return unexpected(os_error("cannot create bucket", name, errno));
        ::close(fd);
        // Recorded only after the file exists, so the destructor removes just what this object
        // made.
        names_.push_back(name);
        return name;
    }

private:
    BucketFolder(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::filesystem::path path_;
    int fd_ = -1;
    std::vector<std::string> names_;
};

// Appending writers for every bucket, each behind its own buffer, sharing
// at most kMaxOpenBuckets descriptors: the least recently written is closed
// and reopened for appending when its turn comes again.
class BucketWriters {
public:
    // Keeps a reference to the folder, which must outlive this object. No bucket is opened until
    // its first write.
    BucketWriters(const BucketFolder& folder, std::vector<std::string> names) : folder_(folder) {
        buckets_.resize(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) buckets_[i].name = std::move(names[i]);
    }
    BucketWriters(const BucketWriters&) = delete;
    BucketWriters& operator=(const BucketWriters&) = delete;
    // Closes descriptors but writes nothing, so bytes still in the buffers are lost unless finish
    // ran first.
    ~BucketWriters() {
        for (Bucket& b : buckets_)
            if (b.fd >= 0) ::close(b.fd);
    }

    Result<void> append(std::size_t group, std::span<const std::uint8_t> bytes) {
        Bucket& b = buckets_[group];
        // Bytes already waiting go out first, which keeps a bucket's records in the order they
        // were appended. After that, a piece that fits is buffered, and one larger than the whole
        // buffer is written straight through.
        if (b.buffer.size() + bytes.size() > kBucketBufferBytes) QV_TRY(flush(group));
        if (bytes.size() > kBucketBufferBytes) return write(group, bytes);
        b.buffer.insert(b.buffer.end(), bytes.begin(), bytes.end());
        return {};
    }

    // Flushes every bucket in group order and closes them all.
    Result<void> finish() {
        for (std::size_t g = 0; g < buckets_.size(); ++g) QV_TRY(flush(g));
        for (Bucket& b : buckets_) {
            if (b.fd < 0) continue;
            const int code = ::close(b.fd) == 0 ? 0 : errno;
            // Marked closed before the error return, so the destructor does not close the same
            // descriptor number again.
            b.fd = -1;
            if (code != 0) return unexpected(os_error("cannot close bucket", b.name, code));
        }
        open_ = 0;
        return {};
    }

private:
    struct Bucket {
        std::string name;
        std::vector<std::uint8_t> buffer;
        int fd = -1;
        std::uint64_t last_use = 0;
    };

    Result<void> flush(std::size_t group) {
        Bucket& b = buckets_[group];
        if (b.buffer.empty()) return {};
        QV_TRY(write(group, b.buffer));
        b.buffer.clear();
        return {};
    }

    Result<void> write(std::size_t group, std::span<const std::uint8_t> bytes) {
        Bucket& b = buckets_[group];
        if (b.fd < 0) {
            if (open_ == kMaxOpenBuckets) close_least_recent();
            // O_APPEND carries on after what was written before the bucket was last closed;
            // without it a reopened file would be overwritten from its start.
            b.fd = ::openat(folder_.fd(), b.name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
            if (b.fd < 0) return unexpected(os_error("cannot reopen bucket", b.name, errno));
            ++open_;
        }
        // The clock goes up with each write, so no two written buckets share a stamp and the
        // oldest is unambiguous. After writes to groups 0, 1 and 0 again, group 1 is the first to
        // be closed.
        b.last_use = ++clock_;
        if (const int code = foundation::util::write_all(b.fd, bytes); code != 0)
            return unexpected(os_error("cannot write bucket", b.name, code));
        return {};
    }

    void close_least_recent() {
        Bucket* oldest = nullptr;
        for (Bucket& b : buckets_)
            if (b.fd >= 0 && (oldest == nullptr || b.last_use < oldest->last_use)) oldest = &b;
        if (oldest == nullptr) return;
        ::close(oldest->fd);
        oldest->fd = -1;
        --open_;
    }

    const BucketFolder& folder_;
    std::vector<Bucket> buckets_;
    std::size_t open_ = 0;
    std::uint64_t clock_ = 0;
};

void append_bucket_floats(std::vector<std::uint8_t>& out, const float* values, std::size_t n) {
    const std::size_t at = out.size();
    out.resize(at + 4 * n);
    // The engine runs on little-endian hosts; the records are little-endian.
    std::memcpy(out.data() + at, values, 4 * n);
}

// One splat's bucket record: absolute position, scale, rotation (w, x, y,
// z), opacity, DC triple and its higher-order triples.
void put_record(std::vector<std::uint8_t>& out, const SplatChunk& chunk, std::size_t i, std::uint64_t rest) {
    // decode_records takes the fields back in this same order, so a change here needs one there. A
    // record is 4 * (14 + 3 * rest) bytes: 56 at degree 0 and 236 at degree 3.
    append_bucket_floats(out, chunk.positions[i].data(), 3);
    append_bucket_floats(out, chunk.scales[i].data(), 3);
    append_bucket_floats(out, chunk.rotations[i].data(), 4);
    append_bucket_floats(out, &chunk.opacities[i], 1);
    append_bucket_floats(out, chunk.sh0[i].data(), 3);
    // At degree 0 sh_rest is empty, so it must not be indexed.
    if (rest > 0) append_bucket_floats(out, chunk.sh_rest[i * rest].data(), 3 * rest);
}

// A bucket's bytes, booked with the ledger for as long as its group is
// being paginated.
struct BucketBytes {
    std::vector<std::uint8_t> bytes;
    foundation::memory::ResourceHandle booking;
};

// Loads one whole bucket and then deletes its file, so the disk space taken by buckets falls as
// the build goes on. The descriptor is closed on each way out.
Result<BucketBytes> read_bucket(const BucketFolder& folder, const std::string& name) {
    const int fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return unexpected(os_error("cannot open bucket", name, errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int code = errno;
        ::close(fd);
        return unexpected(os_error("cannot read bucket", name, code));
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // Booked before the vector is allocated, so a refusal comes before the memory is taken.
    auto booking = foundation::memory::tracked_host_allocation(size, "fusion-page-store-sort-bucket");
    if (!booking.ok()) {
        ::close(fd);
        return unexpected(std::move(booking).error());
    }
    std::vector<std::uint8_t> bytes(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes.data() + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 bytes means the file is shorter than fstat said; errno is not set in that
        // case, so EIO is reported.
        if (got <= 0) {
            const int code = got < 0 ? errno : EIO;
            ::close(fd);
            return unexpected(os_error("cannot read bucket", name, code));
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (::unlinkat(folder.fd(), name.c_str(), 0) != 0) return unexpected(os_error("cannot delete bucket", name, errno));
    return BucketBytes{std::move(bytes), std::move(booking).value()};
}

SplatChunk decode_records(std::span<const std::uint8_t> bytes, std::uint64_t rest) {
    // Counted in floats: 3 + 3 + 4 + 1 + 3 = 14 fixed ones, plus a triple per higher-order
    // coefficient. At degree 1 that is 14 + 9 = 23, so 920 bytes hold 10 records.
    const std::size_t stride = 14 + 3 * rest;
    const std::size_t n = bytes.size() / 4 / stride;
    SplatChunk chunk;
    chunk.positions.resize(n);
    chunk.scales.resize(n);
    chunk.rotations.resize(n);
    chunk.opacities.resize(n);
    chunk.sh0.resize(n);
    chunk.sh_rest.resize(n * rest);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* at = bytes.data() + i * stride * 4;
        const auto take = [&](float* out, std::size_t count) {
            std::memcpy(out, at, 4 * count);
            at += 4 * count;
        };
        take(chunk.positions[i].data(), 3);
        take(chunk.scales[i].data(), 3);
        take(chunk.rotations[i].data(), 4);
        take(&chunk.opacities[i], 1);
        take(chunk.sh0[i].data(), 3);
        if (rest > 0) take(chunk.sh_rest[i * rest].data(), 3 * rest);
    }
    return chunk;
}

SplatChunk gather(const SplatChunk& all, std::span<const std::uint32_t> indices, std::uint64_t rest) {
    SplatChunk page;
    for (const std::uint32_t i : indices) {
        page.positions.push_back(all.positions[i]);
        page.scales.push_back(all.scales[i]);
        page.rotations.push_back(all.rotations[i]);
        page.opacities.push_back(all.opacities[i]);
        page.sh0.push_back(all.sh0[i]);
        for (std::uint64_t k = 0; k < rest; ++k) page.sh_rest.push_back(all.sh_rest[i * rest + k]);
    }
    return page;
}

}  // namespace

// The most splats one bucket group may hold: the budget divided by three times the size of a
// record, and at least 1, so a tiny budget still gives a usable limit. A 30000-byte budget with
// 100-byte records gives 100.
std::uint64_t build_group_limit(std::uint64_t memory_budget_bytes, std::uint32_t sh_degree) noexcept {
    return std::max<std::uint64_t>(1, memory_budget_bytes / (3 * splat_record_bytes(sh_degree)));
}

// Numbers the cells of a 32 x 32 x 32 grid by interleaving the bits of the three axes, so cells
// close in number tend to be close in space. Coarse x 1, y 0 and z 2 set bit 0 for x and bit 5 for
// z, giving 33. `extent` must not be 0 on any axis.
std::uint32_t build_cell(const Float3& position, const Float3& minimum, const Float3& extent) noexcept {
    std::uint32_t cell = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const float v = (position[axis] - minimum[axis]) / extent[axis];
        const std::uint32_t coarse = quantise(v) >> 16;  // 5 bits: the code's top 15 bits
        for (int bit = 0; bit < 5; ++bit) cell |= ((coarse >> bit) & 1u) << (3 * bit + axis);
    }
    return cell;
}

Result<PageStoreSummary> build_splat_page_store_from_ply(std::string_view ply_path, std::string_view out_path,
                                                         std::uint32_t page_capacity,
                                                         std::uint64_t memory_budget_bytes) {
    const std::string path(ply_path);
    // Pass 1: count and bounds. The store is begun as soon as the degree is
    // known, so its own refusals come before any record is read.
    auto reader = SplatPlyReader::open(ply_path);
    if (!reader.ok()) return unexpected(std::move(reader).error());
    const std::uint32_t degree = reader->sh_degree();
    const std::uint64_t rest = rest_coefficients(degree);
    const std::uint64_t limit = build_group_limit(memory_budget_bytes, degree);
    // The store's index, counted from the splats the file can hold before
    // any file is made: each bucket group is paginated alone into
    // ceil(n / capacity) pages, so the store has at least ceil(total /
    // capacity) pages and at most one more per further group. (A zero
    // capacity is the writer's refusal, below.)
    std::optional<foundation::memory::ResourceHandle> index_booking;
    if (page_capacity != 0) {
        const std::uint64_t splats = reader->holdable();
        // Rounds up: 1000 splats at 256 a page give (1000 + 255) / 256 = 4 pages.
        const std::uint64_t fewest = (splats + page_capacity - 1) / page_capacity;
        const std::uint64_t largest = std::min<std::uint64_t>(splats, page_capacity) * splat_record_bytes(degree);
        const std::string subject =
            "splat PLY " + path + ": " + std::to_string(splats) + " splats in pages of " + std::to_string(page_capacity);
        // Beyond the reader's limit only when the fewest pages are; the
        // writer refuses the few more a build near the limit might make.
        const std::uint64_t most = std::min({splats, fewest + (kMaxBuildBuckets - 1), kMostPageStoreEntries - 1});
        auto booked = book_page_store_index(subject, std::max(fewest, most), largest);
        if (!booked.ok()) return unexpected(std::move(booked).error());
        // Kept in the outer optional so that the booking lasts until the function returns, not
        // just to the end of this block.
        index_booking.emplace(std::move(booked).value());
    }
    auto created = PageStoreWriter::create(out_path, PageKind::Splat, page_capacity, degree);
    if (!created.ok()) return unexpected(std::move(created).error());
    PageStoreWriter writer = std::move(created).value();

    std::uint64_t total = 0;
    // The bounds start inverted, so the first splat replaces both ends on every axis.
    Float3 lo{kUnboundedF32, kUnboundedF32, kUnboundedF32}, hi{-kUnboundedF32, -kUnboundedF32, -kUnboundedF32};
    while (true) {
        auto chunk = reader->read_chunk(kBuildChunkSplats);
        if (!chunk.ok()) return unexpected(std::move(chunk).error());
        if (chunk->positions.empty()) break;
        // Every splat passes the loader's checks, or nothing is written: a
        // store of a NaN or an infinite scale would be refused when read.
        for (std::size_t i = 0; i < chunk->positions.size(); ++i) {
            const std::span<const Float3> bands =
                std::span<const Float3>(chunk->sh_rest).subspan(i * rest, rest);
            // `total` is not raised until the whole chunk has passed, so total + i is the splat's
            // index in the file.
            if (auto refusal = splat_refusal(total + i, chunk->positions[i], chunk->scales[i], chunk->rotations[i],
                                             chunk->opacities[i], chunk->sh0[i], bands))
                return unexpected(std::move(*refusal));
        }
        total += chunk->positions.size();
        for (const Float3& p : chunk->positions) widen_bounds(lo, hi, p, p);
    }
    if (total == 0) return unexpected(Error::upload("splat PLY " + path + " contains no splats"));
    Float3 extent{};
    // A flat axis would have an extent of 0 and lead to 0 / 0 in build_cell. The floor makes it 0
    // / 1e-20 = 0 instead, which puts every splat in the first slice of that axis.
    for (int axis = 0; axis < 3; ++axis) extent[axis] = std::max(hi[axis] - lo[axis], 1e-20f);

    // Pass 2: the cell histogram.
    std::vector<std::uint64_t> histogram(kBuildCells, 0);
    // A reader only moves forward, so each pass opens the file again.
    reader = SplatPlyReader::open(ply_path);
    if (!reader.ok()) return unexpected(std::move(reader).error());
    while (true) {
        auto chunk = reader->read_chunk(kBuildChunkSplats);
        if (!chunk.ok()) return unexpected(std::move(chunk).error());
        if (chunk->positions.empty()) break;
        for (const Float3& p : chunk->positions) ++histogram[build_cell(p, lo, extent)];
    }

    // Groups: runs of consecutive cells holding at most `limit` splats.
    std::vector<std::uint32_t> group_of(kBuildCells, 0);
    std::vector<std::uint64_t> group_counts{0};
    for (std::uint32_t c = 0; c < kBuildCells; ++c) {
        const std::uint64_t k = histogram[c];
        // A cell is the smallest unit that can be given to a group, so one over the limit cannot
        // be split and the build is refused.
        if (k > limit) {
            return unexpected(Error::budget("splat PLY " + path + ": one coarse cell holds " + std::to_string(k) +
                                            " splats, more than the " + std::to_string(limit) + " that fit the " +
                                            std::to_string(memory_budget_bytes) +
                                            "-byte build budget; raise the budget"));
        }
        // With a limit of 10, cells of 4, 5 and 3 splats give groups of 9 and 3. Empty cells join
        // the current group, so a new one is opened only for a cell with splats in it.
        if (group_counts.back() != 0 && group_counts.back() + k > limit) group_counts.push_back(0);
        group_counts.back() += k;
        group_of[c] = static_cast<std::uint32_t>(group_counts.size() - 1);
    }
    if (group_counts.size() > kMaxBuildBuckets) {
        return unexpected(Error::budget("splat PLY " + path + ": " + std::to_string(group_counts.size()) +
                                        " sort buckets exceed the 2048 open-file ceiling; raise the build budget"));
    }

    // Pass 3: every splat's record into its group's bucket.
    auto folder = BucketFolder::create(std::filesystem::path(std::string(out_path)));
    if (!folder.ok()) return unexpected(std::move(folder).error());
    std::vector<std::string> names;
    for (std::size_t g = 0; g < group_counts.size(); ++g) {
        // names[g] must be the bucket of group g, since append uses the group number as its index.
        auto name = folder->add(g);
        if (!name.ok()) return unexpected(std::move(name).error());
        names.push_back(std::move(name).value());
    }
    {
        BucketWriters buckets(*folder, names);
        reader = SplatPlyReader::open(ply_path);
        if (!reader.ok()) return unexpected(std::move(reader).error());
        std::vector<std::uint8_t> record;
        while (true) {
            auto chunk = reader->read_chunk(kBuildChunkSplats);
            if (!chunk.ok()) return unexpected(std::move(chunk).error());
            if (chunk->positions.empty()) break;
            for (std::size_t i = 0; i < chunk->positions.size(); ++i) {
                record.clear();
                put_record(record, *chunk, i, rest);
                QV_TRY(buckets.append(group_of[build_cell(chunk->positions[i], lo, extent)], record));
            }
        }
        // The buckets are read next, so everything still buffered must be written out by now.
        QV_TRY(buckets.finish());
    }

    // Pass 4: one bucket at a time into pages.
    for (const std::string& name : names) {
        auto bucket = read_bucket(*folder, name);
        if (!bucket.ok()) return unexpected(std::move(bucket).error());
        const SplatChunk records = decode_records(bucket->bytes, rest);
        bucket->bytes = {};
        // paginate gives lists of indices into this bucket's records, and gather copies the splats
        // of each list, in that order, into a page.
        for (const auto& page : paginate(records.positions, page_capacity))
            QV_TRY(writer.push_splat_page(gather(records, page, rest)));
    }
    auto summary = std::move(writer).finish();
    if (!summary.ok()) return summary;
    // Compares with the count from the first reading, so a splat lost between the passes becomes
    // an error, not a shorter store.
    if (summary->primitive_count != total) {
        return unexpected(Error::upload("page store build lost primitives: wrote " +
                                        std::to_string(summary->primitive_count) + " of " + std::to_string(total)));
    }
    return summary;
}

}  // namespace qv::points::splat
