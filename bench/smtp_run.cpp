// SMTP per message: N messages over one SmtpTransport session, the connection, EHLO,
// STARTTLS and the login included, as smtplib_send.py sends them; prints the seconds.
//   smtp_run <smtp url> <messages>
// With QUELVOR_BENCH_SMTP_USER set, it logs in with that user and
// QUELVOR_BENCH_SMTP_PASSWORD and trusts the certificate in QUELVOR_BENCH_SMTP_TLS_CA.
#include "core/Error.h"
#include "platform/mailsystem/transports/SmtpTransport.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace quelvor::mailsystem;

namespace {

QString env(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: smtp_run <smtp url> <messages>\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    QByteArray message = "From: quelvor@example.org\r\nTo: anna@example.net\r\n"
                         "Subject: Tagesbericht\r\n\r\n";
    for (int i = 0; i < 20; ++i)
        message += "Zeile " + QByteArray::number(i) +
                   ": Bestand gepr=C3=BCft, Lieferung folgt am n=C3=A4chsten Werktag.\r\n";
    const message::Envelope to{u"quelvor@example.org"_s, {u"anna@example.net"_s}};
    transports::SmtpOptions options;
    options.server = QString::fromLocal8Bit(argv[1]);
    message::Login login{u"?"_s, {}};
    if (!env("QUELVOR_BENCH_SMTP_USER").isEmpty()) {
        login = message::Login{env("QUELVOR_BENCH_SMTP_USER"),
                               quelvor::Secret(env("QUELVOR_BENCH_SMTP_PASSWORD"))};
        options.caBundle = env("QUELVOR_BENCH_SMTP_TLS_CA");
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        transports::SmtpTransport smtp(std::move(options), std::move(login));
        smtp.open();
        for (int i = 0; i < count; ++i)
            smtp.submit(to, message);
        smtp.close();
        std::printf(
            "%.4f\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    } catch (const quelvor::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
