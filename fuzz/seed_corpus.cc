// Makes a fuzz target's seed corpus from the conformance data the tests use.
//
//   seed_corpus OUT_DIR MODE FILE...
//
// MODE says what a seed is:
//   files     each FILE itself
//   json      each FILE, and each element of its top-level array or object, as JSON text
//   url       each object with an "input" (and "base") key: "BASE\nINPUT" or "INPUT"
//   selector  each "selector" string of the JSON files, followed by "\n" and the last FILE
//             (a document to match against)
//   robots    each "robots" string of the JSON files
// Seeds are written as OUT_DIR/seed-N; at most 2,000 per corpus.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Calls visit for every object in the value, depth first.
void each_object(const json& value, const std::function<void(const json&)>& visit) {
  if (value.is_object()) visit(value);
  if (value.is_structured()) {
    for (const json& child : value) each_object(child, visit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: seed_corpus OUT_DIR MODE FILE...\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const std::string mode = argv[2];
  std::vector<std::string> files(argv + 3, argv + argc);
  std::filesystem::create_directories(out);
  std::vector<std::string> seeds;
  std::string document;
  if (mode == "selector") {
    document = read_file(files.back());
    files.pop_back();
  }
  for (const std::string& file : files) {
    const std::string text = read_file(file);
    if (mode == "files") {
      seeds.push_back(text);
      continue;
    }
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) {
      std::cerr << file << ": not JSON\n";
      return 1;
    }
    if (mode == "json") {
      seeds.push_back(text);
      if (value.is_structured()) {
        for (const json& element : value) seeds.push_back(element.dump());
      }
      continue;
    }
    each_object(value, [&](const json& object) {
      auto string_at = [&](const char* key) -> const std::string* {
        auto it = object.find(key);
        return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
      };
      if (mode == "url") {
        if (const std::string* input = string_at("input")) {
          const std::string* base = string_at("base");
          seeds.push_back(base != nullptr ? *base + "\n" + *input : *input);
        }
      } else if (mode == "selector") {
        if (const std::string* selector = string_at("selector")) {
          seeds.push_back(*selector + "\n" + document);
        }
      } else if (mode == "robots") {
        if (const std::string* robots = string_at("robots")) seeds.push_back(*robots);
      }
    });
  }
  if (seeds.size() > 2000) seeds.resize(2000);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream(out / ("seed-" + std::to_string(i)), std::ios::binary) << seeds[i];
  }
  std::printf("%zu seeds in %s\n", seeds.size(), out.c_str());
  return seeds.empty() ? 1 : 0;
}
