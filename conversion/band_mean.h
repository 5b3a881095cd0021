#pragma once

namespace quorvel {

// The mean of a band of columns of one record, defined once: the window's
// traces (TraceAt on the whole series) and the batch command's streaming
// read (only the band's columns) add the same doubles in the same column
// order through this, so both give the same bits. The sum is kept in the
// 80-bit extended format, whose 64-bit significand holds the sum of a band
// of doubles of like size without rounding, so that the mean is rounded
// once, when it is stored as a double; a band of one column gives its value
// exactly.
class BandMean {
public:
    void Add(double value) {
        sum_ += value;
        ++count_;
    }
    double Mean() const { return static_cast<double>(sum_ / static_cast<long double>(count_)); }

private:
    long double sum_ = 0;
    long long count_ = 0;
};

}  // namespace quorvel
