#include "window/export_pane.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QMimeData>
#include <QAbstractTextDocumentLayout>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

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
// 128 rather than 32 lines to a block: for 10 000 x 1000 (78 000 blocks
// rather than 312 000) the editable text was made in 2.3-2.8 s rather than
// 2.9-4.7 s and the first key once it is made took 20-25 ms rather than
// 50-100 ms, while a key typed into the made text took 1-2 ms rather than
// 0.7-0.9 ms (bench FirstEdit, 4 runs each, alternating, on 2 cores shared
// with other builds).
constexpr std::size_t kLinesPerBlock = 128;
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

// Puts `lines` into the empty `document`, as the pane shows them, without
// undo. With `afterPart`, a big export goes in by parts of some 4 MB, each
// followed by afterPart(percent of the lines in), so that the text is held
// as UTF-16 only once: in the document. It returns false to stop the
// filling, and so does FillText then.
bool FillText(QTextDocument* document, const LineList& lines, const std::function<bool(int percent)>& afterPart)
{
    const bool grouped = GroupsLines(lines);
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.setBlockFormat(grouped ? GroupedFormat() : QTextBlockFormat());
    bool whole = true;
    std::size_t first = 0;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        bytes += lines[i].size() + 1;
        if (i + 1 < lines.size() && (bytes < kFillPart || !afterPart))
            continue;
        cursor.insertText(LinesText(lines, first, i + 1, grouped));
        first = i + 1;
        bytes = 0;
        if (afterPart && !afterPart(static_cast<int>(100 * first / lines.size()))) {
            whole = false;
            break;
        }
    }
    document->setUndoRedoEnabled(undo);
    document->setModified(false);
    return whole;
}

}  // namespace

// The editable text of a viewed export, made on a thread of its own while
// the user reads: a document without a layout (nothing is laid out there),
// filled as FillDocument fills the pane's, then handed to the pane's
// thread. Filling the pane's own document at the first key took 2.7-4.0 s
// for 10 000 x 1000 (205 MB); a made document is put in the pane in a
// fraction of that (bench: FirstEdit).
class ExportPane::EditableAside {
public:
    EditableAside(ExportPane* pane, const LineList& lines, std::function<void()> before)
    {
        QThread* home = pane->thread();
        // The pane's own document lends its font and options.
        const QTextDocument* own = pane->document();
        worker_ = std::thread([this, pane, lines, home, before = std::move(before), font = own->defaultFont(),
                               option = own->defaultTextOption(), margin = own->documentMargin(),
                               undo = own->isUndoRedoEnabled()] {
#if defined(__linux__)
            // Named, so that it can be told apart from outside (bench/window_shown.py).
            pthread_setname_np(pthread_self(), "quorvel-edit");
#endif
            if (before)
                before();
            const auto heard = [pane] {
                QMetaObject::invokeMethod(pane, [pane] { pane->HeardFromAside(); }, Qt::QueuedConnection);
            };
            auto* document = new QTextDocument;
            const bool whole = !cancelled_ && FillText(document, lines, [this, &heard](int percent) {
                percent_ = percent;
                if (listened_)
                    heard();
                return !cancelled_;
            });
            if (!whole) {
                delete document;
                return;
            }
            document->setDefaultFont(font);
            document->setDefaultTextOption(option);
            document->setDocumentMargin(margin);
            document->setUndoRedoEnabled(undo);
            document->setModified(false);
            // Given its layout here, and each block its text layout (empty
            // until the block is shown): the pane's layout makes them in its
            // first pass over the blocks when the pane takes the document,
            // which for 10 000 x 1000 (312 000 blocks) cost the pane's
            // thread 0.3-0.45 s at the first key (perf, under Xvfb).
            document->setDocumentLayout(new QPlainTextDocumentLayout(document));
            for (QTextBlock block = document->begin(); block.isValid() && !cancelled_; block = block.next())
                block.layout();
            document->moveToThread(home);
            document_ = document;
            ready_ = true;
            heard();
        });
    }
    ~EditableAside()
    {
        cancelled_ = true;
        worker_.join();
        delete document_;
    }
    EditableAside(const EditableAside&) = delete;
    EditableAside& operator=(const EditableAside&) = delete;

