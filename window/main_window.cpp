#include "window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "conversion/error.h"
#include "conversion/line_count.h"
#include "conversion/line_list.h"
#include "conversion/peak_trace.h"
#include "conversion/table_writer.h"
#include "conversion/matrix_series.h"
#include "loader/export_reading.h"
#include "window/elided_label.h"
#include "window/error_box.h"
#include "window/guarded.h"
#include "window/locale.h"
#include "window/save_file.h"
#include "window/plot/column_choice.h"
#include "window/plot/plot_window.h"
#include "window/screen_fit.h"
#include "window/status_text.h"

// The window icon, one design drawn at three sizes (icon/quorvel.svg).
#include "window/icon/quorvel-16.xpm"
#include "window/icon/quorvel-32.xpm"
#include "window/icon/quorvel-48.xpm"

namespace quorvel {
namespace {

// The output pane's whole text with '\n' between lines; a line separator
// typed there (Shift+Enter) is saved as the break it shows as. The raw text
// keeps every other character as typed.
QString PaneText(const QPlainTextEdit* pane)
{
    QString text = pane->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

// Empties a pane in one step that Ctrl+Z in the pane takes back.
void ClearUndoably(QPlainTextEdit* pane)
{
    QTextCursor cursor(pane->document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
}

// The first local file a drag carries, if any.
QString DraggedFile(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

// The classic frame around the client area (518 x 394 outside, 510 x 367
// inside), for as long as the window system has not told the real one.
constexpr QMargins kClassicFrame(4, 23, 4, 4);

QWidget* FillWith(QWidget* panel, QWidget* content)
{
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return panel;
}

// How long the status line says that an edit was given up, before it says
// again what it said before the edit.
constexpr int kGivenUpShownMs = 4000;

// Texts from this size on are converted on a thread of their own while the
// window is served (busy): a smaller one is done before a frame could show
// (4 MB took some 0.1 s), and its input waits the moment it takes.
constexpr std::size_t kConvertAsideFrom = std::size_t{4} << 20;

bool ConvertsAside(const LineList& lines)
{
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < lines.size() && bytes < kConvertAsideFrom; ++i)
        bytes += lines[i].size() + 1;
    return bytes >= kConvertAsideFrom;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    ShowError = [this](const QString& text) {
        // Over an open dialog the box belongs to the dialog, which stays open.
        QWidget* owner = QApplication::activeModalWidget();
        ShowErrorBox(owner ? owner : this, text);
    };
    DecimalSeparator = WindowDecimalSeparator;
    AskToSaveTable = [this] {
        QMessageBox box(QMessageBox::Warning, ApplicationTitle(),
                        QStringLiteral("The output pane holds a table that has not been saved."),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.setInformativeText(QStringLiteral("Save it before closing?"));
        box.setDefaultButton(QMessageBox::Save);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };

    AskToReplaceEdits = [this](const QString& fileName) {
        QMessageBox box(QMessageBox::Warning, ApplicationTitle(),
                        QStringLiteral("The input pane holds text you have typed or changed."),
                        QMessageBox::Cancel, this);
        box.setInformativeText(QStringLiteral("Replace its text with %1?").arg(fileName));
        QPushButton* replace = box.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        return box.clickedButton() == replace;
    };

    setWindowTitle(QStringLiteral("Quorvel (demo)"));
    QIcon icon;
    icon.addPixmap(QPixmap(quorvel_16));
    icon.addPixmap(QPixmap(quorvel_32));
    icon.addPixmap(QPixmap(quorvel_48));
    setWindowIcon(icon);
    setBackgroundRole(QPalette::Button);
    // "MS Sans Serif" with characters 10 px high. Where the family is missing
    // the system's sans-serif stands in; its capitals reach that height at
    // an 11 px em.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);

    CreatePanes();
    CreateMenu();
    CreateDialogs();
    CreatePlotView();

    // The outer frame of 518 x 394 at 371, 238 holds a client of about
    // 510 x 367 (menu bar included) under a classic frame and caption.
    move(371, 238);
    resize(510, 367);
    Splitter1->setSizes({510 - 3 - 253, 253});
    const QScreen* screen = QGuiApplication::screenAt(QPoint(371, 238));
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen != nullptr)
        FitOnScreen(screen->availableGeometry());
}

void TForm1::CreatePanes()
{
    // Created in tab order: the focus chain follows creation.
    Panel1 = new QWidget(this);
    Panel2 = new QFrame(Panel1);
    Panel2->setFixedHeight(41);
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                              QStringLiteral("OK"), Panel2);
    BitBtn2->setFixedSize(75, 25);
    BitBtn2->setDefault(true);
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                              QStringLiteral("Clear all"), Panel2);
    BitBtn1->setFixedSize(75, 25);
    // Enter on a focused button presses it, as in a dialog.
    BitBtn2->setAutoDefault(true);
    BitBtn1->setAutoDefault(true);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm1::OkClicked);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn1Click(BitBtn1); }); });
    Label1 = new ElidedLabel(Panel2);
    Label1->setFixedHeight(25);
    // The buttons keep their distance from the bar's right end; the status
    // line takes the rest of the bar. At the window's first width of 510
    // that is "Clear all" at 340, "OK" at 424 and the status 8 to 332.
    auto* bar = new QHBoxLayout(Panel2);
    bar->setContentsMargins(8, 8, 11, 8);
    bar->setSpacing(0);
    bar->addWidget(Label1, 1);
    bar->addSpacing(8);
    bar->addWidget(BitBtn1);
    bar->addSpacing(9);
    bar->addWidget(BitBtn2);

    Splitter1 = new QSplitter(Qt::Horizontal, Panel1);
    Memo2 = new QPlainTextEdit;
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->setTabChangesFocus(true);
    // One empty line, so a fresh window saves a lone line break.
    Memo2->setPlainText(QStringLiteral("\n"));
    RichEdit1 = new ExportPane;
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setTabChangesFocus(true);
    // A big export's editable text is made while the user reads it; a first
    // edit before it is ready waits for the rest with the window served as
    // ever, the keys typed meanwhile kept for it and Esc giving it up, the
    // status line saying so and then again what it said before (or, for a
    // while, that the edit was given up). A command that reads or replaces
    // the pane's text puts the kept keys in first, waiting busy.
    const auto before = std::make_shared<std::optional<QString>>();
    RichEdit1->EditProgress = [this, before](int percent) {
        if (!*before)
            *before = Label1->text();
        GiveUpEdit1->setEnabled(true);
        Label1->SetStatus(EditableStatus(percent));
    };
    RichEdit1->EditWaitEnded = [this, before](bool keysIn) {
        GiveUpEdit1->setEnabled(false);
        const QString status = before->value_or(QString());
        before->reset();
        if (keysIn) {
            Label1->SetStatus(status);
            return;
        }
        Label1->SetStatus(EditGivenUpStatus());
        QTimer::singleShot(kGivenUpShownMs, Label1, [this, status] {
            if (Label1->text() == EditGivenUpStatus())
                Label1->SetStatus(status);
        });
    };
    RichEdit1->WhileWaiting = [this](const std::function<void()>& wait) { RunBusy(wait); };
    Panel4 = FillWith(new QWidget, RichEdit1);
    Panel3 = FillWith(new QWidget, Memo2);
    Splitter1->addWidget(Panel4);
    Splitter1->addWidget(Panel3);
    Splitter1->setHandleWidth(3);
    Splitter1->handle(1)->setCursor(Qt::SizeHorCursor);
    // The output pane keeps its width when the window is resized.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);

    auto* layout = new QVBoxLayout(Panel1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Splitter1, 1);
    layout->addWidget(Panel2);
    setCentralWidget(Panel1);
    QWidget::setTabOrder(BitBtn2, BitBtn1);
    QWidget::setTabOrder(BitBtn1, Memo2);
    QWidget::setTabOrder(Memo2, RichEdit1);

    // A file dropped anywhere loads; the panes' viewports would otherwise
    // take it first and paste its name.
    setAcceptDrops(true);
    RichEdit1->viewport()->installEventFilter(this);
    RichEdit1->ViewViewport()->installEventFilter(this);
    Memo2->viewport()->installEventFilter(this);
}

