#include "text/shaping/bidi_resolution.hpp"

#include <algorithm>
#include <cstddef>

#include "foundation/util/unicode_text.hpp"
#include "text/shaping/scratch_vector.hpp"
#include "text/shaping/text_characters.hpp"

namespace qv::text::shaping {

namespace {

using text::unicode::BidiClass;
using C = text::unicode::BidiClass;

constexpr std::uint8_t kMaxLevel = 125;
// Brackets waiting for their partner, per isolating run sequence; one more
// ends pairing for the sequence.
constexpr std::size_t kBracketStack = 63;

bool is_neutral(C c) {
    return c == C::B || c == C::S || c == C::WS || c == C::ON || is_isolate_initiator(c) || c == C::PDI;
}

// L or R for a type that counts as strong in the neutral rules (numbers
// count as R); none for the rest.
std::optional<C> strong_direction(C c) {
    if (c == C::L) return C::L;
    if (c == C::R || c == C::AL || c == C::EN || c == C::AN) return C::R;
    return std::nullopt;
}

C direction_of_level(std::uint8_t level) { return level % 2 ? C::R : C::L; }

std::uint8_t least_above(std::uint8_t level, bool odd) {
    const std::uint8_t next = static_cast<std::uint8_t>(level + 1);
    return (next % 2 == 1) == odd ? next : static_cast<std::uint8_t>(level + 2);
}

// For every isolate initiator, whether the first strong character inside
// it (outside nested isolates, up to its matching PDI) is right-to-left;
// and the same for the whole text. One pass: a strong character belongs to
// the innermost open isolate only.
struct FirstStrong {
    std::vector<std::optional<bool>> inside;  // per character; used for initiators
    std::optional<bool> paragraph;
};

FirstStrong first_strong(const std::vector<C>& classes) {
    FirstStrong out;
    out.inside.assign(classes.size(), std::nullopt);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const C c = classes[i];
        if (is_isolate_initiator(c)) {
            open.push_back(i);
        } else if (c == C::PDI) {
            if (!open.empty()) open.pop_back();
        } else if (c == C::L || c == C::R || c == C::AL) {
            auto& slot = open.empty() ? out.paragraph : out.inside[open.back()];
            if (!slot) slot = c != C::L;
        }
    }
    return out;
}

struct Status {
    bool isolate = false;
    C override_class = C::ON;  // ON: no override
    std::uint8_t level = 0;
};

// The levels and, under overrides, the classes the explicit controls give.
void explicit_levels(const std::vector<C>& initial, const FirstStrong& strong, std::uint8_t paragraph,
                     std::vector<C>& types, std::vector<std::uint8_t>& levels) {
    std::vector<Status> stack{{false, C::ON, paragraph}};
    std::size_t overflow_isolates = 0, overflow_embeddings = 0, valid_isolates = 0;
    for (std::size_t i = 0; i < initial.size(); ++i) {
        const C c = initial[i];
        const Status& top = stack.back();
        switch (c) {
            case C::RLE: case C::LRE: case C::RLO: case C::LRO: {
                const bool rtl = c == C::RLE || c == C::RLO;
                const std::uint8_t level = least_above(top.level, rtl);
                levels[i] = top.level;
                if (level <= kMaxLevel && overflow_isolates == 0 && overflow_embeddings == 0) {
                    const C override_class = c == C::RLO ? C::R : c == C::LRO ? C::L : C::ON;
                    stack.push_back({false, override_class, level});
                    levels[i] = level;
                } else if (overflow_isolates == 0) {
                    ++overflow_embeddings;
                }
                break;
            }
            case C::RLI: case C::LRI: case C::FSI: {
                levels[i] = top.level;
                if (top.override_class != C::ON) types[i] = top.override_class;
                const bool rtl = c == C::RLI || (c == C::FSI && strong.inside[i].value_or(false));
                const std::uint8_t level = least_above(top.level, rtl);
                if (level <= kMaxLevel && overflow_isolates == 0 && overflow_embeddings == 0) {
                    ++valid_isolates;
                    stack.push_back({true, C::ON, level});
                } else {
                    ++overflow_isolates;
                }
                break;
            }
            case C::PDI:
                if (overflow_isolates > 0) {
                    --overflow_isolates;
                } else if (valid_isolates > 0) {
                    overflow_embeddings = 0;
                    while (!stack.back().isolate) stack.pop_back();
                    stack.pop_back();
                    --valid_isolates;
                }
                levels[i] = stack.back().level;
                if (stack.back().override_class != C::ON) types[i] = stack.back().override_class;
                break;
            case C::PDF:
                if (overflow_isolates > 0) {
                } else if (overflow_embeddings > 0) {
                    --overflow_embeddings;
                } else if (!top.isolate && stack.size() >= 2) {
                    stack.pop_back();
                }
                levels[i] = stack.back().level;
                break;
            case C::B: levels[i] = paragraph; break;
            case C::BN: levels[i] = top.level; break;
            default:
                levels[i] = top.level;
                if (top.override_class != C::ON) types[i] = top.override_class;
                break;
        }
    }
}

// One isolating run sequence: character indices in order, all at one level.
struct Sequence {
    std::vector<std::size_t> chars;
    C sos = C::L;
    C eos = C::L;
};

std::vector<Sequence> isolating_run_sequences(const std::vector<C>& initial, const std::vector<std::uint8_t>& levels) {
    // Level runs of the characters that take part.
    std::vector<std::vector<std::size_t>> runs;
    std::optional<std::uint8_t> run_level;
    for (std::size_t i = 0; i < initial.size(); ++i) {
        if (is_removed(initial[i])) continue;
        if (!run_level || *run_level != levels[i]) {
            runs.emplace_back();
            run_level = levels[i];
        }
        runs.back().push_back(i);
    }
    std::vector<Sequence> sequences;
    std::vector<std::size_t> waiting;  // sequences ending in an isolate initiator
    for (auto& run : runs) {
        std::size_t at;
        if (initial[run.front()] == C::PDI && !waiting.empty()) {
            at = waiting.back();
            waiting.pop_back();
        } else {
            at = sequences.size();
            sequences.emplace_back();
        }
        auto& chars = sequences[at].chars;
        chars.insert(chars.end(), run.begin(), run.end());
        if (is_isolate_initiator(initial[chars.back()])) waiting.push_back(at);
    }
    return sequences;
}

void set_boundary_types(Sequence& s, const std::vector<C>& initial, const std::vector<std::uint8_t>& levels,
                        std::uint8_t paragraph) {
    const std::uint8_t level = levels[s.chars.front()];
    std::uint8_t before = paragraph;
    for (std::size_t j = s.chars.front(); j-- > 0;)
        if (!is_removed(initial[j])) {
            before = levels[j];
            break;
        }
    std::uint8_t after = paragraph;
    if (!is_isolate_initiator(initial[s.chars.back()]))
        for (std::size_t j = s.chars.back() + 1; j < initial.size(); ++j)
            if (!is_removed(initial[j])) {
                after = levels[j];
                break;
            }
    s.sos = direction_of_level(std::max(level, before));
    s.eos = direction_of_level(std::max(level, after));
}

void resolve_weak_types(const Sequence& s, std::vector<C>& t) {
    const auto& x = s.chars;
    const std::size_t n = x.size();
    // W1
    for (std::size_t k = 0; k < n; ++k) {
        if (t[x[k]] != C::NSM) continue;
        if (k == 0) {
            t[x[k]] = s.sos;
        } else {
            const C prev = t[x[k - 1]];
            t[x[k]] = is_isolate_initiator(prev) || prev == C::PDI ? C::ON : prev;
        }
    }
    // W2, W3
    C strong = s.sos;
    for (std::size_t k = 0; k < n; ++k) {
        C& c = t[x[k]];
        if (c == C::L || c == C::R || c == C::AL) strong = c;
        else if (c == C::EN && strong == C::AL) c = C::AN;
    }
    for (std::size_t k = 0; k < n; ++k)
        if (t[x[k]] == C::AL) t[x[k]] = C::R;
    // W4
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const C before = t[x[k - 1]], after = t[x[k + 1]];
        C& c = t[x[k]];
        if ((c == C::ES || c == C::CS) && before == C::EN && after == C::EN) c = C::EN;
        else if (c == C::CS && before == C::AN && after == C::AN) c = C::AN;
    }
    // W5
    for (std::size_t k = 0; k < n;) {
        if (t[x[k]] != C::ET) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < n && t[x[end]] == C::ET) ++end;
        const bool number = (k > 0 && t[x[k - 1]] == C::EN) || (end < n && t[x[end]] == C::EN);
        if (number)
            for (std::size_t j = k; j < end; ++j) t[x[j]] = C::EN;
        k = end;
    }
    // W6
    for (std::size_t k = 0; k < n; ++k) {
        C& c = t[x[k]];
        if (c == C::ES || c == C::ET || c == C::CS) c = C::ON;
    }
    // W7
    strong = s.sos;
    for (std::size_t k = 0; k < n; ++k) {
        C& c = t[x[k]];
        if (c == C::L || c == C::R) strong = c;
        else if (c == C::EN && strong == C::L) c = C::L;
    }
}

