// The job file reader beside std::getline and a plain memchr split of the same file, on
// short lines and on 1 MiB lines of German text (an umlaut every few words), in paired repetitions:
// each round runs all three in turn, so a machine that changes speed moves all of them alike.
// Prints min/median/max of the seconds and of the ratios to std::getline.
//   reader_compare [repetitions]
#include "platform/system/TextFile.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Writes a temporary file of equal lines for each line length, counts its lines with three readers
// and prints the spread of their times. Each reader is a function from path to line count that
// opens the file itself, so opening is part of its time. main passes them to seconds() as lambdas,
// collects one value per round in a Spread and removes the file after printing.
std::string makeFile(const char* name, size_t lineBytes, size_t totalBytes)
{
    const std::string path = "/tmp/quelvor-reader-" + std::to_string(::getpid()) + name;
    std::ofstream out(path, std::ios::binary);
    const std::string word = "Sehr geehrte Damen und Herren, anbei die Unterlagen für München. ";
    std::string line;
    // Adds whole sentences only, so no umlaut is cut in half. For 1 MiB the 67-byte sentence fits
    // 15,650 times, 1,048,550 bytes, before the line break is added.
    while (line.size() + word.size() < lineBytes)
        line += word;
    line += "\r\n";
    // Stops at the first whole line that reaches the total, so the file can run over by less than
    // one line: the 1,048,552-byte lines need 101 for 100 MiB.
    for (size_t written = 0; written < totalBytes; written += line.size())
        out << line;
    return path;
}

double seconds(const std::function<size_t()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    // The volatile store has to happen, so the count cannot be optimised away.
    volatile size_t lines = f();
    (void)lines;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t quelvorLines(const std::string& path)
{
    quelvor::system::TextFile file(QString::fromStdString(path));
    QString line;
    size_t n = 0;
    while (file.readLine(line))
        ++n;
    return n;
}

size_t getlineLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line))
        ++n;
    return n;
}

// Counts line feeds rather than lines, so a line that spans two blocks still counts once. The
// total matches getline's because makeFile ends every line with a line feed.
size_t memchrLines(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<char> block(65536);
    size_t n = 0;
    size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), f)) > 0) {
        const char* p = block.data();
        const char* end = p + got;
        // After a line feed in the block's last byte p equals end; memchr then searches zero bytes
        // and returns null, which ends the loop.
        while ((p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p))))) {
            ++n;
            ++p;
        }
    }
    std::fclose(f);
    return n;
}

struct Spread
{
    std::vector<double> v;
    void print(const char* label, const char* unit) const
    {
        // Sorts a copy, so v keeps the order of the rounds.
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        // The middle index is size / 2: the third of 5 values, and the upper of the two middle
        // ones for an even count.
        std::printf("  %-26s %9.3f %9.3f %9.3f %s\n", label, s.front(), s[s.size() / 2], s.back(),
                    unit);
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int reps = argc > 1 ? std::atoi(argv[1]) : 5;
    const size_t total = size_t(100) << 20;
    for (auto [name, lineBytes] : {std::pair{"short", size_t(60)}, {"long", size_t(1) << 20}}) {
        const std::string path = makeFile(name, lineBytes, total);
        Spread q, g, m, qg, mg;
        for (int r = 0; r < reps; ++r) {
            const double tq = seconds([&] { return quelvorLines(path); });
            const double tg = seconds([&] { return getlineLines(path); });
            const double tm = seconds([&] { return memchrLines(path); });
            q.v.push_back(tq);
            g.v.push_back(tg);
            m.v.push_back(tm);
            // The ratio is formed within a round, so its median is taken over paired runs and need
            // not equal the quotient of the two medians printed above it.
            qg.v.push_back(tq / tg);
            mg.v.push_back(tm / tg);
        }
        std::printf("reader, 100 MiB of %s lines (%zu bytes), %d paired rounds: min median max\n",
                    name, lineBytes, reps);
        q.print("Quelvor TextFile", "s");
        g.print("std::getline", "s");
        m.print("memchr split", "s");
        qg.print("Quelvor / getline", "x");
        mg.print("memchr / getline", "x");
        std::remove(path.c_str());
    }
    return 0;
}
