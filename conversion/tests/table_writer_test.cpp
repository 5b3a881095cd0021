// The table as the writer hands it over: the same bytes whatever the size
// of the pieces, each piece at least as long as asked but the last.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/table_writer.h"

namespace quorvel {
namespace {

TEST(TableWriter, SameBytesInAnyPieces) {
    const std::string whole = "time         lambda\r\n0,5    9\r\n1    7\r\n";
    for (const std::size_t pieceSize : {std::size_t{0}, std::size_t{1}, std::size_t{12}, std::size_t{30}, std::size_t{1} << 16}) {
        SCOPED_TRACE(pieceSize);
        std::vector<std::string> pieces;
        TableWriter writer(',', "\r\n", [&pieces](std::string_view piece) { pieces.emplace_back(piece); }, pieceSize);
        writer.Row(0.5, 9);
        writer.Row(1, 7);
        writer.Finish();
        std::string joined;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (k + 1 < pieces.size()) {
                EXPECT_GE(pieces[k].size(), pieceSize);
            }
            EXPECT_FALSE(pieces[k].empty());
            joined += pieces[k];
        }
        EXPECT_EQ(joined, whole);
        if (pieceSize == 0) {
            EXPECT_EQ(pieces.size(), 3u);  // a line each
        }
    }
}

TEST(TableWriter, HeaderAloneAndLinesWithoutEnds) {
    std::vector<std::string> lines;
    TableWriter header('.', "\n", [&lines](std::string_view piece) { lines.emplace_back(piece); });
    header.Finish();
    EXPECT_EQ(lines, std::vector<std::string>{"time         lambda\n"});

    lines.clear();
    TableWriter bare('.', "", [&lines](std::string_view line) { lines.emplace_back(line); }, 0);
    bare.Row(-2.5e-7, 1e300);
    bare.Finish();
    EXPECT_EQ(lines, (std::vector<std::string>{"time         lambda", "-2.5E-7    1E300"}));
}

}  // namespace
}  // namespace quorvel
