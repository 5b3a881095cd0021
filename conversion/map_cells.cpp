/*
 * Turns points on a map of x against time into 1-based records and columns, and gives the spans
 * and cell centres to draw it over. The constructor sorts each axis once and keeps the original
 * indices beside the sorted values; RecordAt and ColumnAt search the sorted values and translate
 * the position back, 0 meaning no hit. RecordAt and TimeSpan both take the last band's end from
 * BandEnd, so they agree on where the map stops. The span methods need at least one value on their
 * axis.
 */
#include "conversion/map_cells.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quorvel {
namespace {

// 1-based indices of `values`, in the order of their value (stable on a
// tie), and the values in that order.
void SortedOrder(const std::vector<double>& values, std::vector<long long>& order, std::vector<double>& sorted)
{
    order.resize(values.size());
    std::iota(order.begin(), order.end(), 1LL);
    std::stable_sort(order.begin(), order.end(), [&](long long a, long long b) {
        return values[static_cast<std::size_t>(a - 1)] < values[static_cast<std::size_t>(b - 1)];
    });
    sorted.clear();
    sorted.reserve(values.size());
    for (const long long i : order)
        sorted.push_back(values[static_cast<std::size_t>(i - 1)]);
}

}  // namespace

MapCells::MapCells(const std::vector<double>& times, const std::vector<double>& xs)
{
    SortedOrder(times, recordOrder_, sortedTimes_);
    SortedOrder(xs, columnOrder_, sortedXs_);
}

double MapCells::BandEnd(std::size_t k) const
{
    if (k + 1 < sortedTimes_.size())
        return sortedTimes_[k + 1];
    // The last record's band is as wide as the one before it.
    const double width = sortedTimes_.size() > 1 ? sortedTimes_[k] - sortedTimes_[k - 1] : 1.0;
    // Times 0, 10 and 30 end the last band at 30 + 20 = 50; a width of 0, from two equal last
    // times, would leave a band nothing could hit.
    return sortedTimes_[k] + (width > 0 ? width : 1.0);
}

long long MapCells::RecordAt(double time) const
{
    // The search steps past equal times, so with 0, 10 and 10 a time of 10 gives k = 2, the last
    // of the tied records.
    const auto after = std::upper_bound(sortedTimes_.begin(), sortedTimes_.end(), time);
    if (after == sortedTimes_.begin())
        return 0;
    const auto k = static_cast<std::size_t>(after - sortedTimes_.begin()) - 1;
    if (time >= BandEnd(k))
        return 0;
    return recordOrder_[k];
}

long long MapCells::ColumnAt(double x) const
{
    if (sortedXs_.empty())
        return 0;
    const auto n = sortedXs_.size();
    // Each column's cell reaches halfway to its neighbours; the outer ones
    // as far out as they reach in.
    const auto half = [&](std::size_t k, bool up) {
        if (n == 1)
            return 0.5;
        if (up)
            return k + 1 < n ? (sortedXs_[k + 1] - sortedXs_[k]) / 2 : (sortedXs_[k] - sortedXs_[k - 1]) / 2;
        return k > 0 ? (sortedXs_[k] - sortedXs_[k - 1]) / 2 : (sortedXs_[1] - sortedXs_[0]) / 2;
    };
    if (x < sortedXs_.front() - half(0, false) || x >= sortedXs_.back() + half(n - 1, true))
        return 0;
    auto at = static_cast<std::size_t>(std::lower_bound(sortedXs_.begin(), sortedXs_.end(), x) - sortedXs_.begin());
    // With x at 400, 410 and 430, 420 finds at = 2 and stays there, as 10 is not less than 10.
    // Testing at == n first keeps sortedXs_[n] from being read.
    if (at == n || (at > 0 && x - sortedXs_[at - 1] < sortedXs_[at] - x))
        --at;
    return columnOrder_[at];
}

std::pair<long long, long long> MapCells::ColumnsWithin(double from, double to) const
{
    long long first = 0;
    long long last = 0;
    for (std::size_t k = 0; k < sortedXs_.size(); ++k) {
        if (sortedXs_[k] >= from && sortedXs_[k] <= to) {
            // Matches come in order of x, not of column number, so falling wavelengths meet the
            // highest column first; 0 can mark "none yet" because columns count from 1.
            first = first == 0 ? columnOrder_[k] : std::min(first, columnOrder_[k]);
            last = std::max(last, columnOrder_[k]);
        }
    }
    return {first, last};
}

MapCells::Span MapCells::XSpan() const
{
    const auto n = sortedXs_.size();
    const double leftHalf = n > 1 ? (sortedXs_[1] - sortedXs_[0]) / 2 : 0.5;
    const double rightHalf = n > 1 ? (sortedXs_[n - 1] - sortedXs_[n - 2]) / 2 : 0.5;
    return {sortedXs_.front() - leftHalf, sortedXs_.back() + rightHalf};
}

MapCells::Span MapCells::TimeSpan(bool logTime) const
{
    const double end = BandEnd(sortedTimes_.size() - 1);
    double start = sortedTimes_.front();
    if (logTime) {
        // The first band that reaches above zero starts the view.
        const auto positive = std::upper_bound(sortedTimes_.begin(), sortedTimes_.end(), 0.0);
        start = positive != sortedTimes_.end() ? *positive : end / 10;
        // Times 0, 1 and 10 start the log view at 0.1, so the band from 0 to 1 still shows.
        if (positive != sortedTimes_.begin() && positive != sortedTimes_.end())
            start = std::min(start, *positive / 10);  // a band from zero: a decade of it
    }
    return {start, end > start ? end : start + 1};
}

double LinLogX(double t, double until) { return t <= until ? t : until * (1 + std::log(t / until)); }

double LinLogTime(double x, double until) { return x <= until ? x : until * std::exp(x / until - 1); }

std::vector<double> CellCentres(double low, double high, int cells, bool log)
{
    std::vector<double> centres(static_cast<std::size_t>(cells));
    const double lo = log ? std::log(low) : low;
    const double hi = log ? std::log(high) : high;
    for (int i = 0; i < cells; ++i) {
        // Centres sit half a cell in from the edges: 4 cells over 0 to 8 give 1, 3, 5 and 7.
        const double at = lo + (i + 0.5) * (hi - lo) / cells;
        centres[static_cast<std::size_t>(i)] = log ? std::exp(at) : at;
    }
    return centres;
}

}  // namespace quorvel
