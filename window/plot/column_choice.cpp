/*
 * Keeps the column picked in the plot window until "OK" asks for it, then turns it into the
 * table's lines and a status text. The one optional choice is shared by all methods, and Changed
 * is emitted just when it differs from before. TableFor first checks the choice against the series
 * it is given, then takes the trace there and writes it out.
 */
#include "window/plot/column_choice.h"

#include "conversion/cell_text.h"
#include "conversion/matrix_series.h"
#include "conversion/number_text.h"
#include "conversion/table_writer.h"

namespace quorvel {
namespace {

QString Real(double value, char separator) { return QString::fromStdString(RealToText(value, separator)); }

}  // namespace

QString ColumnText(const Series& series, long long first, long long last, long long column, char separator)
{
    // Columns count from 1, the vectors from 0: column 412 is read at index 411.
    const auto at = [](long long c) { return static_cast<std::size_t>(c - 1); };
    const QString unit = series.wavelengthUnit.empty()
                             ? QString()
                             : QStringLiteral(" ") + QString::fromStdString(series.wavelengthUnit);
    if (first == last) {
        QString text = QStringLiteral("column %1").arg(column);
        // Wavelengths, when there are any, must reach to the column asked for; labels may be
        // shorter or blank, and then the number stands alone.
        if (!series.wavelengths.empty())
            text += QStringLiteral(" (%1%2)").arg(Real(series.wavelengths[at(column)], separator), unit);
        else if (at(column) < series.labels.size() && !series.labels[at(column)].empty())
            text += QStringLiteral(" (%1)").arg(QString::fromStdString(series.labels[at(column)]));
        return text;
    }
    QString text = QStringLiteral("mean of columns %1–%2").arg(first).arg(last);
    if (!series.wavelengths.empty())
        text += QStringLiteral(" (%1–%2%3)")
                    .arg(Real(series.wavelengths[at(first)], separator), Real(series.wavelengths[at(last)], separator),
                         unit);
    return text;
}

void PlotColumnChoice::Choose(const ChosenColumn& choice)
{
    // An empty choice equals no column, so the first pick gets through; picking the same column
    // and width again emits nothing.
    if (current_ == choice)
        return;
    current_ = choice;
    emit Changed();
}

void PlotColumnChoice::Forget()
{
    if (!current_)
        return;
    current_.reset();
    emit Changed();
}

std::optional<ChosenTable> PlotColumnChoice::TableFor(const Series& series, char separator)
{
    if (!current_)
        return std::nullopt;
    // Checked before TraceAt, which gets a column within the series and at least one record.
    // Forget also tells the listeners that the choice is gone.
    if (series.valueCount != current_->valueCount || series.records == 0 || current_->column > series.valueCount) {
        Forget();
        return std::nullopt;
    }
    const ColumnTrace trace = TraceAt(series, current_->column, current_->halfWidth);
    // The table through the writer "OK" always uses: the same header, rows
    // and number text as at the peak column.
    ChosenTable chosen;
    chosen.lines = TableLines(trace.times, trace.values, separator);
    // The column numbers come from the trace, so the text names the columns that were really
    // averaged.
    chosen.status = QString::fromStdString(SeriesSizeText(series.records, series.valueCount)) + QStringLiteral(" · ") +
                    ColumnText(series, trace.firstColumn, trace.lastColumn, trace.column, separator);
    return chosen;
}

}  // namespace quorvel
