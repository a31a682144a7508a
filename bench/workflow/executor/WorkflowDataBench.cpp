#include "workflow/executor/WorkflowCrc.h"
#include "workflow/executor/WorkflowJsonExtract.h"

#include <benchmark/benchmark.h>

#include <QString>

using namespace ostrel;

namespace {

// 1 MiB of bytes in the hex form a Read step leaves in a variable ("0x 00 01 ...").
const QString& megabyteAsHexText() {
    static const QString text = [] {
        static constexpr char digits[] = "0123456789ABCDEF";
        QString t = QStringLiteral("0x ");
        t.reserve(3 + (1 << 20) * 3);
        for (int i = 0; i < (1 << 20); ++i) {
            const unsigned char b = static_cast<unsigned char>(i * 131 + 7);
            if (i > 0) t += QLatin1Char(' ');
            t += QLatin1Char(digits[b >> 4]);
            t += QLatin1Char(digits[b & 0x0F]);
        }
        return t;
    }();
    return text;
}

// About 10 MB of a typical HTTP response: an array of records under a couple of members.
const QString& tenMegabyteBody() {
    static const QString body = [] {
        QString b = QStringLiteral("{\"status\":\"ok\",\"data\":{\"items\":[");
        int i = 0;
        while (b.size() < 10'000'000) {
            if (i > 0) b += QLatin1Char(',');
            b += QStringLiteral("{\"id\":%1,\"name\":\"sensor-%1\",\"temp\":%2,\"tags\":[\"a\",\"b\"],\"ok\":true}")
                     .arg(i)
                     .arg(20.0 + (i % 100) / 10.0);
            ++i;
        }
        b += QStringLiteral("],\"count\":%1}}").arg(i);
        return b;
    }();
    return body;
}

} // namespace

// The whole CRC step: reading the hex text into bytes, then CRC-32 over them.
static void Crc32OverHexTextMegabyte(benchmark::State& state) {
    const QString& text = megabyteAsHexText();
    for (auto _ : state) {
        auto result = runCrc(WorkflowCRCVariant::crc32, text, QStringLiteral("payload"));
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * (std::int64_t(1) << 20));
}
BENCHMARK(Crc32OverHexTextMegabyte)->Unit(benchmark::kMillisecond);

// The table-driven CRC-32 alone, over the same 1 MiB once it is bytes.
static void Crc32OverBytesMegabyte(benchmark::State& state) {
    QByteArray bytes(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 + 7);
    for (auto _ : state) benchmark::DoNotOptimize(computeCrc(WorkflowCrcParameters::crc32(), bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(Crc32OverBytesMegabyte)->Unit(benchmark::kMillisecond);

// JSON Extract parses the whole body on every run of the step.
static void JsonExtractTenMegabyteBody(benchmark::State& state) {
    const QString& body = tenMegabyteBody();
    for (auto _ : state) {
        auto found = WorkflowJsonExtract::extract(body, u"data.items.40000.name");
        if (found.status != WorkflowJsonExtract::Status::found) state.SkipWithError("path not found");
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * body.toUtf8().size());
}
BENCHMARK(JsonExtractTenMegabyteBody)->Unit(benchmark::kMillisecond);
