// Certificate and revocation list codecs, Orrery beside OpenSSL in the same
// run. Names are <Operation>/<orrery|openssl...>/<data set>; compare
// items_per_second of the peers on the same data set.
//
//   ca      every certificate of /usr/share/ca-certificates/mozilla, all of
//           them per iteration (one item = one certificate).
//   N       a revocation list of N entries made at start-up by
//           scripts/make_fixtures.sh --big-crl (one item = one list), for N =
//           1000, 10 000, 100 000 and 1 000 000: the family shows how time
//           and heap grow with the entries; after the runs a table gives,
//           per size, the median processor time and heap peak per entry,
//           Orrery's rate against OpenSSL's, and the slope per entry of a
//           line through the sizes.
//
// Encoding. Orrery re-encodes the whole certificate from its decoded
// fields. OpenSSL's i2d_X509 keeps the received bytes of the signed part
// and copies them ("openssl/ca"); "openssl_tbs_reencoded/ca" forces the
// signed part to be written again with i2d_re_X509_tbs (names and other
// cached parts still copied), which is the nearest OpenSSL comes to the
// same work.
//
// Memory. The list benchmarks also report the heap a decode holds at its
// peak (heap_peak_MB, everything the decoder allocated and had not freed,
// measured with malloc_usable_size on every allocation and release: C++
// operator new for Orrery, CRYPTO_set_mem_functions for OpenSSL), the
// heap the decoded list keeps (heap_kept_MB) and the allocations made
// (allocations). --memory_report prints them, and how far the resident
// set's high-water mark grows while a fresh process decodes the list once
// (getrusage), and exits.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "x509/certificate.h"
#include "x509/certificate_list.h"

// ------------------------------------------------------------ Heap accounting

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_current{0};
std::atomic<int64_t> g_peak{0};
std::atomic<int64_t> g_allocations{0};

void Counted(void* pointer) {
  if (pointer == nullptr || !g_counting.load(std::memory_order_relaxed)) return;
  const int64_t now = g_current.fetch_add(static_cast<int64_t>(malloc_usable_size(pointer))) +
                      static_cast<int64_t>(malloc_usable_size(pointer));
  g_allocations.fetch_add(1);
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void Uncounted(void* pointer) {
  if (pointer == nullptr || !g_counting.load(std::memory_order_relaxed)) return;
  g_current.fetch_sub(static_cast<int64_t>(malloc_usable_size(pointer)));
}

void* CountedMalloc(size_t size, const char*, int) {
  void* pointer = std::malloc(size);
  Counted(pointer);
  return pointer;
}

void* CountedRealloc(void* old, size_t size, const char*, int) {
  Uncounted(old);
  void* pointer = std::realloc(old, size);
  Counted(pointer != nullptr ? pointer : (size == 0 ? nullptr : old));
  return pointer;
}

void CountedFree(void* pointer, const char*, int) {
  Uncounted(pointer);
  std::free(pointer);
}

struct HeapUse {
  int64_t peak = 0;
  int64_t kept = 0;
  int64_t allocations = 0;
};

// Runs `work` with accounting on; memory freed during it that was
// allocated before is not counted, so `work` must only free its own.
template <typename Work>
HeapUse MeasureHeap(Work&& work) {
  g_current = 0;
  g_peak = 0;
  g_allocations = 0;
  g_counting = true;
  work();
  g_counting = false;
  return HeapUse{g_peak.load(), g_current.load(), g_allocations.load()};
}

}  // namespace

// The replacements allocate with malloc, so releasing with free matches;
// GCC cannot see that through the replaced operators.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t size) {
  void* pointer = std::malloc(size == 0 ? 1 : size);
  if (pointer == nullptr) throw std::bad_alloc();
  Counted(pointer);
  return pointer;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* pointer) noexcept {
  Uncounted(pointer);
  std::free(pointer);
}
void operator delete[](void* pointer) noexcept { operator delete(pointer); }
void operator delete(void* pointer, size_t) noexcept { operator delete(pointer); }
void operator delete[](void* pointer, size_t) noexcept { operator delete(pointer); }

