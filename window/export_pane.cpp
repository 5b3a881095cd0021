#include "window/export_pane.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "conversion/line_count.h"
#include "conversion/line_source.h"
#include "conversion/matrix_series.h"
#include "conversion/separator_hint.h"
#include "window/line_view.h"

namespace quorvel {
namespace {

// Exports of this many bytes and more are shown in a view that lays out
// only the lines on screen (LineView) until the first edit: 10 000 x 1000
// (205 MB) took 10 s and 746 MiB into the document.
constexpr std::size_t kViewFrom = std::size_t{4} << 20;

// Exports of fewer lines keep a block per line.
constexpr qsizetype kGroupedFrom = 10000;
constexpr std::size_t kLinesPerBlock = 32;
// The bytes of a big export put into the document between two progress reports.
constexpr std::size_t kFillPart = std::size_t{4} << 20;

// The mark of a block whose line separators are ours. Block formats are
// part of the document: undo and redo bring them back with the text, and a
// block split by Enter or joined by Backspace keeps the format of the first.
constexpr int kGroupedLines = QTextFormat::UserProperty + 1;

QTextBlockFormat GroupedFormat()
{
    QTextBlockFormat format;
    format.setProperty(kGroupedLines, true);
    return format;
}

bool IsGrouped(const QTextBlock& block)
{
    return block.blockFormat().boolProperty(kGroupedLines);
}

bool Groups(const QString& text)
{
    return text.count(u'\n') >= kGroupedFrom && !text.contains(QChar::LineSeparator);
}

// `text` with all but every kLinesPerBlock-th line break made a line separator.
QString InBlocks(QString text)
{
    std::size_t line = 0;
    for (QChar& c : text) {
        if (c == u'\n' && ++line % kLinesPerBlock != 0)
            c = QChar::LineSeparator;
    }
    return text;
}

// Whether the pane shows `lines` grouped, as Groups() decides for their
// text: enough lines, and no line separator (E2 80 A8 in UTF-8) of their own.
bool GroupsLines(const LineList& lines)
{
    if (lines.size() < static_cast<std::size_t>(kGroupedFrom) + 1)
        return false;
    constexpr std::string_view kSeparator = "\xE2\x80\xA8";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(kSeparator) != std::string_view::npos)
            return false;
    }
    return true;
}

// Lines [first, last) as the pane shows them, decoded in place: each joined
// to the one before by '\n' (the first too, unless it is line 0), or by a
// line separator inside a group, as InBlocks() would make the break. Every
// character stays as it is, U+FEFF at the start too, as the batch command
// reads it. Made straight in its final form, so that a big export is never
// held twice as UTF-16 (the grouped copy cost 410 MB at 10 000 x 1000).
QString LinesText(const LineList& lines, std::size_t first, std::size_t last, bool grouped)
{
    qsizetype units = 0;
    for (std::size_t i = first; i < last; ++i)
        units += static_cast<qsizetype>(lines[i].size()) + 1;
    QString text(units, Qt::Uninitialized);
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QChar* out = text.data();
    for (std::size_t i = first; i < last; ++i) {
        if (i != 0)
            *out++ = grouped && i % kLinesPerBlock != 0 ? QChar(QChar::LineSeparator) : QChar(u'\n');
        const std::string_view line = lines[i];
        // ASCII lines (nearly all of an export's) widened here: the decoder
        // called once per line cost a fifth of the fill at 1000 x 1000.
        unsigned char high = 0;
        for (const char c : line)
            high |= static_cast<unsigned char>(c);
        if (high < 0x80) {
            for (const char c : line)
                *out++ = QChar(static_cast<char16_t>(c));
        } else {
            out = decoder.appendToBuffer(out, QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
        }
    }
    text.truncate(out - text.data());
    return text;
}

// UTF-16 units of valid UTF-8: one per character, two from U+10000 on.
long long Utf16Length(std::string_view utf8)
{
    long long units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    return units;
}

long long Characters(std::string_view utf8)
{
    return static_cast<long long>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

PanePlace PlaceOf(const LineList& lines, const FieldLocation& where)
{
    PanePlace place;
    place.line = where.line;
    if (where.line < 1 || where.line > static_cast<long long>(lines.size()))
        return place;
    place.lineExists = true;
    long long position = 0;
    for (long long i = 0; i + 1 < where.line; ++i)
        position += Utf16Length(lines[static_cast<std::size_t>(i)]) + 1;
    const std::string_view line = lines[static_cast<std::size_t>(where.line - 1)];
    const std::size_t begin = std::min(where.begin, line.size());
    const std::size_t length = std::min(where.length, line.size() - begin);
    const long long start = position + Utf16Length(line.substr(0, begin));
    place.begin = static_cast<int>(start);
    place.end = static_cast<int>(start + Utf16Length(line.substr(begin, length)));
    place.column = Characters(line.substr(0, begin)) + 1;
    return place;
}

std::variant<PeakTrace, PaneRefusal> ConvertPaneLines(const LineList& lines, char decimalSeparator)
{
    LineListSource source(lines);
    try {
        return ExtractAnyTrace(source, decimalSeparator, /*withPeakRow=*/true);
    } catch (const Error& thrown) {
        const Error error = NamingFinalEmptyLine(source, thrown);
        std::optional<PanePlace> field;
        if (error.location())
            field = PlaceOf(lines, *error.location());
        return PaneRefusal{error, field, SuggestedDecimalSeparator(source, error, decimalSeparator)};
    }
}

ExportPane::ExportPane(QWidget* parent) : QPlainTextEdit(parent), view_(new LineView(this))
{
    connect(document(), &QTextDocument::contentsChanged, this, &ExportPane::ForgetShownExportOnChange);
    view_->hide();
    view_->Edit = [this](QKeyEvent* event) {
        if (isReadOnly())
            return;
        MakeEditable();
        keyPressEvent(event);
    };
}

void ExportPane::ShowExport(const LineList& lines, const std::function<void(int percent)>& progress)
{
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < lines.size() && bytes < kViewFrom; ++i)
        bytes += lines[i].size() + 1;
    if (bytes >= kViewFrom) {
        // Without undo, as setPlainText fills a pane: "Open" starts afresh.
        const bool undo = document()->isUndoRedoEnabled();
        document()->setUndoRedoEnabled(false);
        clear();
        document()->setUndoRedoEnabled(undo);
        document()->setModified(false);
        ShowView(lines);
        return;
    }
    HideView();
    FillDocument(lines, progress);
    moveCursor(QTextCursor::Start);
    shownLines_ = lines;
    shownRevision_ = document()->revision();
}

void ExportPane::FillDocument(const LineList& lines, const std::function<void(int percent)>& progress)
{
    const bool grouped = GroupsLines(lines);
    QTextDocument* document = this->document();
    clear();
    // Without undo, as setPlainText fills a pane: "Open" starts afresh.
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    {
        QTextCursor cursor(document);
        cursor.setBlockFormat(grouped ? GroupedFormat() : QTextBlockFormat());
        // A big export goes in by parts of some 4 MB, each followed by the
        // progress (which may paint the window), so that the text is held
        // as UTF-16 only once: in the document.
        std::size_t first = 0;
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            bytes += lines[i].size() + 1;
            if (i + 1 < lines.size() && (bytes < kFillPart || !progress))
                continue;
            cursor.insertText(LinesText(lines, first, i + 1, grouped));
            first = i + 1;
            bytes = 0;
            if (progress)
                progress(static_cast<int>(100 * first / lines.size()));
        }
    }
    document->setUndoRedoEnabled(undo);
    document->setModified(false);
}

