#include "line_list.h"

#include <cstring>

namespace quorvel {

LineList::LineList(std::string text) : text_(std::move(text)) {
    // One pass with memchr: exports run to a million lines, and the layout
    // addresses lines by index, so the offsets are all we keep.
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    starts_.push_back(0);
    for (const char* p = begin; p < end;) {
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (nl == nullptr) break;
        p = static_cast<const char*>(nl) + 1;
        starts_.push_back(static_cast<std::size_t>(p - begin));
    }
}

LineList LineList::FromLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) text += '\n';
        text += lines[i];
    }
    return LineList(std::move(text));
}

std::string_view LineList::operator[](std::size_t index) const noexcept {
    const std::size_t begin = starts_[index];
    const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] - 1 : text_.size();
    return std::string_view(text_).substr(begin, end - begin);
}

}  // namespace quorvel