    bool Ready() const { return ready_; }
    int Percent() const { return percent_; }
    // From now on the pane hears how far the making is (else only its end:
    // no wake-ups of the window's thread while nobody waits).
    void Listen(bool listened) { listened_ = listened; }
    // Until the text is made (or the making stops).
    void Wait()
    {
        if (worker_.joinable())
            worker_.join();
    }
    // The made document, which the caller then owns; null before it is made.
    QTextDocument* Take()
    {
        if (!ready_)
            return nullptr;
        return std::exchange(document_, nullptr);
    }

private:
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> ready_{false};
    std::atomic<bool> listened_{false};
    std::atomic<int> percent_{0};
    QTextDocument* document_ = nullptr;  // written before ready_
    std::thread worker_;
};

// The first edit's keys kept, in order, while it waits for the editable
// text: they were typed at the caret the view shows, and the key that
// started the edit goes in first. Esc gives the edit up. Tab still moves
// the focus (QWidget::event takes it before the filter's key press). The
// mouse is dropped: a click or a drag selects at a place in the view's
// lines, while the kept keys, not yet shown there, may already have moved
// the caret or broken or joined those lines, so the place would be taken in
// a text that is no longer there. The wheel scrolls the view (it names no
// place), and the text, once made, opens at the view's scroll position.
struct ExportPane::PendingEdit {
    int anchor = 0;
    int caret = 0;
    std::vector<std::unique_ptr<QKeyEvent>> keys;
};

class ExportPane::PendingKeys : public QObject {
public:
    explicit PendingKeys(ExportPane* pane) : QObject(pane), pane_(pane)
    {
        pane_->view_->installEventFilter(this);
        pane_->view_->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (pane_->pending_ == nullptr)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
            pane_->KeepKey(static_cast<QKeyEvent*>(event));
            return true;
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
        }
    }

private:
    ExportPane* pane_;
};

namespace {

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
    // The pane's text changes, whichever document holds it (the first edit
    // of a big export brings in one made aside).
    connect(this, &QPlainTextEdit::textChanged, this, &ExportPane::ForgetShownExportOnChange);
    view_->hide();
    view_->Edit = [this](QKeyEvent* event) {
        if (!isReadOnly())
            EditView(event);
    };
    new PendingKeys(this);  // a child of the pane's
}

ExportPane::~ExportPane() = default;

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
    clear();
    std::function<bool(int)> afterPart;
    if (progress)
        afterPart = [&progress](int percent) {
            progress(percent);
            return true;
        };
    FillText(document(), lines, afterPart);
}

void ExportPane::ShowView(const LineList& lines)
{
    const bool focused = hasFocus() || view_->hasFocus();
    GiveUpPendingEdit();  // its keys were typed into the text that goes
    aside_.reset();
    view_->SetLines(lines);
    view_->setGeometry(rect());
    view_->setFocusPolicy(Qt::StrongFocus);
    view_->show();
    setFocusProxy(view_);
    if (focused)
        view_->setFocus();
    shownLines_ = lines;
    shownRevision_ = document()->revision();
    aside_ = std::make_unique<EditableAside>(this, lines, BeforeMakingEditable);
}

