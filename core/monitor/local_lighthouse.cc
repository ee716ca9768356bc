/*
 * Runs one Lighthouse audit through the runner and answers with the audit object, or returns a
 * recent stored audit instead. run_local_lighthouse_in checks the project and URL first, then
 * takes LocalDb's lock once for the table setup and cache lookup and releases it before the runner
 * is asked. It takes the lock again only to insert the new row. The runner's HTML report is split
 * off from the answer and kept in the row, where load_local_lighthouse_report reads it later;
 * run_local_lighthouse is the same run with the default LighthouseEnv.
 */
#include "core/monitor/local_lighthouse.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "core/monitor/local_lighthouse_internal.h"
#include "core/net/public_url.h"
#include "core/store/lighthouse_reports.h"
#include "platform/base/white_space.h"
#include "platform/http/client.h"
#include "platform/http/status.h"
#include "platform/url/url.h"

namespace quillon::monitor {
namespace {

using json::Json;

// Leads the transport's message only when the POST got no response at all; a non-2xx reply gets
// its own message.
constexpr std::string_view kUnavailablePrefix =
    "Local Lighthouse runner is unavailable at http://localhost:18081: ";
// HTML reports run to a few megabytes; this bounds a runner gone wrong.
constexpr std::uint64_t kMaxReplyBytes = 128ull << 20;

// The URL parser's reason without its "Invalid URL: " lead, worded as the standard parser
// words a text that has no scheme.
std::string parser_reason(std::string_view error) {
  // A text without this lead is returned whole; "Invalid URL: missing scheme" becomes "relative
  // URL without a base", and any other reason loses only the lead.
  constexpr std::string_view kLead = "Invalid URL: ";
  if (error.substr(0, kLead.size()) == kLead) error.remove_prefix(kLead.size());
  if (error == "missing scheme") return "relative URL without a base";
  return std::string(error);
}

// The bearer header when RENDERER_API_TOKEN holds more than white space; read on every run.
http::Headers runner_headers() {
  http::Headers headers{{"Content-Type", "application/json"}};
  // Read on every call, so a token set or cleared in the environment applies to the next run; an
  // empty or all-white-space value sends no Authorization header.
  const char* token = std::getenv("RENDERER_API_TOKEN");
  if (token != nullptr && !is_blank(token)) {
    headers.emplace_back("Authorization", std::string("Bearer ") + token);
  }
  return headers;
}

// Step 6 to 8: the table batch and, unless forced, the cached answer. nullopt: run afresh.
Result<std::optional<Json>> cached_answer(store::LocalDb& db, const std::string& project_id,
                                          const std::string& page_url, bool force) {
  // The hold lasts until this function returns, so the runner is never awaited under it.
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  store::Connection& conn = **held;
  // The table is ensured even when forcing, so the insert after a fresh run always finds it.
  if (auto r = store::ensure_lighthouse_reports_table(conn); !r.ok()) return fail(r.error());
  if (force) return std::optional<Json>();
  std::optional<store::StoredLighthouseReport> row =
      store::recent_lighthouse_report(conn, project_id, page_url);
  if (!row) return std::optional<Json>();
  Json result;
  // A stored report that no longer parses fails the run with the parser's message; it does not
  // lead to a fresh audit.
  try {
    result = Json::parse(row->report_json);
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
  Json out = Json::object();
  out["lighthouseResult"] = std::move(result);
  out["reportId"] = row->id;
  out["cached"] = true;
  out["generatedAt"] = row->created_at;
  out["runner"] = "local-lighthouse";
  return std::optional<Json>(std::move(out));
}

// Steps 9 to 14: the runner's reply object.
Result<Json> ask_runner(const LighthouseEnv& env, const std::string& page_url) {
  // No cookies are kept, one timeout bounds the exchange, and a longer reply fails at the body
  // cap.
  http::ClientOptions options;
  options.cookie_store = false;
  options.timeout = env.timeout;
  options.max_body_bytes = kMaxReplyBytes;
  Result<http::Client> client = http::Client::create(options);
  if (!client.ok()) return fail(client.error());
  http::Request request;
  request.method = "POST";
  request.url = env.runner_url;
  request.headers = runner_headers();
  request.body = Json{{"url", page_url}}.dump();
  http::FetchResult reply = client->fetch(request);
  if (!reply.ok()) return fail(std::string(kUnavailablePrefix) + reply.error());
  const http::Response& response = reply.value();
  // Only 2xx counts; a 503, say, fails as "Local Lighthouse test failed (503 <reason phrase>): "
  // followed by the reply text.
  if (response.status < 200 || response.status > 299) {
    return fail("Local Lighthouse test failed (" + std::to_string(response.status) + " " +
                std::string(http::reason_phrase(response.status)) + "): " + response.text);
  }
  Json body;
  try {
    body = Json::parse(response.text);
  } catch (const Json::exception& error) {
    return fail(std::string("Local Lighthouse returned invalid JSON: ") + error.what());
  }
  // Only the presence of the key is checked here, not the type of its value.
  if (!body.is_object() || !body.contains("lighthouseResult")) {
    return fail("Local Lighthouse returned no audit result");
  }
  return body;
}

}  // namespace

Result<Json> run_local_lighthouse_in(const LighthouseEnv& env, store::LocalDb& db,
                                     const std::string& project_id, const std::string& url,
                                     bool force) {
  // The checks run in this order and the first failure is returned: project, parse, scheme,
  // public-URL policy.
  if (is_blank(project_id)) return fail("Select a project before running Lighthouse");
  Result<url::Url> parsed = url::Url::parse(url);
  if (!parsed.ok()) return fail("Invalid Lighthouse URL: " + parser_reason(parsed.error()));
  if (parsed->scheme() != "http" && parsed->scheme() != "https") {
    return fail("Lighthouse accepts only HTTP(S) URLs");
  }
  if (auto allowed = net::validate_public_url(parsed.value(), env.policy_resolver); !allowed.ok()) {
    return fail(allowed.error());
  }
  // The serialised href, not the caller's text, is the cache key and the stored URL, so spellings
  // that serialise alike share cached audits.
  const std::string page_url = parsed->href();

  Result<std::optional<Json>> cached = cached_answer(db, project_id, page_url, force);
  if (!cached.ok()) return fail(cached.error());
  if (cached.value()) return std::move(*cached.value());

  Result<Json> reply = ask_runner(env, page_url);
  if (!reply.ok()) return fail(reply.error());
  Json out = std::move(reply).value();
  std::string report_html;
  // reportHtml never reaches the answer; a non-string value is dropped and stored as empty HTML.
  if (auto html = out.find("reportHtml"); html != out.end()) {
    if (html->is_string()) report_html = html->get<std::string>();
    out.erase(html);
  }
  std::string report_json;
  // A dump failure fails the run before anything is stored.
  try {
    report_json = out["lighthouseResult"].dump();
  } catch (const Json::exception& error) {
    return fail(error.what());
  }

  // A failed insert fails the run, even though the audit itself succeeded.
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Result<std::int64_t> id =
      store::insert_lighthouse_report(**held, project_id, page_url, report_json, report_html);
  if (!id.ok()) return fail(id.error());
  out["reportId"] = id.value();
  out["cached"] = false;
  return out;
}

Result<Json> run_local_lighthouse(store::LocalDb& db, const std::string& project_id,
                                  const std::string& url, bool force) {
  return run_local_lighthouse_in(LighthouseEnv{}, db, project_id, url, force);
}

Result<std::string> load_local_lighthouse_report(store::LocalDb& db, std::int64_t report_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  return store::lighthouse_report_html(**held, report_id);
}

}  // namespace quillon::monitor
