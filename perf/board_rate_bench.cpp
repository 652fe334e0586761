// Whether kelm-bench measures the board and not itself: its stream (the piece
// loop, and with --read-ahead) against the smaller of the board's rate and a
// plain read of the same file (each 32 MiB piece read in two halves at once
// into page-aligned buffers), and its endless send against the board's rate
// with the idle gaps between transfers, set against the machine's own wake-up
// latency at the same priority, and the processor time it takes; each on the
// simulated board paced at the rates of real links, with and without
// --realtime. kelm-bench runs as the engineer runs it, a process of its own.
// KELM_BENCH_CLI names another kelm-bench to measure (an earlier build, for the
// figures before a change; one without --realtime says so for those runs);
// KELM_BENCH_DIR the folder for the file (default: the build folder, on disk).
#include "core/page_buffer.h"
#include "core/scheduling.h"
#include "perf/machine_limits.h"
#include "perf/perf_board.h"
#include "perf/perf_report.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kelm::perf::busyRound;
using kelm::perf::latencyWords;
using kelm::perf::measureWakeLatency;
using kelm::perf::runCyclictest;
using kelm::perf::WakeLatency;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kPiece = 0x2000000; // 32 MiB
constexpr double kRates[] = {1600.0, 6400.0};
constexpr int kBestOf = 3;
constexpr long kTmpfsMagic = 0x01021994;

std::uint64_t streamFileBytes()
{
    return kelm::perf::quickMode() ? 256ull << 20 : 1ull << 30;
}

double endlessSeconds()
{
    return kelm::perf::quickMode() ? 2.0 : 10.0;
}

double megabytesPerSecond(std::uint64_t bytes, double seconds)
{
    return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0;
}

std::string benchProgram()
{
    if (const char* named = std::getenv("KELM_BENCH_CLI"); named && *named)
        return named;
    return (fs::read_symlink("/proc/self/exe").parent_path() / "kelm-bench").string();
}

fs::path scratchParent()
{
    if (const char* named = std::getenv("KELM_BENCH_DIR"); named && *named)
        return named;
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

// Random bytes (xorshift), written and synced, so that its pages can be dropped.
bool writeRandomFile(const std::string& path, std::uint64_t length)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::vector<std::uint64_t> chunk((8u << 20) / sizeof(std::uint64_t));
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    bool ok = true;
    for (std::uint64_t done = 0; ok && done < length;) {
        for (std::uint64_t& w : chunk) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(chunk.size() * sizeof(std::uint64_t), length - done));
        ok = ::write(fd, chunk.data(), n) == static_cast<ssize_t>(n);
        done += n;
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Drops the file's pages from the page cache (no root needed: the file is ours
// and clean). Returns the share of its pages still cached afterwards.
double dropFromCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1.0;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    struct stat st
    {
    };
    double cached = 1.0;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            const long page = ::sysconf(_SC_PAGESIZE);
            std::vector<unsigned char> resident(static_cast<std::size_t>((st.st_size + page - 1) / page));
            if (::mincore(map, static_cast<std::size_t>(st.st_size), resident.data()) == 0) {
                std::size_t in = 0;
                for (unsigned char r : resident)
                    in += r & 1;
                cached = static_cast<double>(in) / static_cast<double>(resident.size());
            }
            ::munmap(map, static_cast<std::size_t>(st.st_size));
        }
    }
    ::close(fd);
    return cached;
}

// Reads the whole file in 32 MiB reads to nowhere; seconds, or a negative figure when it fell short.
double plainRead(const std::string& path, std::uint64_t length, char* buffer)
{
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::uint64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer, kPiece)) > 0;)
        total += static_cast<std::uint64_t>(n);
    ::close(fd);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return total == length ? seconds : -1;
}

