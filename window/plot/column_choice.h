#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/line_source.h"
#include "conversion/series.h"

namespace quorvel {

// A column the user picked in the plot window for the next "OK": the
// column, the channels on each side it averages over, and the values per
// record of the series it was picked in.
struct ChosenColumn {
    long long column = 0;
    int halfWidth = 0;
    std::int32_t valueCount = 0;
    friend bool operator==(const ChosenColumn&, const ChosenColumn&) = default;
};

// What "OK" makes at a chosen column: the table's lines and what the status
// line says about them.
struct ChosenTable {
    std::vector<std::string> lines;
    QString status;
};

// "column 412 (1184.5 nm)", "mean of columns 410–414 (1183.3–1185.7 nm)":
// the wavelengths when the series has them, else the column's label when it
// has one.
QString ColumnText(const Series& series, long long firstColumn, long long lastColumn, long long column,
                   char decimalSeparator);

// The choice the main window asks at "OK". Empty means the peak column, as
// "OK" has always found it.
class PlotColumnChoice : public QObject {
    Q_OBJECT
public:
    explicit PlotColumnChoice(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<ChosenColumn>& Current() const { return current_; }
    void Choose(const ChosenColumn& choice);
    void Forget();

    // At "OK", after the peak scan has accepted the text `series` was read
    // from (only when a choice is made; the plot takes the same series): the
    // table at the chosen column, or nothing when no choice is made. A
    // choice made in a series of another number of values per record is
    // forgotten here.
    std::optional<ChosenTable> TableFor(const Series& series, char decimalSeparator);

signals:
    void Changed();

private:
    std::optional<ChosenColumn> current_;
};

}  // namespace quorvel