void ExportPane::ShowView(const LineList& lines)
{
    const bool focused = hasFocus() || view_->hasFocus();
    view_->SetLines(lines);
    view_->setGeometry(rect());
    view_->setFocusPolicy(Qt::StrongFocus);
    view_->show();
    setFocusProxy(view_);
    if (focused)
        view_->setFocus();
    shownLines_ = lines;
    shownRevision_ = document()->revision();
}

void ExportPane::HideView()
{
    if (!Viewing())
        return;
    const bool focused = view_->hasFocus();
    setFocusProxy(nullptr);
    view_->hide();
    view_->setFocusPolicy(Qt::NoFocus);
    view_->SetLines(LineList());
    if (focused)
        setFocus();
}

QWidget* ExportPane::ViewViewport() const
{
    return view_->viewport();
}

bool ExportPane::Viewing() const
{
    return !view_->isHidden();
}

void ExportPane::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    view_->setGeometry(rect());
}

int ExportPane::PanePosition(long long line, long long unit) const
{
    long long position = 0;
    for (long long i = 0; i < line; ++i)
        position += Utf16Length(shownLines_[static_cast<std::size_t>(i)]) + 1;
    return static_cast<int>(position + unit);
}

void ExportPane::MakeEditable()
{
    if (!Viewing())
        return;
    const LineList lines = shownLines_;
    // Before the fill, which forgets the shown lines as it changes the text.
    const int anchor = PanePosition(view_->Anchor().line, view_->Anchor().unit);
    const int caret = PanePosition(view_->Caret().line, view_->Caret().unit);
    const int vertical = view_->verticalScrollBar()->value();
    std::function<void(int)> progress;
    if (EditProgress)
        progress = [this](int percent) { EditProgress(percent); };
    else
        progress = [](int) {};
    FillDocument(lines, progress);
    QTextCursor cursor(document());
    cursor.setPosition(anchor);
    cursor.setPosition(caret, QTextCursor::KeepAnchor);
    HideView();
    setTextCursor(cursor);
    // The top line as the view had it (grouped blocks scroll by lines too).
    verticalScrollBar()->setValue(vertical);
    ensureCursorVisible();
    setFocus();
    shownLines_ = lines;
    shownRevision_ = document()->revision();
    if (EditProgress)
        EditProgress(-1);
}

