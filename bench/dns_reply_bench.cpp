// Reading DNS replies: a real server's MX reply (two exchangers and their
// addresses) and the largest reply a plain UDP answer can hold, every name
// compressed; and building a query.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "mail/dns_message.h"

namespace {

std::string seed(const char* name)
{
    std::ifstream in(std::string(QUENVARD_SOURCE_DIR "/fuzz/dns_reply_seeds/") + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string u16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; }

// Header, the question "example.test", then as many MX records (owner and
// exchanger compressed against the question) as fit in 512 bytes.
std::string fullReply()
{
    const std::string question = std::string("\x07" "example\x04test", 13) + '\0' + u16(15) + u16(1);
    const std::string record = u16(0xc00c) + u16(15) + u16(1) + u16(0) + u16(60) + u16(7) + u16(10) +
                               std::string("\x02mx", 3) + u16(0xc00c);
    const uint16_t count = static_cast<uint16_t>((512 - 12 - question.size()) / record.size());
    std::string reply = u16(0x1234) + u16(0x8180) + u16(1) + u16(count) + u16(0) + u16(0) + question;
    for (uint16_t i = 0; i < count; ++i) reply += record;
    return reply;
}

void readReply(benchmark::State& state, const std::string& reply)
{
    const uint16_t id = mail::dnsQueryId(reply);
    for (auto _ : state) benchmark::DoNotOptimize(mail::parseDnsReply(reply, id));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}

void BM_ReadExchangerReply(benchmark::State& state) { readReply(state, seed("exchangers")); }
void BM_ReadFullReply(benchmark::State& state) { readReply(state, fullReply()); }
void BM_BuildQuery(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(mail::buildDnsQuery("example.test", mail::DnsType::MX));
}

}  // namespace

BENCHMARK(BM_ReadExchangerReply);
BENCHMARK(BM_ReadFullReply);
BENCHMARK(BM_BuildQuery);
BENCHMARK_MAIN();
