#pragma once

// The settings of a program folder of the test's own, read as the start-up reads them.

#include "settings/Initialisierung.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace quelvor::test {

class InitialisierungTest : public ::testing::Test
{
protected:
    Settings lesen(const QByteArray& ini)
    {
        dir.write(QStringLiteral("QUELVOR.INI"), ini);
        return Initialisierung(status, dir.path());
    }

    TempDir dir;
    RecordingStatus status;
};

// The user's settings under a config home of the test's own, the one of the test main back
// afterwards.
class UserSettingsFile : public InitialisierungTest
{
protected:
    void SetUp() override
    {
        saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", saved); }
    QString user() const { return config.file(QStringLiteral("quelvor/QUELVOR.INI")); }

    TempDir config;
    QByteArray saved;
};

} // namespace quelvor::test
