#include "geo/vector_read/geojson_stream.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/util/json_nesting.hpp"
#include "foundation/util/json_text_end.hpp"
#include "foundation/util/unicode_text.hpp"
#include "geo/vector_read/geojson_text.hpp"

namespace qv::geo::vector_read {

namespace {

using nlohmann::json;

gis::GisError invalid_document(std::string_view reason) {
    return gis::GisError::invalid_argument("invalid_geometry: invalid GeoJSON document: " + std::string(reason));
}

gis::GisError changed_while_read() { return gis::GisError::io("GeoJSON text changed while it was read"); }

// UTF-8 validity of a text given in pieces: a code point cut by the end of
// a piece is completed from the next one.
class Utf8Check {
public:
    bool feed(std::string_view piece, bool last) {
        std::size_t at = 0;
        if (!carry_.empty()) {
            const std::size_t borrowed = std::min(piece.size(), 4 - carry_.size());
            const std::string joined = carry_ + std::string(piece.substr(0, borrowed));
            const auto point = foundation::util::decode_utf8_at(joined, 0);
            if (!point) {
                if (!last && joined.size() < 4 && borrowed == piece.size()) {
                    carry_ = joined;
                    return true;
                }
                return false;
            }
            at = point->length - carry_.size();
            carry_.clear();
        }
        while (at < piece.size()) {
            // Eight bytes of ASCII at a time.
            if (piece.size() - at >= 8) {
                std::uint64_t word;
                std::memcpy(&word, piece.data() + at, 8);
                if ((word & 0x8080808080808080ull) == 0) {
                    at += 8;
                    continue;
                }
            }
            if (static_cast<unsigned char>(piece[at]) < 0x80) {
                ++at;
                continue;
            }
            const auto point = foundation::util::decode_utf8_at(piece, at);
            if (!point) {
                if (!last && piece.size() - at < 4) {
                    carry_ = std::string(piece.substr(at));
                    return true;
                }
                return false;
            }
            at += point->length;
        }
        return true;
    }
    bool complete() const { return carry_.empty(); }

private:
    std::string carry_;
};

// The first NUL byte of a text given in pieces, placed by line and column
// as the parser counts them.
class NulSearch {
public:
    void feed(std::string_view piece) {
        if (found_) return;
        const std::size_t nul = piece.find('\0');
        const std::size_t end = nul == std::string_view::npos ? piece.size() : nul;
        // memchr, not a loop over every byte: most texts have few lines.
        const char* at = piece.data();
        const char* const stop = piece.data() + end;
        while (at < stop) {
            const void* found = std::memchr(at, '\n', static_cast<std::size_t>(stop - at));
            if (found == nullptr) break;
            at = static_cast<const char*>(found) + 1;
            ++line_;
            line_start_ = offset_ + static_cast<std::size_t>(at - piece.data());
        }
        if (nul != std::string_view::npos) {
            found_ = true;
            column_ = offset_ + nul - line_start_ + 1;
            at_ = offset_ + nul;
        }
        offset_ += piece.size();
    }
    // The NUL after a document the parser finished, and inside one it had
    // not (where the parser took it for the end of its input).
    std::optional<std::string> fault() const {
        if (!found_) return std::nullopt;
        return foundation::util::json::nul_after_document(line_, column_);
    }
    std::optional<std::string> inside_fault() const {
        if (!found_) return std::nullopt;
        return foundation::util::json::nul_inside_document(line_, column_, at_);
    }

private:
    bool found_ = false;
    std::size_t at_ = 0;
    std::size_t offset_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
    std::size_t column_ = 0;
};

// The parser's input: the text's chunks one after another, the end reached
// at the end of the text or at a read error (kept for the caller, which
// reports it before the parser's own complaint).
class ChunkCursor {
public:
    explicit ChunkCursor(TextChunks& text) : text_(text) {}

    void load(const char*& at, const char*& end) {
        at = end = nullptr;
        if (failure_) return;
        auto chunk = text_.next();
        if (!chunk.ok()) {
            failure_ = std::move(chunk).error();
            return;
        }
        if (chunk.value().empty()) return;
        at = chunk.value().data();
        end = at + chunk.value().size();
    }
    std::optional<gis::GisError>& failure() { return failure_; }

private:
    TextChunks& text_;
    std::optional<gis::GisError> failure_;
};

class ChunkIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    ChunkIterator() = default;  // the end
    explicit ChunkIterator(ChunkCursor& cursor) : cursor_(&cursor) { cursor_->load(at_, end_); }

