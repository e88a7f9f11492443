// Server-sent event client for the gateway benchmark.
//
//   bench_sse delay <url>        one stream; prints the time to the first
//                                event and the per-event delay (the moment
//                                the client read an event minus the moment
//                                the upstream wrote it), p50 / p99, in µs
//   bench_sse first <url> <n>    n short streams one after another; prints
//                                the median time to the first event, in µs
//                                (one stream's figure swings too much alone)
//   bench_sse hold <url> <n>     opens n streams, prints "ready open=<k>"
//                                once each has delivered an event or ended
//                                (k: the streams open), then holds them
//                                until killed
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

long long nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Stream {
  std::string pending;
  std::vector<long long> delaysNs;
  long long firstEventNs = -1;
  std::atomic<bool>* firstSeen = nullptr;
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* self) {
  const long long now = nowNs();
  auto* s = static_cast<Stream*>(self);
  s->pending.append(data, size * count);
  for (std::size_t end; (end = s->pending.find("\n\n")) != std::string::npos;) {
    const std::string event = s->pending.substr(0, end);
    s->pending.erase(0, end + 2);
    const auto at = event.find("data: ");
    if (at == std::string::npos) continue;
    s->delaysNs.push_back(now - std::stoll(event.substr(at + 6)));
    if (s->firstEventNs < 0) {
      s->firstEventNs = now;
      if (s->firstSeen) *s->firstSeen = true;
    }
  }
  return size * count;
}

void run(const std::string& url, Stream& stream) {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Authorization: Bearer sk-bench");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, R"({"model":"claude-sonnet-4-5","stream":true})");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &stream);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
  // The benchmark's throw-away authority, for the TLS relay stand-in.
  if (const char* ca = std::getenv("BENCH_CA"); ca != nullptr && *ca != '\0') curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
  const CURLcode result = curl_easy_perform(curl);
  if (stream.firstEventNs < 0) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    std::fprintf(stderr, "stream without events: %s, HTTP %ld\n", curl_easy_strerror(result), status);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

double percentileUs(std::vector<long long> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))] / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "delay" && argc > 2) {
    Stream s;
    const long long start = nowNs();
    run(argv[2], s);
    std::printf("events=%zu first_us=%.0f p50_us=%.0f p99_us=%.0f\n", s.delaysNs.size(),
                s.firstEventNs < 0 ? -1.0 : (s.firstEventNs - start) / 1000.0, percentileUs(s.delaysNs, 0.50),
                percentileUs(s.delaysNs, 0.99));
    return s.delaysNs.empty() ? 1 : 0;
  }
  if (mode == "first" && argc > 3) {
    const int n = std::stoi(argv[3]);
    std::vector<long long> firstNs;
    for (int i = 0; i < n; ++i) {
      Stream s;
      const long long start = nowNs();
      run(argv[2], s);
      if (s.firstEventNs >= 0) firstNs.push_back(s.firstEventNs - start);
    }
    std::printf("streams=%zu first_us=%.0f\n", firstNs.size(), percentileUs(firstNs, 0.50));
    return static_cast<int>(firstNs.size()) == n ? 0 : 1;
  }
  if (mode == "hold" && argc > 3) {
    const int n = std::stoi(argv[3]);
    std::vector<Stream> streams(n);
    std::vector<std::atomic<bool>> seen(n);
    std::vector<std::thread> threads;
    std::vector<std::atomic<bool>> ended(n);
    for (int i = 0; i < n; ++i) {
      streams[i].firstSeen = &seen[i];
      threads.emplace_back([&, i] {
        run(argv[2], streams[i]);
        ended[i] = true;
      });
    }
    // A stream that ended before its first event (refused, cut) is counted
    // and not waited for.
    int open = 0;
    for (int i = 0; i < n; ++i) {
      while (!seen[i] && !ended[i]) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (seen[i]) ++open;
    }
    std::printf("ready open=%d\n", open);
    std::fflush(stdout);
    for (auto& t : threads) t.join();
    return 0;
  }
  std::fprintf(stderr, "usage: bench_sse delay <url> | bench_sse first <url> <n> | bench_sse hold <url> <n>\n");
  return 2;
}
