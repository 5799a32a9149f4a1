// The program's own path comes from its module, in the long form whatever its length.
#include "platform/system/windows/ModulePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(ModulePath, IsTheFullPathOfTheRunningProgram)
{
    const QString path = quelvor::system::programFilePath();
    EXPECT_TRUE(QFileInfo(path).isAbsolute()) << path.toStdString();
    EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    EXPECT_TRUE(path.endsWith(u"\\system_tests.exe"_s, Qt::CaseInsensitive)) << path.toStdString();
    EXPECT_EQ(QDir::fromNativeSeparators(path).toLower(),
              QCoreApplication::applicationFilePath().toLower());
}

} // namespace
