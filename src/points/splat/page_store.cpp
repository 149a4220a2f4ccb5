/*
 * Writes and reads page stores. A writer reserves the header, appends page records while keeping
 * their index entries in memory, and only in finish appends the index, fills in the header and
 * commits. A reader checks the header and every index entry against the file length in open, so
 * that load can take an entry's range and record size as given. Positions are stored relative to
 * an origin kept in the entry, not in the records, which lets several entries place the same bytes
 * at different spots. The put and get helpers, the record order in the push methods and the
 * offsets in load form one format and must change together.
 */
#include "points/splat/page_store.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace qv::points::splat {
namespace {

constexpr char kMagic[8] = {'Q', 'V', 'X', 'P', 'G', 'S', 'T', '1'};
constexpr std::size_t kWriteBufferBytes = 1u << 20;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Emits the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies the bit pattern rather than converting the value, so infinities, NaNs and negative zero
// are stored as they are.
void put_f32(std::vector<std::uint8_t>& out, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put_u32(out, bits);
}
void put_f32s(std::vector<std::uint8_t>& out, const float* values, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put_f32(out, values[i]);
}

// Starts from the highest byte and shifts down to the lowest, undoing put_u32 with no need for an
// aligned pointer.
std::uint32_t get_u32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
std::uint64_t get_u64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
float get_f32(const std::uint8_t* p) {
    const std::uint32_t bits = get_u32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
Float3 get_f32x3(const std::uint8_t* p) { return {get_f32(p), get_f32(p + 4), get_f32(p + 8)}; }

}  // namespace

// Compares exactly eight bytes, since kMagic has no terminating NUL and is not a C string.
bool is_page_store_magic(const std::array<std::uint8_t, 8>& head) noexcept {
    return std::memcmp(head.data(), kMagic, sizeof(kMagic)) == 0;
}

namespace {

Error store_error(std::string_view path, std::string_view message) {
    std::string text = "page store ";
    text += path;
    text += ": ";
    text += message;
    return Error::upload(text);
}

// Reads exactly `size` bytes at `offset`; the end of the file is the error
// text "failed to fill whole buffer".
Result<void, std::string> read_exactly_at(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    // One pread may return less than was asked for, so the loop goes on from where it stopped. A
    // size of zero succeeds without a read, which is what a store with no pages needs for its
    // index.
    while (size > 0) {
        const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
        // An interrupted call transferred nothing, so it is repeated with the same offset and
        // size.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return unexpected(std::string(std::strerror(errno)));
        if (got == 0) return unexpected(std::string("failed to fill whole buffer"));
        out += got;
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::size_t>(got);
    }
    return {};
}

Error too_many_entries(std::uint64_t entries) {
    return Error::upload("page store of " + std::to_string(entries) + " index entries is beyond the " +
                         std::to_string(kMostPageStoreEntries - 1) + " it may hold");
}

}  // namespace

Result<foundation::memory::ResourceHandle> book_page_store_index(std::string_view subject, std::uint64_t pages,
                                                     std::uint64_t largest_page_bytes) {
    // Refusing the count first also bounds the product booked below: fewer than 2^32 pages times a
    // small entry size cannot overflow 64 bits.
    if (pages >= kMostPageStoreEntries) {
        return unexpected(Error::upload(std::string(subject) + " make " + std::to_string(pages) +
                                        " index entries, beyond the " + std::to_string(kMostPageStoreEntries - 1) +
                                        " a page store may hold"));
    }
    if (largest_page_bytes > kMostPageBytes) {
        return unexpected(Error::upload(std::string(subject) + " make pages of " + std::to_string(largest_page_bytes) +
                                        " bytes, beyond the " + std::to_string(kMostPageBytes) +
                                        " a page store entry may hold"));
    }
    // Books both forms of the index, because finish builds the serialised bytes while entries_ is
    // still alive.
    return foundation::memory::tracked_host_allocation(pages * (sizeof(PageIndexEntry) + kPageIndexEntryBytes),
                                           "fusion-page-store-index");
}

// Refuses a zero capacity and a degree above 3, as open does, before the output is begun.
Result<PageStoreWriter> PageStoreWriter::create(std::string_view path, PageKind kind, std::uint32_t page_capacity,
                                                std::uint32_t sh_degree) {
    if (page_capacity == 0) return unexpected(Error::upload("page store capacity must be at least one primitive"));
    if (sh_degree > 3) {
        return unexpected(Error::upload("page store SH degree must be 0..=3, got " + std::to_string(sh_degree)));
    }
    // A system path ends at its first NUL, so such a name would reach a different, shorter path.
    if (path.find('\0') != std::string_view::npos) {
        return unexpected(Error::io("file name contained an unexpected NUL byte"));
    }
    auto output = formats::files::ReplacingOutput::begin(path);
    if (!output.ok()) return unexpected(std::move(output).error());
    PageStoreWriter writer;
    writer.path_ = std::string(path);
    // The output lives on the heap, so its address stays the same when the writer is moved out to
    // the caller; the buffered writer below is built on its file.
    writer.output_ = std::make_unique<formats::files::ReplacingOutput>(std::move(output).value());
    writer.writer_ = std::make_unique<formats::files::BufferedWriter>(writer.output_->file(), kWriteBufferBytes);
    // Takes up the first 96 bytes so that payloads start where offset_ begins counting. The real
    // header needs totals known only in finish, which writes over these bytes.
    const std::array<std::uint8_t, kPageStoreHeaderBytes> placeholder{};
    QV_TRY(writer.writer_->write(placeholder));
    // Inverted infinities stand for an empty box that the first entry replaces; a store finished
    // without pages keeps them in its header.
    writer.bounds_min_ = {kInfinity, kInfinity, kInfinity};
    writer.bounds_max_ = {-kInfinity, -kInfinity, -kInfinity};
    writer.capacity_ = page_capacity;
    writer.sh_degree_ = sh_degree;
    writer.kind_ = kind;
    return writer;
}

// Every entry, alias or not, must pass through here: the primitive total goes into the header, and
// open refuses a store whose entries do not add up to it.
void PageStoreWriter::add_entry(const PageIndexEntry& entry) {
    entries_.push_back(entry);
    primitives_ += entry.count;
    widen_bounds(bounds_min_, bounds_max_, entry.bounds_min, entry.bounds_max);
}

// Validates the chunk, computes the page box from the splats' extents, serialises the records
// relative to its low corner and hands them to push_page_bytes.
Result<std::uint32_t> PageStoreWriter::push_splat_page(const SplatChunk& chunk) {
    if (kind_ == PageKind::Point) return unexpected(Error::upload("cannot push splats into a point page store"));
    const std::size_t w = chunk.positions.size();
    if (w == 0 || w > capacity_) {
        return unexpected(Error::upload("page of " + std::to_string(w) + " primitives violates the store capacity 1..=" +
                                        std::to_string(capacity_)));
    }
    const std::uint64_t a = sh_degree_ == 0 ? 0 : sh_rest_coefficients(sh_degree_);
    // The triples form one flat list with a fixed number per splat. A wrong total would shift each
    // later splat's coefficients and break the fixed record size: at degree 1 a record has 92
    // bytes, 56 of them fixed and 36 for three triples.
    if (chunk.sh_rest.size() != a * w) {
        return unexpected(Error::upload("splat page carries " + std::to_string(chunk.sh_rest.size()) +
                                        " SH coefficients, expected " + std::to_string(a * w) + " for degree " +
                                        std::to_string(sh_degree_)));
    }
    Float3 lo{kInfinity, kInfinity, kInfinity}, hi{-kInfinity, -kInfinity, -kInfinity};
    for (std::size_t i = 0; i < w; ++i) {
        // The box of the rotation as stored, not normalised again.
        const auto r = rotation_matrix(chunk.rotations[i]);
        const Float3& s = chunk.scales[i];
        Float3 low{}, high{};
        for (int axis = 0; axis < 3; ++axis) {
            // This is the diagonal of the covariance R S² Rᵀ, the variance of the rotated splat
            // along one world axis. The box reaches three standard deviations either way: an
            // unrotated scale of 0.5 gives an extent of 1.5.
            const float variance = r[axis][0] * r[axis][0] * s[0] * s[0] + r[axis][1] * r[axis][1] * s[1] * s[1] +
                                   r[axis][2] * r[axis][2] * s[2] * s[2];
            // For a NaN variance std::fmax returns the zero, so the box shrinks to the centre on
            // that axis instead of becoming NaN.
            const float extent = 3.0f * std::sqrt(std::fmax(variance, 0.0f));
            low[axis] = chunk.positions[i][axis] - extent;
            high[axis] = chunk.positions[i][axis] + extent;
        }
        widen_bounds(lo, hi, low, high);
    }
    // The origin is the low corner of the extents, not of the centres, so the stored offsets of
    // finite splats are not negative. Adding it back in load restores positions up to float
    // rounding.
    const Float3 origin = lo;
    std::vector<std::uint8_t> payload;
    payload.reserve(w * splat_record_bytes(sh_degree_));
    for (std::size_t i = 0; i < w; ++i) {
        // Field order fixes the byte offsets load reads: position 0, scale 12, rotation 24,
        // opacity 40, sh0 44, and the band triples from 56 on.
        for (int axis = 0; axis < 3; ++axis) put_f32(payload, chunk.positions[i][axis] - origin[axis]);
        put_f32s(payload, chunk.scales[i].data(), 3);
        put_f32s(payload, chunk.rotations[i].data(), 4);
        put_f32(payload, chunk.opacities[i]);
        put_f32s(payload, chunk.sh0[i].data(), 3);
        for (std::uint64_t j = 0; j < a; ++j) put_f32s(payload, chunk.sh_rest[i * a + j].data(), 3);
    }
    return push_page_bytes(payload, static_cast<std::uint32_t>(w), origin, lo, hi);
}

// Points have no extent, so the page box is the tight box of the positions and its low corner
// serves as the origin.
Result<std::uint32_t> PageStoreWriter::push_point_page(std::span<const Float3> positions,
                                                       std::span<const std::array<std::uint8_t, 4>> colours) {
    if (kind_ == PageKind::Splat) return unexpected(Error::upload("cannot push points into a splat page store"));
    const std::size_t n = positions.size();
    if (n == 0 || n > capacity_) {
        return unexpected(Error::upload("page of " + std::to_string(n) + " primitives violates the store capacity 1..=" +
                                        std::to_string(capacity_)));
    }
    if (colours.size() != n) return unexpected(Error::upload("point page colour count does not match its positions"));
    Float3 lo{kInfinity, kInfinity, kInfinity}, hi{-kInfinity, -kInfinity, -kInfinity};
    for (const Float3& p : positions) widen_bounds(lo, hi, p, p);
    std::vector<std::uint8_t> payload;
    payload.reserve(n * kPointRecordBytes);
    for (std::size_t i = 0; i < n; ++i) {
        // With a page minimum of 100 on x, a point at 102.5 is stored as 2.5. Three floats and
        // four colour bytes make the 16-byte record.
        const float offset[3] = {positions[i][0] - lo[0], positions[i][1] - lo[1], positions[i][2] - lo[2]};
        put_f32s(payload, offset, 3);
        payload.insert(payload.end(), colours[i].begin(), colours[i].end());
    }
    return push_page_bytes(payload, static_cast<std::uint32_t>(n), lo, lo, hi);
}

// All new records go through here. The count is taken as given, but open demands that it lie
// within the capacity and that count times the record size equal the byte length, so callers must
// pass a matching pair.
Result<std::uint32_t> PageStoreWriter::push_page_bytes(std::span<const std::uint8_t> records, std::uint32_t count,
                                                       const Float3& origin, const Float3& bounds_min,
                                                       const Float3& bounds_max) {
    // What the reader would refuse is never written: a page too long for
    // its entry, or an entry past the index's limit.
    if (records.size() > kMostPageBytes) {
        return unexpected(Error::upload("page of " + std::to_string(records.size()) + " bytes is beyond the " +
                                        std::to_string(kMostPageBytes) + " a page store entry may hold"));
    }
    // The largest number of entries is 2^32 - 1, so the index returned below fits in 32 bits. Both
    // refusals come before the write and leave the writer as it was.
    if (entries_.size() + 1 >= kMostPageStoreEntries) return unexpected(too_many_entries(entries_.size() + 1));
    // The entry is added only once the write has succeeded, and offset_ moves on only after the
    // entry has taken it as the page's start.
    QV_TRY(writer_->write(records));
    const auto index = static_cast<std::uint32_t>(entries_.size());
    add_entry({offset_, static_cast<std::uint32_t>(records.size()), count, origin, bounds_min, bounds_max});
    offset_ += records.size();
    return index;
}

// The new entry shares offset, length and count with page `page`, and load adds the entry's own
// origin to the same stored offsets. A point stored as 2 on x thus appears at 2 under origin 0 and
// at 12 under origin 10. Bounds are taken from the caller, not shifted from the source entry.
// Since offset_ stays put, the payload size does not grow while the primitive total does. An
// unknown page throws std::out_of_range from at().
Result<std::uint32_t> PageStoreWriter::push_alias(std::uint32_t page, const Float3& origin, const Float3& bounds_min,
                                                  const Float3& bounds_max) {
    if (entries_.size() + 1 >= kMostPageStoreEntries) return unexpected(too_many_entries(entries_.size() + 1));
    const PageIndexEntry source = entries_.at(page);
    const auto index = static_cast<std::uint32_t>(entries_.size());
    add_entry({source.payload_offset, source.byte_length, source.count, origin, bounds_min, bounds_max});
    return index;
}

// Consumes the writer: it is callable on an rvalue only, and nothing may be pushed afterwards.
Result<PageStoreSummary> PageStoreWriter::finish() && {
    std::vector<std::uint8_t> index;
    index.reserve(entries_.size() * kPageIndexEntryBytes);
    for (const PageIndexEntry& e : entries_) {
        put_u64(index, e.payload_offset);
        put_u32(index, e.byte_length);
        put_u32(index, e.count);
        put_f32s(index, e.origin.data(), 3);
        put_f32s(index, e.bounds_min.data(), 3);
        put_f32s(index, e.bounds_max.data(), 3);
        // Fills the 52 bytes of fields up to the 56-byte entry; open skips this word.
        put_u32(index, 0);
    }
    // After the last push offset_ is the end of the payloads, which is where the index starts.
    const std::uint64_t index_offset = offset_;
    QV_TRY(writer_->write(index));
    // The header below is written straight to the file, past this buffer, so the buffered pages
    // and index must be handed over first, or the sync would not cover them.
    QV_TRY(writer_->flush());
    std::vector<std::uint8_t> header(kMagic, kMagic + 8);
    put_u32(header, 1);
    put_u32(header, static_cast<std::uint32_t>(kind_));
    put_u32(header, capacity_);
    put_u32(header, sh_degree_);
    put_u64(header, entries_.size());
    put_u64(header, primitives_);
    put_u64(header, index_offset);
    put_u64(header, kPageStoreHeaderBytes);
    put_f32s(header, bounds_min_.data(), 3);
    put_f32s(header, bounds_max_.data(), 3);
    // The fields above take 80 bytes; the rest is reserved space.
    header.resize(kPageStoreHeaderBytes, 0);
    // The order matters: the header completes the contents, sync forces them to storage, and only
    // then does commit replace the target. Committing earlier could leave an incomplete store
    // under the target's name after a crash.
    QV_TRY(output_->file().write_at(0, header));
    QV_TRY(output_->file().sync());
    QV_TRY(output_->commit());
    const std::uint64_t pages = entries_.size();
    // A store of one page with two points has 32 payload bytes, its index at 128 and a file size
    // of 128 + 56 = 184.
    return PageStoreSummary{pages, primitives_, index_offset - kPageStoreHeaderBytes,
                            index_offset + kPageIndexEntryBytes * pages};
}

// Checks run from the outside in: magic, version, header fields, the index position against the
// file length, then each entry. Any failure returns an error and no store. A store without pages
// passes, being just a 96-byte header.
Result<PageStoreFile> PageStoreFile::open(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) {
        return unexpected(store_error(path, "cannot open: file name contained an unexpected NUL byte"));
    }
    auto opened = formats::files::RegularFile::open(path);
    if (!opened.ok()) {
        // Prefers the system's text for an error code and falls back on the error's own message
        // when there is none.
        const auto code = opened.error().os_code();
        return unexpected(store_error(path, "cannot open: " + (code ? std::string(std::strerror(*code))
                                                                    : opened.error().message())));
    }
    formats::files::RegularFile file = std::move(opened).value();
    const std::uint64_t length = file.size();
    std::array<std::uint8_t, kPageStoreHeaderBytes> h{};
    if (auto read = read_exactly_at(file.fd(), 0, h.data(), h.size()); !read.ok()) {
        return unexpected(store_error(path, "truncated header: " + read.error()));
    }
    if (std::memcmp(h.data(), kMagic, 8) != 0) return unexpected(store_error(path, "bad magic (not a quarvex page store)"));
    const std::uint32_t version = get_u32(&h[8]);
    // The version is settled before the later fields are used, as their meaning depends on it.
    if (version != 1) return unexpected(store_error(path, "unsupported version " + std::to_string(version)));
    const std::uint32_t kind_value = get_u32(&h[12]);
    if (kind_value > 1) return unexpected(store_error(path, "unknown page kind " + std::to_string(kind_value)));
    const std::uint32_t capacity = get_u32(&h[16]);
    const std::uint32_t degree = get_u32(&h[20]);
    const std::uint64_t pages = get_u64(&h[24]);
    const std::uint64_t primitives = get_u64(&h[32]);
    const std::uint64_t index_offset = get_u64(&h[40]);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The first test keeps the product from wrapping and the second the sum, so the comparison
    // with the length is exact; they must stay in this order. With 3 pages the index takes 168
    // bytes, so an index offset of 1096 requires a file of 1264.
    if (pages > kMax / kPageIndexEntryBytes || index_offset > kMax - pages * kPageIndexEntryBytes ||
        index_offset + pages * kPageIndexEntryBytes != length) {
        return unexpected(store_error(path, "index does not match the file length"));
    }
    // The page limit also keeps the 32-bit cast in page_count() lossless.
    if (capacity == 0 || degree > 3 || pages >= kMostPageStoreEntries) {
        return unexpected(store_error(path, "header fields are out of range"));
    }
    // Booked before the buffer is allocated, so a refusal costs no memory. The handle moves into
    // the store and lives as long as its entries do.
    auto booking = foundation::memory::tracked_host_allocation(pages * kPageIndexEntryBytes, "fusion-page-store-index");
    if (!booking.ok()) return unexpected(std::move(booking).error());
    // The index length was tied to the file length above, so this buffer is
    // never larger than the file.
    std::vector<std::uint8_t> raw(pages * kPageIndexEntryBytes);
    if (auto read = read_exactly_at(file.fd(), index_offset, raw.data(), raw.size()); !read.ok()) {
        return unexpected(store_error(path, "truncated index: " + read.error()));
    }
    const PageKind kind = kind_value == 0 ? PageKind::Splat : PageKind::Point;
    // Point records have one size whatever degree the header gives.
    const std::uint64_t record = kind == PageKind::Point ? kPointRecordBytes : splat_record_bytes(degree);
    PageStoreFile store(std::move(file), std::move(booking).value());
    store.entries_.reserve(pages);
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < pages; ++i) {
        const std::uint8_t* p = raw.data() + i * kPageIndexEntryBytes;
        PageIndexEntry e;
        e.payload_offset = get_u64(p);
        e.byte_length = get_u32(p + 8);
        e.count = get_u32(p + 12);
        e.origin = get_f32x3(p + 16);
        e.bounds_min = get_f32x3(p + 28);
        e.bounds_max = get_f32x3(p + 40);
        // The first test rules out wrap-around in the range check further down. The record size is
        // 64 bits wide, so its product with the count cannot wrap either: 3 points must take
        // exactly 48 bytes. The range has to lie between header and index, but ranges may overlap,
        // as aliases need. The box test also refuses an entry whose bounds are not valid.
        const bool consistent = e.payload_offset <= kMax - e.byte_length && e.count >= 1 && e.count <= capacity &&
                                record * e.count == e.byte_length && e.payload_offset >= kPageStoreHeaderBytes &&
                                e.payload_offset + e.byte_length <= index_offset &&
                                Aabb{e.bounds_min, e.bounds_max}.is_valid();
        if (!consistent) {
            return unexpected(store_error(path, "index entry " + std::to_string(i) + " is inconsistent with the store layout"));
        }
        sum += e.count;
        store.entries_.push_back(e);
    }
    // Sums per entry, so an aliased page counts again each time, just as add_entry counted it.
    if (sum != primitives) {
        return unexpected(store_error(path, "index describes " + std::to_string(sum) +
                                                " primitives but the header claims " + std::to_string(primitives)));
    }
    store.path_ = std::string(path);
    store.primitives_ = primitives;
    store.capacity_ = capacity;
    store.sh_degree_ = degree;
    store.kind_ = kind;
    return store;
}

