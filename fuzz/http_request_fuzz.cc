// The HTTP request parsing of serve mode: Beast's request parser as the server configures it,
// fed the bytes of a connection in arbitrary pieces, then the request's parts as the server reads
// them.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Pieces of a size that varies with the input, as slow and fast clients send them.
  const std::size_t piece = 1 + size % 61;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  http::request_parser<http::string_body> parser;
  parser.header_limit(16 * 1024);
  parser.body_limit(1 << 20);
  parser.eager(true);
  std::string pending;
  boost::beast::error_code error;
  while (!rest.empty() && !parser.is_done()) {
    pending.append(rest.substr(0, piece));
    rest.remove_prefix(std::min(piece, rest.size()));
    const std::size_t used = parser.put(boost::asio::buffer(pending), error);
    if (error == http::error::need_more) {
      error = {};
      pending.erase(0, used);
      continue;
    }
    if (error) return 0;
    pending.erase(0, used);
  }
  if (!parser.is_header_done()) return 0;
  const auto& request = parser.get();
  (void)request.method();
  (void)std::string(request.target());
  for (const auto& field : request) (void)std::string(field.value());
  (void)request[http::field::host];
  (void)request[http::field::origin];
  (void)request[http::field::cookie];
  if (parser.is_done()) (void)request.body().size();
  return 0;
}
