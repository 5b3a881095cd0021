/*
 * Builds a two-record export spec, swaps one line in an export's text and reads a file's raw
 * bytes.
 */
#include "test_support/worked_example.h"

#include <fstream>
#include <iterator>

namespace quorvel {

ExportSpec WorkedExample(const std::string& lineEnd) {
    ExportSpec series;
    series.times = {"0.5", "1"};
    series.values = {{"5", "9"}, {"9", "7"}};
    series.lineEnd = lineEnd;
    return series;
}

std::string WithLine(std::string text, long long index, std::string_view line) {
    std::size_t begin = 0;
    for (long long k = 0; k < index; ++k) begin = text.find('\n', begin) + 1;
    std::size_t end = std::min(text.find('\n', begin), text.size());
    // The '\r' of a CR LF pair stays outside the replaced range; without a '\n' after it, it
    // counts as text and goes.
    if (end > begin && end < text.size() && text[end - 1] == '\r') --end;
    return text.replace(begin, end - begin, line);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace quorvel
