// kelm-bench stream, run as the engineer runs it (a process of its own, on the
// simulated board at rate 0), against reading the same file to nowhere in
// 32 MiB reads.
#include "core/page_buffer.h"
#include "perf/perf_board.h"
#include "perf/perf_report.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The C library's environment array, ended by a null pointer; runBench copies it for the child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A whole multiple of kReadBytes: 1 GiB / 32 MiB = 32 pieces, the divisor for the per-piece
// figure.
constexpr std::uint64_t kFileBytes = 1ull << 30; // 1 GiB
constexpr std::uint32_t kReadBytes = 0x2000000;  // 32 MiB, the piece
constexpr int kRounds = 5;

// For example, 1 GiB in 0.1 s is 1024 / 0.1 = 10240 MiB/s. seconds must not be zero.
double mibPerSecond(std::uint64_t bytes, double seconds)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds;
}

// buffer must hold kReadBytes, and each read overwrites the last. End of file and a read error
// both end the loop, so the caller has to compare the total with the expected size; a failed open
// gives 0.
std::uint64_t readToNowhere(const std::string& path, char* buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::uint64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer, kReadBytes)) > 0;)
        total += static_cast<std::uint64_t>(n);
    ::close(fd);
    return total;
}

// The number after "key": in kelm-bench's JSON summary, or -1.
double jsonNumber(const std::string& json, const char* key)
{
    // The quotes and colon are part of the search, so "bytes": does not match inside a longer key
    // such as "total_bytes":. The first match wins, and the colon must follow the key directly.
    const std::string k = std::string("\"") + key + "\":";
    const std::size_t at = json.find(k);
    return at == std::string::npos ? -1.0 : std::strtod(json.c_str() + at + k.size(), nullptr);
}

// Runs kelm-bench --json stream FILE; its exit status (-1 when it did not
// exit) and summary line.
int runBench(const std::string& program, const std::string& file, const std::string& out,
             std::string& summary)
{
    // KELM_ variables of the calling shell are left out, so its settings can't change the run; the
    // two the child needs are added afterwards.
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KELM_", 5) != 0)
            envText.emplace_back(*e);
    envText.push_back("KELM_DRIVER=" + kelm::perf::simulatedBoardPath());
    envText.emplace_back("KELM_SIM_RATE=0");
    // Pointers are taken only once envText is complete, because a later push_back could move the
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn takes pointers to non-const char, hence writable copies that live until the call
    // returns.
    std::string args[] = {program, "--json", "stream", file};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to the file, emptied first so that no earlier round's
    // summary remains. Standard error is still inherited.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno, and does not search PATH, so
    // program must be a path.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    // Waiting reaps the child and ensures that its output is complete before it is read. Death by
    // a signal counts as -1.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    std::ifstream in(out);
    summary.assign(std::istreambuf_iterator<char>(in), {});
    return WEXITSTATUS(status);
}

void report()
{
    // kelm-bench is expected in the same folder as the running executable, whatever the working
    // directory.
    const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "kelm-bench").string();
    std::string pattern = (fs::temp_directory_path() / "kelm_cli_bench_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::printf("cannot create a scratch folder\n");
        return;
    }
    const fs::path dir = pattern;
    const std::string file = (dir / "stream.bin").string();
    const std::string out = (dir / "summary.json").string();
    // Removes the scratch folder on every return from here on. The error_code overload keeps a
    // failed removal from throwing out of the destructor.
    struct Cleanup
    {
        fs::path dir;
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{dir};
    {
        // The inner scope closes the stream, so that its last buffered bytes reach the file before
        // anything reads it.
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        std::vector<char> chunk(1 << 24);
        // The second term adds one per 4 KiB, so neighbouring pages differ: byte 0 is 0, while
        // byte 4096 is 1.
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 131 + (i >> 12));
        // The 16 MiB chunk goes out 64 times, which makes exactly 1 GiB.
        for (std::uint64_t done = 0; done < kFileBytes; done += chunk.size())
            f.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!f.good()) {
            std::printf("cannot write the file to stream\n");
            return;
        }
    }

    // Page-aligned, as kelm-bench's: a buffer off a 64-byte boundary slows the copy.
    const kelm::PageBuffer memory = kelm::allocatePageBuffer(kReadBytes);
    // Touched before the rounds, so that first-use page faults don't count against the plain read.
    kelm::touchPages(memory.get(), kReadBytes);
    char* const buffer = reinterpret_cast<char*>(memory.get());
    readToNowhere(file, buffer); // into the page cache
    // Start values far above any real time in seconds, so the first round replaces them.
    double bestRead = 1e9, bestProcess = 1e9, bestOwn = 1e9;
    // Both measurements alternate within a round, so slow drift of the machine affects both. The
    // minimum keeps the least disturbed run of each.
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        if (readToNowhere(file, buffer) != kFileBytes) {
            std::printf("the plain read fell short\n");
            return;
        }
        bestRead = std::min(bestRead, std::chrono::duration<double>(Clock::now() - start).count());

        std::string summary;
        start = Clock::now();
        const int status = runBench(program, file, out, summary);
        // Covers the spawn, the wait and the reading of the summary file.
        const double process = std::chrono::duration<double>(Clock::now() - start).count();
        // A missing "bytes" reads as -1 and fails here too. The comparison is exact, since a
        // double holds 2^30 without rounding.
        if (status != 0 || jsonNumber(summary, "bytes") != static_cast<double>(kFileBytes)) {
            std::printf("kelm-bench stream failed (status %d): %s\n", status, summary.c_str());
            return;
        }
        bestProcess = std::min(bestProcess, process);
        bestOwn = std::min(bestOwn, jsonNumber(summary, "seconds"));
    }
    const double readRate = mibPerSecond(kFileBytes, bestRead);
    std::printf("1 GiB file in the page cache, best of %d rounds each:\n", kRounds);
    std::printf("  plain read in 32 MiB reads:        %8.0f MiB/s (%.1f ms)\n", readRate, bestRead * 1000.0);
    std::printf("  kelm-bench stream, its own timing: %8.0f MiB/s (%.1f ms)\n",
                mibPerSecond(kFileBytes, bestOwn), bestOwn * 1000.0);
    std::printf("  kelm-bench stream, whole process:  %8.0f MiB/s (%.1f ms, start-up and exit included)\n",
                mibPerSecond(kFileBytes, bestProcess), bestProcess * 1000.0);
    // The ratio of speeds is the inverse ratio of times: a read of 0.100 s against a stream of
    // 0.125 s gives 0.800.
    std::printf("  stream (own timing) / plain read: %.3f\n", bestRead / bestOwn);
    // With the same times, 25 ms over 32 pieces is 0.78 ms each. The two minima may come from
    // different rounds.
    std::printf("  beyond the read: %.2f ms per piece\n",
                (bestOwn - bestRead) * 1000.0 / static_cast<double>(kFileBytes / kReadBytes));
}

[[maybe_unused]] const bool g_report =
    kelm::perf::addReport("kelm-bench stream (simulated board at rate 0)", report);

} // namespace
