#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace quorvel {

// Where a series' records and columns lie on a map of x (a column's number
// or wavelength) against time. Each record is a band from its time to the
// next larger record time, the last one as wide as the one before it (1
// wide alone or when the two share a time); each column a cell reaching
// halfway to its neighbours' x, the outer ones as far out as they reach in
// (half a unit either way alone). Times and x need not grow (a clock set
// back, wavelengths falling): the lookups go by order of value. Records at
// one time share one band, which the last of them takes; of columns at one
// x the first takes the cell's lower half, the last its upper half.
class MapCells {
public:
    MapCells() = default;
    // `times`: one a record; `xs`: one a column. Both must hold one or more.
    MapCells(const std::vector<double>& times, const std::vector<double>& xs);

    bool Empty() const { return sortedTimes_.empty() || sortedXs_.empty(); }

    // The 1-based record whose band holds `time`; 0 before the first band
    // and from the last band's end on.
    long long RecordAt(double time) const;
    // The 1-based column whose cell holds `x`, the nearest column's (the
    // higher x's on a border); 0 outside the outer cells.
    long long ColumnAt(double x) const;

    // The lowest and highest 1-based column whose x lies in [from, to];
    // {0, 0} when none does.
    std::pair<long long, long long> ColumnsWithin(double from, double to) const;

    struct Span {
        double low = 0;
        double high = 0;
    };
    // From the left edge of the outermost cell to the right edge of the
    // other: the whole series across.
    Span XSpan() const;
    // The times that show every band: from the first time to the last
    // band's end. On a log axis (`logTime`) from the first band above zero
    // (a decade under it when it starts at or below zero), or a tenth of
    // the end when no time is above zero. Never empty: high > low.
    Span TimeSpan(bool logTime) const;

private:
    double BandEnd(std::size_t sortedIndex) const;

    std::vector<long long> recordOrder_;
    std::vector<double> sortedTimes_;
    std::vector<long long> columnOrder_;
    std::vector<double> sortedXs_;
};

// A lin-log time axis, linear up to `until` (> 0) around time zero, where
// the fast part of a decay starts, then logarithmic: time t stands at
// t up to `until`, at until (1 + ln(t / until)) after it, which meets the
// linear part with the same slope (each decade as wide as ln 10 times the
// linear span). LinLogTime is its inverse.
double LinLogX(double t, double until);
double LinLogTime(double x, double until);

// The centres of `cells` even cells over [low, high], even on the axis'
// own scale: in log(t) when `log` (low > 0 then).
std::vector<double> CellCentres(double low, double high, int cells, bool log);

}  // namespace quorvel
