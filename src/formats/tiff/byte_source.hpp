// Where a TIFF's bytes come from: a local regular file, a range reader of a
// remote or cached file, or memory. The reader asks for exact ranges only;
// a range reaching past the source's end is refused before anything is
// allocated for it, so no count in a header can make a read allocate more
// than the source holds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/files/regular_file.hpp"
#include "formats/tiff/tiff_error.hpp"

namespace qv::formats::tiff {

// A range of a source's bytes.
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t length() const = 0;
    // Exactly `length` bytes from `offset`, or an error (a Source error for
    // a range past the end).
    virtual TiffResult<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t length) = 0;
    // The ranges about to be read, each inside the source: a source whose
    // every fetch costs a round trip may fetch them together now. A hint
    // only: nothing is reported, and the reads that follow answer as always.
    virtual void prefetch(std::span<const ByteRange> ranges) { (void)ranges; }
};

// The Source error of a range that does not lie inside a source of
// `source_length` bytes, or nothing when it does.
TiffResult<void> check_range(std::uint64_t offset, std::uint64_t length, std::uint64_t source_length);

// An open regular file (formats::RegularFile refused everything else without
// blocking). Small reads go through an 8 KiB buffer, since a directory is
// read as many small values next to each other.
class FileByteSource final : public ByteSource {
public:
    explicit FileByteSource(formats::files::RegularFile file) : file_(std::move(file)) {}
    std::uint64_t length() const override { return file_.size(); }
    TiffResult<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t length) override;

private:
    TiffResult<void> pread_exact(std::uint64_t offset, std::span<std::uint8_t> out) const;

    formats::files::RegularFile file_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t buffer_offset_ = 0;
};

// Bytes held in memory (tests, and data already fetched whole).
class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t length() const override { return bytes_.size(); }
    TiffResult<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t length) override;

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace qv::formats::tiff
