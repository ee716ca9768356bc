// Streams of generated bodies for HttpReply::stream; kept apart from the server so that only the
// tests that use them link zlib.
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "tests/http/test_server.h"

namespace quillon::testing {

std::function<std::string()> repeated_body(std::string piece, std::uint64_t total, bool gzip) {
  struct State {
    std::string block;  // whole pieces, about 64 KiB
    std::uint64_t left = 0;
    std::unique_ptr<z_stream, void (*)(z_stream*)> zip{nullptr, [](z_stream* z) {
                                                         deflateEnd(z);
                                                         delete z;
                                                       }};
    bool finished = false;
    std::string buffer = std::string(65536, '\0');
  };
  auto state = std::make_shared<State>();
  while (state->block.size() < 65536) state->block += piece;
  state->left = total;
  if (gzip) {
    state->zip.reset(new z_stream{});
    deflateInit2(state->zip.get(), Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  }
  return [state]() -> std::string {
    std::string out;
    std::string& buffer = state->buffer;
    // Deflate holds back output until it has enough input: feed blocks until some comes out.
    while (out.empty() && !state->finished) {
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(state->left, state->block.size()));
      state->left -= n;
      if (!state->zip) {
        state->finished = state->left == 0;
        return state->block.substr(0, n);
      }
      z_stream* z = state->zip.get();
      z->next_in = reinterpret_cast<Bytef*>(state->block.data());
      z->avail_in = static_cast<uInt>(n);
      const int flush = state->left == 0 ? Z_FINISH : Z_NO_FLUSH;
      do {
        z->next_out = reinterpret_cast<Bytef*>(buffer.data());
        z->avail_out = static_cast<uInt>(buffer.size());
        deflate(z, flush);
        out.append(buffer.data(), buffer.size() - z->avail_out);
      } while (z->avail_out == 0);
      state->finished = flush == Z_FINISH;
    }
    return out;
  };
}

}  // namespace quillon::testing
