// Large inputs end to end: the orrery tool run as a process, beside the
// command-line peers doing the same job on the same file, in the same run.
// Names read <Operation>/<orrery|peer>/<data set>:
//
//   Sha1/orrery/50MiB, Sha1/sha1sum/50MiB
//       `orrery sha1 FILE` and `sha1sum FILE` on 50 MiB of pseudo-random
//       bytes.
//   CrlCheck/orrery/N, CrlCheck/openssl/N (N = 100000, 1000000)
//       `orrery crl-check leaf.der LIST` (the list names the leaf last, so
//       the lookup walks every entry; exit status 3) and
//       `openssl crl -inform DER -noout -in LIST` (decodes the list).
//
// Each iteration forks and execs one process and waits for it with wait4:
// the reported time is the process's wall-clock time from fork to exit
// (manual time), cpu_s its user and system time, and peak_rss_MiB the
// largest resident set (ru_maxrss) a run reached. After the runs a table
// gives, per data set, the ratios of Orrery to the peer against their
// targets, by wall-clock time and by processor time (which other work on a
// shared machine disturbs less).
//
// Inputs are made on first use under ORRERY_BENCH_DATA (default: the build
// directory's bench/large_inputs), the lists by scripts/make_fixtures.sh
// --big-crl. ORRERY_TOOL names another orrery executable to measure (for
// example another branch's build).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSha1FileBytes = 50ull << 20;

std::string Environment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::string ToolPath() { return Environment("ORRERY_TOOL", ORRERY_BINARY_DIR "/tools/orrery"); }

fs::path DataDirectory() {
  fs::path directory = Environment("ORRERY_BENCH_DATA", ORRERY_BINARY_DIR "/bench/large_inputs");
  fs::create_directories(directory);
  return directory;
}

// Pseudo-random bytes, so that no compression or sparse-file effect helps
// either side; written once and kept.
std::string Sha1Input() {
  const fs::path path = DataDirectory() / "random_50MiB.bin";
  if (fs::exists(path) && fs::file_size(path) == kSha1FileBytes) return path;
  const fs::path partial = path.string() + ".partial";
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  std::vector<uint64_t> block(1 << 16);
  for (uint64_t written = 0; written < kSha1FileBytes; written += block.size() * 8) {
    for (uint64_t& word : block) {  // xorshift64
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size() * 8));
  }
  out.close();
  fs::rename(partial, path);
  return path;
}

std::string RevocationList(int entries) {
  const fs::path path = DataDirectory() / ("crl_" + std::to_string(entries) + ".der");
  if (fs::exists(path)) return path;
  const fs::path partial = path.string() + ".partial";
  const std::string command = std::string(ORRERY_SOURCE_DIR) +
                              "/scripts/make_fixtures.sh --big-crl '" + partial.string() + "' " +
                              std::to_string(entries);
  if (std::system(command.c_str()) != 0) return "";
  fs::rename(partial, path);
  return path;
}

struct Run {
  int exit_status = -1;  // -1: did not exit normally
  double seconds = 0;
  double cpu_seconds = 0;
  int64_t peak_rss_bytes = 0;
};

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

// RunProcess runs `argv` with standard input and output on /dev/null (the
// peers' output is not what is measured) and standard error kept.
Run RunProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  Run run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return run;
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  run.cpu_seconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  run.peak_rss_bytes = int64_t{usage.ru_maxrss} * 1024;  // Linux reports KiB
  return run;
}

struct Measured {
  double seconds_per_run = 0;
  double cpu_seconds_per_run = 0;
  int64_t peak_rss_bytes = 0;
};
// The last complete measurement of each benchmark, by name, for the table.
std::map<std::string, Measured>& Results() {
  static std::map<std::string, Measured> results;
  return results;
}

// MeasureProcess runs the command once per iteration. The command is made
// before timing starts, so that making the inputs is not measured.
void MeasureProcess(benchmark::State& state, const std::string& name,
                    std::vector<std::string> (*command)(), int expected_exit) {
  const std::vector<std::string> argv = command();
  if (argv.empty()) {
    state.SkipWithError("cannot make the input");
    return;
  }
  double total = 0;
  double cpu = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    const Run run = RunProcess(argv);
    if (run.exit_status != expected_exit) {
      state.SkipWithError((argv[0] + " exited with " + std::to_string(run.exit_status) +
                           ", expected " + std::to_string(expected_exit))
                              .c_str());
      return;
    }
    state.SetIterationTime(run.seconds);
    total += run.seconds;
    cpu += run.cpu_seconds;
    peak = std::max(peak, run.peak_rss_bytes);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["cpu_s"] = cpu / runs;
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / (1 << 20);
  Results()[name] = {total / runs, cpu / runs, peak};
}