void TForm1::CreateMenu()
{
    MainMenu1 = menuBar();
    File1 = MainMenu1->addMenu(QStringLiteral("File"));
    open1 = File1->addAction(QStringLiteral("Open"));
    Save1 = File1->addAction(QStringLiteral("Save"));
    File1->addSeparator();
    OpenFile1 = File1->addAction(QStringLiteral("Open file…"));
    OpenFile1->setShortcut(QKeySequence::Open);
    File1->addSeparator();
    Quit1 = File1->addAction(QStringLiteral("Quit"));
    Quit1->setShortcut(QKeySequence::Quit);
    connect(open1, &QAction::triggered, this, [this] { Guarded([this] { open1Click(open1); }); });
    connect(Save1, &QAction::triggered, this, [this] { Guarded([this] { Save1Click(Save1); }); });
    connect(OpenFile1, &QAction::triggered, this, [this] { Guarded([this] { OpenFile1Click(OpenFile1); }); });
    connect(Quit1, &QAction::triggered, this, [this] { Guarded([this] { Quit1Click(Quit1); }); });
    // Not in the menu: Esc anywhere in the window, while a load runs.
    CancelLoad1 = new QAction(QStringLiteral("Cancel loading"), this);
    CancelLoad1->setShortcut(Qt::Key_Escape);
    CancelLoad1->setShortcutContext(Qt::WindowShortcut);
    CancelLoad1->setEnabled(false);
    addAction(CancelLoad1);
    connect(CancelLoad1, &QAction::triggered, this, [this] {
        if (reading_ != nullptr)
            reading_->Cancel();
    });
    // Also Esc, anywhere in the window, while the first edit of a big export
    // waits; never enabled together with CancelLoad1 (a load puts the kept
    // keys in before it reads).
    GiveUpEdit1 = new QAction(QStringLiteral("Give up the edit"), this);
    GiveUpEdit1->setShortcut(Qt::Key_Escape);
    GiveUpEdit1->setShortcutContext(Qt::WindowShortcut);
    GiveUpEdit1->setEnabled(false);
    addAction(GiveUpEdit1);
    connect(GiveUpEdit1, &QAction::triggered, RichEdit1, &ExportPane::GiveUpPendingEdit);
}

