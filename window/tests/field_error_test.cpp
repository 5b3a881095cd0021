// After a refused "OK": the box, then the input pane with the failing field
// selected and in view, a status naming its line and column, and a retyped
// field that converts.

#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "window/elided_label.h"
#include "window/tests/window_fixture.h"

namespace quorvel {
namespace {

// The worked example with LF line ends, so lines are easy to replace. Its
// time lines are 111 and 159 (0-based), its values 143, 144, 191 and 192.
std::string Example()
{
    return MakeExport(WorkedExample("\n"));
}

// A big export (grouped in the pane) with a broken value in record 60, on a
// line that follows characters outside the basic plane (two UTF-16 units
// each) and an umlaut: pane positions are not bytes.
std::string BigExportWithBadValue()
{
    ExportSpec series = RandomExportSpec(101, 100, 5);
    series.lineEnd = "\n";
    const std::size_t stride = 100 + 46;
    std::string text = WithLine(MakeExport(series), stride * 60 + 94, "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\xF0\x9F\x98\x80");
    return WithLine(text, stride * 60 + 94 + 7, "\xC2\xB5" "1.5x# ch 7");
}

struct FieldErrorCase {
    const char* name;
    std::function<std::string()> text;
    const char* message;
    const char* status;
    const char* selected;  // the selection the box leaves; nullptr: the cursor at the end
    const char* typed;     // typed over it, after which "OK" converts
};

void PrintTo(const FieldErrorCase& c, std::ostream* out) { *out << c.name; }

class FieldError : public WindowTest, public testing::WithParamInterface<FieldErrorCase> {
protected:
    void ExpectThePlace(const char* road)
    {
        const FieldErrorCase& c = GetParam();
        SCOPED_TRACE(road);
        ASSERT_EQ(errors_, std::vector<QString>{QString::fromUtf8(c.message)});
        errors_.clear();
        EXPECT_EQ(form_->Label1->text(), QString::fromUtf8(c.status));
        const QTextCursor cursor = form_->RichEdit1->textCursor();
        if (c.selected) {
            EXPECT_EQ(cursor.selectedText(), QString::fromUtf8(c.selected));
            EXPECT_EQ(cursor.position(), cursor.selectionStart());  // the field's start in view
        } else {
            EXPECT_FALSE(cursor.hasSelection());
            EXPECT_TRUE(cursor.atEnd());
        }
        EXPECT_EQ(form_->focusWidget(), form_->RichEdit1);
        EXPECT_TRUE(form_->RichEdit1->viewport()->rect().contains(form_->RichEdit1->cursorRect()));
    }
};

TEST_P(FieldError, SelectsTheFieldAndTakesItRetyped)
{
    const FieldErrorCase& c = GetParam();
    WriteAll(Path(QStringLiteral("v457.asc")), QByteArray::fromStdString(c.text()));
    form_->show();
    Open();
    Ok();  // on the export as loaded
    ExpectThePlace("loaded export");

    // The same through the pane's text: an edit that leaves it as it was.
    QTextCursor edit(form_->RichEdit1->document());
    edit.insertText(QStringLiteral("x"));
    edit.deletePreviousChar();
    ASSERT_FALSE(form_->RichEdit1->ShowsExportUnchanged());
    form_->RichEdit1->moveCursor(QTextCursor::Start);
    Ok();
    ExpectThePlace("pane text");

    // Typed as keys: Enter for a line break.
    const QStringList lines = QString::fromUtf8(c.typed).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i != 0)
            QTest::keyClick(form_->RichEdit1, Qt::Key_Return);
        QTest::keyClicks(form_->RichEdit1, lines[i]);
    }
    form_->Memo2->clear();
    Ok();
    EXPECT_TRUE(errors_.empty()) << errors_.front().toStdString();
    EXPECT_TRUE(OutputText().startsWith(QString::fromUtf8(kHeader + "\n"))) << OutputText().left(80).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Window, FieldError,
    testing::Values(
        FieldErrorCase{"BadCount", [] { return WithLine(Example(), 5, "3x ; records"); },
                       "'3x' is not a valid integer value.",
                       "Line 6, column 1: '3x' is not a valid integer value", "3x", "3"},
        FieldErrorCase{"BadTime", [] { return WithLine(Example(), 159, "1.x ; time [s]"); },
                       "'1,x' is not a valid floating point value.",
                       "Line 160, column 1: '1,x' is not a valid floating point value", "1.x", "1"},
        FieldErrorCase{"BadValue", [] { return WithLine(Example(), 192, "7\xC2\xA0# ch 0002 AU"); },
                       "'7\xC2\xA0' is not a valid floating point value.",
                       "Line 193, column 1: '7\xC2\xA0' is not a valid floating point value", "7\xC2\xA0", "7"},
        FieldErrorCase{"MissingLine",
                       [] {
                           std::string text = Example();
                           text.resize(text.rfind('\n', text.size() - 2));  // no last value line, no final break
                           return text;
                       },
                       "Line 193 is missing: the text ends with line 192.", "Line 193 is missing: the text ends with line 192", nullptr,
                       "\n7#"},
        FieldErrorCase{"MissingTerminator", [] { return WithLine(Example(), 111, "0.5 time"); },
                       "Line 112 has no ';'", "Line 112, column 1: Line 112 has no ';'", "0.5 time", "0.5 ;"},
        FieldErrorCase{"BadValueInABigExport", BigExportWithBadValue,
                       "'\xC2\xB5" "1,5x' is not a valid floating point value.",
                       "Line 8862, column 1: '\xC2\xB5" "1,5x' is not a valid floating point value",
                       "\xC2\xB5" "1.5x", "1.5"}),
    [](const testing::TestParamInfo<FieldErrorCase>& info) { return std::string(info.param.name); });

// A number written with the other decimal separator: the box says what the
// core says, and once it is closed the status line puts the separator the
// export seems to use first; the field is selected as ever.
TEST_F(WindowTest, SeparatorHintFollowsTheBoxInTheStatusLine)
{
    const struct {
        char separator;
        const char* value;
        const char* box;
        const char* status;  // after the box
    } cases[] = {
        {'.', "7,5", "'7,5' is not a valid floating point value.",
         "The export seems to use ',' as its decimal separator · "
         "Line 193, column 1: '7,5' is not a valid floating point value"},
        {',', "7x", "'7x' is not a valid floating point value.",
         "Line 193, column 1: '7x' is not a valid floating point value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        WriteAll(Path(QStringLiteral("v457.asc")),
                 QByteArray::fromStdString(WithLine(Example(), 192, std::string(c.value) + "# ch 0002 AU")));
        form_->DecimalSeparator = [&c] { return c.separator; };
        QStringList statusWithTheBox;
        form_->ShowError = [&](const QString& text) {
            errors_.push_back(text);
            statusWithTheBox << form_->Label1->text();
        };
        errors_.clear();
        Open();
        Ok();
        EXPECT_EQ(errors_, std::vector<QString>{QString::fromUtf8(c.box)});
        EXPECT_EQ(statusWithTheBox, QStringList{QStringLiteral("Line 193, column 1: ") +
                                                QString::fromUtf8(c.box).chopped(1)});
        EXPECT_EQ(form_->Label1->text(), QString::fromUtf8(c.status));
        EXPECT_EQ(form_->RichEdit1->textCursor().selectedText(), QString::fromUtf8(c.value));
    }
}

}  // namespace
}  // namespace quorvel
