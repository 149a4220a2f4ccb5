#include "mesh/files/statement_reader.hpp"

#include "foundation/util/unicode_text.hpp"

namespace qv::mesh_files {

Result<StatementReader> StatementReader::open(std::string_view path) {
    auto reader = formats::BufferedReader::open(path);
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
        text = util::trim_white_space(text);
        if (text.empty() || text.front() == '#') continue;
        words_ = util::split_white_space(text);
        return true;
    }
}

}  // namespace qv::mesh_files
