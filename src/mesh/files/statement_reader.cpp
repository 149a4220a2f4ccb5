#include "mesh/files/statement_reader.hpp"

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
        ++line_number_;
        std::string_view text(line_);
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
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
