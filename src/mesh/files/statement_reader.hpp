// The line discipline the OBJ and MTL readers share: a file read once from
// start to end through an 8 KiB buffer, one line at a time, each line
// trimmed and split into words at runs of Unicode white space. Blank lines
// and lines whose first character is "#" hold no statement; a "#" later in
// a line is an ordinary word. A statement line that ends in a backslash
// continues on the next line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "formats/files/buffered_reader.hpp"

namespace qv::mesh::files {

class StatementReader {
public:
    // Far above any line a modelling program writes (a polygon of tens of
    // thousands of corners fits), yet a file without line breaks is never
    // held whole.
    static constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;

    // Only a regular file is opened, and the open never waits.
    static Result<StatementReader> open(std::string_view path);

    // Moves to the next line that holds a statement: true with its words,
    // false at the end of the file. Bytes that are not UTF-8 and overlong
    // lines are Io errors.
    Result<bool> next();
    // The words of the current statement, valid until the next call.
    const std::vector<std::string_view>& words() const noexcept { return words_; }
    // The 1-based number of the line the current statement starts on,
    // blank and comment lines counted (a statement ending in a backslash
    // goes on on the next line).
    std::uint64_t line_number() const noexcept { return statement_line_; }

private:
    explicit StatementReader(formats::files::BufferedReader reader) : reader_(std::move(reader)) {}

    formats::files::BufferedReader reader_;
    std::string line_;
    std::vector<std::string_view> words_;
    std::uint64_t line_number_ = 0;
    std::uint64_t statement_line_ = 0;
};

}  // namespace qv::mesh::files
