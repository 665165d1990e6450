// Reading the address out of a saved page: decoding and splitting the page,
// then the "green" … "</fon" rule over every line.

#include <benchmark/benchmark.h>

#include "tools/address_page.h"
#include "tools/text_lines.h"

namespace {

QByteArray page(int lines)
{
    QByteArray bytes = "\xEF\xBB\xBF";
    for (int i = 0; i < lines; ++i) {
        bytes += i % 50 == 0 ? "<p>Your address: <font color=green>203.0.113." + QByteArray::number(i % 256) +
                                   "</font></p>\r\n"
                             : "<div class=\"row\">some ordinary markup of the page, line " + QByteArray::number(i) +
                                   "</div>\r\n";
    }
    return bytes;
}

void BM_ReadAddressFromPage(benchmark::State& state)
{
    const QByteArray bytes = page(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const QStringList lines = tools::addressLogLines(tools::textLines(bytes));
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_ReadAddressFromPage)->Arg(100)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
