#include "conversion/line_count.h"

namespace quorvel {

long long CountedLines(std::size_t pieces, bool lastPieceEmpty)
{
    const auto count = static_cast<long long>(pieces);
    return lastPieceEmpty && count > 0 ? count - 1 : count;
}

long long CountedLines(const LineList& lines)
{
    return CountedLines(lines.size(), lines.size() == 0 || lines[lines.size() - 1].empty());
}

}  // namespace quorvel