    reference operator*() const { return *at_; }
    ChunkIterator& operator++() {
        if (++at_ == end_) cursor_->load(at_, end_);
        return *this;
    }
    friend bool operator==(const ChunkIterator& a, const ChunkIterator& b) { return a.at_ == b.at_; }
    friend bool operator!=(const ChunkIterator& a, const ChunkIterator& b) { return !(a == b); }

private:
    ChunkCursor* cursor_ = nullptr;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
};

// Builds one value from parser events, as the whole-document reader does
// (repeated names: the last one kept).
class ValueBuilder {
public:
    template <class Value>
    void scalar(Value&& value) {
        place(json(std::forward<Value>(value)));
    }
    void open(json container) { stack_.push_back(place(std::move(container))); }
    void close() { stack_.pop_back(); }
    bool done() const { return stack_.empty(); }
    void key(const std::string& name) { slot_ = &(*stack_.back())[name]; }
    json take() {
        json value = std::move(root_);
        root_ = json();
        return value;
    }

private:
    json* place(json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(value));
            return &top.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    json root_;
    std::vector<json*> stack_;
    json* slot_ = nullptr;
};

// The events every pass shares: the depth of the open containers (which
// the checking pass bounded, so a deeper one means another text) and the
// parser's complaint.
class DepthEvents : public nlohmann::json_sax<json> {
public:
    bool binary(binary_t&) override { return true; }  // never from a JSON text
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        fault_ = error.what();
        return false;
    }
    const std::optional<std::string>& fault() const { return fault_; }
    bool too_deep() const { return too_deep_; }

protected:
    // False (the parse stops) past the checked limit.
    bool enter() {
        if (depth_ >= kMaxGeoJsonNesting) {
            too_deep_ = true;
            return false;
        }
        ++depth_;
        return true;
    }
    void leave() { --depth_; }

    std::size_t depth_ = 0;

private:
    std::optional<std::string> fault_;
    bool too_deep_ = false;
};

// What the scan of the bytes below looks for.
struct ByteClass {
    bool structural = false;  // a quote or a bracket
    bool ends_text = false;   // a quote or a backslash
};
constexpr std::array<ByteClass, 256> kByteClass = [] {
    std::array<ByteClass, 256> classes{};
    for (const char c : {'"', '[', ']', '{', '}'}) classes[static_cast<unsigned char>(c)].structural = true;
    for (const char c : {'"', '\\'}) classes[static_cast<unsigned char>(c)].ends_text = true;
    return classes;
}();

// The skeleton found by a scan of the bytes, without the parser: the text
// is walked for its strings and brackets only (the nesting limit checked on
// the way), and the few top-level members kept are parsed on their own.
// What it finds is only trusted of a text that the feature pass, which
// parses it whole, accepts.
class SkeletonScan {
public:
    // The offset of the first bracket past kMaxGeoJsonNesting once found
    // (the scan stops there).
    std::optional<std::size_t> feed(std::string_view piece) {
        if (too_deep_at_) return too_deep_at_;
        const std::size_t size = piece.size();
        for (std::size_t i = 0; i < size; ++i) {
            // Runs of bytes that change nothing (most of the text: numbers
            // and the inside of strings below the top level) skipped fast.
            if (sink_ == nullptr) {
                if (in_string_ && !escaped_) {
                    while (i < size && !kByteClass[static_cast<unsigned char>(piece[i])].ends_text) ++i;
                } else if (!in_string_ && depth_ >= 2) {
                    while (i < size && !kByteClass[static_cast<unsigned char>(piece[i])].structural) ++i;
                }
                if (i == size) break;
            }
            const char c = piece[i];
            if (in_string_) {
                if (sink_ != nullptr) {
                    sink_->push_back(c);
                    // No name a reader looks for is this long, however
                    // escaped: a long key is not kept at all.
                    if (sink_ == &key_raw_ && key_raw_.size() > kLongestKeptName) {
                        sink_ = nullptr;
                        key_raw_.clear();
                    }
                }
                if (escaped_) {
                    escaped_ = false;
                } else if (c == '\\') {
                    escaped_ = true;
                } else if (c == '"') {
                    in_string_ = false;
                    if (depth_ == 1) string_closed();
                }
                continue;
            }
            if (depth_ == 1) {
                if (state_ == State::InValue && scalar_value_ && (c == ',' || c == '}' || is_space(c))) value_done();
                if (state_ == State::ExpectValue && !is_space(c) && c != ',' && c != '}') value_started(c);
            }
            if (sink_ != nullptr) sink_->push_back(c);
            switch (c) {
                case '"':
                    in_string_ = true;
                    if (depth_ == 1 && state_ == State::ExpectKey) {
                        state_ = State::InKey;
                        key_raw_.assign(1, '"');
                        sink_ = &key_raw_;
                    }
                    break;
                case '[':
                case '{':
                    if (++depth_ > kMaxGeoJsonNesting) {
                        too_deep_at_ = offset_ + i;
                        return too_deep_at_;
                    }
                    if (depth_ == 1 && c == '{') {
                        skeleton_.members = json::object();
                        state_ = State::ExpectKey;
                    }
                    break;
                case ']':
                case '}':
                    // Unbalanced closers are the parser's to report.
                    if (depth_ > 0) --depth_;
                    if (depth_ == 1 && state_ == State::InValue) value_done();
                    break;
                case ':':
                    if (depth_ == 1 && state_ == State::ExpectColon) state_ = State::ExpectValue;
                    break;
                case ',':
                    if (depth_ == 1) state_ = State::ExpectKey;
                    break;
                default: break;
            }
        }
        offset_ += piece.size();
        return std::nullopt;
    }