// ------------------------------------------------------------------- Data

namespace {

std::vector<std::vector<uint8_t>> CaCertificates() {
  std::vector<std::vector<uint8_t>> out;
  std::vector<std::filesystem::path> files;
  for (const auto& entry :
       std::filesystem::directory_iterator("/usr/share/ca-certificates/mozilla")) {
    if (entry.path().extension() == ".crt") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file);
    std::string line, base64;
    bool inside = false;
    while (std::getline(in, line)) {
      if (line.rfind("-----BEGIN CERTIFICATE", 0) == 0) {
        inside = true;
        base64.clear();
      } else if (line.rfind("-----END CERTIFICATE", 0) == 0 && inside) {
        inside = false;
        std::vector<uint8_t> der;
        uint32_t bits = 0;
        int count = 0;
        for (char c : base64) {
          const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
          const char* at = c == '\0' ? nullptr : std::strchr(digits, c);
          if (at == nullptr) continue;
          bits = bits << 6 | static_cast<uint32_t>(at - digits);
          count += 6;
          if (count >= 8) {
            count -= 8;
            der.push_back(static_cast<uint8_t>(bits >> count));
          }
        }
        out.push_back(std::move(der));
      } else if (inside) {
        base64 += line;
      }
    }
  }
  return out;
}

const std::vector<std::vector<uint8_t>>& Certificates() {
  static const std::vector<std::vector<uint8_t>> certificates = CaCertificates();
  return certificates;
}

constexpr int64_t kListSizes[] = {1000, 10000, 100000, 1000000};
constexpr int64_t kMainListSize = 100000;

const std::vector<uint8_t>& BigList(int64_t entries = kMainListSize) {
  static std::map<int64_t, std::vector<uint8_t>> lists;
  auto [at, inserted] = lists.try_emplace(entries);
  if (!inserted) return at->second;
  at->second = [entries] {
    const std::string out = "/tmp/orrery_x509_bench_crl_" + std::to_string(getpid()) + "_" +
                            std::to_string(entries) + ".der";
    const std::string command = std::string(ORRERY_SOURCE_DIR) +
                                "/scripts/make_fixtures.sh --big-crl " + out + " " +
                                std::to_string(entries);
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "cannot make the revocation list: %s\n", command.c_str());
      std::exit(1);
    }
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(out);
    return bytes;
  }();
  return at->second;
}

// ------------------------------------------------------------ Certificates