std::string PageStoreFile::label() const {
    return "page-store[" + std::to_string(entries_.size()) + " pages, " + std::to_string(primitives_) +
           " primitives] " + path_;
}

PageMeta PageStoreFile::meta(std::uint32_t page) const {
    const PageIndexEntry& e = entries_.at(page);
    return {e.count, e.bounds_min, e.bounds_max, kind_};
}

// Reads one entry's records in one go and decodes them by kind. Every call reads the file again
// and returns a new payload, since nothing is cached here.
Result<SharedPayload> PageStoreFile::load(std::uint32_t page) const {
    const PageIndexEntry& e = entries_.at(page);
    // The length is bounded by the file, because open required the range to end before the index.
    std::vector<std::uint8_t> bytes(e.byte_length);
    {
        // The lock covers only the read and is released before decoding. The mutex sits behind a
        // pointer because a std::mutex cannot be moved, whereas open returns the store by value.
        const std::lock_guard<std::mutex> lock(*mutex_);
        if (auto read = read_exactly_at(file_.fd(), e.payload_offset, bytes.data(), bytes.size()); !read.ok()) {
            return unexpected(store_error(path_, "page " + std::to_string(page) + " read failed: " + read.error()));
        }
    }
    if (kind_ == PageKind::Point) {
        PointPayload points;
        const std::size_t n = bytes.size() / kPointRecordBytes;
        points.positions.reserve(n);
        points.colors.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* p = bytes.data() + i * kPointRecordBytes;
            const Float3 local = get_f32x3(p);
            // The origin comes from the entry asked for, so an alias decodes the shared bytes at
            // its own place.
            points.positions.push_back({local[0] + e.origin[0], local[1] + e.origin[1], local[2] + e.origin[2]});
            // Colours become linear here; the fourth byte, p[15], is skipped.
            points.colors.push_back({srgb_to_linear(p[12]), srgb_to_linear(p[13]), srgb_to_linear(p[14])});
        }
        return SharedPayload(std::make_shared<const PagePayload>(std::move(points)));
    }
    const std::uint64_t a = sh_degree_ == 0 ? 0 : sh_rest_coefficients(sh_degree_);
    const std::uint64_t record = splat_record_bytes(sh_degree_);
    const std::size_t n = bytes.size() / record;
    SplatChunk chunk;
    chunk.positions.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = bytes.data() + i * record;
        const Float3 local = get_f32x3(p);
        chunk.positions.push_back({local[0] + e.origin[0], local[1] + e.origin[1], local[2] + e.origin[2]});
        chunk.scales.push_back(get_f32x3(p + 12));
        chunk.rotations.push_back({get_f32(p + 24), get_f32(p + 28), get_f32(p + 32), get_f32(p + 36)});
        chunk.opacities.push_back(get_f32(p + 40));
        chunk.sh0.push_back(get_f32x3(p + 44));
        // Triples follow the 56 fixed bytes: at degree 2 there are eight, the last starting at 140
        // and ending with the 152-byte record.
        for (std::uint64_t j = 0; j < a; ++j) chunk.sh_rest.push_back(get_f32x3(p + 56 + 12 * j));
    }
    // The number decoded comes from the byte length. In open, length and count were tied through
    // the same record size, and this check holds the decoder to that.
    if (n != e.count) {
        return unexpected(store_error(path_, "page " + std::to_string(page) + " decoded " + std::to_string(n) +
                                                 " splats, expected " + std::to_string(e.count)));
    }
    return SharedPayload(std::make_shared<const PagePayload>(std::move(chunk)));
}

}  // namespace qv::points::splat
