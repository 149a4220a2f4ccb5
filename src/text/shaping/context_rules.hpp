// The rules of a context or chained context subtable (the same layout in
// GSUB and GPOS, formats 1 to 3) that can start at a glyph, and how an
// element of a rule's sequences matches a glyph. Substitution and
// positioning each walk their own buffers with them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "text/shaping/byte_reader.hpp"
#include "text/shaping/opentype_views.hpp"
#include "text/shaping/small_vector.hpp"

namespace qv::text::shaping {

// A run of big-endian u16 values inside the table, read where it lies: a
// rule is read at every position a lookup is tried at, so it copies nothing.
class U16Run {
public:
    class iterator {
    public:
        using value_type = std::uint16_t;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(const std::uint8_t* at) : at_(at) {}
        std::uint16_t operator*() const { return static_cast<std::uint16_t>((at_[0] << 8) | at_[1]); }
        iterator& operator++() {
            at_ += 2;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            at_ += 2;
            return old;
        }
        bool operator==(const iterator&) const = default;

    private:
        const std::uint8_t* at_ = nullptr;
    };

    U16Run() = default;
    U16Run(const std::uint8_t* at, std::size_t count) : at_(at), count_(count) {}
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::uint16_t operator[](std::size_t i) const {
        return static_cast<std::uint16_t>((at_[2 * i] << 8) | at_[2 * i + 1]);
    }
    iterator begin() const { return iterator(at_); }
    iterator end() const { return iterator(at_ + 2 * count_); }
    // Callers test `empty` first.
    U16Run without_first() const { return U16Run(at_ + 2, count_ - 1); }

private:
    const std::uint8_t* at_ = nullptr;
    std::size_t count_ = 0;
};

// (sequence index, lookup index) records, read in place like U16Run.
class RecordRun {
public:
    class iterator {
    public:
        explicit iterator(const std::uint8_t* at) : at_(at) {}
        std::pair<std::uint16_t, std::uint16_t> operator*() const {
            return {static_cast<std::uint16_t>((at_[0] << 8) | at_[1]),
                    static_cast<std::uint16_t>((at_[2] << 8) | at_[3])};
        }
        iterator& operator++() {
            at_ += 4;
            return *this;
        }
        bool operator==(const iterator&) const = default;

    private:
        const std::uint8_t* at_;
    };

    RecordRun() = default;
    RecordRun(const std::uint8_t* at, std::size_t count) : at_(at), count_(count) {}
    std::size_t size() const { return count_; }
    iterator begin() const { return iterator(at_); }
    iterator end() const { return iterator(at_ + 4 * count_); }

private:
    const std::uint8_t* at_ = nullptr;
    std::size_t count_ = 0;
};

struct ContextRule {
    U16Run backtrack, input, lookahead;  // input without its first element
    RecordRun records;
};

struct ContextRules {
    std::uint16_t format = 0;
    std::size_t subtable = 0;
    std::size_t class_defs[3] = {0, 0, 0};  // backtrack, input, lookahead (format 2)
    // The same kept by glyph id, where they were; null: searched.
    const ClassIndex* kept_classes[3] = {nullptr, nullptr, nullptr};
    // In the subtable's order. Made at every position a contextual lookup
    // is tried at, where it holds at most one rule (format 3; the rule sets
    // of formats 1 and 2 are read in place): room for one in place.
    SmallVector<ContextRule, 1> rules;
    // From context_rule_set (formats 1 and 2): the rule set, whose rules
    // are read one at a time (`rules` stays empty for them).
    std::size_t rule_set = 0;
    std::size_t rule_set_count = 0;
    bool chained = false;

    // seq: 0 backtrack, 1 input, 2 lookahead.
    bool matches(const ByteReader& t, int seq, std::uint16_t element, std::uint16_t glyph) const;
    // The rules in order, read where they lie: rule(r) for r below
    // count(); none for one that does not read.
    std::size_t count() const noexcept { return rules.size() + rule_set_count; }
    std::optional<ContextRule> rule(const ByteReader& t, std::size_t r) const;
};

// The rules of the subtable at `subtable` whose input starts with `first`;
// none when the subtable does not cover it or does not read. `chained`:
// a chained context subtable, else a context one (no backtrack, no
// lookahead). `first_coverage`, when given, is the subtable's first input
// coverage kept by glyph id, asked instead of searching that table.
ContextRules context_rules(const ByteReader& t, std::size_t subtable, bool chained, std::uint16_t first,
                           const CoverageIndex* first_coverage = nullptr);
// The same rules, those of a rule set left to be read one at a time: a
// caller that stops at the first rule that matches reads no more.
// `kept_classes`: a class-based subtable's definitions (backtrack, input,
// lookahead; a context subtable's one definition as the input's) kept by
// glyph id, asked instead of searching those kept.
ContextRules context_rule_set(const ByteReader& t, std::size_t subtable, bool chained, std::uint16_t first,
                              const CoverageIndex* first_coverage = nullptr,
                              const std::array<std::optional<ClassIndex>, 3>* kept_classes = nullptr);

}  // namespace qv::text::shaping
