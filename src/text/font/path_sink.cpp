#include "text/font/path_sink.hpp"

namespace qv::text::font {

void PathSink::move_to(float x, float y) {
    start_ = map(x, y);
    builder->commands.push_back({PathVerb::Move, {start_}});
}

void PathSink::line_to(float x, float y) { builder->commands.push_back({PathVerb::Line, {map(x, y)}}); }

void PathSink::quad_to(float x1, float y1, float x, float y) {
    builder->commands.push_back({PathVerb::Quad, {map(x1, y1), map(x, y)}});
}

void PathSink::curve_to(float x1, float y1, float x2, float y2, float x, float y) {
    builder->commands.push_back({PathVerb::Cubic, {map(x1, y1), map(x2, y2), map(x, y)}});
}

void PathSink::close() { builder->commands.push_back({PathVerb::Close, {start_}}); }

}  // namespace qv::text::font
