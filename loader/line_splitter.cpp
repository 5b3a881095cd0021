/*
 * Finds lines in text that arrives in pieces, keeping between pieces only a flag for a final CR
 * and the kept start of an unfinished line. When Take returns false, the caller supplies the next
 * piece through SetPiece and calls it again.
 */
#include "loader/line_splitter.h"

#include "conversion/error.h"

namespace quorvel {

void ThrowLineTooLong(long long line)
{
    throw Error(ErrorKind::Other, "Line " + std::to_string(line) + " is longer than 1 MB", FieldLocation{line, 0, 0});
}

void LineSplitter::SetPiece(const char* data, std::size_t size)
{
    data_ = data;
    size_ = size;
    pos_ = 0;
    // After "ab\r", a piece "\ncd" starts at byte 1, so the divided CR LF does not yield an extra
    // empty line.
    if (pendingCr_) {
        pendingCr_ = false;
        if (data[0] == '\n')
            pos_ = 1;
    }
    high_ = false;
    LoadWindow(0);
}

void LineSplitter::Resplit()
{
    pendingCr_ = false;
    pos_ = 0;
    high_ = false;
    LoadWindow(0);
}

void LineSplitter::Drop()
{
    pendingCr_ = false;
    data_ = nullptr;
    size_ = 0;
    pos_ = 0;
    windowBase_ = 0;
    windowBreaks_ = 0;
}

void LineSplitter::MoveTo(std::size_t pos)
{
    pendingCr_ = false;
    pos_ = pos;
    LoadWindow(pos_);
}

bool LineSplitter::Take(bool keep, std::string_view* line)
{
    const std::size_t start = pos_;
    const std::size_t at = FindBreak(start);
    // Only this piece's share: a line spanning pieces has its length in the sum.
    taken_ = at - start;
    if (at == size_) {
        if (keep) {
            // BeginLine resets only the flag, so an earlier line's text is still here.
            if (!carrying_)
                carry_.clear();
            carrying_ = true;
            carry_.append(data_ + start, at - start);
        }
        pos_ = at;
        return false;
    }
    pos_ = at + 1;
    if (data_[at] == '\r') {
        if (pos_ < size_)
            pos_ += data_[pos_] == '\n';
        else
            pendingCr_ = true;
    }
    if (keep) {
        const std::string_view piece(data_ + start, at - start);
        if (carrying_) {
            carry_.append(piece);
            *line = carry_;
        } else {
            *line = piece;
        }
    }
    return true;
}

}  // namespace quorvel
