#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// A text seen as lines addressed by 0-based index, each without its line
// break. The text is UTF-8 and its lines end at '\n' alone: loaders and the
// window hand it over in that form. A text that ends with '\n' has an empty
// last line; an empty text is one empty line, as an empty edit pane shows.
class LineList {
public:
    LineList() : LineList(std::string()) {}
    explicit LineList(std::string text);
    // Joins the lines with '\n'; handy for tests and callers that build lines.
    static LineList FromLines(const std::vector<std::string>& lines);

    std::size_t size() const noexcept { return starts_.size(); }
    std::string_view operator[](std::size_t index) const noexcept {
        const std::size_t begin = starts_[index];
        const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] - 1 : text_.size();
        return std::string_view(text_.data() + begin, end - begin);
    }
    const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
    std::vector<std::size_t> starts_;  // offset of each line's first byte
};

}  // namespace quorvel
