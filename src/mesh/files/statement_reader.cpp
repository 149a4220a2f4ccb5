#include "mesh/files/statement_reader.hpp"

#include <string>
#include <string_view>

#include "formats/files/buffered_reader.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::mesh::files {

namespace {

// The white space of Unicode that ASCII holds: tab, line feed, vertical
// tab, form feed, carriage return and space.
bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Nearly every line of a mesh file is ASCII, where Unicode's white space
// is the six characters above: split without decoding, into the reused
// word list.
void split_ascii_words(std::string_view text, std::vector<std::string_view>& words) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_white_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_ascii_white_space(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
}

// Drops the line break (and a carriage return before it) from the end.
void drop_line_break(std::string& line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

// Whether the line's first character after white space is "#". `blank` is
// where that search starts, everything before it white space; it moves on
// past what was searched, so that a chain of continued blank lines is
// scanned once, not once for every line it grows by.
bool is_comment(std::string_view line, std::size_t& blank) {
    const std::size_t first = line.find_first_not_of(" \t\v\f\r", blank);
    blank = first == std::string_view::npos ? line.size() : first;
    return first != std::string_view::npos && line[first] == '#';
}

}  // namespace

Result<StatementReader> StatementReader::open(std::string_view path) {
    auto reader = formats::files::BufferedReader::open(path);
    QV_TRY(reader);
    return StatementReader(std::move(reader).value());
}

Result<bool> StatementReader::next() {
    for (;;) {
        line_.clear();
        words_.clear();
        auto read = reader_.read_line(line_, kMaxLineLength);
        QV_TRY(read);
        if (*read == 0) return false;
        statement_line_ = ++line_number_;
        drop_line_break(line_);
        // A statement line ending in a backslash goes on on the next line,
        // the backslash standing for white space between them. A comment
        // never does: its text often ends in a folder's path.
        std::size_t blank = 0;
        while (!line_.empty() && line_.back() == '\\' && !is_comment(line_, blank)) {
            line_.back() = ' ';
            if (line_.size() >= kMaxLineLength) return unexpected(Error::io(formats::files::line_too_long_text(kMaxLineLength)));
            const std::size_t room = kMaxLineLength - line_.size();
            auto more = reader_.read_line(line_, room);
            if (!more) {
                if (more.error().message() == formats::files::line_too_long_text(room))
                    return unexpected(Error::io(formats::files::line_too_long_text(kMaxLineLength)));
                return unexpected(std::move(more).error());
            }
            if (*more == 0) break;  // the last line of the file
            ++line_number_;
            drop_line_break(line_);
        }
        std::string_view text(line_);
        if (is_ascii(text)) {
            split_ascii_words(text, words_);
            // The first word starts where the trimmed line does.
            if (words_.empty() || words_.front().front() == '#') continue;
            return true;
        }
        text = foundation::util::trim_white_space(text);
        if (text.empty() || text.front() == '#') continue;
        words_ = foundation::util::split_white_space(text);
        return true;
    }
}

}  // namespace qv::mesh::files
