#include "window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <exception>
#include <new>
#include <utility>

#include "conversion/error.h"
#include "window/error_box.h"
#include "loader/export_loader.h"
#include "conversion/line_list.h"
#include "conversion/peak_trace.h"
#include "conversion/trace_table.h"

// The window icon, one design drawn at three sizes (icon/quorvel.svg).
#include "window/icon/quorvel-16.xpm"
#include "window/icon/quorvel-32.xpm"
#include "window/icon/quorvel-48.xpm"

namespace quorvel {
namespace {

// A pane's whole text with '\n' between lines. The raw text keeps every
// character as typed: toPlainText() would turn non-breaking spaces into
// spaces, and a field the user cannot tell from a number must still fail.
QString PaneText(const QPlainTextEdit* pane)
{
    QString text = pane->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

// The export's text as the export pane takes it. QTextDocument spends some
// 12 000 instructions on each block it makes, one per line: 3 to 4 s for the
// 1.05 million lines of a 1000 x 1000 export, nearly all of "Open". A line
// inside a block costs next to nothing. So a big export goes in with
// kLinesPerBlock lines to a block, the lines inside a block ended by line
// separators (U+2028): they show, scroll and edit as lines, and PaneText
// reads them back as '\n'. Only moving by paragraph (Ctrl+Up, a triple
// click) sees the groups; exports of fewer than kGroupedFrom lines keep a
// block per line.
constexpr qsizetype kGroupedFrom = 10000;
constexpr qsizetype kLinesPerBlock = 32;

QString InPaneBlocks(QString text)
{
    if (text.count(u'\n') < kGroupedFrom)
        return text;
    qsizetype line = 0;
    for (QChar& c : text) {
        if (c == u'\n' && ++line % kLinesPerBlock != 0)
            c = QChar::LineSeparator;
    }
    return text;
}

QWidget* FillWith(QWidget* panel, QWidget* content)
{
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return panel;
}

}  // namespace

void CheckedFileDialog::done(int result)
{
    if (result == QDialog::Accepted && CanClose && !CanClose())
        return;
    QFileDialog::done(result);
}

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    ShowError = [this](const QString& text) {
        // Over an open dialog the box belongs to the dialog, which stays open.
        QWidget* owner = QApplication::activeModalWidget();
        ShowErrorBox(owner ? owner : this, text);
    };
    DecimalSeparator = SystemDecimalSeparator;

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
}

void TForm1::CreatePanes()
{
    // Created in tab order: the focus chain follows creation.
    Panel1 = new QWidget(this);
    Panel2 = new QFrame(Panel1);
    Panel2->setFixedHeight(41);
    // The buttons keep their place in the bar whatever the window's width.
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                              QStringLiteral("OK"), Panel2);
    BitBtn2->setGeometry(424, 8, 75, 25);
    BitBtn2->setDefault(true);
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                              QStringLiteral("Clear all"), Panel2);
    BitBtn1->setGeometry(340, 8, 75, 25);
    // Enter on a focused button presses it, as in a dialog.
    BitBtn2->setAutoDefault(true);
    BitBtn1->setAutoDefault(true);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn2Click(BitBtn2); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn1Click(BitBtn1); }); });

    Splitter1 = new QSplitter(Qt::Horizontal, Panel1);
    Memo2 = new QPlainTextEdit;
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->setTabChangesFocus(true);
    // One empty line, so a fresh window saves a lone line break.
    Memo2->setPlainText(QStringLiteral("\n"));
    RichEdit1 = new QPlainTextEdit;
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setTabChangesFocus(true);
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
}

void TForm1::CreateMenu()
{
    MainMenu1 = menuBar();
    File1 = MainMenu1->addMenu(QStringLiteral("File"));
    open1 = File1->addAction(QStringLiteral("Open"));
    Save1 = File1->addAction(QStringLiteral("Save"));
    connect(open1, &QAction::triggered, this, [this] { Guarded([this] { open1Click(open1); }); });
    connect(Save1, &QAction::triggered, this, [this] { Guarded([this] { Save1Click(Save1); }); });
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

    OpenDialog1 = new CheckedFileDialog(this);
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setNameFilter(QStringLiteral("ASCI (*.asc)"));
    OpenDialog1->setSizeGripEnabled(true);
    OpenDialog1->CanClose = [this] { return Guarded([this] { OpenDialog1CanClose(OpenDialog1); }); };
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

bool TForm1::Guarded(const std::function<void()>& command)
{
    QString message;
    try {
        command();
        return true;
    } catch (const std::bad_alloc&) {
        message = QStringLiteral("Out of memory");
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    try {
        ShowError(ErrorBoxText(message));
    } catch (...) {
        // Nothing is left to tell the user with; the window carries on.
    }
    return false;
}

void TForm1::open1Click(QObject*)
{
    // Appended as it stands: in the root folder the path holds "//".
    LoadExport(QDir::currentPath() + QStringLiteral("/v457.asc"));
}

void TForm1::OpenDialog1CanClose(QObject*)
{
    LoadExport(OpenDialog1->selectedFiles().value(0));
}

void TForm1::LoadExport(const QString& path)
{
    // Read fully before the pane is touched: a failed load leaves it as it was.
    const QString text = InPaneBlocks(QString::fromStdString(LoadExportFile(QFile::encodeName(path).toStdString())));
    RichEdit1->setPlainText(text);
}

void TForm1::Save1Click(QObject*)
{
    // Acceptance and cancellation end alike here; the writing happens in
    // SaveDialog1CanClose while the dialog is still open.
    SaveDialog1->exec();
}

void TForm1::SaveDialog1CanClose(QObject*)
{
    const QString name = SaveDialog1->selectedFiles().value(0);
    const QByteArray bytes = PaneText(Memo2).replace(u'\n', QStringLiteral("\r\n")).toUtf8();
    // QSaveFile writes beside the target and renames on commit, so a write
    // that fails halfway leaves an existing file exactly as it was. The flush
    // is checked on its own: commit() (Qt 6.4) renames even when its own
    // flush failed, and on a full disk an empty file would replace the old.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        throw Error("Cannot create file " + name.toStdString());
}

void TForm1::BitBtn2Click(QObject*)
{
    const char separator = DecimalSeparator();
    const LineList lines(PaneText(RichEdit1).toStdString());
    LineListSource source(lines);
    // The whole table is made (or refused) before the pane is touched; the
    // same pass keeps the peak record's row for the plot.
    PeakTrace trace = ExtractTrace(source, separator, true);
    AppendLines(TraceLines(trace, separator));
    lastTrace_ = std::move(trace);
    emit TraceChanged();
}

void TForm1::BitBtn1Click(QObject*)
{
    RichEdit1->clear();
    Memo2->clear();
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
}

}  // namespace quorvel
