// tarn-bench's entry point. The linear flow map renders with OpenGL through a widget, so a QApplication (and
// a display: run it under xvfb-run) must exist before any benchmark runs. Qt takes its own options first; the
// rest go to Google Benchmark.
#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
