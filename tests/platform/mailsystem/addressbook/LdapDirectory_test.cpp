/*
 * Checks how recipient names resolve against a running LDAP server and which errors come out when
 * the sign-on or the connection fails. The people from staff() are loaded into an LdapServer,
 * optionsFor() and boundAs() turn its URL into LdapOptions, and an LdapDirectory built from those
 * signs on in its constructor. A NameResolver then owns the directory, and outcome() turns its
 * answer or error into one string to compare. Tests that need a server without TLS, one that stops
 * or one that never answers start their own, so the shared one from directory() stays up.
 */
#include "core/Error.h"
#include "platform/mailsystem/addressbook/LdapDirectory.h"
#include "platform/mailsystem/addressbook/NameResolver.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/Hangs.h"
#include "support/LdapServer.h"
#include "support/PrintMailbox.h"

#include <QElapsedTimer>
#include <csignal>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::Error;
using quelvor::Secret;
using quelvor::mailsystem::addressbook::LdapDirectory;
using quelvor::mailsystem::addressbook::LdapOptions;
using quelvor::mailsystem::addressbook::NameResolver;
using quelvor::mailsystem::message::Mailbox;
using quelvor::test::errorOf;
using quelvor::test::ldapPerson;
using quelvor::test::LdapServer;
namespace err = quelvor::err;

namespace {

QByteArray staff()
{
    // The tests rely on how these entries overlap: two share the surname Müller, two differ only
    // in letter case but have different addresses, one has an address without an @ and one has no
    // address. Another Weber or Müller here would change the expected results below.
    return ldapPerson("hans", "Hans", "M\xC3\xBCller", "hans.mueller@example.org",
                      "Hans M\xC3\xBCller") +
           ldapPerson("greta", "Greta", "M\xC3\xBCller", "greta.mueller@example.org",
                      "Greta M\xC3\xBCller") +
           ldapPerson("monika", "Monika", "Weber", "monika.weber@example.org", "Monika Weber") +
           ldapPerson("anna", "Anna", "Klein", "anna.klein@example.org", "Anna Klein") +
           ldapPerson("anna2", "ANNA", "KLEIN", "a.klein@example.net", "ANNA KLEIN") +
           ldapPerson("kaputt", "Karl", "Kaputt", "karl at example", "Karl Kaputt") +
           ldapPerson("ohne", "Otto", "Ohneadresse", {}, "Otto Ohneadresse") +
           // A name that an unescaped filter would read as filter syntax.
           ldapPerson("stern", "Stern", "Chen", "stern@example.org", {}, "Stern (Chen)");
}

// One directory for the tests of this program: slapd takes a moment to start.
LdapServer& directory()
{
    // Started by the first caller and never deleted. A failed start is reported in the test that
    // happened to call first; the same object is still returned, and later calls do not try again.
    static LdapServer* server = [] {
        auto* s = new LdapServer({.tls = true, .ldif = staff()});
        if (!s->start())
            ADD_FAILURE() << s->errorString().toStdString();
        return s;
    }();
    return *server;
}

// Anonymous options, as no bind DN or password is set. The CA bundle is that of the shared server
// whatever the URL, so any call starts that server, and a test with its own TLS server must
// replace the bundle.
LdapOptions optionsFor(const QString& url)
{
    LdapOptions o;
    o.url = url;
    o.caBundle = directory().caBundle();
    o.timeoutSeconds = 10;
    return o;
}

LdapOptions boundAs(const QString& url, const char* password)
{
    LdapOptions o = optionsFor(url);
    o.bindDn = QString::fromLatin1(LdapServer::RootDn);
    o.password = Secret(QString::fromLatin1(password));
    return o;
}

QString outcome(const NameResolver& r, const QString& entry)
{
    try {
        const Mailbox m = r.resolve(entry, nullptr);
        return m.name + u" <"_s + m.address + u'>';
    } catch (const Error& e) {
        return QString::number(e.number());
    }
}

struct NameCase
{
    const char* name;
    const char* entry;
    const char* expected; // "Name <address>" or the error number
};
QUELVOR_ROW_PRINTER(NameCase)

class DirectoryNames : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(DirectoryNames, ResolveByTheRulesOfTheBook)
{
    const NameResolver resolver(
        std::make_unique<LdapDirectory>(boundAs(directory().url(), LdapServer::RootPassword)));
    EXPECT_EQ(outcome(resolver, QString::fromUtf8(GetParam().entry)),
              QString::fromUtf8(GetParam().expected));
}

// The numbers tell close cases apart. "Anna Klein" matches one entry exactly and resolves, while
// "anna klein" matches none exactly and two without regard to case, hence 32021. "Müller*" read as
// a wildcard would find both Müllers and give 32021, so 32014 shows that the star was taken
// literally. In filter syntax \fc stands for a single byte, which is why a name with a backslash
// has its own row.
INSTANTIATE_TEST_SUITE_P(
    Ldap, DirectoryNames,
    ::testing::Values(
        NameCase{"DisplayName", "Monika Weber", "Monika Weber <monika.weber@example.org>"},
        NameCase{"IgnoringCase", "monika weber", "Monika Weber <monika.weber@example.org>"},
        NameCase{"Surname", "Weber", "Monika Weber <monika.weber@example.org>"},
        NameCase{"SurnameCommaGiven", "Weber, Monika", "Monika Weber <monika.weber@example.org>"},
        NameCase{"SurnameThenGiven", "Weber Monika", "Monika Weber <monika.weber@example.org>"},
        NameCase{"UniquePart", "Moni", "Monika Weber <monika.weber@example.org>"},
        NameCase{"Umlauts", "Hans M\xC3\xBCller", "Hans M\xC3\xBCller <hans.mueller@example.org>"},
        NameCase{"SeveralAreAmbiguous", "M\xC3\xBCller", "32021"},
        NameCase{"PartOfSeveralIsAmbiguous", "ller", "32021"},
        NameCase{"ExactCaseWinsOverTheOtherCase", "Anna Klein",
                 "Anna Klein <anna.klein@example.org>"},
        NameCase{"OnlyOtherCasesAreAmbiguous", "anna klein", "32021"},
        NameCase{"Unknown", "Niemand", "32014"},
        NameCase{"BrokenAddressIsInvalid", "Karl Kaputt", "32025"},
        NameCase{"EntryWithoutAddressIsNone", "Otto Ohneadresse", "32014"},
        NameCase{"AddressStandsForItself", "x@example.com", " <x@example.com>"},
        // Filter syntax in a name is a literal: it finds what the literal finds.
        NameCase{"ParenthesesAreLiteral", "Stern (Chen)", "Stern (Chen) <stern@example.org>"},
        NameCase{"InjectedFilterFindsNothing", "*)(uid=*", "32014"},
        NameCase{"InjectedOrFindsNothing", "x)(|(cn=*", "32014"},
        NameCase{"StarIsNoWildcard", "M\xC3\xBCller*", "32014"},
        NameCase{"BackslashIsLiteral", "M\\fcller", "32014"}),
    quelvor::test::RowName());

TEST(Ldap, AmbiguousNamesNameEveryCandidate)
{
    const NameResolver resolver(std::make_unique<LdapDirectory>(optionsFor(directory().url())));
    // Both candidates are looked for in the text, since a report that named only the first would
    // not help the user choose.
    const Error e = errorOf([&] { resolver.resolve(u"Müller"_s, nullptr); });
    EXPECT_EQ(e.number(), err::MapiAmbiguousRecipient);
    EXPECT_TRUE(e.description().contains(u"Hans Müller <hans.mueller@example.org>"_s))
        << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"Greta Müller <greta.mueller@example.org>"_s));
}