    GeoJsonSkeleton take() {
        // A scalar ended by the end of the text (never valid inside an
        // object, but the parser says so).
        if (state_ == State::InValue && scalar_value_) value_done();
        return std::move(skeleton_);
    }

private:
    enum class State { ExpectKey, InKey, ExpectColon, ExpectValue, InValue, AfterValue };

    // "features" with every letter a \u escape, and its quotes.
    static constexpr std::size_t kLongestKeptName = 8 * 6 + 2;

    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void string_closed() {
        if (state_ == State::InKey) {
            sink_ = nullptr;
            if (key_raw_.empty()) {
                key_.clear();
            } else {
                key_ = key_raw_.find('\\') == std::string::npos ? key_raw_.substr(1, key_raw_.size() - 2)
                                                                 : unescaped(key_raw_);
            }
            state_ = State::ExpectColon;
        } else if (state_ == State::InValue) {
            value_done();
        }
    }
    void value_started(char first) {
        state_ = State::InValue;
        scalar_value_ = first != '"' && first != '[' && first != '{';
        if (key_ == "features") {
            ++skeleton_.features_members;
            skeleton_.last_features_is_array = first == '[';
        }
        kept_ = key_ == "type" || key_ == "name" || key_ == "crs";
        if (kept_) {
            value_raw_.clear();
            sink_ = &value_raw_;
        }
    }
    void value_done() {
        sink_ = nullptr;
        state_ = State::AfterValue;
        if (!kept_) return;
        kept_ = false;
        json value = json::parse(value_raw_, nullptr, false);
        if (!value.is_discarded()) skeleton_.members[key_] = std::move(value);
        value_raw_ = std::string();
    }
    static std::string unescaped(const std::string& raw) {
        const json value = json::parse(raw, nullptr, false);
        return value.is_string() ? value.get<std::string>() : std::string();
    }

    GeoJsonSkeleton skeleton_;
    std::size_t offset_ = 0;
    std::size_t depth_ = 0;
    bool in_string_ = false;
    bool escaped_ = false;
    State state_ = State::AfterValue;
    bool scalar_value_ = false;
    bool kept_ = false;
    std::string key_;
    std::string key_raw_;
    std::string value_raw_;
    std::string* sink_ = nullptr;
    std::optional<std::size_t> too_deep_at_;
};

// Builds the values a body names, one at a time, and hands each on.
class FeatureEvents : public DepthEvents {
public:
    FeatureEvents(GeoJsonBody body, std::size_t features_member, const std::function<bool(json&&)>& take)
        : whole_(body == GeoJsonBody::WholeDocument),
          wanted_member_(features_member),
          take_(take),
          stopped_(body == GeoJsonBody::Nothing) {}