void TForm1::CreateDialogs()
{
    SaveDialog1 = new CheckedFileDialog(this);
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setNameFilter(QStringLiteral("Dat (*.dat)"));
    SaveDialog1->setDefaultSuffix(QStringLiteral("dat"));
    SaveDialog1->setSizeGripEnabled(true);
    SaveDialog1->CanClose = [this] { return Guarded([this] { SaveDialog1CanClose(SaveDialog1); }); };
    SaveDialog1->FolderKey = QStringLiteral("table");
    // With no export loaded, where the last table was saved.
    SaveDialog1->StartIn({});

    OpenDialog1 = new CheckedFileDialog(this);
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    // Every format OK reads, so that a folder of matrices does not look
    // empty; the instrument's own extension next.
    OpenDialog1->setNameFilters({QStringLiteral("All series (*.asc *.ascii *.csv *.tsv *.txt *.dat)"),
                                 QStringLiteral("ASCI (*.asc)"), QStringLiteral("Glotaran ASCII (*.ascii)"),
                                 QStringLiteral("Delimited matrices (*.csv *.tsv *.txt)"),
                                 QStringLiteral("Tables (*.dat)"), QStringLiteral("All files (*)")});
    OpenDialog1->setSizeGripEnabled(true);
    OpenDialog1->CanClose = [this] { return Guarded([this] { OpenDialog1CanClose(OpenDialog1); }); };
    OpenDialog1->FolderKey = QStringLiteral("open");
}

QMargins TForm1::FrameMargins() const
{
    // Until the window is shown, its frame is not known: the classic one
    // stands in.
    const QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    return frame.isNull() && !isVisible() ? kClassicFrame : frame;
}