// Reads the whole file in 32 MiB pieces, each in two halves at once by two
// threads with pread, into two page-aligned 32 MiB buffers used in turn: the
// fastest plain read of the file into memory that a transfer could take.
// Seconds, or a negative figure when it fell short.
double plainReadInTwo(const std::string& path, std::uint64_t length, std::uint8_t* const buffers[2])
{
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Whole bytes asked of one pread; short only at the file's end.
    const auto readAll = [fd](std::uint8_t* to, std::size_t bytes, std::uint64_t offset) {
        std::uint64_t got = 0;
        while (got < bytes) {
            const ssize_t n = ::pread(fd, to + got, bytes - got, static_cast<off_t>(offset + got));
            if (n <= 0)
                break;
            got += static_cast<std::uint64_t>(n);
        }
        return got;
    };
    std::uint64_t total = 0;
    for (std::uint64_t offset = 0, turn = 0; offset < length; offset += kPiece, ++turn) {
        std::uint8_t* to = buffers[turn % 2];
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length - offset));
        const std::size_t first = piece / 2;
        std::uint64_t second = 0;
        std::thread other([&] { second = readAll(to + first, piece - first, offset + first); });
        const std::uint64_t got = readAll(to, first, offset);
        other.join();
        total += got + second;
        if (got + second != piece)
            break;
    }
    ::close(fd);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return total == length ? seconds : -1;
}

double jsonNumber(const std::string& json, const char* key)
{
    const std::string k = std::string("\"") + key + "\":";
    const std::size_t at = json.find(k);
    return at == std::string::npos ? -1.0 : std::strtod(json.c_str() + at + k.size(), nullptr);
}

// The text value after "key": in kelm-bench's JSON summary, or "".
std::string jsonText(const std::string& json, const char* key)
{
    const std::string k = std::string("\"") + key + "\":\"";
    const std::size_t at = json.find(k);
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + k.size();
    const std::size_t to = json.find('"', from);
    return to == std::string::npos ? std::string() : json.substr(from, to - from);
}

// The scheduling that kelm-bench's lab record says the run had: "SCHED_FIFO 80".
std::string runScheduling(const std::string& summary)
{
    const std::size_t at = summary.find("\"scheduling\":");
    if (at == std::string::npos)
        return "not recorded";
    const std::string part = summary.substr(at);
    std::string words =
        jsonText(part, "policy") + " " + std::to_string(static_cast<int>(jsonNumber(part, "priority")));
    if (part.find("\"memory_locked\":true") != std::string::npos &&
        part.find("\"memory_locked\":true") < part.find('}'))
        words += ", memory locked";
    return words;
}

struct Run
{
    int status = -1;
    std::string summary;
    double cpuSeconds = 0; // the process's user and system time
};

// Runs kelm-bench --json ARGS on the simulated board at `rate` MB/s.
Run runBench(const std::vector<std::string>& args, double rate, const std::string& out,
             const std::string& timeline = {})
{
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KELM_", 5) != 0)
            envText.emplace_back(*e);
    envText.push_back("KELM_DRIVER=" + kelm::perf::simulatedBoardPath());
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "%g", rate);
    envText.push_back(std::string("KELM_SIM_RATE=") + rateText);
    if (!timeline.empty())
        envText.push_back("KELM_SIM_TIMELINE=" + timeline);
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = {benchProgram(), "--json"};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    Run run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return run;
    int status = 0;
    struct rusage usage
    {
    };
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status))
        return run;
    run.status = WEXITSTATUS(status);
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::ifstream in(out);
    run.summary.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

