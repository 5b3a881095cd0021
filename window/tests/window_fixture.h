#pragma once

// What the window's tests share besides the worked example (in
// test_support/): file helpers, and a
// window in a folder of its own with the error box and the separator
// swapped for ones the test controls.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

#include "test_support/worked_example.h"
#include "tools/export_generator.h"
#include "window/error_box.h"
#include "window/main_window.h"

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quorvel {

inline const QByteArray kHeader = "time         lambda";
inline const QByteArray kTable = kHeader + "\r\n0,5    9\r\n1    7";

// The file's bytes; "<missing>" when there is no file, so that a missing
// file and an empty one differ.
inline QByteArray ReadAll(const QString& path)
{
    if (!QFileInfo::exists(path))
        return "<missing>";
    return QByteArray::fromStdString(ReadFile(QFile::encodeName(path).toStdString()));
}

inline void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Runs `user` as soon as the next modal loop is up, as a person at the
// screen would act on whatever window has just opened. A main window that
// is busy (loading, converting) serves its events meanwhile: `user` waits
// for it, since no window of the command's has opened yet.
inline bool AWindowIsBusy()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](QWidget* window) {
        auto* form = qobject_cast<TForm1*>(window);
        return form != nullptr && form->Busy();
    });
}

template <class F>
void WhenModalShows(F user)
{
    QTimer::singleShot(0, [user]() mutable {
        if (AWindowIsBusy() && QApplication::activeModalWidget() == nullptr) {
            WhenModalShows(std::move(user));
            return;
        }
        user();
    });
}

#ifdef QUORVEL_CONVERT_PROGRAM
// What the built batch command makes of the file: the table's lines, each
// ended by '\n' as the output pane holds them, or its message as the error
// box shows it.
inline QString BatchResult(const QString& path)
{
    QProcess convert;
    convert.setWorkingDirectory(QFileInfo(path).absolutePath());
    convert.start(QStringLiteral(QUORVEL_CONVERT_PROGRAM),
                  {QStringLiteral("--decimal-separator"), QStringLiteral(","), QStringLiteral("--lf"),
                   QFileInfo(path).fileName()});
    if (!convert.waitForFinished(60000) || convert.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("quorvel-convert did not finish");
    if (convert.exitCode() == 0)
        return QString::fromUtf8(convert.readAllStandardOutput());
    // "NAME: message" or "NAME:LINE: message", then perhaps a note on the
    // separator.
    const QString first = QString::fromUtf8(convert.readAllStandardError()).section(u'\n', 0, 0);
    const QRegularExpression located(QStringLiteral("^%1:(?:[0-9]+:)? (.*)$")
                                         .arg(QRegularExpression::escape(QFileInfo(path).fileName())));
    const QRegularExpressionMatch match = located.match(first);
    if (!match.hasMatch())
        return QStringLiteral("unexpected message: ") + first;
    return QStringLiteral("error: ") + ErrorBoxText(match.captured(1));
}
#endif

// Texts compared where they differ first: a whole export is too long to
// show.
inline testing::AssertionResult SameText(const QString& actual, const QString& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    const qsizetype from = std::max<qsizetype>(0, at - 40);
    return testing::AssertionFailure() << "the texts (" << actual.size() << " and " << expected.size()
                                       << " characters) differ from " << at << ":\n  actual:   \""
                                       << actual.mid(from, 80).toStdString() << "\"\n  expected: \""
                                       << expected.mid(from, 80).toStdString() << '"';
}

// A window in a folder of its own, with the error box and the separator
// swapped for ones the test controls.
class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        previousFolder_ = QDir::currentPath();
        QDir::setCurrent(folder_.path());
        form_ = std::make_unique<TForm1>();
        form_->ShowError = [this](const QString& text) { errors_.push_back(text); };
        form_->DecimalSeparator = [] { return ','; };
        // A test that edits the input pane and then loads says how it answers.
        form_->AskToReplaceEdits = [](const QString&) {
            ADD_FAILURE() << "asked whether to replace the input pane's edits";
            return false;
        };
    }
    void TearDown() override
    {
        form_.reset();
        QDir::setCurrent(previousFolder_);
    }

    QString Path(const QString& name) const { return QDir::current().filePath(name); }
    void WriteExport(const ExportSpec& series, const QString& name = QStringLiteral("v457.asc"))
    {
        WriteAll(Path(name), QByteArray::fromStdString(MakeExport(series)));
    }

    void Open() { form_->open1->trigger(); }
    void Ok() { form_->BitBtn2->click(); }
    void ClearAll() { form_->BitBtn1->click(); }

    // "File" -> "Save" through the real dialog: each name in turn is typed
    // and accepted (answering "replace?" with yes) until the dialog closes.
    // Returns the 1-based place of the name it closed on; 0 when it stayed
    // open after the last one (it is then cancelled).
    int SaveAs(const QStringList& names)
    {
        int closedOn = 0;
        WhenModalShows([&] {
            QFileDialog* dialog = form_->SaveDialog1;
            EXPECT_EQ(QApplication::activeModalWidget(), dialog);
            for (int i = 0; i < names.size(); ++i) {
                if (QFileInfo::exists(names[i])) {
                    WhenModalShows([] {
                        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                            box->button(QMessageBox::Yes)->click();
                    });
                }
                dialog->selectFile(names[i]);
                static_cast<QDialog*>(dialog)->accept();  // as the "Save" button does
                if (!dialog->isVisible()) {
                    closedOn = i + 1;
                    return;
                }
            }
            dialog->reject();
        });
        form_->Save1->trigger();
        EXPECT_FALSE(form_->SaveDialog1->isVisible());
        return closedOn;
    }

    // A pane's text with '\n' between its lines.
    static QString Text(const QPlainTextEdit* pane)
    {
        return pane->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n');
    }
    QString InputText() const { return Text(form_->RichEdit1); }
    QString OutputText() const { return Text(form_->Memo2); }

    QTemporaryDir folder_;
    QString previousFolder_;
    std::unique_ptr<TForm1> form_;
    std::vector<QString> errors_;
};

}  // namespace quorvel