// Clear all on the view: the view goes, and undo brings it back.
class ExportPane::ViewCleared : public QAbstractUndoItem {
public:
    ViewCleared(ExportPane* pane, LineList lines) : pane_(pane), lines_(std::move(lines)) {}
    void undo() override
    {
        if (pane_->document()->isEmpty())
            pane_->ShowView(lines_);
    }
    void redo() override
    {
        pane_->HideView();
        pane_->shownLines_ = LineList();
        pane_->shownRevision_ = -1;
    }

private:
    ExportPane* pane_;
    LineList lines_;
};

void ExportPane::ClearUndoably()
{
    if (Viewing()) {
        auto* item = new ViewCleared(this, shownLines_);
        item->redo();
        document()->appendUndoItem(item);
        return;
    }
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
}

QString ExportPane::Text() const
{
    if (Viewing())
        return LinesText(shownLines_, 0, shownLines_.size(), false);
    // The raw text keeps every character as typed: toPlainText() would turn
    // non-breaking spaces into spaces, and a field the user cannot tell from
    // a number must still fail. A pane position is an index into it, block
    // separators (U+2029) included.
    QString text = document()->toRawText();
    QChar* const chars = text.data();
    const qsizetype size = text.size();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const qsizetype start = block.position();
        const qsizetype end = std::min<qsizetype>(start + block.length() - 1, size);
        if (IsGrouped(block))
            std::replace(chars + start, chars + end, QChar(QChar::LineSeparator), QChar(u'\n'));
        if (end < size)
            chars[end] = u'\n';
    }
    return text;
}

bool ExportPane::ShowsExportUnchanged() const
{
    return shownRevision_ >= 0 && document()->revision() == shownRevision_;
}

bool ExportPane::HoldsEdits() const
{
    return document()->isModified() && !document()->isEmpty();
}

LineList ExportPane::Lines() const
{
    if (ShowsExportUnchanged())
        return shownLines_;
    return LineList(Text().toStdString());
}

void ExportPane::ForgetShownExportOnChange()
{
    // The lines hold the whole export; once the pane differs they are of no use.
    if (shownRevision_ >= 0 && !ShowsExportUnchanged()) {
        shownLines_ = LineList();
        shownRevision_ = -1;
    }
}

void ExportPane::SelectField(const PanePlace& place)
{
    if (Viewing()) {
        LineView::Place begin = view_->End();
        LineView::Place end = begin;
        if (place.lineExists) {
            const auto line = static_cast<std::size_t>(place.line - 1);
            const std::string_view bytes = shownLines_[line];
            // The field's first character is the column-th; its unit is the
            // UTF-16 length of the characters before it.
            std::size_t at = 0;
            for (long long characters = 1; at < bytes.size(); ++at) {
                if ((static_cast<unsigned char>(bytes[at]) & 0xC0) != 0x80 && characters++ == place.column)
                    break;
            }
            begin = LineView::Place{place.line - 1, Utf16Length(bytes.substr(0, at))};
            end = LineView::Place{begin.line, begin.unit + place.end - place.begin};
        }
        view_->Select(end, begin);
        view_->setFocus(Qt::OtherFocusReason);
        return;
    }
    QTextCursor cursor(document());
    if (place.lineExists) {
        const int last = document()->characterCount() - 1;
        cursor.setPosition(std::clamp(place.end, 0, last));
        cursor.setPosition(std::clamp(place.begin, 0, last), QTextCursor::KeepAnchor);
    } else {
        cursor.movePosition(QTextCursor::End);
    }
    setTextCursor(cursor);
    centerCursor();
    setFocus(Qt::OtherFocusReason);
}

void ExportPane::insertFromMimeData(const QMimeData* source)
{
    if (!source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();  // one step to undo
    cursor.removeSelectedText();
    InsertText(cursor, source->text());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void ExportPane::InsertText(QTextCursor& cursor, QString text)
{
    // CR LF and a lone CR end a line here as in a file, and as QTextCursor
    // would take them anyway; made '\n' so that grouping sees them.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QTextDocument* document = this->document();
    if (document->isEmpty())
        cursor.setBlockFormat(QTextBlockFormat());  // nothing left of an earlier export's grouping
    if (IsGrouped(cursor.block())) {
        // Among our groups a line separator is a break, the pasted ones too:
        // they show as breaks, and the pane cannot tell them apart.
        cursor.insertText(text.count(u'\n') >= kGroupedFrom ? InBlocks(text) : text);
        return;
    }
    if (Groups(text) && !document->toRawText().contains(QChar::LineSeparator)) {
        // No separator in the pane or the text can be taken for a character:
        // the whole pane becomes grouped, its block per line included.
        QTextCursor all(document);
        all.select(QTextCursor::Document);
        all.mergeBlockFormat(GroupedFormat());
        cursor.insertText(InBlocks(text));
        return;
    }
    cursor.insertText(text);
}

void ExportPane::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text(),
                        event->isAutoRepeat(), static_cast<quint16>(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

}  // namespace quorvel