void ExportPane::HideView()
{
    GiveUpPendingEdit();
    aside_.reset();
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

bool ExportPane::EditableReady() const
{
    return aside_ != nullptr && aside_->Ready();
}

void ExportPane::HeardFromAside()
{
    if (pending_ == nullptr || aside_ == nullptr)
        return;
    if (!aside_->Ready()) {
        if (EditProgress)
            EditProgress(aside_->Percent());
    } else if (finishing_ != nullptr) {
        finishing_->quit();  // FinishPendingEdit puts the keys in once its wait is over
    } else {
        PutPendingKeysIn();
    }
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

void ExportPane::EditView(QKeyEvent* event)
{
    if (pending_ != nullptr) {
        KeepKey(event);
        return;
    }
    if (!Viewing() || aside_ == nullptr)
        return;
    // Where the key was typed, as pane positions: the view keeps its caret
    // while the edit waits (it takes no input then).
    const int anchor = PanePosition(view_->Anchor().line, view_->Anchor().unit);
    const int caret = PanePosition(view_->Caret().line, view_->Caret().unit);
    if (aside_->Ready()) {
        if (MakeEditable(anchor, caret))
            keyPressEvent(event);
        return;
    }
    pending_ = std::make_unique<PendingEdit>();
    pending_->anchor = anchor;
    pending_->caret = caret;
    KeepKey(event);
    aside_->Listen(true);
    if (EditProgress)
        EditProgress(aside_->Percent());
}

void ExportPane::KeepKey(const QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        GiveUpPendingEdit();
        return;
    }
    // Read-only, the owner is busy with a command that takes the text as it
    // stood (FinishPendingEdit for "OK"): what is typed then is dropped, as
    // the busy window drops it, not put into the text the command takes.
    if (!isReadOnly())
        pending_->keys.emplace_back(event->clone());
}

void ExportPane::FinishPendingEdit()
{
    if (pending_ == nullptr || aside_ == nullptr)
        return;
    if (!aside_->Ready()) {
        QEventLoop loop;
        finishing_ = &loop;
        if (WhileWaiting)
            WhileWaiting([this, &loop] {
                if (pending_ != nullptr && aside_ != nullptr && !aside_->Ready())
                    loop.exec();
            });
        else
            aside_->Wait();
        finishing_ = nullptr;
    }
    // Given up meanwhile, or the view gone, and the keys with it.
    if (pending_ != nullptr && aside_ != nullptr && aside_->Ready())
        PutPendingKeysIn();
}

void ExportPane::GiveUpPendingEdit()
{
    if (pending_ == nullptr)
        return;
    pending_.reset();
    if (aside_ != nullptr)
        aside_->Listen(false);
    if (finishing_ != nullptr)
        finishing_->quit();
    if (EditWaitEnded)
        EditWaitEnded(false);
}

void ExportPane::PutPendingKeysIn()
{
    const std::unique_ptr<PendingEdit> pending = std::move(pending_);
    const bool in = MakeEditable(pending->anchor, pending->caret);
    if (in) {
        // Typed before the owner made the pane read-only (busy: a command
        // that finished the edit first), so they go in all the same.
        const bool readOnly = isReadOnly();
        setReadOnly(false);
        for (const std::unique_ptr<QKeyEvent>& key : pending->keys)
            keyPressEvent(key.get());
        setReadOnly(readOnly);
    }
    if (EditWaitEnded)
        EditWaitEnded(in);
}

bool ExportPane::MakeEditable(int anchor, int caret)
{
    if (!Viewing() || aside_ == nullptr || !aside_->Ready())
        return false;
    const LineList lines = shownLines_;
    const int vertical = view_->verticalScrollBar()->value();
    // The focus stays where it is when the user has gone elsewhere while
    // the edit waited.
    const bool focused = hasFocus() || view_->hasFocus();
    // The made document takes the place of the pane's (empty) one.
    QTextDocument* text = aside_->Take();
    aside_.reset();
    QPointer<QTextDocument> empty = document();
    text->setParent(empty->parent());  // owned as the pane's own document is
    setDocument(text);
    delete empty;  // already gone when the pane owned it
    QTextCursor cursor(document());
    cursor.setPosition(anchor);
    cursor.setPosition(caret, QTextCursor::KeepAnchor);
    HideView();
    setTextCursor(cursor);
    // The top line as the view had it (grouped blocks scroll by lines too).
    verticalScrollBar()->setValue(vertical);
    ensureCursorVisible();
    if (focused)
        setFocus();
    shownLines_ = lines;
    shownRevision_ = document()->revision();
    return true;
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
    // Undo then brings back the text with the keys typed before the clearing.
    FinishPendingEdit();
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
    if (pending_ != nullptr && Viewing()) {
        KeepKey(event);  // sent to the pane itself, not to the view it shows
        return;
    }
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
