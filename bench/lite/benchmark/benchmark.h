// A small stand-in for the part of Google Benchmark's interface that the
// benchmark uses, for targets that have no build of the library (the win32
// cross build, run under Wine). Finds for each benchmark enough iterations
// for about 0.2 s, then times all of them in turn, three rounds, and reports
// each one's median: a burst of load on a shared machine then costs one
// sample of several benchmarks, not every sample of one. Of the options it
// takes --benchmark_filter=REGEX alone.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace benchmark {

using IterationCount = std::int64_t;

template <class T>
inline void DoNotOptimize(T const& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}
inline void ClobberMemory() { asm volatile("" : : : "memory"); }

class State {
public:
    State(IterationCount iterations, std::vector<std::int64_t> args) : iterations_(iterations), args_(std::move(args)) {}

    struct Iterator {
        IterationCount left;
        bool operator!=(const Iterator&) const { return left != 0; }
        void operator++() { --left; }
        int operator*() const { return 0; }
    };
    Iterator begin() {
        start_ = std::chrono::steady_clock::now();
        return Iterator{error_ ? 0 : iterations_};
    }
    Iterator end() {
        return Iterator{0};
    }
    std::int64_t range(std::size_t i = 0) const { return args_.at(i); }
    IterationCount iterations() const { return iterations_; }
    void SetBytesProcessed(std::int64_t bytes) { bytes_ = bytes; }
    // With UseManualTime, the time of each iteration as the benchmark took it.
    void SetIterationTime(double seconds) { manual_ += seconds; }
    void SkipWithError(const char* message) {
        error_ = true;
        message_ = message;
    }
    void SetLabel(const std::string&) {}

    std::chrono::steady_clock::time_point start_;
    IterationCount iterations_;
    std::vector<std::int64_t> args_;
    std::int64_t bytes_ = 0;
    double manual_ = 0;
    bool error_ = false;
    std::string message_;
};

namespace internal {
struct Benchmark {
    std::string name;
    std::function<void(State&)> fn;
    std::vector<std::int64_t> args;
    IterationCount fixed = 0;  // Iterations(n), or 0 to find a count
    bool manual = false;       // UseManualTime()
    Benchmark* Iterations(IterationCount n) {
        fixed = n;
        return this;
    }
    Benchmark* UseManualTime() {
        manual = true;
        return this;
    }
    Benchmark* Arg(std::int64_t value) {
        args.push_back(value);
        return this;
    }
    Benchmark* Args(const std::vector<std::int64_t>& values) {
        args.insert(args.end(), values.begin(), values.end());
        return this;
    }
};
inline std::vector<Benchmark*>& Registry() {
    static std::vector<Benchmark*> registry;
    return registry;
}
}  // namespace internal

template <class F, class... Args>
internal::Benchmark* RegisterBenchmark(const char* name, F&& fn, Args&&... args) {
    auto* b = new internal::Benchmark{name, [=](State& st) { fn(st, args...); }, {}, 0, false};
    internal::Registry().push_back(b);
    return b;
}

class BenchmarkReporter {
public:
    struct Context {};
    struct Run {
        enum RunType { RT_Iteration, RT_Aggregate };
        std::string name;
        RunType run_type = RT_Iteration;
        std::string aggregate_name;
        bool error_occurred = false;
        std::string error_message;
        IterationCount iterations = 0;
        double real_ns = 0;
        std::map<std::string, double> counters;
        std::string benchmark_name() const { return name; }
        double GetAdjustedRealTime() const { return real_ns; }
    };
    virtual ~BenchmarkReporter() = default;
    virtual bool ReportContext(const Context&) { return true; }
    virtual void ReportRuns(const std::vector<Run>& runs) {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                std::printf("%-40s ERROR: %s\n", run.name.c_str(), run.error_message.c_str());
                continue;
            }
            auto bps = run.counters.find("bytes_per_second");
            std::printf("%-40s %12.1f ns %12lld iters", run.name.c_str(), run.real_ns,
                        static_cast<long long>(run.iterations));
            if (bps != run.counters.end()) std::printf(" %9.3f GB/s", bps->second / 1e9);
            std::printf("\n");
        }
    }
    virtual void Finalize() {}
};
class ConsoleReporter : public BenchmarkReporter {};

// What --benchmark_filter asked for; empty for every benchmark.
inline std::string& Filter() {
    static std::string filter;
    return filter;
}

inline void Initialize(int* argc, char** argv) {
    const std::string option = "--benchmark_filter=";
    for (int i = 1; i < *argc; ++i) {
        const std::string arg = argv[i];
        if (arg.compare(0, option.size(), option) == 0) Filter() = arg.substr(option.size());
    }
}
inline void Shutdown() {}

inline std::size_t RunSpecifiedBenchmarks(BenchmarkReporter* reporter) {
    reporter->ReportContext({});
    const std::regex filter(Filter());
    struct Job {
        internal::Benchmark* benchmark;
        BenchmarkReporter::Run run;
        IterationCount n = 1;
        std::int64_t bytes = 0;
        std::vector<double> samples;
    };
    // One run of n iterations: its seconds, or a negative value on an error.
    const auto time = [](Job& job) {
        State state(job.n, job.benchmark->args);
        job.benchmark->fn(state);
        const auto end = std::chrono::steady_clock::now();
        if (state.error_) {
            job.run.error_occurred = true;
            job.run.error_message = state.message_;
            return -1.0;
        }
        job.bytes = state.bytes_;
        if (job.benchmark->manual) return state.manual_;
        return std::chrono::duration<double>(end - state.start_).count();
    };
    std::vector<Job> jobs;
    for (internal::Benchmark* b : internal::Registry()) {
        Job job{b, {}};
        job.run.name = b->name;
        for (std::int64_t a : b->args) job.run.name += "/" + std::to_string(a);
        if (std::regex_search(job.run.name, filter)) jobs.push_back(job);
    }
    // Grow each iteration count until one run takes 0.2 s, or take the one
    // the benchmark fixed.
    for (Job& job : jobs) {
        if (job.benchmark->fixed > 0) {
            job.n = job.benchmark->fixed;
            continue;
        }
        for (;;) {
            const double seconds = time(job);
            if (seconds < 0 || seconds >= 0.2 || job.n >= (IterationCount{1} << 40)) break;
            job.n = seconds <= 0.002 ? job.n * 100
                                     : static_cast<IterationCount>(static_cast<double>(job.n) * 0.25 / seconds) + 1;
        }
    }
    for (int round = 0; round < 3; ++round) {
        for (Job& job : jobs) {
            if (job.run.error_occurred) continue;
            const double seconds = time(job);
            if (seconds >= 0) job.samples.push_back(seconds / static_cast<double>(job.n));
        }
    }
    for (Job& job : jobs) {
        if (!job.run.error_occurred) {
            std::sort(job.samples.begin(), job.samples.end());
            job.run.iterations = job.n;
            job.run.real_ns = job.samples[1] * 1e9;
            if (job.bytes > 0)
                job.run.counters["bytes_per_second"] =
                    static_cast<double>(job.bytes) / static_cast<double>(job.n) / job.samples[1];
        }
        reporter->ReportRuns({job.run});
    }
    reporter->Finalize();
    return jobs.size();
}

}  // namespace benchmark
