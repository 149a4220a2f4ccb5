// The store's access log: one record a line, "T<tab>K", where T is an
// access time in milliseconds since the Unix epoch (decimal, an optional
// leading "+", fitting 64 bits) and K a key as the key parser accepts it,
// with nothing after it. Lines end with a line feed; a carriage return
// before it is dropped and the last line needs none. Lines that do not
// follow the form are skipped.
//
// The log is the caller's file and may be of any size, so it is scanned in
// chunks: a line longer than any record is skipped as it streams past,
// never gathered.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "repro/render_cache/key.hpp"

namespace qv::repro::render_cache {

class AccessLogScanner {
public:
    using RecordSink = std::function<void(const PassKey& key, std::uint64_t time_ms)>;

    explicit AccessLogScanner(RecordSink sink) : sink_(std::move(sink)) {}

    // The next bytes of the log, cut anywhere.
    void feed(std::string_view bytes);
    // The end of the log: a last line without a line feed counts.
    void finish();

private:
    enum class Part { Time, Key, Rest };

    void end_line();

    RecordSink sink_;
    Part part_ = Part::Time;
    bool time_started_ = false;  // a sign or a digit seen
    bool time_has_digit_ = false;
    std::uint64_t time_ = 0;
    std::string key_;  // never longer than a key and a carriage return
};

}  // namespace qv::repro::render_cache
