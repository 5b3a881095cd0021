#pragma once

#include <cstddef>
#include <memory>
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
    // The lines of bytes already in memory, such as a big export as it was
    // read, so they need not be copied into a text of '\n' breaks first:
    // `text` is UTF-8 and every one of its line breaks is "\r\n" (crLf) or
    // every one is '\n'; `keeper` holds its bytes for as long as the list
    // lives. The lines are as LineList(text with the breaks made '\n') gives.
    LineList(std::shared_ptr<const void> keeper, std::string_view text, bool crLf);

    std::size_t size() const noexcept { return size_; }
    std::string_view operator[](std::size_t index) const noexcept {
        const std::size_t* const starts = starts_.get();
        const std::size_t begin = starts[index];
        const std::size_t end = index + 1 < size_ ? starts[index + 1] - breakLength_ : text_.size();
        return std::string_view(text_.data() + begin, end - begin);
    }

private:
    explicit LineList(const std::shared_ptr<const std::string>& text);

    std::shared_ptr<const void> keeper_;  // owns the bytes text_ views
    std::string_view text_;
    std::size_t breakLength_ = 1;
    // Offset of each line's first byte. Shared, never changed: a copy of the
    // list may keep it, as it keeps the text.
    std::shared_ptr<std::size_t[]> starts_;
    std::size_t size_ = 0;
};

}  // namespace quorvel
