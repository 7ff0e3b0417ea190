// The crontab reader and the checks of every entry, at growing sizes: both should stay linear in the
// crontab's length (the reported complexity is N).
#include <benchmark/benchmark.h>

#include <string>

#include "Quillwick/cron/CronDiagnostics.h"
#include "Quillwick/cron/Crontab.h"

namespace {

// A crontab shaped like a long real one: a variable now and then, comments, entries of each kind.
std::string crontabText(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        const auto n = std::to_string(i);
        if (i % 10 == 0) text += "VAR" + n + "=/srv/" + n + "\n";
        else if (i % 7 == 0) text += "# job " + n + "\n";
        else if (i % 3 == 0) text += "*/5 * * * * cd ~/app" + n + " && ./run \"$HOME $(date +\\%F)\" >> /tmp/" + n + ".log 2>&1\n";
        else text += "0 " + std::to_string(i % 24) + " * * 1-5 /usr/bin/true " + n + "\n";
    }
    return text;
}

void BM_CheckEveryEntry(benchmark::State& state) {
    const qw::Crontab crontab = qw::Crontab::parsing(crontabText(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        auto found = qw::CronDiagnostics::issues(crontab);
        benchmark::DoNotOptimize(found);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CheckEveryEntry)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_ParseCrontab(benchmark::State& state) {
    const std::string text = crontabText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto crontab = qw::Crontab::parsing(text);
        benchmark::DoNotOptimize(crontab);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseCrontab)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
