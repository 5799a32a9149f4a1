// Messages per second to a loopback SMTP server: Quelvor's SmtpTransport over one session,
// beside msmtp started once per message, on the same message and the same server.
// bench/smtp_bench.sh starts the servers and sets the environment read here:
//   QUELVOR_BENCH_SMTP_<KIND>_URL   smtp://127.0.0.1:port, KIND PLAIN or TLS
//   QUELVOR_BENCH_SMTP_TLS_CA       the TLS server's certificate
//   QUELVOR_BENCH_SMTP_USER, QUELVOR_BENCH_SMTP_PASSWORD   the login of the TLS server
//   QUELVOR_BENCH_MSMTP_CONFIG      msmtp configuration with accounts "plain" and "tls"
#include "core/Error.h"
#include "platform/mailsystem/transports/SmtpTransport.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace Qt::StringLiterals;
using quelvor::mailsystem::message::Envelope;
using quelvor::mailsystem::message::Login;
using quelvor::mailsystem::transports::SmtpTransport;

namespace {

enum Kind
{
    Plain = 0,
    Tls = 1
};

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string urlOf(Kind kind)
{
    return env(kind == Tls ? "QUELVOR_BENCH_SMTP_TLS_URL" : "QUELVOR_BENCH_SMTP_PLAIN_URL");
}

// A composed message of the usual size: headers, a quoted-printable body of 20 lines.
const QByteArray& message()
{
    static const QByteArray bytes = [] {
        QByteArray m =
            "From: quelvor@example.org\r\nTo: Anna Berg <anna@example.net>\r\n"
            "Cc: bert@example.com\r\nSubject: =?UTF-8?Q?Tagesbericht_f=C3=BCr_Lager_3?=\r\n"
            "Date: Tue, 03 Mar 2026 10:15:00 +0100\r\n"
            "Message-ID: <20260303101500.1234@quelvor.example.org>\r\n"
            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
        for (int i = 0; i < 20; ++i)
            m += "Zeile " + QByteArray::number(i) +
                 ": Bestand gepr=C3=BCft, Lieferung folgt am n=C3=A4chsten Werktag.\r\n";
        return m;
    }();
    return bytes;
}

Envelope envelope()
{
    return Envelope{u"quelvor@example.org"_s, {u"anna@example.net"_s, u"bert@example.com"_s}};
}

void BM_QuelvorOneSession(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    if (urlOf(kind).empty()) {
        state.SkipWithError("QUELVOR_BENCH_SMTP_*_URL not set: run bench/smtp_bench.sh");
        return;
    }
    Login login =
        kind == Tls
            ? Login{QString::fromStdString(env("QUELVOR_BENCH_SMTP_USER")),
                    quelvor::Secret(QString::fromStdString(env("QUELVOR_BENCH_SMTP_PASSWORD")))}
            : Login{u"?"_s, {}};
    quelvor::mailsystem::transports::SmtpOptions options;
    options.server = QString::fromStdString(urlOf(kind));
    if (kind == Tls)
        options.caBundle = QString::fromStdString(env("QUELVOR_BENCH_SMTP_TLS_CA"));
    SmtpTransport smtp(std::move(options), std::move(login));
    try {
        smtp.open();
        const Envelope to = envelope();
        for (auto _ : state)
            smtp.submit(to, message());
        smtp.close();
    } catch (const quelvor::Error& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// msmtp as a sendmail replacement: one process, one connection and one login per message.
// Most of its time here is waiting: it writes each line on its own without TCP_NODELAY, so
// Nagle and the peer's delayed ACK hold the end of the data about 40 ms (twice with TLS).
void BM_MsmtpPerMessage(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const std::string config = env("QUELVOR_BENCH_MSMTP_CONFIG");
    if (config.empty() || urlOf(kind).empty()) {
        state.SkipWithError("QUELVOR_BENCH_MSMTP_CONFIG not set: run bench/smtp_bench.sh");
        return;
    }
    QByteArray local = message();
    local.replace("\r\n", "\n");
    std::string account = kind == Tls ? "tls" : "plain";
    std::vector<std::string> args = {"msmtp",
                                     "-C",
                                     config,
                                     "-a",
                                     account,
                                     "-f",
                                     "quelvor@example.org",
                                     "--",
                                     "anna@example.net",
                                     "bert@example.com"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    for (auto _ : state) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "msmtp", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[0]);
        if (spawned != 0) {
            close(pipeFds[1]);
            state.SkipWithError("cannot start msmtp");
            return;
        }
        const char* data = local.constData();
        qsizetype left = local.size();
        while (left > 0) {
            const ssize_t n = write(pipeFds[1], data, size_t(left));
            if (n <= 0)
                break;
            data += n;
            left -= n;
        }
        close(pipeFds[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("msmtp failed");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_QuelvorOneSession)
    ->ArgName("tls")
    ->Arg(Plain)
    ->Arg(Tls)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);
BENCHMARK(BM_MsmtpPerMessage)
    ->ArgName("tls")
    ->Arg(Plain)
    ->Arg(Tls)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