void DecodeCertificateOrrery(benchmark::State& state) {
  const auto& certificates = Certificates();
  for (auto _ : state) {
    for (const auto& der : certificates) {
      orrery::Certificate certificate = orrery::DecodeCertificate(der);
      if (certificate.status != 0) state.SkipWithError("decoding failed");
      benchmark::DoNotOptimize(certificate);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(certificates.size()));
}

void DecodeCertificateOpenSsl(benchmark::State& state) {
  const auto& certificates = Certificates();
  for (auto _ : state) {
    for (const auto& der : certificates) {
      const unsigned char* in = der.data();
      X509* certificate = d2i_X509(nullptr, &in, static_cast<long>(der.size()));
      if (certificate == nullptr) state.SkipWithError("d2i_X509 failed");
      benchmark::DoNotOptimize(certificate);
      X509_free(certificate);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(certificates.size()));
}

void EncodeCertificateOrrery(benchmark::State& state) {
  std::vector<orrery::Certificate> decoded;
  for (const auto& der : Certificates()) decoded.push_back(orrery::DecodeCertificate(der));
  for (auto _ : state) {
    for (const orrery::Certificate& certificate : decoded) {
      orrery::ByteString out = orrery::EncodeCertificate(certificate);
      benchmark::DoNotOptimize(out.bytes.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(decoded.size()));
}

template <bool kReencodeTbs>
void EncodeCertificateOpenSsl(benchmark::State& state) {
  std::vector<X509*> parsed;
  for (const auto& der : Certificates()) {
    const unsigned char* in = der.data();
    parsed.push_back(d2i_X509(nullptr, &in, static_cast<long>(der.size())));
  }
  for (auto _ : state) {
    for (X509* certificate : parsed) {
      unsigned char* out = nullptr;
      const int length =
          kReencodeTbs ? i2d_re_X509_tbs(certificate, &out) : i2d_X509(certificate, &out);
      if (length <= 0) state.SkipWithError("encoding failed");
      benchmark::DoNotOptimize(out);
      OPENSSL_free(out);
    }
  }
  for (X509* certificate : parsed) X509_free(certificate);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(parsed.size()));
}

// ------------------------------------------------------- Revocation lists

void ReportHeap(benchmark::State& state, const HeapUse& use) {
  state.counters["heap_peak_MB"] = static_cast<double>(use.peak) / 1e6;
  state.counters["heap_kept_MB"] = static_cast<double>(use.kept) / 1e6;
  state.counters["allocations"] = static_cast<double>(use.allocations);
}

HeapUse OrreryListHeap(bool keep_result, int64_t entries = kMainListSize) {
  const auto& der = BigList(entries);
  orrery::CertificateList* kept = nullptr;
  const HeapUse use = MeasureHeap([&] {
    kept = new orrery::CertificateList(orrery::DecodeCertificateList(der));
    if (!keep_result) {
      delete kept;
      kept = nullptr;
    }
  });
  delete kept;
  return use;
}

HeapUse OpenSslListHeap(int64_t entries = kMainListSize) {
  const auto& der = BigList(entries);
  X509_CRL* kept = nullptr;
  const HeapUse use = MeasureHeap([&] {
    const unsigned char* in = der.data();
    kept = d2i_X509_CRL(nullptr, &in, static_cast<long>(der.size()));
  });
  X509_CRL_free(kept);
  return use;
}

// The family's measurements, for the growth table printed after the runs:
// per peer and list size, the processor time per decode of each run
// (repetitions included) and the heap a decode holds at its peak.
struct FamilyPoint {
  std::vector<double> cpu_seconds;
  double heap_peak_bytes = 0;
};
std::map<std::string, std::map<int64_t, FamilyPoint>>& Family() {
  static std::map<std::string, std::map<int64_t, FamilyPoint>> family;
  return family;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void RecordFamily(const char* peer, int64_t entries, int64_t iterations, double cpu_seconds,
                  const HeapUse& heap) {
  if (iterations == 0) return;
  FamilyPoint& point = Family()[peer][entries];
  point.cpu_seconds.push_back(cpu_seconds / static_cast<double>(iterations));
  point.heap_peak_bytes = static_cast<double>(heap.peak);
}

void DecodeCertificateListOrrery(benchmark::State& state) {
  const int64_t entries = state.range(0);
  const auto& der = BigList(entries);
  const double cpu_start = ThreadCpuSeconds();
  for (auto _ : state) {
    orrery::CertificateList list = orrery::DecodeCertificateList(der);
    if (list.status != 0 ||
        list.tbsCertList.revokedCertificates.items.size() != static_cast<size_t>(entries)) {
      state.SkipWithError("decoding failed");
    }
    benchmark::DoNotOptimize(list);
  }
  const double cpu_seconds = ThreadCpuSeconds() - cpu_start;
  state.SetItemsProcessed(state.iterations());
  state.counters["entries"] = static_cast<double>(entries);
  const HeapUse heap = OrreryListHeap(true, entries);
  ReportHeap(state, heap);
  RecordFamily("orrery", entries, state.iterations(), cpu_seconds, heap);
}

void DecodeCertificateListOpenSsl(benchmark::State& state) {
  const int64_t entries = state.range(0);
  const auto& der = BigList(entries);
  const double cpu_start = ThreadCpuSeconds();
  for (auto _ : state) {
    const unsigned char* in = der.data();
    X509_CRL* list = d2i_X509_CRL(nullptr, &in, static_cast<long>(der.size()));
    if (list == nullptr || sk_X509_REVOKED_num(X509_CRL_get_REVOKED(list)) != entries) {
      state.SkipWithError("d2i_X509_CRL failed");
    }
    benchmark::DoNotOptimize(list);
    X509_CRL_free(list);
  }
  const double cpu_seconds = ThreadCpuSeconds() - cpu_start;
  state.SetItemsProcessed(state.iterations());
  state.counters["entries"] = static_cast<double>(entries);
  const HeapUse heap = OpenSslListHeap(entries);
  ReportHeap(state, heap);
  RecordFamily("openssl", entries, state.iterations(), cpu_seconds, heap);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// PrintFamilyGrowth: per peer, the median processor time and the heap
// peak at each list size, their cost per entry, and the slope per entry
// of a least-squares line through the sizes measured (what one more entry
// costs), with Orrery's rate against OpenSSL's at each size.
void PrintFamilyGrowth() {
  if (Family().empty()) return;
  std::printf("\nRevocation list growth (processor time, median of the runs):\n");
  std::printf("%-8s %9s %12s %12s %12s %12s %10s\n", "decoder", "entries", "time ms", "ns/entry",
              "heap MB", "bytes/entry", "rate/peer");
  for (const auto& [peer, points] : Family()) {
    double n = 0, sum_x = 0, sum_t = 0, sum_h = 0, sum_xx = 0, sum_xt = 0, sum_xh = 0;
    for (const auto& [entries, point] : points) {
      const double x = static_cast<double>(entries);
      const double seconds = Median(point.cpu_seconds);
      double ratio = 0;
      const auto other = Family().find(peer == "orrery" ? "openssl" : "orrery");
      if (peer == "orrery" && other != Family().end() && other->second.contains(entries)) {
        ratio = Median(other->second.at(entries).cpu_seconds) / seconds;
      }
      std::printf("%-8s %9lld %12.3f %12.1f %12.2f %12.1f %10s\n", peer.c_str(),
                  static_cast<long long>(entries), seconds * 1e3, seconds * 1e9 / x,
                  point.heap_peak_bytes / 1e6, point.heap_peak_bytes / x,
                  ratio > 0 ? (std::to_string(ratio).substr(0, 5) + "x").c_str() : "-");
      n += 1;
      sum_x += x;
      sum_t += seconds;
      sum_h += point.heap_peak_bytes;
      sum_xx += x * x;
      sum_xt += x * seconds;
      sum_xh += x * point.heap_peak_bytes;
    }
    const double spread = n * sum_xx - sum_x * sum_x;
    if (n >= 2 && spread > 0) {
      std::printf("%-8s slope: %.1f ns and %.1f bytes of heap per entry\n", peer.c_str(),
                  (n * sum_xt - sum_x * sum_t) / spread * 1e9,
                  (n * sum_xh - sum_x * sum_h) / spread);
    }
  }
}

// RssChild: run as a fresh process by MemoryReport, so that no memory an
// earlier measurement freed is there to be reused. Reads the list, decodes
// it once and prints how far the resident set's high-water mark grew, in
// kB.
int RssChild(const char* decoder, const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> der((std::istreambuf_iterator<char>(in)), {});
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  if (std::strcmp(decoder, "orrery") == 0) {
    orrery::CertificateList list = orrery::DecodeCertificateList(der);
    benchmark::DoNotOptimize(list);
    getrusage(RUSAGE_SELF, &after);
  } else {
    const unsigned char* at = der.data();
    X509_CRL* list = d2i_X509_CRL(nullptr, &at, static_cast<long>(der.size()));
    benchmark::DoNotOptimize(list);
    getrusage(RUSAGE_SELF, &after);
    X509_CRL_free(list);
  }
  std::printf("%ld\n", after.ru_maxrss - before.ru_maxrss);
  return 0;
}

double ChildPeakRssGrowthMB(const char* decoder, const std::string& path) {
  const std::string command =
      "/proc/" + std::to_string(getpid()) + "/exe --rss_child=" + decoder + " " + path;
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return -1;
  long growth = -1;
  if (std::fscanf(child, "%ld", &growth) != 1) growth = -1;
  pclose(child);
  return static_cast<double>(growth) / 1e3;
}

int MemoryReport() {
  const auto& der = BigList();
  std::printf("revocation list: %zu bytes, 100000 entries\n", der.size());
  const HeapUse orrery = OrreryListHeap(true);
  const HeapUse openssl = OpenSslListHeap();
  std::printf("%-8s %14s %14s %12s %16s\n", "decoder", "heap peak MB", "heap kept MB",
              "allocations", "child RSS +MB");
  const std::string path = "/tmp/orrery_x509_bench_rss_" + std::to_string(getpid()) + ".der";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
  const double orrery_rss = ChildPeakRssGrowthMB("orrery", path);
  const double openssl_rss = ChildPeakRssGrowthMB("openssl", path);
  std::filesystem::remove(path);
  std::printf("%-8s %14.2f %14.2f %12lld %16.2f\n", "orrery",
              static_cast<double>(orrery.peak) / 1e6, static_cast<double>(orrery.kept) / 1e6,
              static_cast<long long>(orrery.allocations), orrery_rss);
  std::printf("%-8s %14.2f %14.2f %12lld %16.2f\n", "openssl",
              static_cast<double>(openssl.peak) / 1e6, static_cast<double>(openssl.kept) / 1e6,
              static_cast<long long>(openssl.allocations), openssl_rss);
  std::printf("heap peak, Orrery / OpenSSL: %.3f\n",
              static_cast<double>(orrery.peak) / static_cast<double>(openssl.peak));
  std::printf("sizeof(RevokedCertificate) = %zu\n", sizeof(orrery::RevokedCertificate));
  return 0;
}

}  // namespace

BENCHMARK(DecodeCertificateOrrery)->Name("DecodeCertificate/orrery/ca");
BENCHMARK(DecodeCertificateOpenSsl)->Name("DecodeCertificate/openssl/ca");
BENCHMARK(EncodeCertificateOrrery)->Name("EncodeCertificate/orrery/ca");
BENCHMARK(EncodeCertificateOpenSsl<false>)->Name("EncodeCertificate/openssl/ca");
BENCHMARK(EncodeCertificateOpenSsl<true>)->Name("EncodeCertificate/openssl_tbs_reencoded/ca");
// DecodeCertificateList/<peer>/<entries>: the family of list sizes.
void RegisterListFamily() {
  for (const int64_t entries : kListSizes) {
    for (const bool ours : {true, false}) {
      // The argument completes the name: DecodeCertificateList/orrery/1000.
      const std::string name =
          std::string("DecodeCertificateList/") + (ours ? "orrery" : "openssl");
      benchmark::RegisterBenchmark(
          name.c_str(), ours ? DecodeCertificateListOrrery : DecodeCertificateListOpenSsl)
          ->Arg(entries)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

int main(int argc, char** argv) {
  // Before OpenSSL allocates anything, so that every block it frees was
  // seen by the accounting.
  CRYPTO_set_mem_functions(CountedMalloc, CountedRealloc, CountedFree);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--memory_report") == 0) return MemoryReport();
    if (std::strncmp(argv[i], "--rss_child=", 12) == 0 && i + 1 < argc) {
      return RssChild(argv[i] + 12, argv[i + 1]);
    }
  }
  RegisterListFamily();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintFamilyGrowth();
  return 0;
}
