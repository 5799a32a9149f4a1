#include "settings/Initialisierung.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

#include <QListWidget>
#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

class InitialisierungTest : public ::testing::Test
{
protected:
    Einstellungen lesen(const QByteArray& ini)
    {
        dir.write(u"QUELVOR.INI"_s, ini);
        return Initialisierung(status, dir.path());
    }

    test::TempDir dir;
    QListWidget list;
    ui::QtListBox box{&list};
    test::FixedClock clock;
    StatusListe status{box, clock};
};

TEST_F(InitialisierungTest, WritesStartAndReadingLineFirst)
{
    const Einstellungen e = Initialisierung(status, dir.path());
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0)->text(), u"03.12.1997 14:05:09 - Start Quelvor V 1.0.3"_s);
    EXPECT_EQ(list.item(1)->text(),
              u"03.12.1997 14:05:09 - Lesen "_s + dir.path() + u"/QUELVOR.INI."_s);
    // No file reads like a file without any key.
    EXPECT_EQ(e.sInputDat, u"?"_s);
    EXPECT_EQ(e.sMailUser, u"?"_s);
    EXPECT_EQ(e.sMailPasswort, QString());
    EXPECT_EQ(e.bMailDialog, -1);
}

TEST_F(InitialisierungTest, EmptyValueIsNotTheDefault)
{
    const Einstellungen e = lesen("[Main]\r\nInputDat=\r\n");
    EXPECT_EQ(e.sInputDat, QString());
    EXPECT_EQ(e.sMailUser, u"?"_s);
}

TEST_F(InitialisierungTest, LongValueIsCutTo249Characters)
{
    const QByteArray lang(300, 'x');
    const Einstellungen e = lesen("[Main]\nInputDat=" + lang + "\n");
    EXPECT_EQ(e.sInputDat, QString(249, u'x'));
}

TEST_F(InitialisierungTest, OtherSectionIsNotMain)
{
    const Einstellungen e = lesen("[Andere]\nInputDat=a.txt\n[Main]\nMailLogin=u,p\n");
    EXPECT_EQ(e.sInputDat, u"?"_s);
    EXPECT_EQ(e.sMailUser, u"u"_s);
}

struct LoginFall
{
    const char* name;
    QByteArray wert;
    QString user;
    QString passwort;
};

class MailLoginTest : public InitialisierungTest, public ::testing::WithParamInterface<LoginFall>
{
};

TEST_P(MailLoginTest, SplitsAtTheFirstComma)
{
    const Einstellungen e = lesen("[Main]\nMailLogin=" + GetParam().wert + "\n");
    EXPECT_EQ(e.sMailUser, GetParam().user);
    EXPECT_EQ(e.sMailPasswort, GetParam().passwort);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, MailLoginTest, ::testing::Values(
    LoginFall{"oneComma", "hans,geheim", u"hans"_s, u"geheim"_s},
    LoginFall{"noComma", "hans", u"hans"_s, QString()},
    LoginFall{"twoCommas", "hans,geh,eim", u"hans"_s, u"geh"_s},
    LoginFall{"leadingComma", ",geheim", QString(), u"geheim"_s},
    LoginFall{"blankAfterComma", "hans, geheim", u"hans"_s, u" geheim"_s},
    LoginFall{"empty", "", QString(), QString()}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct SendFall
{
    const char* name;
    QByteArray zeile;
    qint16 bMailDialog;
};

class MailSendTest : public InitialisierungTest, public ::testing::WithParamInterface<SendFall>
{
};

TEST_P(MailSendTest, OnlyOneTurnsTheDialogOff)
{
    EXPECT_EQ(lesen("[Main]\n" + GetParam().zeile + "\n").bMailDialog, GetParam().bMailDialog);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, MailSendTest, ::testing::Values(
    SendFall{"missing", "InputDat=x", -1},
    SendFall{"empty", "MailSend=", -1},
    SendFall{"zero", "MailSend=0", -1},
    SendFall{"two", "MailSend=2", -1},
    SendFall{"word", "MailSend=ja", -1},
    SendFall{"one", "MailSend=1", 0},
    SendFall{"leadingZero", "MailSend=01", 0},
    SendFall{"decimal", "MailSend=1.0", 0},
    SendFall{"trailingText", "MailSend=1x", 0},
    SendFall{"hex", "MailSend=&H1", 0},
    SendFall{"quoted", "MailSend=\"1\"", 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(InitialisierungTest, MailsystemDefaults)
{
    const Einstellungen e = lesen("[Main]\nMailSend=1\n");
    EXPECT_EQ(e.mailsystem.transport, u"outbox"_s);
    EXPECT_EQ(e.mailsystem.outbox, dir.path() + u"/Postausgang"_s);
    EXPECT_EQ(e.mailsystem.server, QString());
    EXPECT_EQ(e.mailsystem.sender, QString());
    EXPECT_EQ(e.mailsystem.addressBook, QString());
    EXPECT_EQ(e.mailsystem.caBundle, QString());
    EXPECT_EQ(e.mailsystem.sendmail, u"/usr/sbin/sendmail"_s);
}

TEST_F(InitialisierungTest, MailsystemPathsStartAtTheProgramFolder)
{
    const Einstellungen e = lesen("[Mailsystem]\n"
                                  "Transport=SMTP\n"
                                  "Postausgang=aus/gang\n"
                                  "Server=smtp://127.0.0.1:2525\n"
                                  "Absender=a@example.org\n"
                                  "Adressbuch=/etc/buch.vcf\n"
                                  "Zertifikate=ca.pem\n"
                                  "Sendmail=msmtp\n");
    EXPECT_EQ(e.mailsystem.transport, u"smtp"_s);
    EXPECT_EQ(e.mailsystem.outbox, dir.path() + u"/aus/gang"_s);
    EXPECT_EQ(e.mailsystem.server, u"smtp://127.0.0.1:2525"_s);
    EXPECT_EQ(e.mailsystem.sender, u"a@example.org"_s);
    EXPECT_EQ(e.mailsystem.addressBook, u"/etc/buch.vcf"_s);
    EXPECT_EQ(e.mailsystem.caBundle, dir.path() + u"/ca.pem"_s);
    // A bare program name is found on the PATH.
    EXPECT_EQ(e.mailsystem.sendmail, u"msmtp"_s);
}

} // namespace
