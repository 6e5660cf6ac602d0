/*
 * Gathers the settings from defaults, program paths fixed at compile time and environment
 * variables, and builds the command lines that the benchmarks run. A numeric variable that is
 * unset, empty or malformed leaves its default in place; a malformed one is also reported on
 * standard error, and the run goes on.
 */
#include "bench/bench_settings.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace bench {
namespace {

template <class Number>
void readNumber(const char* name, Number& value) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return;
  Number parsed{};
  const std::string_view view(text);
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), parsed);
  // The whole text must be the number: "12x" parses as 12 but stops before the end, so it is
  // refused like 0 or a value out of range.
  if (error == std::errc() && end == view.data() + view.size() && parsed > 0) {
    value = parsed;
  } else {
    std::fprintf(stderr, "bench: ignoring %s=%s (not a positive number)\n", name, text);
  }
}

/// A list of numbers by commas, each at least `least`.
void readList(const char* name, std::vector<std::size_t>& sizes, std::size_t least) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return;
  std::vector<std::size_t> parsed;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    // Without a comma the count is npos, and substr then takes all that is left.
    const std::string_view word = rest.substr(0, comma);
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || value < least) {
      std::fprintf(stderr, "bench: ignoring %s=%s (numbers of at least %zu, by commas)\n", name,
                   text, least);
      // One bad entry drops the whole list, as sizes is assigned only after the last entry has
      // passed.
      return;
    }
    parsed.push_back(value);
    // A trailing comma is harmless, since "64,1024," leaves nothing to read after 1024, but
    // "64,,1024" fails on its empty word.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  if (!parsed.empty()) sizes = parsed;
}

}  // namespace

BenchSettings settingsFromEnvironment() {
  BenchSettings settings;
  settings.toolprime = TOOLPRIME_BIN;
  // Another build of the wrapper, to weigh a change against the same anchors.
  if (const char* other = std::getenv("BENCH_TOOLPRIME"); other != nullptr && *other != '\0')
    settings.toolprime = other;
  settings.source = BENCH_SOURCE_BIN;
  settings.sink = BENCH_SINK_BIN;
  settings.lineCat = BENCH_LINE_CAT_BIN;
  settings.sourceDir = BENCH_SOURCE_DIR;
  settings.credentialHelper = CREDENTIAL_HELPER_BIN;
  settings.brokerProbe = BROKER_PROBE_BIN;
  settings.testBroker = TEST_BROKER_SCRIPT;
  readNumber("BENCH_ROUNDS", settings.rounds);
  // The default goes through whole MiB and back, so a refused value yields the same 128 MiB as
  // before.
  std::size_t mebibytes = settings.streamBytes >> 20;
  readNumber("BENCH_MIB", mebibytes);
  settings.streamBytes = mebibytes << 20;
  readList("BENCH_LINE_SIZES", settings.lineSizes, 2);
  readNumber("BENCH_LATENCY_TRIPS", settings.latencyTrips);
  readNumber("BENCH_LATENCY_LINE", settings.latencyLineBytes);
  readNumber("BENCH_STARTUP_RUNS", settings.startupRuns);
  readNumber("BENCH_INIT_ROUNDS", settings.initRounds);
  readNumber("BENCH_BROKER_RUNS", settings.brokerRuns);
  readNumber("BENCH_USER_MESSAGES", settings.userMessages);
  readList("BENCH_USER_SIZES", settings.userSizes, 128);
  // Zero is a valid pace, hence the lower bound of 0 here.
  readList("BENCH_USER_PACES", settings.userPacesMs, 0);
  readList("BENCH_USER_SESSIONS", settings.userSessions, 1);
  if (const char* raw = std::getenv("BENCH_USER_RAW"); raw != nullptr) settings.userRawFile = raw;
  return settings;
}

Command wrapped(const BenchSettings& settings, const Command& child, const std::string& initUrl) {
  Command command{settings.toolprime, "--init-method", "GET", "--init-url", initUrl, "--"};
  command.insert(command.end(), child.begin(), child.end());
  return command;
}

Command socatAround(const Command& child) {
  std::string address = "EXEC:";
  // Words are joined by single spaces without quoting, so {"cat", "x"} becomes "EXEC:cat x" and a
  // word that itself holds a space would not stay whole.
  for (std::size_t i = 0; i < child.size(); ++i) address += (i ? " " : "") + child[i];
  return {"socat", "-", address};
}

std::string sizeName(std::size_t bytes) {
  // Only exact multiples get the larger unit: 65536 gives "64 KiB", while 1536 stays "1536 B".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " B";
}

void progress(const std::string& text) {
  std::fprintf(stderr, "bench: %s\n", text.c_str());
}

}  // namespace bench