class Scratch
{
public:
    Scratch()
    {
        std::string pattern = (scratchParent() / "kelm_board_rate_XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_dir = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        if (!m_dir.empty())
            fs::remove_all(m_dir, ignored);
    }
    bool ok() const { return !m_dir.empty(); }
    std::string file(const char* name) const { return (m_dir / name).string(); }
    bool inMemory() const
    {
        struct statfs st
        {
        };
        return ::statfs(m_dir.c_str(), &st) == 0 && static_cast<long>(st.f_type) == kTmpfsMagic;
    }

private:
    fs::path m_dir;
};

void streamReport()
{
    Scratch scratch;
    const std::uint64_t length = streamFileBytes();
    const std::string file = scratch.file("stream.bin");
    const std::string out = scratch.file("summary.json");
    if (!scratch.ok() || !writeRandomFile(file, length)) {
        std::printf("cannot write the file to stream in %s\n", scratchParent().c_str());
        return;
    }
    // Both plain reads into page-aligned buffers whose pages are in before the clock starts.
    kelm::PageBuffer first = kelm::allocatePageBuffer(kPiece), second = kelm::allocatePageBuffer(kPiece);
    kelm::touchPages(first.get(), kPiece);
    kelm::touchPages(second.get(), kPiece);
    std::uint8_t* const buffers[2] = {first.get(), second.get()};
    char* const oneBuffer = reinterpret_cast<char*>(first.get());
    std::printf("kelm-bench: %s\n", benchProgram().c_str());
    std::printf("a file of %llu MiB of random bytes; best of %d runs each; MB/s = 10^6 bytes/s\n",
                static_cast<unsigned long long>(length >> 20), kBestOf);

    bool realtimeKnown = true;
    for (const bool cold : {false, true}) {
        if (cold && scratch.inMemory()) {
            std::printf("file on disk: not measured, its folder is in memory (tmpfs); set KELM_BENCH_DIR\n");
            continue;
        }
        // Before each run: the file in the page cache (read once), or dropped from it.
        double stillCached = 0;
        auto prepare = [&] {
            if (cold)
                stillCached = std::max(stillCached, dropFromCache(file));
            else
                plainRead(file, length, oneBuffer);
        };
        double bestOne = 1e9, bestTwo = 1e9;
        for (int i = 0; i < kBestOf; ++i) {
            prepare();
            const double one = plainRead(file, length, oneBuffer);
            prepare();
            const double two = plainReadInTwo(file, length, buffers);
            if (one < 0 || two < 0) {
                std::printf("the plain read fell short\n");
                return;
            }
            bestOne = std::min(bestOne, one);
            bestTwo = std::min(bestTwo, two);
        }
        const double readRate = megabytesPerSecond(length, bestTwo);
        std::printf("%s: plain read in two halves at once %.0f MB/s (one thread: %.0f MB/s)",
                    cold ? "file on disk (dropped from the page cache)" : "file in the page cache", readRate,
                    megabytesPerSecond(length, bestOne));
        if (cold)
            std::printf(" (at most %.0f %% of it still cached at a start)", stillCached * 100.0);
        std::printf("\n");

        const double goal = busyRound() ? 0.85 : 0.95;
        for (const double rate : kRates) {
            const double limit = std::min(rate, readRate);
            struct Kind
            {
                const char* name;
                bool readAhead, realtime;
            } kinds[] = {{"piece loop", false, false},
                         {"read-ahead", true, false},
                         {"read-ahead --realtime", true, true}};
            for (const Kind& kind : kinds) {
                if (kind.realtime && !realtimeKnown)
                    continue;
                std::vector<std::string> args = {"stream", file};
                if (kind.readAhead)
                    args.push_back("--read-ahead");
                if (kind.realtime)
                    args.push_back("--realtime");
                double best = 0;
                std::string failure, scheduling;
                for (int i = 0; i < kBestOf && failure.empty(); ++i) {
                    prepare();
                    const Run run = runBench(args, rate, out);
                    if (kind.realtime && jsonText(run.summary, "status") == "usage") {
                        realtimeKnown = false;
                        failure = "this kelm-bench has no --realtime";
                    } else if (run.status != 0 ||
                               jsonNumber(run.summary, "bytes") != static_cast<double>(length)) {
                        failure = "failed (status " + std::to_string(run.status) + "): " + run.summary;
                    } else {
                        best = std::max(best, megabytesPerSecond(length, jsonNumber(run.summary, "seconds")));
                        scheduling = runScheduling(run.summary);
                    }
                }
                std::printf("  board %4.0f MB/s, %-22s ", rate, kind.name);
                if (!failure.empty()) {
                    std::printf("%s", failure.c_str());
                    if (failure.back() != '\n')
                        std::printf("\n");
                    continue;
                }
                std::printf("%6.0f MB/s = %.3f of the limit %.0f MB/s", best, best / limit, limit);
                if (kind.readAhead)
                    std::printf(" (goal: %.2f or more)", goal);
                if (kind.realtime)
                    std::printf(" [%s]", scheduling.c_str());
                std::printf("\n");
            }
        }
        std::fflush(stdout);
    }
}

// The simulated board's timeline: "send T" and "done T LAST" lines.
struct Timeline
{
    std::vector<long long> sends;
    struct Done
    {
        long long at;
        std::optional<long long> lastRunning;
    };
    std::vector<Done> dones;
};

Timeline readTimeline(const std::string& path)
{
    Timeline t;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind, a, b;
        words >> kind >> a >> b;
        if (kind == "send")
            t.sends.push_back(std::stoll(a));
        else if (kind == "done")
            t.dones.push_back(
                {std::stoll(a), b == "-" ? std::nullopt : std::optional<long long>(std::stoll(b))});
    }
    return t;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at =
        std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

// One endless run's figures from the simulated board's timeline and the summary.
struct EndlessFigures
{
    bool ok = false;
    std::string failure;
    double share = 0; // of the board's rate
    std::size_t transfers = 0;
    double p50 = 0, p99 = 0, max = 0; // idle gap, microseconds
    std::size_t unseen = 0;           // done without a poll that saw the transfer running
    double idleP50 = 0, idleP99 = 0;  // the board's idle time, every transfer: its end to the next send, us
    double ownP99 = -1;               // kelm-bench's own idle gap p99, microseconds
    double cpuShare = 0;              // of one core, over the run
    std::string scheduling;
};

EndlessFigures endlessRun(const Scratch& scratch, double rate, std::uint32_t bytes, bool realtime)
{
    const std::string out = scratch.file("summary.json");
    const std::string timelinePath = scratch.file("timeline.txt");
    char seconds[32], hexBytes[16];
    std::snprintf(seconds, sizeof seconds, "%g", endlessSeconds());
    std::snprintf(hexBytes, sizeof hexBytes, "%x", bytes);
    std::error_code ignored;
    fs::remove(timelinePath, ignored);
    std::vector<std::string> args = {"send",   "--pattern", "ramp32", "--bytes",
                                     hexBytes, "--endless", seconds};
    if (realtime)
        args.push_back("--realtime");
    const Run run = runBench(args, rate, out, timelinePath);
    EndlessFigures f;
    if (realtime && jsonText(run.summary, "status") == "usage") {
        f.failure = "this kelm-bench has no --realtime";
        return f;
    }
    f.transfers = static_cast<std::size_t>(std::max(0.0, jsonNumber(run.summary, "transfers")));
    const Timeline t = readTimeline(timelinePath);
    if (run.status != 0 || f.transfers == 0 || t.sends.empty() || t.dones.size() < f.transfers) {
        f.failure = "failed (status " + std::to_string(run.status) + "): " + run.summary;
        return f;
    }
    const double span = static_cast<double>(t.dones[f.transfers - 1].at - t.sends.front()) / 1e9;
    f.share = megabytesPerSecond(static_cast<std::uint64_t>(f.transfers) * bytes, span) / rate;
    std::vector<double> gaps;
    for (std::size_t k = 0; k + 1 < t.sends.size() && k < t.dones.size(); ++k) {
        if (t.dones[k].lastRunning)
            gaps.push_back(static_cast<double>(t.sends[k + 1] - *t.dones[k].lastRunning) / 1e3);
        else
            ++f.unseen;
    }
    // The board idles from each transfer's end (its send plus its length at the
    // board's rate, as the simulated board times it) to the next send: every
    // transfer counts, also those no poll saw running (seen done late).
    const double length = std::ceil(static_cast<double>(bytes) * 1000.0 / rate);
    std::vector<double> boardIdle;
    for (std::size_t k = 0; k + 1 < t.sends.size() && k < f.transfers; ++k)
        boardIdle.push_back((static_cast<double>(t.sends[k + 1] - t.sends[k]) - length) / 1e3);
    f.idleP50 = percentile(boardIdle, 0.5);
    f.idleP99 = percentile(boardIdle, 0.99);
    f.p50 = percentile(gaps, 0.5);
    f.p99 = percentile(gaps, 0.99);
    f.max = gaps.empty() ? 0.0 : *std::max_element(gaps.begin(), gaps.end());
    // kelm-bench's own timing, from its own polls: "idle_gap": {..., "p99": seconds, ...}.
    const std::size_t idle = run.summary.find("\"idle_gap\":");
    f.ownP99 = idle == std::string::npos ? -1.0 : jsonNumber(run.summary.substr(idle), "p99") * 1e6;
    const double wall = jsonNumber(run.summary, "seconds");
    f.cpuShare = wall > 0 ? run.cpuSeconds / wall : 0.0;
    f.scheduling = runScheduling(run.summary);
    f.ok = true;
    return f;
}

void endlessReport()
{
    Scratch scratch;
    if (!scratch.ok()) {
        std::printf("cannot make a scratch folder\n");
        return;
    }
    // The machine's own limit, measured now, in the same conditions as the runs.
    const std::size_t loops = kelm::perf::quickMode() ? 5000 : 50000;
    const WakeLatency normal = measureWakeLatency(false, loops);
    const WakeLatency realtime = measureWakeLatency(true, loops);
    std::printf("the machine's wake-up latency, a thread sleeping 100 us to an absolute time:\n");
    std::printf("  normal priority:    %s\n", latencyWords(normal).c_str());
    std::printf("  real-time priority: %s\n", latencyWords(realtime).c_str());
    if (!realtime.realtime)
        std::printf("    (real-time priority refused: %s)\n", realtime.refusal.c_str());
    bool cyclictest = false;
    for (const int priority : {0, kelm::kRealtimePriority})
        if (const auto c = runCyclictest(priority, loops)) {
            std::printf("  cyclictest -p %-2d:    %s\n", priority, latencyWords(*c).c_str());
            cyclictest = true;
        }
    if (cyclictest)
        std::printf(
            "    (cyclictest holds /dev/cpu_dma_latency at 0 while it runs, which keeps the cores out of\n"
            "    deep idle states; kelm-bench's runs and the figures above do not)\n");
    // The goal for a run at real-time priority.
    const double gapLimit = std::max(20.0, 2.0 * realtime.p99);

    std::printf(
        "kelm-bench --json send --pattern ramp32 --bytes B --endless %g [--realtime]; the rate from the "
        "first\n"
        "send to the last done report counted; the idle gap from the last poll that found a transfer\n"
        "running to the next send (the simulated board's timeline); processor time: kelm-bench's user and\n"
        "system time over its run, in one core's time\n",
        endlessSeconds());
    struct Case
    {
        std::uint32_t bytes;
        double rate;
        double cpuGoal; // share of a core, at 6400 MB/s; 0: none
    } cases[] = {{0x2000000, 1600.0, 0.0}, {0x2000000, 6400.0, 0.30}, {0x200000, 6400.0, 0.50}};
    bool realtimeKnown = true;
    for (const Case& c : cases) {
        for (const bool rt : {false, true}) {
            if (rt && !realtimeKnown)
                continue;
            std::printf("  %2u MiB transfers, board %4.0f MB/s%s: ", c.bytes >> 20, c.rate,
                        rt ? ", --realtime" : "");
            const EndlessFigures f = endlessRun(scratch, c.rate, c.bytes, rt);
            if (!f.ok) {
                std::printf("%s\n", f.failure.c_str());
                if (rt && f.failure.find("no --realtime") != std::string::npos)
                    realtimeKnown = false;
                continue;
            }
            std::printf("%.4f of the board (goal: 0.995 or more), %zu transfers [%s]\n", f.share, f.transfers,
                        f.scheduling.c_str());
            const WakeLatency& machine = rt && realtime.realtime ? realtime : normal;
            std::printf("    idle gap p50 %.1f us, p99 %.1f us, max %.1f us", f.p50, f.p99, f.max);
            if (f.unseen != 0)
                std::printf(", %zu done without a poll that saw the transfer running", f.unseen);
            std::printf("\n    the board idle from each transfer's end to the next send, every transfer: p50 "
                        "%.1f us, "
                        "p99 %.1f us",
                        f.idleP50, f.idleP99);
            std::printf("\n    p99 against the machine's wake-up p99 %.1f us at that priority: x%.2f",
                        machine.p99, machine.p99 > 0 ? f.p99 / machine.p99 : 0.0);
            if (rt && realtime.realtime)
                std::printf(" (goal: p99 %.1f us or less, the larger of 20 us and twice the wake-up p99)",
                            gapLimit);
            std::printf("\n    processor time %.1f %% of a core", 100.0 * f.cpuShare);
            if (c.cpuGoal > 0)
                std::printf(" (goal: %.0f %% or less)", 100.0 * c.cpuGoal);
            char ownGap[48] = "none reported";
            if (f.ownP99 >= 0)
                std::snprintf(ownGap, sizeof ownGap, "%.1f us", f.ownP99);
            std::printf("; kelm-bench's own idle gap p99 %s\n", ownGap);
            std::fflush(stdout);
        }
    }
}

[[maybe_unused]] const bool g_stream =
    kelm::perf::addReport("kelm-bench stream against the board and the plain read", streamReport);
[[maybe_unused]] const bool g_endless =
    kelm::perf::addReport("kelm-bench send --endless against the board", endlessReport);

} // namespace
