// Loopback request batches through one client, and charset decoding of page-sized bodies.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/http/client.h"
#include "platform/http/encoding.h"
#include "tests/http/test_server.h"

namespace {

using quillon::http::Client;
using quillon::http::ClientOptions;
using quillon::http::Request;

// A 64 KiB body sent as every reply.
const std::string kPage(64 * 1024, 'x');

// Every request in the batch targets the same URL, and the server returns the same page each time.
void BM_LoopbackBatch(benchmark::State& state) {
  quillon::testing::TestServer server([](const quillon::testing::HttpRequest&) {
    quillon::testing::HttpReply reply;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    reply.body = kPage;
    return reply;
  });
  auto client = Client::create(ClientOptions{});
  if (!client.ok()) {
    state.SkipWithError(client.error().c_str());
    return;
  }
  std::vector<Request> batch(static_cast<std::size_t>(state.range(0)));
  for (auto& request : batch) request.url = server.url("/page");
  for (auto _ : state) {
    auto results = quillon::http::fetch_batch(client.value(), batch);
    for (const auto& result : results) {
      // A failed fetch marks the run as skipped, but the loop still finishes this iteration.
      if (!result.ok()) state.SkipWithError(result.error().c_str());
    }
    benchmark::DoNotOptimize(results);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0) *
                          static_cast<std::int64_t>(kPage.size()));
}
// Real time is used because the requests are served outside the benchmark's thread.
BENCHMARK(BM_LoopbackBatch)->Arg(1)->Arg(8)->Arg(32)->UseRealTime();

// Repeats `unit` until the body reaches at least 256 KiB. The 18-byte utf-8 unit needs 14564
// copies, which makes 262152 bytes.
void BM_DecodeText(benchmark::State& state, const char* label, std::string unit) {
  std::string body;
  while (body.size() < 256 * 1024) body += unit;
  for (auto _ : state) benchmark::DoNotOptimize(quillon::http::decode_text(body, label));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK_CAPTURE(BM_DecodeText, utf8, "utf-8", "caf\xC3\xA9 <p>text</p> ");
BENCHMARK_CAPTURE(BM_DecodeText, windows1252, "windows-1252", "caf\xE9 <p>text</p> ");
BENCHMARK_CAPTURE(BM_DecodeText, shift_jis, "shift_jis", "\x93\xFA\x96\x7B <p>text</p> ");

}  // namespace