TEST(Ldap, LdapsAndAnonymousBindResolveToo)
{
    const NameResolver resolver(
        std::make_unique<LdapDirectory>(optionsFor(directory().secureUrl())));
    EXPECT_EQ(outcome(resolver, u"Weber"_s), u"Monika Weber <monika.weber@example.org>"_s);
}

struct SignOnCase
{
    const char* name;
    // A function and not a finished LdapOptions: googletest builds the rows while it registers the
    // tests, and calling directory() there would start the server before any test runs.
    std::function<LdapOptions()> options;
    qint32 number;
    const char* says;
};
QUELVOR_ROW_PRINTER(SignOnCase)

class DirectorySignOn : public ::testing::TestWithParam<SignOnCase>
{
};

TEST_P(DirectorySignOn, FailsWithAReportNamingTheServer)
{
    LdapOptions o = GetParam().options();
    // Copied before the options are moved into the directory, as the check below still needs it.
    const QString password = QString::fromUtf8(o.password.data());
    const Error e = errorOf([&] { LdapDirectory d(std::move(o)); });
    EXPECT_EQ(e.number(), GetParam().number) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(QString::fromUtf8(GetParam().says)))
        << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"127.0.0.1"_s)) << e.description().toStdString();
    // Every string contains the empty one, so for the anonymous rows the check would fail without
    // this condition.
    if (!password.isEmpty()) {
        EXPECT_FALSE(e.description().contains(password)) << e.description().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ldap, DirectorySignOn,
    ::testing::Values(SignOnCase{"WrongPassword",
                                 [] { return boundAs(directory().url(), "falsch-und-geheim"); },
                                 err::MapiLoginFailure, "Anmeldung"},
                      SignOnCase{"CertificateNotTrusted",
                                 [] {
                                     LdapOptions o = optionsFor(directory().secureUrl());
                                     o.caBundle.clear();
                                     return o;
                                 },
                                 err::MapiFailure, "Adressbuch"},
                      SignOnCase{"StartTlsCertificateNotTrusted",
                                 [] {
                                     // The server offers TLS but its certificate cannot be
                                     // verified. Even an anonymous sign-on must then fail and not
                                     // carry on unencrypted, unlike with a server that has no TLS
                                     // at all.
                                     LdapOptions o = optionsFor(directory().url());
                                     o.caBundle.clear();
                                     return o;
                                 },
                                 err::MapiFailure, "StartTLS"},
                      SignOnCase{"NoServer",
                                 [] {
                                     // Nothing is expected to listen on port 1 of the loopback
                                     // address, so the connection is refused at once and the time
                                     // limit plays no part.
                                     LdapOptions o =
                                         optionsFor(u"ldap://127.0.0.1:1/dc=example,dc=org"_s);
                                     return o;
                                 },
                                 err::MapiNetworkFailure, "Adressbuch"},
                      SignOnCase{"NotAnLdapUrl", [] { return optionsFor(u"http://127.0.0.1/"_s); },
                                 err::MapiFailure, "ldap://"}),
    quelvor::test::RowName());

