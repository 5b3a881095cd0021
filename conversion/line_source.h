#pragma once

#include <optional>
#include <string_view>

#include "conversion/line_list.h"

namespace quorvel {

// Where the conversion reads its lines from: a text already in memory, or an
// export read piece by piece. The conversion reads in passes; within one
// pass the line index it asks for never decreases, so a source may read
// forward only, and Rewind() starts the next pass from the first line.
class LineSource {
public:
    virtual ~LineSource() = default;

    // Line `index` (0-based) without its line break, UTF-8; empty when the
    // text ends before that line. The view stays valid until the next call.
    // A source that reads a file throws Error("Failed to Load Stream") when
    // reading fails.
    virtual std::optional<std::string_view> Line(long long index) = 0;

    // Starts the next pass at the first line.
    virtual void Rewind() = 0;

    // A source that reads a file again on each pass throws
    // Error(ErrorKind::Changed, "<path> changed while it was read") when
    // the file is no longer the one the earlier passes read; Rewind() and a
    // later pass that finds lines gone ask it too. Text in memory never
    // changes.
    virtual void CheckUnchanged() {}
};

// The lines of a LineList; any order of reading works, Rewind does nothing.
class LineListSource final : public LineSource {
public:
    explicit LineListSource(const LineList& lines) : lines_(lines) {}

    std::optional<std::string_view> Line(long long index) override {
        if (index < 0 || static_cast<unsigned long long>(index) >= lines_.size()) return std::nullopt;
        return lines_[static_cast<std::size_t>(index)];
    }
    void Rewind() override {}

private:
    const LineList& lines_;
};

}  // namespace quorvel