void resolve_brackets(const Sequence& s, const std::vector<C>& initial, const std::vector<char32_t>& text,
                      const std::vector<std::uint8_t>& levels, std::vector<C>& t) {
    const auto& x = s.chars;
    struct Open {
        std::uint32_t identifier;
        std::size_t position;
    };
    std::vector<Open> stack;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t k = 0; k < x.size(); ++k) {
        if (t[x[k]] != C::ON) continue;
        const auto bracket = text::unicode::bracket_of(static_cast<std::uint32_t>(text[x[k]]));
        if (!bracket) continue;
        if (bracket->kind == text::unicode::BracketKind::Opening) {
            if (stack.size() == kBracketStack) break;
            stack.push_back({bracket->identifier, k});
            continue;
        }
        for (std::size_t j = stack.size(); j-- > 0;)
            if (stack[j].identifier == bracket->identifier) {
                pairs.emplace_back(stack[j].position, k);
                stack.resize(j);
                break;
            }
    }
    std::sort(pairs.begin(), pairs.end());
    const C e = direction_of_level(levels[x.front()]);
    const C opposite = e == C::L ? C::R : C::L;
    for (const auto& [open, close] : pairs) {
        bool has_e = false, has_opposite = false;
        for (std::size_t k = open + 1; k < close && !has_e; ++k) {
            const auto d = strong_direction(t[x[k]]);
            if (d == e) has_e = true;
            else if (d) has_opposite = true;
        }
        std::optional<C> resolved;
        if (has_e) {
            resolved = e;
        } else if (has_opposite) {
            C before = s.sos;
            for (std::size_t k = open; k-- > 0;)
                if (const auto d = strong_direction(t[x[k]])) {
                    before = *d;
                    break;
                }
            resolved = before == opposite ? opposite : e;
        }
        if (!resolved) continue;
        for (const std::size_t bracket : {open, close}) {
            t[x[bracket]] = *resolved;
            for (std::size_t k = bracket + 1; k < x.size() && initial[x[k]] == C::NSM; ++k) t[x[k]] = *resolved;
        }
    }
}

