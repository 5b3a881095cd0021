#pragma once

#include <span>
#include <string>

namespace quorvel {

// What a user should know about a series' times before trusting a fit or a
// plot over them: empty when they increase record by record, else the
// first place they do not ("record 6's time 0,3 is before record 5's 0,4",
// "record 6 repeats record 5's time 0,4"), numbers with `decimalSeparator`.
// The times are kept as given; this only says so.
std::string TimeOrderNote(std::span<const double> times, char decimalSeparator);

}  // namespace quorvel
