// Both windows on a real X server's screen (run by x11_screen.sh under
// Xvfb at 1366 x 768 and at 1920 x 1080): every control of the main window
// and of the plot window lies inside the screen and is not cut off by its
// window, the plot window leaves "OK" and "Clear all" free, and a real
// mouse click (xdotool) on "OK" reaches it while the plot window is open.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tools/kinetics.h"
#include "window/main_window.h"
#include "window/plot/plot_window.h"
#include "window/plot/series_map.h"

namespace quorvel {
namespace {

QString NameOf(const QWidget* widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(button->text());
    else if (!widget->objectName().isEmpty())
        name += QStringLiteral(" %1").arg(widget->objectName());
    return name;
}

// Inside a scroll area's viewport a control is reached by scrolling.
bool Scrolled(const QWidget* widget)
{
    for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        const auto* area = w->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) : nullptr;
        if (area && area->viewport() == w)
            return true;
    }
    return false;
}

// The part of `widget` its parents leave visible, in its window's
// coordinates.
QRect VisiblePart(const QWidget* widget)
{
    QRect part = widget->rect();
    const QWidget* child = widget;
    for (const QWidget* parent = widget->parentWidget(); parent && !child->isWindow();
         child = parent, parent = parent->parentWidget()) {
        part.translate(child->pos());
        part &= parent->rect();
    }
    return part;
}

bool IsControl(const QWidget* widget)
{
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QTabBar*>(widget) || qobject_cast<const QMenuBar*>(widget) ||
           widget->inherits("QCustomPlot") || qobject_cast<const QAbstractScrollArea*>(widget);
}

// Every shown control of `window`, whole and on `screen`; at least `least`
// of them, so that a window laid out empty does not pass.
void ExpectEveryControlReachable(QWidget* window, const QRect& screen, int least)
{
    int checked = 0;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->window() != window || !IsControl(widget))
            continue;
        if (Scrolled(widget)) {
            // Scrolled up or down into view, but never cut at the side: the
            // panel has no horizontal scroll bar.
            const QRect part = VisiblePart(widget);
            if (!part.isEmpty()) {
                EXPECT_EQ(part.width(), widget->width())
                    << NameOf(widget).toStdString() << " is cut at the side of its panel";
            }
            continue;
        }
        ++checked;
        const QRect global(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        EXPECT_TRUE(screen.contains(global))
            << NameOf(widget).toStdString() << " of " << window->windowTitle().toStdString() << " at "
            << global.x() << "," << global.y() << " " << global.width() << "x" << global.height()
            << " is not wholly on the screen";
        EXPECT_EQ(VisiblePart(widget).size(), widget->size())
            << NameOf(widget).toStdString() << " of " << window->windowTitle().toStdString()
            << " is cut off by its window";
    }
    EXPECT_GE(checked, least) << window->windowTitle().toStdString();
}

QRect GlobalRect(const QWidget* widget) { return {widget->mapToGlobal(QPoint(0, 0)), widget->size()}; }

// A real click through the X server, as a user's mouse makes it.
void ClickOnScreen(QPoint at)
{
    const int status = QProcess::execute(QStringLiteral("xdotool"),
                                         {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                          QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                                          QStringLiteral("1")});
    ASSERT_EQ(status, 0) << "xdotool failed";
}

TEST(RealScreen, BothWindowsFitAndOkStaysReachableWithThePlotOpen)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X server: run by window/tests/x11_screen.sh";
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    SCOPED_TRACE(QStringLiteral("screen %1x%2").arg(screen.width()).arg(screen.height()).toStdString());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    KineticsOptions options;
    options.spike = true;
    const QString path = folder.filePath(QStringLiteral("run7.asc"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(MakeExport(MakeKineticsSpec(options).spec)));
    }

    TForm1 form;
    std::vector<QString> errors;
    form.ShowError = [&](const QString& text) { errors.push_back(text); };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.OpenExport(path);
    form.BitBtn2->click();
    const qsizetype tableLength = form.Memo2->toPlainText().size();
    ASSERT_GT(tableLength, 0);

    form.Plot1->setChecked(true);
    PlotWindow& plot = *form.PlotWindow1;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    QTest::qWait(500);  // the map is read and laid out

    // The menu bar, both panes, "Clear all" and "OK".
    ExpectEveryControlReachable(&form, screen, 5);
    // The menu bar, the toolbar's nine, the four charts and the panel of
    // the Fit and Global pages.
    ExpectEveryControlReachable(&plot, screen, 15);
    const QRect plotFrame = plot.frameGeometry();
    EXPECT_TRUE(screen.contains(plotFrame));
    for (QPushButton* button : {form.BitBtn1, form.BitBtn2})
        EXPECT_FALSE(plotFrame.intersects(GlobalRect(button))) << button->text().toStdString() << " is under the plot";
    // Where the screen has room beside the main window, the plot window
    // leaves all of it free.
    if (screen.right() - form.frameGeometry().right() >= 1000) {
        EXPECT_FALSE(plotFrame.intersects(form.frameGeometry()));
    }

    // The map takes at least a third of the window's height; the series
    // has a spike, so the colours are robust and say so.
    EXPECT_GE(plot.Ui().MapView->height() * 3, plot.height());
    EXPECT_TRUE(plot.Ui().Robust1->isChecked());
    EXPECT_TRUE(plot.Ui().MapView->ColourNote().startsWith(QStringLiteral("robust colours: ")))
        << plot.Ui().MapView->ColourNote().toStdString();

    // "OK" with the mouse, the plot window open: a second table comes.
    const QPoint ok = form.BitBtn2->mapToGlobal(form.BitBtn2->rect().center());
    EXPECT_EQ(QApplication::widgetAt(ok), form.BitBtn2);
    ClickOnScreen(ok);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Memo2->toPlainText().size() > tableLength; }, 5000))
        << "the click on OK did not reach it";
    EXPECT_TRUE(plot.isVisible());
    EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
}

}  // namespace
}  // namespace quorvel
