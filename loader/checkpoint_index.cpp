/*
 * Keeps a sorted list of line starts that Note appends to and thins, and Before searches by
 * bisection.
 */
#include "loader/checkpoint_index.h"

#include <algorithm>

namespace quorvel {
namespace {

constexpr std::size_t kMaxPlaces = 16384;

}  // namespace

void CheckpointIndex::Note(long long line, std::optional<std::uint64_t> offset)
{
    if (offset) {
        places_.push_back({line, *offset});
        if (places_.size() > kMaxPlaces) {
            // Half of them, twice as far apart.
            spacing_ *= 2;
            std::erase_if(places_, [this](const Place& p) { return p.line % spacing_ != 0; });
        }
    }
    nextLine_ = (line / spacing_ + 1) * spacing_;
}

std::optional<CheckpointIndex::Place> CheckpointIndex::Before(long long index) const
{
    const auto after = std::upper_bound(places_.begin(), places_.end(), index,
                                        [](long long line, const Place& p) { return line < p.line; });
    // No place at or before index, as for lines below 64.
    if (after == places_.begin())
        return std::nullopt;
    return *(after - 1);
}

}  // namespace quorvel
