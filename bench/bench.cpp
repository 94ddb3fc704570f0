// Speed of every kernel this CPU runs, against memcpy of the same bytes,
// OpenSSL's EVP block functions and the peer libraries where the build has
// them, measured in one run; ends with tables of ratios. Also short inputs
// and the plug-in's own method bodies through the stand-in host. With
// --count=, runs one operation a given number of times, untimed, for an
// instruction counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "base64/Base64.h"
#include "plugin/Base64Methods.h"
#include "base64/Kernels.h"
#include "host/StandInHost.h"

#if defined(BASE64_BENCH_OPENSSL)
#include <openssl/evp.h>
#endif
#if defined(BASE64_BENCH_PEERS)
#if defined(__aarch64__)
#include <chromiumbase64.h>
#else
#include <fastavxbase64.h>
#endif
#include <libbase64.h>
#include <simdutf.h>
#endif

PLUGIN_EXPORT void PLUGIN_CALL REALPluginMain(RoutineResolver resolver);

namespace {

const std::vector<std::int64_t> kSizes = {64, 1024, 64 << 10, 1 << 20, 16 << 20};
// Short calls: input bytes to encode, text characters to decode.
constexpr int kShortEncodeSizes[] = {3, 16, 32, 64};
constexpr int kShortDecodeSizes[] = {8, 24, 44, 88};
// Where a short call's data lies: past a 64-byte line, and (4096 + k) k
// bytes before a page end.
constexpr int kPlacements[] = {0, 1, 8, 15, 33, 47, 63, 4096, 4097, 4104};

std::size_t EncodedSize(std::size_t n) { return (n + 2) / 3 * 4; }

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(rng());
    return out;
}

std::string EncodeText(const std::string& plain) {
    std::string text(EncodedSize(plain.size()), '\0');
    kBase64PortableKernel.encode(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
                                 reinterpret_cast<std::uint8_t*>(text.data()));
    return text;
}

enum class Text { Clean, Mime, Noisy, NoisyBounded };

// The text of n random bytes: clean, MIME-wrapped (76 characters and CR LF),
// or with one stray byte (space, "=", CR or LF) at a random place in about
// every 40 characters (Noisy: each character is followed by one with a
// chance of 1 in 40) or after every 1 to 79 characters (NoisyBounded: gaps
// drawn evenly, 40 on average, none longer).
std::string MakeText(std::size_t n, Text kind) {
    const std::string clean = EncodeText(RandomBytes(n, 1));
    if (kind == Text::Clean) return clean;
    std::string out;
    out.reserve(clean.size() + clean.size() / 16);
    if (kind == Text::Mime) {
        for (std::size_t i = 0; i < clean.size(); i += 76) out.append(clean, i, 76).append("\r\n");
        return out;
    }
    std::mt19937 rng(2);
    const char junk[] = " =\r\n";
    if (kind == Text::NoisyBounded) {
        std::size_t gap = 1 + rng() % 79;
        for (char c : clean) {
            out.push_back(c);
            if (--gap == 0) {
                out.push_back(junk[rng() % 4]);
                gap = 1 + rng() % 79;
            }
        }
        return out;
    }
    for (char c : clean) {
        out.push_back(c);
        if (rng() % 40 == 0) out.push_back(junk[rng() % 4]);
    }
    return out;
}

