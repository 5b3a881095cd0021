#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

// One QApplication for the whole binary. The offscreen platform is the
// default so that listing the tests at build time needs no display either.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
