#include "support/wgsl_layout.hpp"

#include <cctype>
#include <map>
#include <stdexcept>
#include <utility>

namespace qv::testing {
namespace {

struct SizeAlign {
    std::uint64_t size;
    std::uint64_t align;
};

std::uint64_t round_up(std::uint64_t k, std::uint64_t n) { return (n + k - 1) / k * k; }

std::string without_comments(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) throw std::invalid_argument("unterminated block comment");
            i = end + 1;
            continue;
        }
        if (i < text.size()) out.push_back(text[i]);
    }
    return out;
}

std::string trimmed(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

// Splits at top-level commas (not inside <...>).
std::vector<std::string> split_top_level(std::string_view text) {
    std::vector<std::string> parts;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ',';
        if (c == '<') ++depth;
        if (c == '>') --depth;
        if (c == ',' && depth == 0) {
            std::string part = trimmed(text.substr(start, i - start));
            if (!part.empty()) parts.push_back(std::move(part));
            start = i + 1;
        }
    }
    return parts;
}

struct StructBody {
    std::vector<std::pair<std::string, std::string>> members;
    // Why the struct has no layout here (a member attribute), or empty. Kept
    // rather than thrown at once: a shader's stage structs carry @location
    // and @builtin members, and they must not stop the layout of the block
    // declared beside them.
    std::string unsupported;
};
using StructBodies = std::map<std::string, StructBody>;

StructBodies parse_structs(const std::string& text) {
    StructBodies structs;
    for (std::size_t at = text.find("struct"); at != std::string::npos; at = text.find("struct", at + 6)) {
        const bool word_start = at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_');
        const std::size_t open = text.find('{', at);
        if (!word_start || open == std::string::npos) continue;
        const std::string name = trimmed(std::string_view(text).substr(at + 6, open - at - 6));
        if (name.empty() || name.find_first_of(" \t\n;(") != std::string::npos) continue;
        const std::size_t close = text.find('}', open);
        if (close == std::string::npos) throw std::invalid_argument("struct " + name + " is not closed");
        StructBody& body = structs[name];
        for (const std::string& member : split_top_level(std::string_view(text).substr(open + 1, close - open - 1))) {
            if (member.find('@') != std::string::npos) {
                body.unsupported = "member attributes are not supported: " + member;
                break;
            }
            const std::size_t colon = member.find(':');
            if (colon == std::string::npos) throw std::invalid_argument("member without a type: " + member);
            body.members.emplace_back(trimmed(std::string_view(member).substr(0, colon)),
                                 trimmed(std::string_view(member).substr(colon + 1)));
        }
    }
    return structs;
}

SizeAlign scalar(std::string_view name) {
    if (name == "f32" || name == "i32" || name == "u32" || name == "f" || name == "i" || name == "u") return {4, 4};
    if (name == "f16" || name == "h") return {2, 2};
    throw std::invalid_argument("unsupported scalar type: " + std::string(name));
}

SizeAlign vector(std::uint64_t n, SizeAlign element) {
    const std::uint64_t s = element.size;
    return n == 3 ? SizeAlign{3 * s, 4 * s} : SizeAlign{n * s, n * s};
}

WgslStructLayout layout_of(const StructBodies& structs, const std::string& name, int depth);

SizeAlign type_layout(const StructBodies& structs, const std::string& type, int depth) {
    const std::size_t open = type.find('<');
    const std::string head = trimmed(type.substr(0, open));
    const std::string inner =
        open == std::string::npos ? std::string() : trimmed(type.substr(open + 1, type.rfind('>') - open - 1));
    if (head == "f32" || head == "i32" || head == "u32" || head == "f16") return scalar(head);
    if (head.size() >= 4 && head.compare(0, 3, "vec") == 0 && std::isdigit(static_cast<unsigned char>(head[3]))) {
        const std::uint64_t n = static_cast<std::uint64_t>(head[3] - '0');
        return vector(n, open == std::string::npos ? scalar(head.substr(4)) : type_layout(structs, inner, depth));
    }
    if (head.size() >= 6 && head.compare(0, 3, "mat") == 0 && head[4] == 'x') {
        const std::uint64_t columns = static_cast<std::uint64_t>(head[3] - '0');
        const std::uint64_t rows = static_cast<std::uint64_t>(head[5] - '0');
        const SizeAlign element = open == std::string::npos ? scalar(head.substr(6)) : type_layout(structs, inner, depth);
        const SizeAlign column = vector(rows, element);
        return {columns * round_up(column.align, column.size), column.align};
    }
    if (head == "array") {
        const std::vector<std::string> args = split_top_level(inner);
        if (args.size() != 2) throw std::invalid_argument("only fixed-size arrays are supported: " + type);
        const SizeAlign element = type_layout(structs, args[0], depth);
        const std::uint64_t count = std::stoull(args[1]);
        return {count * round_up(element.align, element.size), element.align};
    }
    const WgslStructLayout nested = layout_of(structs, head, depth + 1);
    return {nested.size, nested.align};
}

WgslStructLayout layout_of(const StructBodies& structs, const std::string& name, int depth) {
    if (depth > 16) throw std::invalid_argument("structs nest too deeply at " + name);
    auto found = structs.find(name);
    if (found == structs.end()) throw std::invalid_argument("unknown type: " + name);
    if (!found->second.unsupported.empty()) throw std::invalid_argument(found->second.unsupported);
    WgslStructLayout layout{name, {}, 0, 1};
    std::uint64_t end = 0;
    for (const auto& [member, type] : found->second.members) {
        const SizeAlign sa = type_layout(structs, type, depth);
        const std::uint64_t offset = round_up(sa.align, end);
        layout.members.push_back({member, type, offset, sa.size, sa.align});
        end = offset + sa.size;
        layout.align = std::max(layout.align, sa.align);
    }
    layout.size = round_up(layout.align, end);
    return layout;
}

}  // namespace

WgslStructLayout wgsl_struct_layout(std::string_view wgsl, std::string_view name) {
    return layout_of(parse_structs(without_comments(wgsl)), std::string(name), 0);
}

}  // namespace qv::testing
