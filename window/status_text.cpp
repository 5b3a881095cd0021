#include "window/status_text.h"

#include "conversion/cell_text.h"
#include "conversion/number_text.h"
#include "conversion/separator_hint.h"
#include "conversion/time_order.h"

namespace quorvel {
QString LoadedStatus(const QString& fileName, long long lineCount)
{
    return fileName + QStringLiteral(" · ") + QString::fromStdString(CountText(lineCount, "line", "lines"));
}

QString LoadingStatus(const QString& fileName, int percent)
{
    QString text = QStringLiteral("Loading ") + fileName + QStringLiteral("…");
    if (percent >= 0)
        text += QStringLiteral(" %1 %").arg(percent);
    return text;
}

QString ReadingStatus(const QString& fileName, int percent)
{
    return LoadingStatus(fileName, percent) + QStringLiteral(" · Esc cancels");
}

QString CancelledStatus(const QString& fileName)
{
    return QStringLiteral("Loading ") + fileName + QStringLiteral(" cancelled");
}

QString EditableStatus(int percent)
{
    return QStringLiteral("Making the export editable… %1 % · Esc gives up the edit").arg(percent);
}

QString EditGivenUpStatus()
{
    return QStringLiteral("Edit given up · the export is as loaded");
}

QString TraceStatus(const PeakTrace& trace, char decimalSeparator)
{
    const PeakScan& scan = trace.scan;
    const QString counts = QString::fromStdString(SeriesSizeText(scan.records, scan.valueCount));
    if (scan.peakColumn == 0)
        return counts;
    // What the user looks for first comes first: a status too long for the
    // bar is cut at its end.
    QString text = QStringLiteral("Peak column %1").arg(scan.peakColumn);
    if (!trace.peakLabel.empty())
        text += QStringLiteral(" (%1)").arg(QString::fromStdString(trace.peakLabel));
    text += QStringLiteral(" = ") + QString::fromStdString(RealToText(scan.peakValue, decimalSeparator)) +
            QStringLiteral(" · ") + counts;
    // Times out of order are kept as given (a matrix from a spreadsheet may
    // hold them so); the user is told before a plot or fit runs over them.
    const std::string note = TimeOrderNote(trace.times, decimalSeparator);
    if (!note.empty())
        text += QStringLiteral(" · ") + QString::fromStdString(note);
    return text;
}

QString WithPeakSpike(const QString& status, const QString& spikeNote)
{
    // First: the table the status describes is the spike's.
    return spikeNote + QStringLiteral(" — Use it · ") + status;
}

QString FieldErrorStatus(const QString& message, const PanePlace& place)
{
    if (!place.lineExists)
        return message;  // the core's message says where the text ends
    return QStringLiteral("Line %1, column %2: ").arg(place.line).arg(place.column) + message;
}

QString WithSeparatorHint(const QString& status, char suggestedSeparator)
{
    QString hint = QString::fromStdString(SeparatorHintText(suggestedSeparator));
    if (!hint.isEmpty())
        hint[0] = hint[0].toUpper();
    return hint + QStringLiteral(" · ") + status;
}

}  // namespace quorvel
