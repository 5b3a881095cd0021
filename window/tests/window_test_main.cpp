#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "window/settings.h"

namespace {

// Each test starts with no choices kept, as on a first run: what one test
// leaves (a window's geometry, a dialog's folder) reaches no other.
class FreshSettings : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { quorvel::ResetSettings(); }
};

}  // namespace

// One QApplication for the whole binary. The offscreen platform is the
// default so that listing the tests at build time needs no display either.
// The kept choices go to a folder of this run's own, never to the user's.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    if (!config.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