void TForm1::FitOnScreen(const QRect& available)
{
    QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                   frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    if (frame.isNull())
        frame = kClassicFrame;
    const QRect outer(pos(), size().grownBy(frame));
    const QRect fitted = FittedFrame(outer, available);
    if (fitted == outer)
        return;
    move(fitted.topLeft());
    resize(fitted.size().shrunkBy(frame));
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // "OK" is the default button: Enter that no pane or button has taken
    // (none has the focus, or a widget that ignores Enter) presses it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        BitBtn2->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (busy_) {
        // The load stops at once, a conversion when it is done; then the
        // window closes (asking about an unsaved table, as ever).
        if (reading_ != nullptr)
            reading_->Cancel();
        closeWhenIdle_ = true;
        event->ignore();
        return;
    }
    if (tableUnsaved_ && !PaneText(Memo2).trimmed().isEmpty()) {
        switch (AskToSaveTable()) {
        case QMessageBox::Save:
            if (!SaveOutput()) {
                event->ignore();
                return;
            }
            break;
        case QMessageBox::Discard:
            break;
        default:
            event->ignore();
            return;
        }
    }
    // The keys of a pending first edit go with the window, not into a
    // pane nobody sees.
    RichEdit1->GiveUpPendingEdit();
    event->accept();
}

