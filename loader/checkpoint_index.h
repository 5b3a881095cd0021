#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel {

// Where every so many lines of a file start, noted on a pass so that a
// later pass that skips lines (such as the conversion's second) goes
// straight to the nearest. 16384 places at most, spaced wider as the file
// grows: 256 KB however long the file. A million lines are then noted every
// 64, some 1.3 KB apart in an instrument's export, so a read after a jump
// mostly holds the line sought.
class CheckpointIndex {
public:
    struct Place {
        long long line;
        std::uint64_t offset;
    };

    // Notes nothing until Enable(): where lines start in bytes decoded from
    // the file says nothing of where to read.
    void Enable() { nextLine_ = spacing_; }

    // The line to note next; -1 when disabled. Lines are passed in rising
    // order, and Note is called when this one is reached.
    long long nextLine() const { return nextLine_; }
    // Line `line` (== nextLine()) starts at `offset`; nothing when that is
    // not known for sure.
    void Note(long long line, std::optional<std::uint64_t> offset);

    // The last place noted at or before line `index`.
    std::optional<Place> Before(long long index) const;

private:
    std::vector<Place> places_;  // rising; every spacing_-th line
    long long spacing_ = 64;
    long long nextLine_ = -1;
};

}  // namespace quorvel
