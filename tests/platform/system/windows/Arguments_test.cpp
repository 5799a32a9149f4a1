// The arguments come from the UTF-16 command line, not from argv's ANSI code page version.
#include "platform/system/Arguments.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

using namespace Qt::StringLiterals;

namespace {

TEST(ProgramArguments, AreTheWideCommandLineWhateverArgvSays)
{
    // What argv holds for a name outside the ANSI code page.
    char name[] = "?.exe";
    char* argv[] = {name, nullptr};
    const QStringList arguments = quelvor::system::programArguments(1, argv);

    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    ASSERT_NE(wide, nullptr);
    ASSERT_EQ(arguments.size(), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(arguments[i], QString::fromWCharArray(wide[i]));
    ::LocalFree(wide);
    EXPECT_TRUE(arguments.first().endsWith(u"system_tests.exe"_s, Qt::CaseInsensitive))
        << arguments.first().toStdString();
    // The runner passes the XML output option, so there is more than the name.
    EXPECT_TRUE(arguments.contains(u"-platform"_s)) << arguments.join(u' ').toStdString();
}

} // namespace
