// Embedded asset access and the texts built around them at run time.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <strings.h>
#include <sys/random.h>
#include <zlib.h>

#include <cassert>
#include <cstring>

#include "platform/shell/shell_internal.h"

namespace quillon::shell::internal {
namespace {

// Feeds all input to one decoder and drains output 64 KiB at a time; the loop repeats only while
// the decoder reports its output buffer full. Success returns the text; truncated input (needs
// more input) or an error fails as corrupt, after the instance is destroyed.
Result<std::string> brotli_decode(std::span<const unsigned char> bytes) {
  std::string out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return fail("out of memory");
  size_t available_in = bytes.size();
  const uint8_t* next_in = bytes.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t chunk[65536];
    size_t available_out = sizeof(chunk);
    uint8_t* next_out = chunk;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // Bytes produced are the chunk size minus what is left unused: 65536 - 1000 = 64536.
    out.append(reinterpret_cast<char*>(chunk), sizeof(chunk) - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return fail("corrupt brotli data");
  return out;
}

Result<std::string> gzip_decode(std::span<const unsigned char> bytes) {
  z_stream stream{};
  // 16 + MAX_WBITS makes zlib expect a gzip header and trailer rather than a bare zlib stream.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return fail("out of memory");
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  int status = Z_OK;
  while (status == Z_OK) {
    unsigned char chunk[65536];
    stream.next_out = chunk;
    stream.avail_out = sizeof(chunk);
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(reinterpret_cast<char*>(chunk), sizeof(chunk) - stream.avail_out);
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  // Anything but Z_STREAM_END, including input that ends before the trailer or a data error,
  // counts as corrupt.
  if (status != Z_STREAM_END) return fail("corrupt gzip data");
  return out;
}

}  // namespace

// An encoding of "br" or "gzip" picks the decoder, an empty one copies the bytes as they are, and
// any other fails; errors carry the asset path, e.g. "asset index.html: corrupt gzip data".
Result<std::string> decode_asset(const Asset& asset) {
  Result<std::string> body = std::string();
  if (asset.encoding == "br") {
    body = brotli_decode(asset.bytes);
  } else if (asset.encoding == "gzip") {
    body = gzip_decode(asset.bytes);
  } else if (asset.encoding.empty()) {
    body = std::string(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size());
  } else {
    return fail("asset " + std::string(asset.path) + ": unknown encoding " +
                std::string(asset.encoding));
  }
  if (!body.ok()) return fail("asset " + std::string(asset.path) + ": " + body.error());
  return body;
}

std::string gzip_compress(std::string_view bytes) {
  z_stream stream{};
  // Level 9, memLevel 9, and 16 + MAX_WBITS to write a gzip wrapper.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  // deflateBound is the worst-case output size, so one Z_FINISH call completes; out is then
  // trimmed to total_out.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  [[maybe_unused]] const int status = deflate(&stream, Z_FINISH);
  assert(status == Z_STREAM_END);  // the buffer holds deflateBound bytes
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string brotli_compress(std::string_view bytes) {
  // size is the buffer capacity going in and the bytes written coming out, which the resize uses.
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  std::string out(size, '\0');
  [[maybe_unused]] const bool done =
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                            reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data()));
  assert(done);  // the buffer holds the encoder's worst case
  out.resize(size);
  return out;
}

// Linear search for the first asset whose path equals `path` exactly; nullptr when there is none.
const Asset* find_asset(const Context& context, std::string_view path) {
  for (const Asset& asset : context.assets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

// Splits the policy on ';', trims spaces and tabs, drops empty directives and rejoins with "; ".
// Each source not already a whole token of connect-src is appended; with none present a new
// connect-src is added. Example: "default-src 'self'; connect-src 'self'" with {"ipc:"} gives
// "default-src 'self'; connect-src 'self' ipc:".
std::string extend_connect_src(std::string_view csp, const std::vector<std::string>& sources) {
  std::string out;
  bool found = false;
  size_t start = 0;
  // `<=` also handles the last segment, after the final ';' or the whole text when there is none;
  // start ends at size + 1.
  while (start <= csp.size()) {
    size_t end = csp.find(';', start);
    if (end == std::string_view::npos) end = csp.size();
    std::string directive(csp.substr(start, end - start));
    const size_t first = directive.find_first_not_of(" \t");
    if (first != std::string::npos) {
      directive = directive.substr(first);
      while (!directive.empty() && (directive.back() == ' ' || directive.back() == '\t')) {
        directive.pop_back();
      }
      // Exact name only: "connect-src" is 11 characters and must end the directive or be followed
      // by a space.
      if (directive.rfind("connect-src", 0) == 0 &&
          (directive.size() == 11 || directive[11] == ' ')) {
        found = true;
        const std::string padded = directive + " ";
        for (const std::string& source : sources) {
          if (padded.find(" " + source + " ") == std::string::npos) directive += " " + source;
        }
      }
      if (!out.empty()) out += "; ";
      out += directive;
    }
    start = end + 1;
  }
  if (!found) {
    if (!out.empty()) out += "; ";
    out += "connect-src";
    for (const std::string& source : sources) out += " " + source;
  }
  return out;
}

// Looks case-insensitively for "<head" followed by '>' or a space, so "<header>" does not count,
// and inserts the meta tag just after that tag's '>'.
std::string inject_token_meta(std::string_view html, std::string_view token) {
  const std::string meta =
      "<meta name=\"quillon-ipc-token\" content=\"" + std::string(token) + "\">";
  std::string page(html);
  size_t head = std::string::npos;
  for (size_t i = 0; i + 5 <= page.size(); ++i) {
    if (strncasecmp(page.c_str() + i, "<head", 5) == 0 &&
        (page[i + 5] == '>' || page[i + 5] == ' ')) {
      head = page.find('>', i);
      break;
    }
  }
  // No head tag, or no '>' after it: the meta tag goes before the whole page.
  if (head == std::string::npos) return meta + page;
  page.insert(head + 1, meta);
  return page;
}

std::string random_token() {
  unsigned char bytes[32];
  size_t filled = 0;
  while (filled < sizeof(bytes)) {
    // A failed or interrupted call returns -1 and is simply retried until all 32 bytes are filled.
    const ssize_t got = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
    if (got > 0) filled += static_cast<size_t>(got);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    // High nibble first, so byte 0xa7 becomes "a7"; the token is 64 characters.
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Only the length check returns early; the loop visits every byte whatever position differs
  // first.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace quillon::shell::internal
