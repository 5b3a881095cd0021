#pragma once

#include <QString>

#include "conversion/peak_trace.h"
#include "window/export_pane.h"

namespace quorvel {

// The status line's texts. They describe; the table and the saved bytes
// never depend on them.

// After a load: "v457.asc · 1047095 lines", counted as TextLineCount counts.
QString LoadedStatus(const QString& fileName, long long lineCount);

// While a big export loads: "Loading v457.asc…", with " 40 %" of it in the
// pane once it goes in (`percent` from 0; below 0 while it is read).
QString LoadingStatus(const QString& fileName, int percent);

// While an export is read: "Loading v457.asc… 40 % · Esc cancels", the
// percent of its bytes read (none while that is not known).
QString ReadingStatus(const QString& fileName, int percent);

// After Esc stopped the read: "Loading v457.asc cancelled".
QString CancelledStatus(const QString& fileName);

// While the first edit of a big export waits for its text to be made
// editable: "Making the export editable… 40 % · Esc gives up the edit".
QString EditableStatus(int percent);

// After Esc gave that edit up: "Edit given up · the export is as loaded".
QString EditGivenUpStatus();

// After "OK": "Peak column 412 (1184.5 nm) = 2,99 · 1000 records × 1000
// values", numbers with the regional separator; the parentheses hold the peak
// value line's text after '#', when it has one; then, where the times do not
// increase, TimeOrderNote's text. Without records: "0 records × 5 values".
QString TraceStatus(const PeakTrace& trace, char decimalSeparator);

// Once the plot window has read the series and its peak column is a spike:
// the note and its offer first, "The peak column 90 is a spike in one
// channel; the largest band peaks at 489.9 nm — Use it · " before the
// status "OK" left.
QString WithPeakSpike(const QString& status, const QString& spikeNote);

// After a refused field: "Line 112, column 1: '1,x' is not a valid floating
// point value"; for a line past the text, the message as it stands (it says
// where the text ends).
QString FieldErrorStatus(const QString& message, const PanePlace& place);

// Once the error box is closed: "The export seems to use ',' as its decimal
// separator · " before `status`, the refusal's status.
QString WithSeparatorHint(const QString& status, char suggestedSeparator);

}  // namespace quorvel