void resolve_neutrals(const Sequence& s, const std::vector<std::uint8_t>& levels, std::vector<C>& t) {
    const auto& x = s.chars;
    const std::size_t n = x.size();
    const C embedding = direction_of_level(levels[x.front()]);
    for (std::size_t k = 0; k < n;) {
        if (!is_neutral(t[x[k]])) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < n && is_neutral(t[x[end]])) ++end;
        const C before = k == 0 ? s.sos : strong_direction(t[x[k - 1]]).value_or(embedding);
        const C after = end == n ? s.eos : strong_direction(t[x[end]]).value_or(embedding);
        const C resolved = before == after ? before : embedding;
        for (std::size_t j = k; j < end; ++j) t[x[j]] = resolved;
        k = end;
    }
}

void resolve_implicit_levels(const Sequence& s, const std::vector<C>& t, std::vector<std::uint8_t>& levels) {
    for (const std::size_t i : s.chars) {
        std::uint8_t& level = levels[i];
        if (level % 2 == 0) {
            if (t[i] == C::R) level += 1;
            else if (t[i] == C::AN || t[i] == C::EN) level += 2;
        } else if (t[i] == C::L || t[i] == C::EN || t[i] == C::AN) {
            level += 1;
        }
    }
}

// The levels of characters of these classes; the code points are asked
// for bracket pairs. Gives the paragraph level.
std::uint8_t resolve_levels(const std::vector<C>& classes, const std::vector<char32_t>& code_points,
                            std::vector<std::uint8_t>& levels) {
    const FirstStrong strong = first_strong(classes);
    const std::uint8_t paragraph = strong.paragraph.value_or(false) ? 1 : 0;

    std::vector<C> types = classes;
    levels.assign(classes.size(), paragraph);
    explicit_levels(classes, strong, paragraph, types, levels);

    // Every sequence's boundary types come from the explicit levels, before
    // any sequence raises its own.
    auto sequences = isolating_run_sequences(classes, levels);
    for (Sequence& s : sequences) set_boundary_types(s, classes, levels, paragraph);
    for (const Sequence& s : sequences) {
        resolve_weak_types(s, types);
        resolve_brackets(s, classes, code_points, levels, types);
        resolve_neutrals(s, levels, types);
        resolve_implicit_levels(s, types, levels);
    }
    return paragraph;
}

}  // namespace

