// Build-time generator: turns the front-end build output folder into a C++ source holding the
// compressed asset table and the SHA-256 source expression of the entry script bundle.
//
//   quillon_asset_gen <dist-dir> <output.cc>
//
// Every regular file below <dist-dir> becomes one entry keyed by its path from the folder root
// with a leading "/". Entries are Brotli-compressed at the highest quality.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;
  std::string mime;
  std::string compressed;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string mime_for(const fs::path& path) {
  // clang-format off
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".webp", "image/webp"},
      {".ico", "image/x-icon"}, {".ttf", "font/ttf"}, {".otf", "font/otf"},
      {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"}, {".map", "application/json"},
  };
  // clang-format on
  const std::string ext = path.extension().string();
  for (const auto& [suffix, type] : kTypes) {
    if (ext == suffix) return type;
  }
  return "application/octet-stream";
}

bool brotli(const std::string& input, std::string* output) {
  size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) size = input.size() + 1024;
  output->resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             input.size(), reinterpret_cast<const uint8_t*>(input.data()), &size,
                             reinterpret_cast<uint8_t*>(output->data()))) {
    return false;
  }
  output->resize(size);
  return true;
}

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char base64[64] = {};
  EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'";
}

// The entry bundle is the module script that the index page loads.
std::string entry_script_path(const std::string& index_html) {
  const size_t tag = index_html.find("<script");
  if (tag == std::string::npos) return "";
  const size_t end = index_html.find('>', tag);
  const size_t src = index_html.find(" src=\"", tag);
  if (src == std::string::npos || src > end) return "";
  const size_t start = src + 6;
  const size_t close = index_html.find('"', start);
  return close == std::string::npos ? "" : index_html.substr(start, close - start);
}

void write_bytes(std::ostream& out, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    if (i % 32 == 31) out << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: quillon_asset_gen <dist-dir> <output.cc>\n";
    return 2;
  }
  const fs::path dist = argv[1];
  std::vector<Entry> entries;
  std::string index_html;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(dist, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    const std::string bytes = read_file(it->path());
    Entry entry;
    entry.key = "/" + fs::relative(it->path(), dist).generic_string();
    entry.mime = mime_for(it->path());
    if (!brotli(bytes, &entry.compressed)) {
      std::cerr << "quillon_asset_gen: cannot compress " << entry.key << "\n";
      return 1;
    }
    if (entry.key == "/index.html") index_html = bytes;
    entries.push_back(std::move(entry));
  }
  if (error || index_html.empty()) {
    std::cerr << "quillon_asset_gen: no index.html in " << dist << "\n";
    return 1;
  }
  const std::string script = entry_script_path(index_html);
  if (script.empty() || !fs::is_regular_file(dist / script.substr(1))) {
    std::cerr << "quillon_asset_gen: the index page names no script bundle\n";
    return 1;
  }
  const std::string hash = sha256_source(read_file(dist / script.substr(1)));
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });

  std::ostringstream out;
  out << "// Generated from the front-end build output; do not edit.\n"
      << "#include \"config/embedded_assets.h\"\n\nnamespace quillon::config {\nnamespace {\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    out << "const unsigned char kAsset" << i << "[] = {\n";
    write_bytes(out, entries[i].compressed);
    out << "};\n";
  }
  out << "}  // namespace\n\nconst EmbeddedAsset kEmbeddedAssets[] = {\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    out << "    {\"" << entries[i].key << "\", \"" << entries[i].mime << "\", \"br\", kAsset" << i
        << ", sizeof(kAsset" << i << ")},\n";
  }
  out << "};\nconst std::size_t kEmbeddedAssetCount = " << entries.size() << ";\n"
      << "const char kScriptBundlePath[] = \"" << script << "\";\n"
      << "const char kScriptBundleHash[] = \"" << hash << "\";\n"
      << "}  // namespace quillon::config\n";

  const fs::path output = argv[2];
  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary);
    file << out.str();
    if (!file) {
      std::cerr << "quillon_asset_gen: cannot write " << temporary << "\n";
      return 1;
    }
  }
  fs::rename(temporary, output, error);
  if (error) {
    std::cerr << "quillon_asset_gen: cannot write " << output << ": " << error.message() << "\n";
    return 1;
  }
  return 0;
}
