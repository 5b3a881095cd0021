// A big export in the window: it loads while the window paints and the
// status line tells how far it is, and ends as a small one does.

#include <QEvent>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "conversion/line_count.h"
#include "loader/export_loader.h"
#include "window/elided_label.h"
#include "window/status_text.h"
#include "window/tests/window_fixture.h"

namespace quorvel {
namespace {

// Records the status line's text at each paint of it.
class PaintedStatus : public QObject {
public:
    explicit PaintedStatus(ElidedLabel* label) : label_(label) { label->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == label_ && event->type() == QEvent::Paint)
            texts << label_->text();
        return false;
    }

private:
    ElidedLabel* label_;
};

TEST_F(WindowTest, BigExportLoadsWhileTheStatusLineShowsHowFar)
{
    // Some 5 MB, past the size that loads aside.
    const std::string bytes = MakeExport(RandomExportSpec(400, 600, 11));
    ASSERT_GT(bytes.size(), std::size_t{4} << 20);
    WriteAll(Path(QStringLiteral("v457.asc")), QByteArray::fromStdString(bytes));
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->Label1->SetStatus(QStringLiteral("before"));

    PaintedStatus painted(form_->Label1);
    Open();

    ASSERT_TRUE(errors_.empty());
    const QStringList loading = painted.texts.filter(QRegularExpression(QStringLiteral("^Loading v457\\.asc…")));
    EXPECT_FALSE(loading.isEmpty()) << painted.texts.join(u'|').toStdString();
    EXPECT_FALSE(loading.filter(QRegularExpression(QStringLiteral(" \\d+ %$"))).isEmpty());

    const LineList lines = ExportBytesToLines(bytes);
    EXPECT_EQ(form_->Label1->text(), LoadedStatus(QStringLiteral("v457.asc"), TextLineCount(lines)));
    EXPECT_TRUE(SameText(form_->RichEdit1->Text(), QString::fromStdString(ExportBytesToText(bytes))));
    EXPECT_TRUE(form_->RichEdit1->ShowsExportUnchanged());
    EXPECT_FALSE(form_->RichEdit1->document()->isUndoAvailable());

    // The same table as from the pane's text, which an edit makes "OK" read.
    Ok();
    const QString fromLines = OutputText();
    ASSERT_TRUE(errors_.empty());
    ASSERT_GT(fromLines.count(u'\n'), 400);
    QTextCursor end(form_->RichEdit1->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("\n"));
    ASSERT_FALSE(form_->RichEdit1->ShowsExportUnchanged());
    Ok();
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(OutputText(), fromLines + fromLines.mid(1));  // after the first table's lone line break
}

}  // namespace
}  // namespace quorvel
