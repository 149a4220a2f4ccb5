#include "shaders/assembly.hpp"

#include "foundation/util/unicode_text.hpp"

namespace qv::shaders {
namespace {

// Leading Unicode white space (tabs included) does not hide a directive.
bool is_include_line(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size()) {
        auto point = foundation::util::decode_utf8_at(line, at);
        if (!point || !foundation::util::is_white_space(point->value)) break;
        at += point->length;
    }
    return line.substr(at).starts_with("#include");
}

}  // namespace

std::string strip_includes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool first = true;
    auto keep = [&](std::string_view line) {
        if (is_include_line(line)) return;
        if (!first) out.push_back('\n');
        out.append(line);
        first = false;
    };
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t lf = text.find('\n', begin);
        if (lf == std::string_view::npos) {
            keep(text.substr(begin));  // the rest, not empty here; a lone CR stays
            break;
        }
        std::size_t end = lf;
        if (end > begin && text[end - 1] == '\r') --end;
        keep(text.substr(begin, end - begin));
        begin = lf + 1;
    }
    return out;
}

std::string assemble_parts(std::span<const ShaderPart> parts) {
    std::string out;
    bool first = true;
    for (const ShaderPart& part : parts) {
        if (!first) out.push_back('\n');
        first = false;
        if (part.strip_includes)
            out += strip_includes(part.source);
        else
            out.append(part.source);
    }
    return out;
}

Result<std::string> extract_block(std::string_view source, std::string_view start_marker,
                                  std::string_view end_marker, std::string_view block_name) {
    const std::size_t start = source.find(start_marker);
    // The end is searched from where the start marker begins, so an end
    // marker inside the start marker ends the block there.
    const std::size_t end = start == std::string_view::npos ? start : source.find(end_marker, start);
    if (end == std::string_view::npos)
        return unexpected(Error::invalid_data("fused kernel assembly: block `" + std::string(block_name) +
                                              "` not found in its source shader"));
    return std::string(source.substr(start, end + end_marker.size() - start));
}

}  // namespace qv::shaders
