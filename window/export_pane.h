#pragma once

#include <QPlainTextEdit>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "conversion/error.h"
#include "conversion/line_list.h"
#include "conversion/peak_trace.h"

class QEventLoop;
class QKeyEvent;
class QMimeData;
class QTextCursor;

namespace quorvel {
class LineView;
}

namespace quorvel {

// Where a field that the conversion refused stands in the export pane.
struct PanePlace {
    bool lineExists = false;  // false: the line lies past the text
    long long line = 0;       // 1-based, as the message counts
    long long column = 0;     // 1-based character column of the field's start
    int begin = 0;            // the field's span as pane positions
    int end = 0;
};

// The place of `where` in the pane that shows `lines` (one pane position
// per UTF-16 unit of a line, and one for each line break).
PanePlace PlaceOf(const LineList& lines, const FieldLocation& where);

// The conversion's refusal of the pane's text, for a located error the place
// of the refused field in the pane, and the decimal separator the export
// seems to use when that would have read the refused number.
struct PaneRefusal {
    Error error;
    std::optional<PanePlace> field;
    std::optional<char> suggestedSeparator;
};

// What "OK" makes of the lines the pane shows: the trace (its peak value's
// row too), or the refusal. Other failures (out of memory) are thrown.
std::variant<PeakTrace, PaneRefusal> ConvertPaneLines(const LineList& lines, char decimalSeparator);

// The export pane. A big export goes in several lines to a block, the lines
// inside a block ended by line separators (U+2028): QTextDocument spends
// some 12 000 instructions on each block it makes, 3 to 4 s for the million
// lines of a 1000 x 1000 export, while a line inside a block costs next to
// nothing. Blocks filled that way carry a mark in their format, and only
// there is a line separator read back as a line break; anywhere else it is
// a character of the export, as the batch command reads it. An export that
// holds line separators of its own is therefore never grouped.
class ExportPane : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ExportPane(QWidget* parent = nullptr);
    ~ExportPane() override;

    // Shows `lines` in place of the pane's text, as a fresh start that
    // cannot be undone (as setPlainText), and keeps them for Lines(). With
    // `progress`, a big export goes in by parts, and after each part
    // `progress` hears how much is in (percent of the lines).
    void ShowExport(const LineList& lines, const std::function<void(int percent)>& progress = {});

    // Empties the pane in one step that Ctrl+Z in the pane takes back.
    void ClearUndoably();

    // The first edit of a big export, typed before its editable text is
    // made, is pending: the key and those typed after it into the view or
    // the pane are kept in order and go in once the text is made, the window
    // served meanwhile. EditProgress hears how much of the text is made
    // (percent, from the first key on), then EditWaitEnded whether the kept
    // keys are in (false: the edit was given up, the pane as loaded).
    std::function<void(int percent)> EditProgress;
    std::function<void(bool keysIn)> EditWaitEnded;
    bool EditPending() const { return pending_ != nullptr; }
    // Puts the pending edit's keys in before the caller reads or replaces
    // the pane's text, running `wait` through WhileWaiting, which serves
    // events until the text is made (or the edit is given up meanwhile), as
    // the owner would have the window be then. Unset, it blocks.
    void FinishPendingEdit();
    std::function<void(const std::function<void()>& wait)> WhileWaiting;
    // Drops the pending edit's keys: the pane stays as loaded and
    // unmodified. The making goes on, so that a later key finds the text.
    void GiveUpPendingEdit();

    // A big export is shown by a view of its lines until its first edit.
    // Its editable text is made meanwhile on a thread of its own, so that
    // the first edit finds it ready.
    bool Viewing() const;
    // Whether the view's editable text is made (false when not viewing).
    bool EditableReady() const;
    // Run on that thread before it starts; tests hold it back with it.
    std::function<void()> BeforeMakingEditable;
    // Where the view takes drops (its viewport), for the window's filter.
    QWidget* ViewViewport() const;

    // The pane's text with '\n' between its lines.
    QString Text() const;

    // The lines "OK" converts: those ShowExport was given while the pane is
    // unchanged since (the document's revision proves it), else Text()'s.
    LineList Lines() const;
    bool ShowsExportUnchanged() const;

    // Whether the pane holds text the user has put in or changed since the
    // last ShowExport (undo back to it counts as unchanged); an emptied pane
    // holds nothing to lose.
    bool HoldsEdits() const;

    // Selects the field at `place` (the cursor at its start) and scrolls it
    // into the middle of the pane; a line past the text puts the cursor at
    // the end. The pane takes the focus.
    void SelectField(const PanePlace& place);

protected:
    // Pasted and dropped text goes in as "Open" puts an export in: grouped
    // when big, in the block format of the place it lands in.
    void insertFromMimeData(const QMimeData* source) override;
    // Shift+Enter breaks the line as Enter does, rather than putting in a
    // line separator that would look like a break and read as a character.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class ViewCleared;
    class EditableAside;
    class PendingKeys;
    struct PendingEdit;
    void FillDocument(const LineList& lines, const std::function<void(int percent)>& progress);
    void HeardFromAside();
    void ShowView(const LineList& lines);
    void HideView();
    // The first edit on the view, from the view or (while one is pending)
    // the pane: goes in at once when the text is made, else is kept.
    void EditView(QKeyEvent* event);
    void KeepKey(const QKeyEvent* event);
    void PutPendingKeysIn();
    // The view's text made editable in the pane, its selection from pane
    // position `anchor` to `caret`; false when it is not.
    bool MakeEditable(int anchor, int caret);
    int PanePosition(long long line, long long unit) const;

    void InsertText(QTextCursor& cursor, QString text);
    void ForgetShownExportOnChange();

    LineView* view_;
    std::unique_ptr<EditableAside> aside_;  // while viewing
    std::unique_ptr<PendingEdit> pending_;   // while the first edit waits for aside_
    QEventLoop* finishing_ = nullptr;        // FinishPendingEdit's, while it waits
    LineList shownLines_;
    int shownRevision_ = -1;
};

}  // namespace quorvel