    bool null() override { return scalar(nullptr); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
    bool string(string_t& value) override { return scalar(std::move(value)); }

    bool start_object(std::size_t) override { return open(json::object(), false); }
    bool start_array(std::size_t) override { return open(json::array(), true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        if (!whole_ && depth_ == 1) {
            wanted_ = name == "features" && ++seen_members_ == wanted_member_;
        } else if (building()) {
            builder_.key(name);
        }
        return true;
    }

    bool stopped() const { return stopped_; }

private:
    // The depth of the values handed on: the root, or the elements of the
    // wanted array.
    std::size_t value_depth() const { return whole_ ? 0 : 2; }
    bool building() const { return !stopped_ && (whole_ || (in_features_ && depth_ >= 2)); }

    template <class Value>
    bool scalar(Value&& value) {
        if (!building()) return true;
        builder_.scalar(std::forward<Value>(value));
        return depth_ == value_depth() ? hand_on() : true;
    }
    bool open(json container, bool is_array) {
        if (!whole_ && depth_ == 1 && wanted_ && is_array) {
            in_features_ = true;
        } else if (building()) {
            builder_.open(std::move(container));
        }
        return enter();
    }
    bool close() {
        leave();
        if (!whole_ && in_features_ && depth_ == 1) {
            in_features_ = false;
            wanted_ = false;
            return true;
        }
        if (!building()) return true;
        builder_.close();
        return depth_ == value_depth() ? hand_on() : true;
    }
    // A consumer that has had enough stops the building, not the parse:
    // the rest of the text is still checked.
    bool hand_on() {
        if (!take_(builder_.take())) stopped_ = true;
        return true;
    }

    bool whole_;
    std::size_t wanted_member_;
    const std::function<bool(json&&)>& take_;
    ValueBuilder builder_;
    std::size_t seen_members_ = 0;
    bool wanted_ = false;
    bool in_features_ = false;
    bool stopped_;
};

// One parse of the whole text from its start. The read error of the text
// comes first; false when the parser stopped.
template <class Events>
gis::GisResult<bool> parse_pass(TextChunks& text, Events& events) {
    QV_TRY(text.rewind());
    ChunkCursor cursor(text);
    const bool parsed = json::sax_parse(ChunkIterator(cursor), ChunkIterator(), &events);
    if (cursor.failure()) return gis::fail(std::move(*cursor.failure()));
    return parsed;
}

}  // namespace

gis::GisResult<GeoJsonSkeleton> parse_geojson_skeleton(TextChunks& text) {
    // The bytes first: the refusals of the text as a whole that come before
    // the parser's are all known before it runs, as when the text is read
    // whole.
    QV_TRY(text.rewind());
    Utf8Check utf8;
    SkeletonScan scan;
    NulSearch nul;
    std::optional<std::size_t> too_deep_at;
    while (true) {
        auto chunk = text.next();
        if (!chunk.ok()) return gis::fail(std::move(chunk).error());
        const std::string_view piece = chunk.value();
        if (!utf8.feed(piece, piece.empty())) return gis::fail(gis::GisError::io("stream did not contain valid UTF-8"));
        if (piece.empty()) break;
        if (!too_deep_at) too_deep_at = scan.feed(piece);
        nul.feed(piece);
    }
    static_assert(kMaxGeoJsonNesting <= foundation::util::json::kMaxNestingDepth);
    if (too_deep_at) {
        return gis::fail(invalid_document("JSON nesting deeper than " + std::to_string(kMaxGeoJsonNesting) +
                                          " levels at byte " + std::to_string(*too_deep_at)));
    }
    GeoJsonSkeleton skeleton = scan.take();
    skeleton.nul_fault = nul.fault();
    skeleton.nul_inside_fault = nul.inside_fault();
    return skeleton;
}

gis::GisResult<bool> for_each_geojson_feature(TextChunks& text, const GeoJsonSkeleton& skeleton, GeoJsonBody body,
                                              const std::function<bool(json&&)>& take) {
    FeatureEvents events(body, skeleton.features_members, take);
    auto parsed = parse_pass(text, events);
    if (!parsed.ok()) return gis::fail(std::move(parsed).error());
    // The scan bounded the nesting of this text.
    if (events.too_deep()) return gis::fail(changed_while_read());
    if (!parsed.value()) {
        const std::string complaint = events.fault().value_or("");
        const bool at_nul = skeleton.nul_inside_fault && foundation::util::json::is_end_of_input_complaint(complaint);
        return gis::fail(invalid_document(json_reader_text(at_nul ? *skeleton.nul_inside_fault : complaint)));
    }
    if (skeleton.nul_fault) return gis::fail(invalid_document(json_reader_text(*skeleton.nul_fault)));
    return body == GeoJsonBody::Nothing || !events.stopped();
}

}  // namespace qv::geo::vector_read
