// The status list per line as a run writes it (appended, the oldest dropped at 20): painted
// at once, as on a screen, or left to the event loop, as offscreen; beside a list that keeps
// nothing, the cost of the line itself. bench/status_bench.sh runs it offscreen and on Xvfb.
#include "app/StatusList.h"
#include "platform/system/SystemClock.h"
#include "platform/ui/qt/QtListBox.h"

#include <QApplication>
#include <QListWidget>
#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using quelvor::StatusList;
using quelvor::ui::qt::QtListBox;

namespace {

class NoList : public quelvor::ui::ListBox
{
public:
    int count() const override { return m_count; }
    void removeAt(int) override { --m_count; }
    void append(const QString&) override { ++m_count; }
    void repaintNow() override {}

private:
    int m_count = 0;
};

void writeLines(benchmark::State& state, quelvor::ui::ListBox& box)
{
    quelvor::system::SystemClock clock;
    StatusList status(box, clock);
    qint64 n = 0;
    for (auto _ : state)
        status.StatusAusgabe(u"Senden Betreff Nummer "_s + QString::number(++n));
    state.SetItemsProcessed(state.iterations());
}

void BM_StatusLine(benchmark::State& state, QtListBox::Painting painting)
{
    QWidget window;
    window.resize(599, 326);
    auto* list = new QListWidget(&window);
    list->setGeometry(8, 8, 585, 264);
    window.show();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    QtListBox box(list, painting);
    writeLines(state, box);
}

void BM_StatusLineWithoutList(benchmark::State& state)
{
    NoList box;
    writeLines(state, box);
}

} // namespace

BENCHMARK_CAPTURE(BM_StatusLine, AtOnce, QtListBox::Painting::AtOnce);
BENCHMARK_CAPTURE(BM_StatusLine, Deferred, QtListBox::Painting::Deferred);
BENCHMARK(BM_StatusLineWithoutList);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