TEST(Ldap, APasswordNeverGoesOutWithoutTls)
{
    LdapServer plain({.tls = false, .ldif = staff()});
    ASSERT_TRUE(plain.start()) << plain.errorString().toStdString();
    // The password is the right one, so the login failure can only come from the lack of TLS and
    // not from a rejected bind.
    LdapOptions o = boundAs(plain.url(), LdapServer::RootPassword);
    const Error e = errorOf([&] { LdapDirectory d(std::move(o)); });
    EXPECT_EQ(e.number(), err::MapiLoginFailure) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"StartTLS"_s)) << e.description().toStdString();

    // Anonymous, a directory without TLS is read as it is.
    const NameResolver resolver(std::make_unique<LdapDirectory>(optionsFor(plain.url())));
    EXPECT_EQ(outcome(resolver, u"Weber"_s), u"Monika Weber <monika.weber@example.org>"_s);
}

TEST(Ldap, ADirectoryThatStopsDuringTheRunIsANetworkFailure)
{
    // As the program does at its start: a write to the closed connection is an error.
    std::signal(SIGPIPE, SIG_IGN);
    LdapServer server({.tls = true, .ldif = staff()});
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    LdapOptions o = optionsFor(server.url());
    // Replaces the bundle of the shared server, so that the certificate is checked against the one
    // belonging to this server.
    o.caBundle = server.caBundle();
    const NameResolver resolver(std::make_unique<LdapDirectory>(std::move(o)));
    // Has to come before the stop: this answer is the one the resolver must still give afterwards.
    EXPECT_EQ(outcome(resolver, u"Weber"_s), u"Monika Weber <monika.weber@example.org>"_s);
    server.stop();
    // What was asked before is known for the rest of the run.
    EXPECT_EQ(outcome(resolver, u"Weber"_s), u"Monika Weber <monika.weber@example.org>"_s);
    // This name has not been asked for yet, so it needs the server. It is in the directory, so an
    // unknown recipient here would mean that the lost connection was mistaken for an empty result.
    const Error e = errorOf([&] { resolver.resolve(u"Hans Müller"_s, nullptr); });
    EXPECT_EQ(e.number(), err::MapiNetworkFailure) << e.description().toStdString();
}

// A server that takes the connection and never answers: the sign-on ends with the time
// limit (the bound here only keeps a hang from stalling the suite).
TEST(Ldap, AStalledServerEndsWithTheTimeLimit)
{
    // As the program does at its start: the unbind after the time limit may write to a
    // connection the watchdog has shut down.
    std::signal(SIGPIPE, SIG_IGN);
    // The two schemes wait at different points: with ldaps the TLS handshake gets no reply, with
    // ldap the first LDAP request. The limit must cover both.
    for (const bool secure : {false, true}) {
        LdapServer stalled({.tls = false, .ldif = {}, .stall = true});
        ASSERT_TRUE(stalled.start()) << stalled.errorString().toStdString();
        LdapOptions o = optionsFor(secure ? stalled.secureUrl() : stalled.url());
        o.timeoutSeconds = 1;
        // Started only after optionsFor(), which may have to start the shared server first; that
        // time must not count against the limit.
        QElapsedTimer t;
        t.start();
        const Error e = errorOf([&] { LdapDirectory d(std::move(o)); });
        EXPECT_EQ(e.number(), err::MapiNetworkFailure) << e.description().toStdString();
        EXPECT_LT(t.elapsed(), quelvor::test::hangBoundMs(1000)) << (secure ? "ldaps" : "ldap");
    }
}

} // namespace