std::vector<std::string> OrrerySha1() { return {ToolPath(), "sha1", Sha1Input()}; }
std::vector<std::string> PeerSha1() { return {"sha1sum", Sha1Input()}; }

template <int kEntries>
std::vector<std::string> OrreryCrlCheck() {
  const std::string list = RevocationList(kEntries);
  if (list.empty()) return {};
  return {ToolPath(), "crl-check", ORRERY_SOURCE_DIR "/tests/data/leaf.der", list};
}
template <int kEntries>
std::vector<std::string> PeerCrlCheck() {
  const std::string list = RevocationList(kEntries);
  if (list.empty()) return {};
  return {"openssl", "crl", "-inform", "DER", "-noout", "-in", list};
}

struct Case {
  const char* name;
  std::vector<std::string> (*command)();
  int expected_exit;
};
const Case kCases[] = {
    {"Sha1/orrery/50MiB", OrrerySha1, 0},
    {"Sha1/sha1sum/50MiB", PeerSha1, 0},
    {"CrlCheck/orrery/100000", OrreryCrlCheck<100000>, 3},
    {"CrlCheck/openssl/100000", PeerCrlCheck<100000>, 0},
    {"CrlCheck/orrery/1000000", OrreryCrlCheck<1000000>, 3},
    {"CrlCheck/openssl/1000000", PeerCrlCheck<1000000>, 0},
};

struct Target {
  const char* what;
  const char* orrery;
  const char* peer;
  double time_ratio;       // Orrery's time at most this times the peer's
  double rss_ratio;        // Orrery's peak RSS at most this times the peer's (0: none)
  double rss_input_ratio;  // Orrery's peak RSS below this times the input (0: none)
  double input_bytes;
};
const Target kTargets[] = {
    {"sha1 50 MiB", "Sha1/orrery/50MiB", "Sha1/sha1sum/50MiB", 1.5, 0, 2.5,
     static_cast<double>(kSha1FileBytes)},
    {"crl-check 100000", "CrlCheck/orrery/100000", "CrlCheck/openssl/100000", 0.2, 0.5, 0, 0},
    {"crl-check 1000000", "CrlCheck/orrery/1000000", "CrlCheck/openssl/1000000", 0.1, 0, 0, 0},
};

void PrintRatios() {
  std::printf("\n%-18s %9s %9s %9s %13s %9s  %s\n", "Orrery/peer", "wall", "cpu", "target",
              "peak RSS", "target", "met (wall, cpu)");
  for (const Target& target : kTargets) {
    const auto orrery = Results().find(target.orrery);
    const auto peer = Results().find(target.peer);
    if (orrery == Results().end() || peer == Results().end()) continue;
    const double wall = orrery->second.seconds_per_run / peer->second.seconds_per_run;
    const double cpu = orrery->second.cpu_seconds_per_run / peer->second.cpu_seconds_per_run;
    bool memory_met = true;
    char rss[32] = "-";
    char rss_target[32] = "-";
    if (target.rss_ratio > 0) {
      const double ratio = static_cast<double>(orrery->second.peak_rss_bytes) /
                           static_cast<double>(peer->second.peak_rss_bytes);
      std::snprintf(rss, sizeof rss, "%.2fx peer", ratio);
      std::snprintf(rss_target, sizeof rss_target, "<=%.1fx", target.rss_ratio);
      memory_met = ratio <= target.rss_ratio;
    } else if (target.rss_input_ratio > 0) {
      const double ratio = static_cast<double>(orrery->second.peak_rss_bytes) / target.input_bytes;
      std::snprintf(rss, sizeof rss, "%.2fx input", ratio);
      std::snprintf(rss_target, sizeof rss_target, "<%.1fx", target.rss_input_ratio);
      memory_met = ratio < target.rss_input_ratio;
    }
    char time_target[32];
    std::snprintf(time_target, sizeof time_target, "<=%.1fx", target.time_ratio);
    std::printf("%-18s %8.3fx %8.3fx %9s %13s %9s  %s, %s\n", target.what, wall, cpu, time_target,
                rss, rss_target, wall <= target.time_ratio && memory_met ? "yes" : "NO",
                cpu <= target.time_ratio && memory_met ? "yes" : "NO");
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark(
        c.name,
        [c](benchmark::State& state) { MeasureProcess(state, c.name, c.command, c.expected_exit); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatios();
  return 0;
}