void BenchMemcpy(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<char> from(n, 'x'), to(n);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), n);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BenchEncode(benchmark::State& state, const Base64Kernel* kernel) {
    if (!kernel->available()) return state.SkipWithError("this CPU lacks the kernel");
    const std::string plain = RandomBytes(static_cast<std::size_t>(state.range(0)), 3);
    std::vector<std::uint8_t> out(EncodedSize(plain.size()));
    for (auto _ : state) {
        kernel->encode(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}

void BenchDecode(benchmark::State& state, const Base64Kernel* kernel, Text kind) {
    if (!kernel->available()) return state.SkipWithError("this CPU lacks the kernel");
    const std::string text = MakeText(static_cast<std::size_t>(state.range(0)), kind);
    std::vector<std::uint8_t> out(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernel->decode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

#if defined(BASE64_BENCH_OPENSSL)
void BenchOpensslEncode(benchmark::State& state) {
    const std::string plain = RandomBytes(static_cast<std::size_t>(state.range(0)), 3);
    std::vector<unsigned char> out(EncodedSize(plain.size()) + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(plain.data()),
                                                 static_cast<int>(plain.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}

void BenchOpensslDecode(benchmark::State& state) {
    const std::string text = MakeText(static_cast<std::size_t>(state.range(0)), Text::Clean);
    std::vector<unsigned char> out(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                                 static_cast<int>(text.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
#endif

#if defined(BASE64_BENCH_PEERS)
// The peer libraries, each codec by the instruction set it needs, and its
// counterpart among the kernels (none for a library's own choice).
enum class PeerLibrary { Aklomp, Fastbase64, Simdutf };

struct Peer {
    const char* name;
    const char* kernel;
    PeerLibrary library;
    int aklompFlags;          // a forced codec, or 0 for its own choice
    const char* simdutfName;  // a forced kernel, or null for its own choice
};

#if defined(__aarch64__)
// The own choices of aklomp (its NEON64 codec) and of simdutf (its arm64
// kernel) beside the NEON kernel; the scalar codecs beside the portable one.
constexpr Peer kPeers[] = {
    {"aklomp", "neon", PeerLibrary::Aklomp, 0, nullptr},
    {"simdutf", "neon", PeerLibrary::Simdutf, 0, nullptr},
    {"aklomp-plain", "portable", PeerLibrary::Aklomp, BASE64_FORCE_PLAIN, nullptr},
    {"fastbase64-scalar", "portable", PeerLibrary::Fastbase64, 0, nullptr},
    {"simdutf-fallback", "portable", PeerLibrary::Simdutf, 0, "fallback"},
};
#else
// aklomp's own choice is its AVX-512 codec where the CPU has it, but in the
// mingw build its plain one: there it stands beside no kernel.
#if defined(__MINGW32__)
constexpr const char* kAklompChoiceLevel = "";
#else
constexpr const char* kAklompChoiceLevel = "avx512";
#endif

constexpr Peer kPeers[] = {
    {"aklomp", kAklompChoiceLevel, PeerLibrary::Aklomp, 0, nullptr},
    {"simdutf-icelake", "avx512", PeerLibrary::Simdutf, 0, "icelake"},
    {"aklomp-avx2", "avx2", PeerLibrary::Aklomp, BASE64_FORCE_AVX2, nullptr},
    {"fastbase64-avx2", "avx2", PeerLibrary::Fastbase64, 0, nullptr},
    {"simdutf-haswell", "avx2", PeerLibrary::Simdutf, 0, "haswell"},
    {"aklomp-ssse3", "ssse3", PeerLibrary::Aklomp, BASE64_FORCE_SSSE3, nullptr},
    {"aklomp-plain", "portable", PeerLibrary::Aklomp, BASE64_FORCE_PLAIN, nullptr},
    {"simdutf-fallback", "portable", PeerLibrary::Simdutf, 0, "fallback"},
    {"simdutf", "", PeerLibrary::Simdutf, 0, nullptr},
};
#endif

const simdutf::implementation* SimdutfKernel(const Peer& peer) {
    if (peer.simdutfName == nullptr) return simdutf::get_active_implementation();
    return simdutf::get_available_implementations()[peer.simdutfName];
}

bool PeerRuns(const Peer& peer) {
    switch (peer.library) {
#if defined(__aarch64__)
        // Its NEON64 codec needs Advanced SIMD, which every AArch64 CPU has;
        // the scalar codecs need nothing.
        case PeerLibrary::Aklomp:
        case PeerLibrary::Fastbase64: return true;
#else
        case PeerLibrary::Aklomp:
            // Its own choice is its AVX512 codec only where the CPU has it.
            if (peer.aklompFlags == 0)
                return __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
            if (peer.aklompFlags == BASE64_FORCE_AVX2) return __builtin_cpu_supports("avx2");
            if (peer.aklompFlags == BASE64_FORCE_SSSE3) return __builtin_cpu_supports("ssse3");
            return true;
        case PeerLibrary::Fastbase64: return __builtin_cpu_supports("avx2");
#endif
        case PeerLibrary::Simdutf: {
            const simdutf::implementation* kernel = SimdutfKernel(peer);
            return kernel != nullptr && kernel->supported_by_runtime_system();
        }
    }
    return false;
}

// A peer with its simdutf kernel looked up once, before the timing.
struct PeerCall {
    const Peer& peer;
    const simdutf::implementation* simdutfKernel;
    explicit PeerCall(const Peer& p) : peer(p), simdutfKernel(p.library == PeerLibrary::Simdutf ? SimdutfKernel(p) : nullptr) {}
};

void PeerEncode(const PeerCall& call, const char* in, std::size_t length, char* out) {
    const Peer& peer = call.peer;
    switch (peer.library) {
        case PeerLibrary::Aklomp: {
            std::size_t written = 0;
            base64_encode(in, length, out, &written, peer.aklompFlags);
            benchmark::DoNotOptimize(written);
            return;
        }
#if defined(__aarch64__)
        case PeerLibrary::Fastbase64: benchmark::DoNotOptimize(chromium_base64_encode(out, in, length)); return;
#else
        case PeerLibrary::Fastbase64: benchmark::DoNotOptimize(fast_avx2_base64_encode(out, in, length)); return;
#endif
        case PeerLibrary::Simdutf:
            benchmark::DoNotOptimize(call.simdutfKernel->binary_to_base64(in, length, out));
            return;
    }
}

void PeerDecode(const PeerCall& call, const char* text, std::size_t length, char* out) {
    const Peer& peer = call.peer;
    switch (peer.library) {
        case PeerLibrary::Aklomp: {
            std::size_t written = 0;
            benchmark::DoNotOptimize(base64_decode(text, length, out, &written, peer.aklompFlags));
            benchmark::DoNotOptimize(written);
            return;
        }
#if defined(__aarch64__)
        case PeerLibrary::Fastbase64: benchmark::DoNotOptimize(chromium_base64_decode(out, text, length)); return;
#else
        case PeerLibrary::Fastbase64: benchmark::DoNotOptimize(fast_avx2_base64_decode(out, text, length)); return;
#endif
        case PeerLibrary::Simdutf:
            benchmark::DoNotOptimize(call.simdutfKernel->base64_to_binary(text, length, out));
            return;
    }
}

void BenchPeerEncode(benchmark::State& state, const Peer* peer) {
    if (!PeerRuns(*peer)) return state.SkipWithError("this CPU lacks the codec");
    const PeerCall call(*peer);
    const std::string plain = RandomBytes(static_cast<std::size_t>(state.range(0)), 3);
    std::vector<char> out(EncodedSize(plain.size()) + 1);
    for (auto _ : state) {
        PeerEncode(call, plain.data(), plain.size(), out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}

void BenchPeerDecode(benchmark::State& state, const Peer* peer, Text kind) {
    if (!PeerRuns(*peer)) return state.SkipWithError("this CPU lacks the codec");
    const PeerCall call(*peer);
    const std::string text = MakeText(static_cast<std::size_t>(state.range(0)), kind);
    std::vector<char> out(text.size() + 32);
    for (auto _ : state) {
        PeerDecode(call, text.data(), text.size(), out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Short inputs into each peer, as into each kernel.
void BenchShortPeer(benchmark::State& state, const Peer* peer, bool encode) {
    if (!PeerRuns(*peer)) return state.SkipWithError("this CPU lacks the codec");
    const PeerCall call(*peer);
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string input = encode ? RandomBytes(n, 4) : EncodeText(RandomBytes(n * 3 / 4, 5));
    std::vector<char> out(EncodedSize(n) + 32);
    for (auto _ : state) {
        if (encode) PeerEncode(call, input.data(), input.size(), out.data());
        else PeerDecode(call, input.data(), input.size(), out.data());
        benchmark::ClobberMemory();
    }
}
#endif

// Cold calls: before each, 64 MiB of other data is written, a byte to
// every 64-byte line (more than the last-level cache holds), so that the
// call finds its input and output in memory, not in the caches, as a
// host's large strings come to it: built by other code, a while before.
// Only the call is timed, and a run takes a fixed count of them.
constexpr std::size_t kEvictBytes = std::size_t{64} << 20;
const std::vector<std::int64_t> kColdSizes = {64 << 10, 1 << 20, 16 << 20};

benchmark::IterationCount ColdIterations(std::int64_t size) { return size >= (16 << 20) ? 8 : size >= (1 << 20) ? 32 : 64; }

void Evict() {
    static std::uint8_t* const buffer = static_cast<std::uint8_t*>(std::calloc(kEvictBytes, 1));
    for (std::size_t i = 0; i < kEvictBytes; i += 64) buffer[i] = static_cast<std::uint8_t>(buffer[i] + 1);
    benchmark::ClobberMemory();
}

template <class Call>
void TimeCold(benchmark::State& state, std::size_t bytes, Call call) {
    for (auto _ : state) {
        Evict();
        const auto start = std::chrono::steady_clock::now();
        call();
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void BenchColdKernel(benchmark::State& state, const Base64Kernel* kernel, bool encode) {
    if (!kernel->available()) return state.SkipWithError("this CPU lacks the kernel");
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string input = encode ? RandomBytes(n, 3) : MakeText(n, Text::Clean);
    std::vector<std::uint8_t> out(EncodedSize(n) + 32);
    const auto* in = reinterpret_cast<const std::uint8_t*>(input.data());
    TimeCold(state, input.size(), [&] {
        if (encode) kernel->encode(in, input.size(), out.data());
        else benchmark::DoNotOptimize(kernel->decode(in, input.size(), out.data()));
    });
}

#if defined(BASE64_BENCH_PEERS)
void BenchColdPeer(benchmark::State& state, const Peer* peer, bool encode) {
    if (!PeerRuns(*peer)) return state.SkipWithError("this CPU lacks the codec");
    const PeerCall call(*peer);
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string input = encode ? RandomBytes(n, 3) : MakeText(n, Text::Clean);
    std::vector<char> out(EncodedSize(n) + 32);
    TimeCold(state, input.size(), [&] {
        if (encode) PeerEncode(call, input.data(), input.size(), out.data());
        else PeerDecode(call, input.data(), input.size(), out.data());
    });
}
#endif

// Short inputs through the public functions, as a method body calls them:
// the size first, then the work.
void* (*volatile gCopy)(void*, const void*, std::size_t) = &std::memcpy;

void BenchShortMemcpy(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<char> from(n, 'x'), to(n);
    for (auto _ : state) {
        gCopy(to.data(), from.data(), n);
        benchmark::ClobberMemory();
    }
}

void BenchShortEncode(benchmark::State& state) {
    const std::string plain = RandomBytes(static_cast<std::size_t>(state.range(0)), 4);
    std::vector<std::uint8_t> out(EncodedSize(plain.size()));
    const auto length = static_cast<std::int32_t>(plain.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Base64EncodedLength(length));
        Base64EncodeBytes(reinterpret_cast<const std::uint8_t*>(plain.data()), length, out.data());
        benchmark::ClobberMemory();
    }
}

void BenchShortDecode(benchmark::State& state) {
    std::string text = EncodeText(RandomBytes(static_cast<std::size_t>(state.range(0)) * 3 / 4, 5));
    std::vector<std::uint8_t> out(text.size());
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Base64DecodeCapacity(in, length));
        benchmark::DoNotOptimize(Base64DecodeBytes(in, length, out.data()));
        benchmark::ClobberMemory();
    }
}

// Short inputs straight into each kernel, to compare with the public call.
void BenchShortKernel(benchmark::State& state, const Base64Kernel* kernel, bool encode) {
    if (!kernel->available()) return state.SkipWithError("this CPU lacks the kernel");
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string input = encode ? RandomBytes(n, 4) : EncodeText(RandomBytes(n * 3 / 4, 5));
    std::vector<std::uint8_t> out(EncodedSize(n));
    const auto* in = reinterpret_cast<const std::uint8_t*>(input.data());
    for (auto _ : state) {
        if (encode) kernel->encode(in, input.size(), out.data());
        else benchmark::DoNotOptimize(kernel->decode(in, input.size(), out.data()));
        benchmark::ClobberMemory();
    }
}

// A short public call with its text (or input) at range(1) bytes past a
// 64-byte line, or, for 4096 and up, ending that many bytes before a page
// end minus 4096; its output at range(2) bytes past a line.
void BenchShortPlacement(benchmark::State& state, bool encode) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto at = static_cast<std::size_t>(state.range(1));
    const std::string input = encode ? RandomBytes(n, 4) : EncodeText(RandomBytes(n * 3 / 4, 5));
    alignas(4096) static std::uint8_t pages[3 * 4096];
    alignas(64) static std::uint8_t output[256];
    std::uint8_t* const in = at >= 4096 ? pages + 2 * 4096 - (at - 4096) - n : pages + at;
    std::memcpy(in, input.data(), n);
    std::uint8_t* const out = output + state.range(2);
    const auto length = static_cast<std::int32_t>(n);
    for (auto _ : state) {
        if (encode) Base64EncodeBytes(in, length, out);
        else benchmark::DoNotOptimize(Base64DecodeBytes(in, length, out));
        benchmark::ClobberMemory();
    }
}

// A whole method call through the boundary: read the argument, working
// buffer, codec, and the host's copy into a new string, which is released.
void BenchBody(benchmark::State& state, bool encode) {
    const std::string plain = RandomBytes(static_cast<std::size_t>(state.range(0)), 6);
    const std::string input = encode ? plain : EncodeText(plain);
    HostString argument = standin::MakeString(input);
    MethodBody body = encode ? &Base64EncodeBody : &Base64DecodeBody;
    for (auto _ : state) {
        HostString result = body(argument);
        benchmark::DoNotOptimize(result);
        standin::ReleaseString(result);
    }
    standin::ReleaseString(argument);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// What any host call of that size costs at least: a working buffer
// allocated, written and freed, and a result allocated and copied into
// (the call's faults for fresh pages, the same in both).
void AllocAndCopy(const std::vector<char>& from) {
    const std::size_t n = from.size();
    char* work = static_cast<char*>(std::malloc(n));
    std::memcpy(work, from.data(), n);
    benchmark::DoNotOptimize(work);
    char* result = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(result + 1, work, n);
    benchmark::DoNotOptimize(result);
    std::free(work);
    std::free(result);
}

void BenchAllocCopy(benchmark::State& state) {
    const std::vector<char> from(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) AllocAndCopy(from);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The same two between other work, as a host makes its calls: 64 MiB
// written before each (see Evict), the call alone timed.
void BenchColdBody(benchmark::State& state, bool encode, Text kind) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string input = encode ? RandomBytes(n, 6) : MakeText(n, kind);
    HostString argument = standin::MakeString(input);
    MethodBody body = encode ? &Base64EncodeBody : &Base64DecodeBody;
    TimeCold(state, input.size(), [&] { standin::ReleaseString(body(argument)); });
    standin::ReleaseString(argument);
}

void BenchColdAllocCopy(benchmark::State& state) {
    const std::vector<char> from(static_cast<std::size_t>(state.range(0)), 'x');
    TimeCold(state, from.size(), [&] { AllocAndCopy(from); });
}

// Collects the medians and prints the ratios once everything has run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string csvPath, std::string commit) : csvPath_(std::move(csvPath)), commit_(std::move(commit)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            std::string name = run.benchmark_name();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name != "median") continue;
                name = name.substr(0, name.rfind('_'));
            }
            // A fixed count and manual timing name themselves: left out.
            for (const char* suffix : {"/manual_time", "/iterations:"}) {
                const auto at = name.find(suffix);
                if (at != std::string::npos) name.erase(at, name.find('/', at + 1) - at);
            }
            auto bps = run.counters.find("bytes_per_second");
            results_[name] = {run.GetAdjustedRealTime(), bps != run.counters.end() ? static_cast<double>(bps->second) : 0};
        }
    }

    void Finalize() override {
        benchmark::ConsoleReporter::Finalize();
        if (!csvPath_.empty()) WriteCsv();
        std::printf("\nThroughput, GB/s, and its ratio to memcpy of the encoded size (median of 3)\n");
        std::printf("| kernel | size | memcpy | encode | ratio | decode | ratio | MIME decode | ratio | noisy decode | ratio |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
        std::vector<std::string> kernels = KernelNames();
#if defined(BASE64_BENCH_OPENSSL)
        kernels.push_back("openssl");
#endif
#if defined(BASE64_BENCH_PEERS)
        for (const Peer& peer : kPeers) kernels.push_back(peer.name);
#endif
        for (const std::string& kernel : kernels) {
            for (std::int64_t size : kSizes) {
                const std::string s = "/" + std::to_string(size);
                const double copy = Rate("memcpy/" + std::to_string(EncodedSize(static_cast<std::size_t>(size))));
                const char* const ops[] = {"encode/", "decode/", "mime/", "noisy/"};
                // A run filtered to some benchmarks leaves out the rest.
                if (std::none_of(std::begin(ops), std::end(ops), [&](const char* op) { return Rate(op + kernel + s) > 0; }))
                    continue;
                std::printf("| %s | %s | %.2f ", kernel.c_str(), SizeName(size).c_str(), copy / 1e9);
                for (const char* op : ops) {
                    const double rate = Rate(op + kernel + s);
                    if (rate > 0 && copy > 0) std::printf("| %.2f | %.2f ", rate / 1e9, rate / copy);
                    else if (rate > 0) std::printf("| %.2f | – ", rate / 1e9);
                    else std::printf("| – | – ");
                }
                std::printf("|\n");
            }
        }
#if defined(BASE64_BENCH_PEERS)
        PrintPeerRatios();
        PrintPeerRatios("cold_", "; cold calls (64 MiB written before each)");
#endif
        PrintColdOverWarm();
        PrintLenientRatios();
        std::printf("\nShort inputs, chosen kernel (%s): time per call against memcpy of the same size\n",
                    Base64ChooseKernel().name);
        std::printf("| operation | bytes | ns | memcpy ns | ratio |\n|---|---|---|---|---|\n");
        for (auto [op, n] : {std::pair{"encode", 16}, {"encode", 64}, {"decode", 24}, {"decode", 88}}) {
            const double t = Time(std::string("short_") + op + "/" + std::to_string(n));
            const double copy = Time("short_memcpy/" + std::to_string(n));
            if (t > 0 && copy > 0) std::printf("| %s | %d | %.1f | %.1f | %.2f |\n", op, n, t, copy, t / copy);
        }
        PrintShortKernels();
        PrintPlacements();
        std::printf("\nOne 1 MiB method call through the plug-in boundary against malloc + memcpy of its sizes\n");
        std::printf("| method | ns per call | malloc + memcpy ns | codec's share (call over floor) |\n|---|---|---|---|\n");
        const std::size_t mib = 1 << 20;
        for (const char* mode : {"", "cold_"}) {
            for (auto [method, resultSize] : {std::pair{"encode", EncodedSize(mib)}, {"decode", mib}, {"mime", mib}}) {
                const double t = Time(std::string(mode) + "body_" + method + "/" + std::to_string(mib));
                const double base = Time(std::string(mode) + "alloc_copy/" + std::to_string(resultSize));
                if (t > 0 && base > 0)
                    std::printf("| %s%s | %.0f | %.0f | %.0f%% (%.2f x) |\n", method, *mode ? ", between other work" : "",
                                t, base, 100 * (t - base) / t, t / base);
            }
        }
    }

private:
    // The CPU's brand string, its runs of spaces folded to one.
    static std::string CpuName() {
#if defined(__i386__) || defined(__x86_64__)
        unsigned regs[12] = {};
        if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000004u) return "unknown";
        for (unsigned i = 0; i < 3; ++i)
            __get_cpuid(0x80000002u + i, &regs[4 * i], &regs[4 * i + 1], &regs[4 * i + 2], &regs[4 * i + 3]);
        char brand[49] = {};
        std::memcpy(brand, regs, 48);
        std::string name;
        for (const char* c = brand; *c != '\0'; ++c)
            if (*c != ' ' || (!name.empty() && name.back() != ' ')) name.push_back(*c);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return name.empty() ? "unknown" : name;
#else
        return "unknown";
#endif
    }

    // The throughput medians, one row per codec, operation and input size,
    // for scripts/plot-bench.sh and scripts/speed-table.sh. The first line
    // names the build; the second the time the run ended (UTC), the commit
    // given by --commit= ("unknown" without it) and the CPU. The column
    // "kernel" names the kernel a row is compared with: the codec itself for
    // a kernel, the kernel of the same instruction set for a peer, none for
    // the rest.
    void WriteCsv() const {
        std::FILE* file = std::fopen(csvPath_.c_str(), "w");
        if (file == nullptr) {
            std::fprintf(stderr, "cannot write %s\n", csvPath_.c_str());
            return;
        }
#if defined(_WIN32)
        const char* const system = "Windows";
#else
        const char* const system = "Linux";
#endif
#if defined(__aarch64__)
        const char* const arch = "AArch64";
#else
        const char* const arch = sizeof(void*) == 8 ? "x86-64" : "i386";
#endif
#if defined(__clang__)
        const char* const compiler = __VERSION__;  // names clang itself
#else
        const char* const compiler = "g++ " __VERSION__;
#endif
        std::fprintf(file, "# %s %s, %s\n", arch, system, compiler);
        const std::time_t now = std::time(nullptr);
        char when[32] = "unknown";
        if (const std::tm* utc = std::gmtime(&now)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", utc);
        std::fprintf(file, "# run %s, commit %s, CPU %s\n", when, commit_.empty() ? "unknown" : commit_.c_str(),
                     CpuName().c_str());
        std::fprintf(file, "codec,operation,bytes,gbps,kernel\n");
        std::map<std::string, std::string> matched;
        for (const std::string& kernel : KernelNames()) matched[kernel] = kernel;
#if defined(BASE64_BENCH_PEERS)
        for (const Peer& peer : kPeers) matched[peer.name] = peer.kernel;
#endif
        struct Row {
            std::string codec, op;
            long long bytes;
            double gbps;
        };
        std::vector<Row> rows;
        for (const auto& [name, result] : results_) {
            const auto first = name.find('/');
            const auto last = name.rfind('/');
            if (first == std::string::npos || first == last || result.bytesPerSecond <= 0) continue;
            const std::string op = name.substr(0, first);
            if (op != "encode" && op != "decode" && op != "mime" && op != "noisy") continue;
            rows.push_back({name.substr(first + 1, last - first - 1), op, std::atoll(name.c_str() + last + 1),
                            result.bytesPerSecond / 1e9});
        }
        // Each line of the picture in order of size.
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return std::tie(a.codec, a.op, a.bytes) < std::tie(b.codec, b.op, b.bytes);
        });
        for (const Row& row : rows)
            std::fprintf(file, "%s,%s,%lld,%.3f,%s\n", row.codec.c_str(), row.op.c_str(), row.bytes, row.gbps,
                         matched[row.codec].c_str());
        std::fclose(file);
    }

#if defined(BASE64_BENCH_PEERS)
    // Each kernel over the best peer codec of its instruction set, and over
    // the best peer of any, measured in this run: above 1, the kernel is
    // faster.
    void PrintPeerRatios(const std::string& prefix = "", const char* what = "") const {
        std::printf("\nKernel over the best peer, of the same instruction set and of any, GB/s over GB/s, this run%s\n",
                    what);
        std::printf("| kernel | best of | size | encode | decode | encode, any | decode, any |\n|---|---|---|---|---|---|---|\n");
#if defined(__aarch64__)
        for (const char* kernel : {"neon", "portable"}) {
#else
        for (const char* kernel : {"avx512", "avx2", "ssse3", "portable"}) {
#endif
            std::string peers;
            for (const Peer& peer : kPeers)
                if (std::string(peer.kernel) == kernel) peers += (peers.empty() ? "" : ", ") + std::string(peer.name);
            for (std::int64_t size : kSizes) {
                const std::string s = "/" + std::to_string(size);
                double ratios[4] = {0, 0, 0, 0};
                const std::string ops[] = {prefix + "encode/", prefix + "decode/"};
                for (int i = 0; i < 2; ++i) {
                    double best = 0, bestAny = 0;
                    for (const Peer& peer : kPeers) {
                        const double rate = Rate(ops[i] + std::string(peer.name) + s);
                        if (std::string(peer.kernel) == kernel) best = std::max(best, rate);
                        bestAny = std::max(bestAny, rate);
                    }
                    const double own = Rate(ops[i] + std::string(kernel) + s);
                    if (own > 0 && best > 0) ratios[i] = own / best;
                    if (own > 0 && bestAny > 0) ratios[2 + i] = own / bestAny;
                }
                if (ratios[2] == 0 && ratios[3] == 0) continue;
                std::printf("| %s | %s | %s |", kernel, peers.c_str(), SizeName(size).c_str());
                for (double ratio : ratios) {
                    if (ratio > 0) std::printf(" %.2f |", ratio);
                    else std::printf(" – |");
                }
                std::printf("\n");
            }
        }
    }
#endif

    // Each kernel's cold calls over its warm ones, and over the AVX2
    // kernel's cold ones (x86).
    void PrintColdOverWarm() const {
        bool any = false;
        for (const std::string& kernel : KernelNames()) {
            for (std::int64_t size : kColdSizes) {
                const std::string s = "/" + kernel + "/" + std::to_string(size);
                const double encode = Rate("cold_encode" + s), decode = Rate("cold_decode" + s);
                if (encode <= 0 && decode <= 0) continue;
                if (!any) {
                    std::printf("\nCold calls, GB/s, over warm and over the avx2 kernel cold\n");
                    std::printf("| kernel | size | encode | ÷ warm | ÷ avx2 | decode | ÷ warm | ÷ avx2 |\n");
                    std::printf("|---|---|---|---|---|---|---|---|\n");
                    any = true;
                }
                std::printf("| %s | %s |", kernel.c_str(), SizeName(size).c_str());
                for (const char* op : {"encode", "decode"}) {
                    const double cold = Rate(std::string("cold_") + op + s);
                    const double warm = Rate(std::string(op) + s);
                    const double avx2 = Rate(std::string("cold_") + op + "/avx2/" + std::to_string(size));
                    if (cold <= 0) {
                        std::printf(" – | – | – |");
                        continue;
                    }
                    std::printf(" %.2f |", cold / 1e9);
                    if (warm > 0) std::printf(" %.2f |", cold / warm);
                    else std::printf(" – |");
                    if (avx2 > 0) std::printf(" %.2f |", cold / avx2);
                    else std::printf(" – |");
                }
                std::printf("\n");
            }
        }
    }

    // The public call of a short size against each kernel called straight:
    // what the call adds, and whether the chosen kernel is the fastest.
    void PrintShortKernels() const {
        std::vector<std::string> kernels;
        for (const std::string& name : KernelNames())
            if (name != "reference") kernels.push_back(name);
        std::printf("\nShort calls, ns: the public function (chosen kernel: %s) and each kernel called straight\n",
                    Base64ChooseKernel().name);
        std::printf("| operation | bytes | public |");
        for (const std::string& k : kernels) std::printf(" %s |", k.c_str());
        std::printf(" fastest |");
        std::size_t columns = kernels.size() + 1;
#if defined(BASE64_BENCH_PEERS)
        std::printf(" fastest peer |");
        ++columns;
#endif
        std::printf("\n|---|---|---|");
        for (std::size_t i = 0; i < columns; ++i) std::printf("---|");
        std::printf("\n");
        auto row = [&](const char* op, int n) {
            const std::string s = "/" + std::to_string(n);
            const double pub = Time(std::string("short_") + op + s);
            if (pub <= 0) return;
            std::printf("| %s | %d | %.1f |", op, n, pub);
            std::string fastest;
            double best = 0;
            for (const std::string& k : kernels) {
                const double t = Time(std::string("short_") + op + "/" + k + s);
                if (t > 0) std::printf(" %.1f |", t);
                else std::printf(" – |");
                if (t > 0 && (best == 0 || t < best)) best = t, fastest = k;
            }
            std::printf(" %s |", fastest.c_str());
#if defined(BASE64_BENCH_PEERS)
            std::string fastestPeer;
            double bestPeer = 0;
            for (const Peer& peer : kPeers) {
                const double t = Time(std::string("short_") + op + "/" + peer.name + s);
                if (t > 0 && (bestPeer == 0 || t < bestPeer)) bestPeer = t, fastestPeer = peer.name;
            }
            if (bestPeer > 0) std::printf(" %.1f (%s) |", bestPeer, fastestPeer.c_str());
            else std::printf(" – |");
#endif
            std::printf("\n");
        };
        for (int n : kShortEncodeSizes) row("encode", n);
        for (int n : kShortDecodeSizes) row("decode", n);
    }

    // A short public call over the placements of its data: the spread, and
    // the slowest placement.
    void PrintPlacements() const {
        std::printf("\nShort public calls over %zu placements of input and output, ns\n",
                    std::size(kPlacements) * 4);
        std::printf("| operation | bytes | fastest | median | slowest | slowest at (input, output) |\n|---|---|---|---|---|---|\n");
        for (auto [op, n] : {std::pair{"encode", 64}, {"decode", 88}}) {
            std::vector<std::pair<double, std::string>> times;
            for (int at : kPlacements)
                for (int outAt : {0, 1, 13, 31}) {
                    const double t = Time(std::string("placed_") + op + "/" + std::to_string(n) + "/" +
                                          std::to_string(at) + "/" + std::to_string(outAt));
                    const std::string where = at >= 4096 ? std::to_string(at - 4096) + " before a page end"
                                                         : std::to_string(at) + " past a line";
                    if (t > 0) times.push_back({t, where + ", " + std::to_string(outAt)});
                }
            if (times.empty()) continue;
            std::sort(times.begin(), times.end());
            std::printf("| %s | %d | %.1f | %.1f | %.1f | %s |\n", op, n, times.front().first,
                        times[times.size() / 2].first, times.back().first, times.back().second.c_str());
        }
    }

    // Lenient text against the same kernel's clean decode: no peer decodes
    // it.
    void PrintLenientRatios() const {
        std::printf("\nMIME and noisy decode over the same kernel's clean decode, this run\n");
        std::printf("| kernel | size | MIME | noisy |\n|---|---|---|---|\n");
        for (const std::string& kernel : KernelNames()) {
            for (std::int64_t size : kSizes) {
                const std::string s = "/" + std::to_string(size);
                const double clean = Rate("decode/" + kernel + s);
                if (clean <= 0) continue;
                std::printf("| %s | %s | %.2f | %.2f |\n", kernel.c_str(), SizeName(size).c_str(),
                            Rate("mime/" + kernel + s) / clean, Rate("noisy/" + kernel + s) / clean);
            }
        }
    }

    struct Result {
        double ns;
        double bytesPerSecond;
    };
    static std::vector<std::string> KernelNames() {
        std::size_t count = 0;
        const Base64Kernel* const* all = Base64AllKernels(count);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i) names.push_back(all[i]->name);
        return names;
    }
    static std::string SizeName(std::int64_t size) {
        if (size >= (1 << 20)) return std::to_string(size >> 20) + " MiB";
        if (size >= 1024) return std::to_string(size >> 10) + " KiB";
        return std::to_string(size) + " B";
    }
    double Rate(const std::string& name) const {
        auto found = results_.find(name);
        return found == results_.end() ? 0 : found->second.bytesPerSecond;
    }
    double Time(const std::string& name) const {
        auto found = results_.find(name);
        return found == results_.end() ? 0 : found->second.ns;
    }
    std::string csvPath_;
    std::string commit_;
    std::map<std::string, Result> results_;
};

// Count mode: one operation of one codec, run a given number of times with
// no timing, for an instruction counter that runs it with N and with 0
// iterations and takes the difference. Everything else (making the input,
// one checked call) happens whatever the count is, so it cancels out. The
// inputs are made as the timed benchmark makes them, but noisy text has a
// stray byte after every 1 to 79 characters (Text::NoisyBounded).
// Exit status: 0 done; 1 bad usage; 2 this CPU lacks the codec; 3 the
// checked call wrote the wrong bytes.
struct CountInput {
    std::string input;     // the bytes to encode or the text to decode
    std::string expected;  // what the call writes
};

bool MakeCountInput(const std::string& op, std::size_t size, CountInput& made) {
    if (op == "encode" || op == "short_encode") {
        made.input = RandomBytes(size, op == "encode" ? 3 : 4);
        made.expected = EncodeText(made.input);
        return true;
    }
    if (op == "short_decode") {
        made.expected = RandomBytes(size * 3 / 4, 5);
        made.input = EncodeText(made.expected);
        return true;
    }
    Text kind = Text::Clean;
    if (op == "mime") kind = Text::Mime;
    else if (op == "noisy") kind = Text::NoisyBounded;
    else if (op != "decode") return false;
    made.input = MakeText(size, kind);
    made.expected = RandomBytes(size, 1);
    return true;
}

template <class Call>
void Repeat(long long iterations, Call call) {
    for (long long i = 0; i < iterations; ++i) {
        call();
        benchmark::ClobberMemory();
    }
}

int CountFailure(int status, const std::string& what, const char* why) {
    std::fprintf(stderr, "base64_bench --count=%s: %s\n", what.c_str(), why);
    return status;
}

int RunCount(const std::string& what, long long iterations) {
    const auto first = what.find('/');
    const auto last = what.rfind('/');
    if (first == std::string::npos || first == last)
        return CountFailure(1, what, "expected CODEC/OPERATION/SIZE");
    const std::string codec = what.substr(0, first);
    const std::string op = what.substr(first + 1, last - first - 1);
    const std::string sizeText = what.substr(last + 1);
    char* end = nullptr;
    const unsigned long long size = std::strtoull(sizeText.c_str(), &end, 10);
    if (sizeText.empty() || *end != '\0' || size == 0 || size > (1u << 30))
        return CountFailure(1, what, "SIZE is a count of bytes from 1 to 2^30");
    CountInput made;
    if (!MakeCountInput(op, static_cast<std::size_t>(size), made))
        return CountFailure(1, what, "OPERATION is encode, decode, mime, noisy, short_encode or short_decode");
    const bool encode = op == "encode" || op == "short_encode";
    const std::string& input = made.input;
    std::vector<char> out(std::max(EncodedSize(input.size()), input.size()) + 32);

    std::size_t kernelCount = 0;
    const Base64Kernel* const* kernels = Base64AllKernels(kernelCount);
    for (std::size_t i = 0; i < kernelCount; ++i) {
        const Base64Kernel* kernel = kernels[i];
        if (codec != kernel->name) continue;
        if (!kernel->available()) return CountFailure(2, what, "this CPU lacks the kernel");
        const auto* in = reinterpret_cast<const std::uint8_t*>(input.data());
        auto* to = reinterpret_cast<std::uint8_t*>(out.data());
        if (encode) {
            kernel->encode(in, input.size(), to);
            if (std::memcmp(to, made.expected.data(), made.expected.size()) != 0)
                return CountFailure(3, what, "wrong encoding");
            Repeat(iterations, [&] { kernel->encode(in, input.size(), to); });
        } else {
            if (kernel->decode(in, input.size(), to) != made.expected.size() ||
                std::memcmp(to, made.expected.data(), made.expected.size()) != 0)
                return CountFailure(3, what, "wrong decoding");
            Repeat(iterations, [&] { benchmark::DoNotOptimize(kernel->decode(in, input.size(), to)); });
        }
        return 0;
    }
#if defined(BASE64_BENCH_PEERS)
    for (const Peer& peer : kPeers) {
        if (codec != peer.name) continue;
        // As in the timed runs: no peer decodes leniently; simdutf skips white
        // space, so it takes MIME lines.
        if (op == "noisy" || (op == "mime" && peer.library != PeerLibrary::Simdutf))
            return CountFailure(1, what, "this peer rejects such text");
        if (!PeerRuns(peer)) return CountFailure(2, what, "this CPU lacks the codec");
        const PeerCall call(peer);
        if (encode) PeerEncode(call, input.data(), input.size(), out.data());
        else PeerDecode(call, input.data(), input.size(), out.data());
        if (std::memcmp(out.data(), made.expected.data(), made.expected.size()) != 0)
            return CountFailure(3, what, encode ? "wrong encoding" : "wrong decoding");
        if (encode) Repeat(iterations, [&] { PeerEncode(call, input.data(), input.size(), out.data()); });
        else Repeat(iterations, [&] { PeerDecode(call, input.data(), input.size(), out.data()); });
        return 0;
    }
#endif
    return CountFailure(1, what, "no such kernel or peer in this build");
}

}  // namespace

int main(int argc, char** argv) {
    // Medians of three runs unless told otherwise, the runs of all the
    // benchmarks taken in turn, so that a burst of load on a shared machine
    // costs one sample of several benchmarks, not every sample of one.
    // --csv=FILE writes the medians there too; --commit=TEXT names the
    // sources' commit in it.
    // --count=CODEC/OPERATION/SIZE --iterations=N runs that alone (RunCount).
    std::string csvPath, commit, countWhat;
    long long iterations = 1;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--csv=", 6) == 0) csvPath = argv[i] + 6;
        else if (std::strncmp(argv[i], "--commit=", 9) == 0) commit = argv[i] + 9;
        else if (std::strncmp(argv[i], "--count=", 8) == 0) countWhat = argv[i] + 8;
        else if (std::strncmp(argv[i], "--iterations=", 13) == 0) {
            char* end = nullptr;
            iterations = std::strtoll(argv[i] + 13, &end, 10);
            if (end == argv[i] + 13 || *end != '\0' || iterations < 0) {
                std::fprintf(stderr, "base64_bench: --iterations= takes a count from 0\n");
                return 1;
            }
        } else args.push_back(argv[i]);
    }
    if (!countWhat.empty()) return RunCount(countWhat, iterations);
    std::string repetitions = "--benchmark_repetitions=3";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string minTime = "--benchmark_min_time=0.1";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions.data(), aggregates.data(), minTime.data(), interleaving.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    standin::Reset();
    standin::SetRecording(false);
    REALPluginMain(standin::Resolver());

    std::size_t kernelCount = 0;
    const Base64Kernel* const* kernels = Base64AllKernels(kernelCount);
    for (std::int64_t size : kSizes)
        benchmark::RegisterBenchmark("memcpy", BenchMemcpy)->Arg(static_cast<std::int64_t>(EncodedSize(static_cast<std::size_t>(size))));
    for (std::size_t i = 0; i < kernelCount; ++i) {
        const Base64Kernel* k = kernels[i];
        for (std::int64_t size : kSizes) {
            benchmark::RegisterBenchmark((std::string("encode/") + k->name).c_str(), BenchEncode, k)->Arg(size);
            benchmark::RegisterBenchmark((std::string("decode/") + k->name).c_str(), BenchDecode, k, Text::Clean)->Arg(size);
            benchmark::RegisterBenchmark((std::string("mime/") + k->name).c_str(), BenchDecode, k, Text::Mime)->Arg(size);
            benchmark::RegisterBenchmark((std::string("noisy/") + k->name).c_str(), BenchDecode, k, Text::Noisy)->Arg(size);
        }
    }
    for (std::size_t i = 0; i < kernelCount; ++i) {
        const Base64Kernel* k = kernels[i];
        if (k == &kBase64ReferenceKernel) continue;
        for (std::int64_t size : kColdSizes) {
            for (bool encode : {true, false})
                benchmark::RegisterBenchmark((std::string(encode ? "cold_encode/" : "cold_decode/") + k->name).c_str(),
                                             BenchColdKernel, k, encode)
                    ->Arg(size)->UseManualTime()->Iterations(ColdIterations(size));
        }
    }
#if defined(BASE64_BENCH_OPENSSL)
    for (std::int64_t size : kSizes) {
        benchmark::RegisterBenchmark("encode/openssl", BenchOpensslEncode)->Arg(size);
        benchmark::RegisterBenchmark("decode/openssl", BenchOpensslDecode)->Arg(size);
    }
#endif
#if defined(BASE64_BENCH_PEERS)
    for (const Peer& peer : kPeers) {
        for (std::int64_t size : kSizes) {
            benchmark::RegisterBenchmark((std::string("encode/") + peer.name).c_str(), BenchPeerEncode, &peer)->Arg(size);
            benchmark::RegisterBenchmark((std::string("decode/") + peer.name).c_str(), BenchPeerDecode, &peer,
                                         Text::Clean)->Arg(size);
            // simdutf skips white space, so it decodes MIME lines too.
            if (peer.library == PeerLibrary::Simdutf)
                benchmark::RegisterBenchmark((std::string("mime/") + peer.name).c_str(), BenchPeerDecode, &peer,
                                             Text::Mime)->Arg(size);
        }
        for (std::int64_t size : kColdSizes) {
            for (bool encode : {true, false})
                benchmark::RegisterBenchmark((std::string(encode ? "cold_encode/" : "cold_decode/") + peer.name).c_str(),
                                             BenchColdPeer, &peer, encode)
                    ->Arg(size)->UseManualTime()->Iterations(ColdIterations(size));
        }
        for (int n : kShortEncodeSizes)
            benchmark::RegisterBenchmark((std::string("short_encode/") + peer.name).c_str(), BenchShortPeer, &peer, true)
                ->Arg(n);
        for (int n : kShortDecodeSizes)
            benchmark::RegisterBenchmark((std::string("short_decode/") + peer.name).c_str(), BenchShortPeer, &peer, false)
                ->Arg(n);
    }
#endif
    for (int n : {16, 24, 64, 88}) benchmark::RegisterBenchmark("short_memcpy", BenchShortMemcpy)->Arg(n);
    for (int n : kShortEncodeSizes) benchmark::RegisterBenchmark("short_encode", BenchShortEncode)->Arg(n);
    for (int n : kShortDecodeSizes) benchmark::RegisterBenchmark("short_decode", BenchShortDecode)->Arg(n);
    for (std::size_t i = 0; i < kernelCount; ++i) {
        if (kernels[i] == &kBase64ReferenceKernel) continue;
        const std::string name = kernels[i]->name;
        for (int n : kShortEncodeSizes) benchmark::RegisterBenchmark(("short_encode/" + name).c_str(), BenchShortKernel, kernels[i], true)->Arg(n);
        for (int n : kShortDecodeSizes) benchmark::RegisterBenchmark(("short_decode/" + name).c_str(), BenchShortKernel, kernels[i], false)->Arg(n);
    }
    for (auto [encode, n] : {std::pair{true, 64}, {false, 88}})
        for (int at : kPlacements)
            for (int outAt : {0, 1, 13, 31})
                benchmark::RegisterBenchmark(encode ? "placed_encode" : "placed_decode", BenchShortPlacement, encode)->Args({n, at, outAt});
    benchmark::RegisterBenchmark("body_encode", BenchBody, true)->Arg(1 << 20);
    benchmark::RegisterBenchmark("body_decode", BenchBody, false)->Arg(1 << 20);
    for (std::size_t n : {EncodedSize(1 << 20), std::size_t{1} << 20})
        benchmark::RegisterBenchmark("alloc_copy", BenchAllocCopy)->Arg(static_cast<std::int64_t>(n));
    for (auto [name, encode, kind] : {std::tuple{"cold_body_encode", true, Text::Clean},
                                      {"cold_body_decode", false, Text::Clean}, {"cold_body_mime", false, Text::Mime}})
        benchmark::RegisterBenchmark(name, BenchColdBody, encode, kind)
            ->Arg(1 << 20)->UseManualTime()->Iterations(ColdIterations(1 << 20));
    for (std::size_t n : {EncodedSize(1 << 20), std::size_t{1} << 20})
        benchmark::RegisterBenchmark("cold_alloc_copy", BenchColdAllocCopy)
            ->Arg(static_cast<std::int64_t>(n))->UseManualTime()->Iterations(ColdIterations(1 << 20));

    RatioReporter reporter(csvPath, commit);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    standin::Reset();
    return 0;
}
