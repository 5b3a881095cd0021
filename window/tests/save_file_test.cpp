// The window saves through the writer the command and the Python module use:
// what that promises must hold for the window's saves too.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "conversion/error.h"
#include "window/save_file.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

mode_t ModeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(SaveAllOrNothing, KeepsTheLinkThePermissionsAndLeavesNothingElse) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("run7.dat");
    const QString link = dir.filePath("latest.dat");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old table\r\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    fs::create_symlink("run7.dat", QFile::encodeName(link).toStdString());

    // Saved through the link: the link stays a link, and the file it names
    // holds the new bytes with its own permissions.
    SaveAllOrNothing(link, "new table\r\n");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(target), "new table\r\n");
    EXPECT_EQ(ModeOf(target), 0640u);

    SaveAllOrNothing(target, "newer\r\n");
    EXPECT_EQ(ReadAll(link), "newer\r\n");
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2)
        << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).join(' ').toStdString();
}

TEST(SaveAllOrNothing, AFailureSaysWhichFileAndWhy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath("no-such-folder/t.dat");
    try {
        SaveAllOrNothing(missing, "table\r\n");
        FAIL() << "saved into a folder that does not exist";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + missing.toStdString());
        EXPECT_NE(error.errorNumber(), 0);
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

}  // namespace
}  // namespace quorvel