bool TForm1::DropsFile(QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (busy_) {
            drag->ignore();  // nothing is taken in meanwhile, a file or text
            return true;
        }
        if (DraggedFile(drag->mimeData()).isEmpty())
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (busy_) {
            drop->ignore();
            return true;
        }
        const QString path = DraggedFile(drop->mimeData());
        if (path.isEmpty())
            return false;
        drop->acceptProposedAction();
        // Loaded once the drop is over: an error box must not hold up the
        // program the file came from.
        QMetaObject::invokeMethod(
            this, [this, path] { Guarded([this, path] { OpenExport(path); }); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return false;
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (DropsFile(event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

bool TForm1::event(QEvent* event)
{
    if (DropsFile(event))
        return true;
    return QMainWindow::event(event);
}

bool TForm1::Guarded(const std::function<void()>& command)
{
    return RunGuarded(command, ShowError);
}

void TForm1::open1Click(QObject*)
{
    // Appended as it stands: in the root folder the path holds "//".
    OpenExport(QDir::currentPath() + QStringLiteral("/v457.asc"));
}

void TForm1::OpenFile1Click(QObject*)
{
    // The last export's folder, else the one last opened from (an earlier
    // run), else the current one.
    QString folder = lastFolder_.isEmpty() ? OpenDialog1->RememberedFolder() : lastFolder_;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::currentPath();
    OpenDialog1->setDirectory(folder);
    OpenDialog1->exec();
}

void TForm1::OpenDialog1CanClose(QObject*)
{
    OpenExport(OpenDialog1->selectedFiles().value(0));
}

void TForm1::Quit1Click(QObject*)
{
    close();
}

// Busy from construction to destruction; see TForm1::Busy.
class TForm1::BusyScope {
public:
    explicit BusyScope(TForm1* form) : form_(form) { form_->SetBusy(true); }
    ~BusyScope()
    {
        // What came in up to now goes to the disabled commands, and nowhere.
        QCoreApplication::processEvents();
        form_->SetBusy(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    TForm1* form_;
};

void TForm1::RunBusy(const std::function<void()>& work)
{
    if (busy_) {
        work();
        return;
    }
    BusyScope busy(this);
    work();
}

void TForm1::SetBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    QWidget* focused = QApplication::focusWidget();
    for (QAction* command : {open1, Save1, OpenFile1})
        command->setEnabled(!busy);
    // A disabled button hands its focus on; it comes back when it is enabled.
    BitBtn2->setEnabled(!busy);
    BitBtn1->setEnabled(!busy);
    // Read-only, Enter in a pane goes to the window, which presses the
    // disabled "OK": nothing.
    RichEdit1->setReadOnly(busy);
    Memo2->setReadOnly(busy);
    if (busy)
        focusBeforeBusy_ = focused;
    else if (focusBeforeBusy_ != nullptr && focusBeforeBusy_->isEnabled())
        focusBeforeBusy_->setFocus();
    if (!busy && closeWhenIdle_) {
        closeWhenIdle_ = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

template <class Work>
auto TForm1::RunAside(Work work) -> decltype(work())
{
    using Result = decltype(work());
    BusyScope busy(this);
    std::optional<Result> result;
    std::exception_ptr failure;
    // Every event is served meanwhile, input too: the busy commands drop it.
    QEventLoop loop;
    std::thread worker([&] {
        try {
            result.emplace(work());
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued: delivered once the loop runs, however soon the work ends.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

std::optional<LineList> TForm1::ReadExport(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const QString status = Label1->text();
    Label1->SetStatus(ReadingStatus(name, -1));
    // Declared first, so that it outlives the reading: what the reading
    // posts to it and has not run yet goes with it.
    QEventLoop loop;
    ExportReading* reading = nullptr;
    ExportReading read(QFile::encodeName(path).toStdString(), [&loop, &reading, this, name] {
        QMetaObject::invokeMethod(
            &loop,
            [&loop, &reading, this, name] {
                if (reading->Finished()) {
                    loop.quit();
                    return;
                }
                const std::uint64_t size = reading->Size();
                Label1->SetStatus(
                    ReadingStatus(name, size == 0 ? -1 : static_cast<int>(100 * reading->BytesRead() / size)));
            },
            Qt::QueuedConnection);
    });
    reading = &read;
    reading_ = &read;
    CancelLoad1->setEnabled(true);
    // Every event is served meanwhile, input too: the busy commands drop it.
    loop.exec();
    CancelLoad1->setEnabled(false);
    reading_ = nullptr;
    try {
        LineList lines = read.TakeLines();
        Label1->SetStatus(status);
        return lines;
    } catch (const ReadCancelled&) {
        Label1->SetStatus(CancelledStatus(name));
        return std::nullopt;
    } catch (...) {
        Label1->SetStatus(status);
        throw;
    }
}

void TForm1::OpenExport(const QString& path)
{
    if (busy_)
        return;
    BusyScope busy(this);
    // Keys typed into the shown export before it is replaced go in first
    // (Esc gives them up), so that the pane's edits are asked about below.
    RichEdit1->FinishPendingEdit();
    const QFileInfo file(path);
    std::optional<LineList> lines = ReadExport(path);
    if (!lines)
        return;
    if (RichEdit1->HoldsEdits() && !AskToReplaceEdits(file.fileName()))
        return;
    // The last "OK"'s lines are no longer the export's: the plot lets them go.
    PlotWindow1->ForgetSource();
    RichEdit1->ShowExport(*lines, [this, &file](int percent) {
        Label1->SetStatus(LoadingStatus(file.fileName(), percent));
        QCoreApplication::processEvents();
    });
    lastFolder_ = file.absolutePath();
    Label1->SetStatus(LoadedStatus(file.fileName(), TextLineCount(*lines)));
    exportPath_ = file.absoluteFilePath();
    ColumnChoice1->Forget();
    // "Save" suggests the export's name; a name the user types later stays.
    SaveDialog1->StartIn(exportPath_);
    SaveDialog1->selectFile(file.completeBaseName() + QStringLiteral(".dat"));
}

void TForm1::Save1Click(QObject*)
{
    SaveOutput();
}

bool TForm1::SaveOutput()
{
    // Acceptance and cancellation end alike here; the writing happens in
    // SaveDialog1CanClose while the dialog is still open.
    return SaveDialog1->exec() == QDialog::Accepted;
}

void TForm1::SaveDialog1CanClose(QObject*)
{
    const QString name = SaveDialog1->selectedFiles().value(0);
    SaveAllOrNothing(name, PaneText(Memo2).replace(u'\n', QStringLiteral("\r\n")).toUtf8());
    tableUnsaved_ = false;
}

void TForm1::OkClicked()
{
    if (busy_)
        return;
    std::optional<PaneRefusal> refusal;
    if (!Guarded([this, &refusal] { refusal = ConvertInputPane(); }) || !refusal)
        return;
    Guarded([&refusal] { throw refusal->error; });  // the box, as for any failed command
    // The box is closed. A separator that would have read the number goes
    // first in the status line (the box says only what the core said), and
    // the user goes straight to the field to mend it.
    if (refusal->suggestedSeparator)
        Label1->SetStatus(WithSeparatorHint(Label1->text(), *refusal->suggestedSeparator));
    if (refusal->field)
        RichEdit1->SelectField(*refusal->field);
}

void TForm1::BitBtn2Click(QObject*)
{
    if (busy_)
        return;
    if (std::optional<PaneRefusal> refusal = ConvertInputPane())
        throw refusal->error;
}

std::optional<PaneRefusal> TForm1::ConvertInputPane()
{
    // The table is made of the text with every key typed before "OK".
    RichEdit1->FinishPendingEdit();
    const char separator = DecimalSeparator();
    // The loaded export itself while the pane shows it unchanged, so the
    // million lines are not read back out of the pane.
    const LineList lines = RichEdit1->Lines();
    const QString name = exportPath_.isEmpty() || RichEdit1->ShowsExportUnchanged() ? exportPath_
                                                                                    : QStringLiteral("(edited)");
    // The series is read once, here, only for a column picked in the plot
    // window; the plot window then takes the same one.
    const bool chosen = ColumnChoice1->Current().has_value();
    struct Made {
        std::variant<PeakTrace, PaneRefusal> result;
        std::shared_ptr<const Series> series;
    };
    const auto make = [&lines, separator, chosen] {
        Made made{ConvertPaneLines(lines, separator), nullptr};
        if (chosen && std::holds_alternative<PeakTrace>(made.result)) {
            LineListSource source(lines);
            made.series = std::make_shared<const Series>(ReadAnySeries(source, separator));
        }
        return made;
    };
    Made made = ConvertsAside(lines) ? RunAside(make) : make();
    if (auto* refusal = std::get_if<PaneRefusal>(&made.result)) {
        const QString message = QString::fromUtf8(refusal->error.what());
        Label1->SetStatus(refusal->field ? FieldErrorStatus(message, *refusal->field) : message);
        return std::move(*refusal);
    }
    PeakTrace& trace = std::get<PeakTrace>(made.result);
    // The whole table is made (or refused) before the pane is touched: at
    // the column picked in the plot window, if any, else at the peak column.
    std::optional<ChosenTable> table;
    if (made.series)
        table = ColumnChoice1->TableFor(*made.series, separator);
    AppendLines(table ? table->lines : TableLines(trace.times, trace.values, separator));
    tableUnsaved_ = true;
    // Cut at the end when too long: what the table holds comes first.
    Label1->SetStatus(table ? table->status : TraceStatus(trace, separator));
    lastTrace_ = std::move(trace);
    lastSeparator_ = separator;
    traceName_ = name;
    // Handed to the plot window once. The series read above goes along
    // only when the plot shows and reads it at once; a hidden one would
    // hold it for nothing.
    std::shared_ptr<const Series> ready = PlotWindow1->isVisible() ? std::move(made.series) : nullptr;
    seriesForPlot_ = [lines, separator, ready = std::move(ready)]() mutable -> std::shared_ptr<const Series> {
        if (ready)
            return std::exchange(ready, nullptr);
        LineListSource source(lines);
        return std::make_shared<const Series>(ReadAnySeries(source, separator));
    };
    emit TraceChanged();
    seriesForPlot_ = nullptr;
    return std::nullopt;
}

void TForm1::BitBtn1Click(QObject*)
{
    if (busy_)
        return;
    RichEdit1->ClearUndoably();
    ClearUndoably(Memo2);
    Label1->SetStatus(QString());
    exportPath_.clear();
    traceName_.clear();
    ColumnChoice1->Forget();
    lastTrace_.reset();
    emit TraceChanged();
}

void TForm1::AppendLines(const std::vector<std::string>& lines)
{
    // Each line goes after the pane's last line: straight on when the text
    // is empty or ends in a line break, after a new break otherwise.
    QTextDocument* document = Memo2->document();
    const QString last = document->lastBlock().text();
    const bool atLineStart = last.isEmpty() || last.back() == QChar::LineSeparator;
    const int headerBlock = document->blockCount() - (atLineStart ? 1 : 0);
    QString block;
    for (const std::string& line : lines) {
        if (!atLineStart)
            block += u'\n';
        block += QString::fromStdString(line);
        if (atLineStart)
            block += u'\n';
    }
    // One edit: quick for a long table and undone in one step.
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(block);
    // The caret at the end, ready for a note; the view on the new header
    // (line-based scrolling: the bar's value is the top visual line).
    Memo2->setTextCursor(cursor);
    Memo2->verticalScrollBar()->setValue(document->findBlockByNumber(headerBlock).firstLineNumber());
}

}  // namespace quorvel