BidiParagraph resolve_bidi(std::string_view text) {
    BidiParagraph out;
    out.text = std::string(text);
    const auto characters = text_characters(text);
    const std::size_t n = characters.size();
    std::vector<char32_t> code_points(n);
    out.classes.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        code_points[i] = characters[i].value;
        out.classes[i] = text::unicode::bidi_class_of(static_cast<std::uint32_t>(characters[i].value));
    }
    if (std::all_of(out.classes.begin(), out.classes.end(), leaves_level_zero)) {
        out.levels.assign(n, 0);
        out.mirrored.assign(n, std::nullopt);
        return out;
    }
    out.paragraph_level = resolve_levels(out.classes, code_points, out.levels);

    out.mirrored.assign(n, std::nullopt);
    for (std::size_t i = 0; i < n; ++i)
        if (out.levels[i] % 2 == 1)
            if (const auto m = text::unicode::mirrored_of(static_cast<std::uint32_t>(code_points[i])))
                out.mirrored[i] = static_cast<char32_t>(*m);
    return out;
}

std::vector<std::uint8_t> resolve_bidi_levels(std::string_view text) {
    struct CodePoints;
    struct Classes;
    ScratchVector<char32_t, CodePoints> kept_code_points;
    ScratchVector<C, Classes> kept_classes;
    std::vector<char32_t>& code_points = *kept_code_points;
    std::vector<C>& classes = *kept_classes;
    code_points.reserve(text.size());
    classes.reserve(text.size());
    bool right_to_left = false, level_one = true;
    for (std::size_t at = 0; at < text.size();) {
        const auto cp = foundation::util::decode_utf8_at(text, at);
        const char32_t value = cp ? cp->value : U'\uFFFD';
        const C c = text::unicode::bidi_class_of(static_cast<std::uint32_t>(value));
        code_points.push_back(value);
        classes.push_back(c);
        right_to_left = right_to_left || c == C::R || c == C::AL;
        level_one = level_one && leaves_level_one(c);
        at += cp ? cp->length : 1;
    }
    std::vector<std::uint8_t> levels;
    if (std::all_of(classes.begin(), classes.end(), leaves_level_zero)) levels.assign(classes.size(), 0);
    else if (right_to_left && level_one) levels.assign(classes.size(), 1);
    else resolve_levels(classes, code_points, levels);
    return levels;
}

}  // namespace qv::text::shaping
