#include "cli/options.h"

#include "cli/bench_patterns.h"
#include "core/board_steps.h"
#include "core/hex_entry.h"
#include "core/patterns.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace kelmbench {

namespace {

// Only text that the panel's entry rule reads whole: digits with an optional
// "0x", nothing after them.
std::string checkHex(const std::string& text)
{
    std::size_t i = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        i = 2;
    bool digits = i < text.size();
    for (; i < text.size(); ++i)
        digits = digits && std::isxdigit(static_cast<unsigned char>(text[i]));
    return digits ? std::string() : "a hexadecimal number is expected, not \"" + text + "\"";
}

// A length that holds at least one 32-bit word (after the cap, if any).
std::string checkWords(const std::string& text, bool capped)
{
    if (std::string e = checkHex(text); !e.empty())
        return e;
    std::uint32_t bytes = kelm::hexEntryValue(text);
    if (capped)
        bytes = kelm::capTransfer(bytes);
    return bytes >= 4 ? std::string()
                      : "the length " + text + " holds no whole 32-bit word; at least 4 bytes";
}

// verify reads back 32-bit words (with --width16 each holds two 16-bit words):
// a length with a part word at its end would leave that part uncompared.
std::string checkWholeWords(const std::string& text)
{
    if (std::string e = checkWords(text, true); !e.empty())
        return e;
    const std::uint32_t bytes = kelm::capTransfer(kelm::hexEntryValue(text));
    return bytes % 4 == 0 ? std::string()
                          : "the length " + text +
                                " is not whole 32-bit words, as verify reads them back (two 16-bit words "
                                "each with --width16); its last " +
                                std::to_string(bytes % 4) + " bytes would not be compared";
}

std::string checkDmaSize(const std::string& text)
{
    if (std::string e = checkHex(text); !e.empty())
        return e;
    const std::uint32_t size = kelm::hexEntryValue(text);
    return kelm::dmaSizeInRange(size)
               ? std::string()
               : "the DMA buffer size " + hex(size) + " is outside 0x1000000..0x20000000";
}

// A finite number in [min, max] (or (min, max]): "nan", "inf" and trailing text are refused.
CLI::Validator finite(double min, double max, bool minExcluded, const std::string& unit)
{
    return CLI::Validator(
        [=](const std::string& text) -> std::string {
            const char* begin = text.c_str();
            char* end = nullptr;
            errno = 0;
            const double value = std::strtod(begin, &end);
            if (end == begin || *end != '\0' || !std::isfinite(value) || errno == ERANGE)
                return "a finite number of " + unit + " is expected, not \"" + text + "\"";
            if (value < min || value > max || (minExcluded && value == min))
                return "\"" + text + "\" " + unit + " is outside " + (minExcluded ? "(" : "[") +
                       std::to_string(min) + ", " + std::to_string(max) + "]";
            return {};
        },
        unit, unit);
}

// A count: decimal digits only (no sign), at most `max`. CLI11 alone would
// take "-1" as the largest unsigned number and saturate one beyond it.
CLI::Validator count(std::uint64_t max)
{
    return CLI::Validator(
        [=](const std::string& text) -> std::string {
            bool digits = !text.empty();
            for (const char c : text)
                digits = digits && c >= '0' && c <= '9';
            if (!digits)
                return "a count (decimal digits, no sign) is expected, not \"" + text + "\"";
            errno = 0;
            const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
            if (errno == ERANGE || value > max)
                return "the count " + text + " is larger than " + std::to_string(max);
            return {};
        },
        "COUNT", "count");
}

// A path to write: an empty one would silently mean no file.
std::string checkPath(const std::string& text)
{
    return text.empty() ? "an empty path names no file" : std::string();
}

CLI::Validator seconds(double min, double max, bool minExcluded)
{
    return finite(min, max, minExcluded, "seconds");
}

std::string checkPattern(const std::string& text)
{
    if (parsePattern(text))
        return {};
    return "unknown pattern \"" + text + "\"; one of " + patternNames();
}

} // namespace

bool sendTaken(SendOk convention, std::int32_t result)
{
    switch (convention) {
    case SendOk::Nonzero:
        return result != 0;
    case SendOk::Zero:
        return result == 0;
    case SendOk::Unknown:
        break;
    }
    return true;
}

std::string sendOkName(SendOk convention)
{
    return convention == SendOk::Nonzero ? "nonzero" : convention == SendOk::Zero ? "zero" : "";
}

std::string refusalWords(const char* call, std::int32_t result, SendOk convention)
{
    return std::string(call) + " gave " + std::to_string(result) + " (--send-ok " + sendOkName(convention) +
           ")";
}

bool jsonAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--json") == 0)
            return true;
    return false;
}

std::string commandNamed(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        for (const char* name : {"send", "stream", "dma-size", "capture", "verify", "report"})
            if (std::strcmp(argv[i], name) == 0)
                return name;
    return "kelm-bench";
}

ParseOutcome parseArguments(int argc, char** argv, Options& o)
{
    CLI::App app{
        "Transfers, captures and read-back checks on the PCIe-Kelm board, from a shell or a script.\n"
        "Lengths and sizes are hexadecimal, as in the window. The driver library is KELM_DRIVER.",
        "kelm-bench"};
    app.require_subcommand(1);
    app.fallthrough(); // the global options after the command too
    app.add_flag("--json", o.json, "print the summary as one JSON object");
    app.add_option("--timeout", o.timeout,
                   "give up a wait for the board after this many seconds (default 120)")
        ->check(seconds(0.0, kSecondsMax, true));
    app.add_option_function<std::string>(
           "--send-ok",
           [&o](const std::string& name) { o.sendOk = name == "zero" ? SendOk::Zero : SendOk::Nonzero; },
           "what the driver's send returns when it took the transfer; without it a send's result is "
           "recorded, never judged")
        ->check(CLI::IsMember({"nonzero", "zero"}));

    const CLI::Validator hexNumber(checkHex, "HEX", "hexadecimal");
    const CLI::Validator captureWords([](const std::string& t) { return checkWords(t, false); }, "HEX",
                                      "words");
    const CLI::Validator pattern(checkPattern, "PATTERN", "pattern");
    const CLI::Validator path(checkPath, "FILE", "path");
    app.add_flag("--overwrite", o.overwrite, "let --log, --transfers and --errors empty an existing file");
    const char* patternHelp = patternNames();
    const auto seedOption = [&](CLI::App* command) {
        command->add_option("--seed", o.seed, "prbs: the seed, 1 to 7FFFFFFF (decimal); without it a new one")
            ->check(count(kPrbsSeedMax) & CLI::Range(1u, kPrbsSeedMax));
    };
    // The record of a long run: its log, a row per transfer, the interval of the rows.
    const auto logOptions = [&](CLI::App* command) {
        CLI::Option* log =
            command
                ->add_option("--log", o.logFile,
                             "write JSON lines as the run goes: header, a row per interval, summary")
                ->check(path);
        command->add_option("--transfers", o.transfersFile, "write one CSV row per transfer: its timing")
            ->check(path);
        command
            ->add_option("--interval", o.interval,
                         "seconds between the log's rows (default 1, at least 0.001)")
            ->check(seconds(kIntervalMin, kIntervalMax, false));
        return log;
    };
    const auto minRateOption = [&](CLI::App* command) {
        command->add_option("--min-mbps", o.minMbps, "fail (below-limit) when the board's rate is lower")
            ->check(finite(0.0, 1e9, true, "MB/s"));
    };

    CLI::App* send =
        app.add_subcommand("send", "fill the buffer with a pattern and send it once, or endlessly");
    send->add_option("--pattern", o.pattern, patternHelp)->required()->check(pattern);
    send->add_option("--bytes", o.bytes, "length in bytes, hexadecimal, at most 2000000")
        ->required()
        ->check(hexNumber);
    send->add_flag("--width16", o.width16, "16-bit data");
    send->add_option("--endless", o.endless, "send again on every done report for this many seconds")
        ->check(seconds(0.0, kSecondsMax, false));
    seedOption(send);
    minRateOption(send);
    for (CLI::Option* option : {logOptions(send), send->get_option("--transfers")})
        option->needs(send->get_option("--endless"));

    CLI::App* stream = app.add_subcommand("stream", "stream a file in 32 MiB pieces, as the panel's Run");
    stream->add_option("FILE", o.file, "the file to stream")->required();
    stream->add_option("--repeat", o.repeat, "stream it this many times")
        ->check(count(1000000u) & CLI::Range(1u, 1000000u));
    stream->add_flag("--width16", o.width16, "16-bit data");
    stream->add_flag(
        "--read-ahead", o.readAhead,
        "read the next piece into a second buffer while the board transfers one (see the README: "
        "not every driver allows it)");
    minRateOption(stream);
    logOptions(stream);

    CLI::App* dma = app.add_subcommand("dma-size", "read the DMA buffer size, or set it (then read it back)");
    dma->add_option("HEX", o.dmaSize, "size in bytes, 1000000 to 20000000")
        ->check(CLI::Validator(checkDmaSize, "HEX", "size"));

    CLI::App* capture = app.add_subcommand("capture", "read words back from the board into a file");
    capture->add_option("--bytes", o.bytes, "bytes to read, hexadecimal (whole words)")
        ->required()
        ->check(captureWords);
    capture->add_option("--out", o.out, "the file to write; made when the first word arrives")->required();

    CLI::App* verify =
        app.add_subcommand("verify", "send a pattern with read-back, read it back word by word and compare");
    verify->add_option("--pattern", o.pattern, patternHelp)->required()->check(pattern);
    verify->add_option("--bytes", o.bytes, "length in bytes, hexadecimal, 4 to 2000000, whole 32-bit words")
        ->required()
        ->check(CLI::Validator(checkWholeWords, "HEX", "whole words"));
    verify->add_flag("--width16", o.width16, "16-bit data");
    seedOption(verify);
    verify->add_option("--max-bad-words", o.maxBadWords, "pass with up to this many bad words (default 0)")
        ->check(count(UINT64_MAX));
    verify->add_option("--errors", o.errorsFile, "write the bad words to this CSV file")->check(path);
    verify->add_option("--max-logged", o.maxLogged, "at most this many rows in the CSV file (default 1000)")
        ->check(count(UINT64_MAX));
    CLI::Option* repeat =
        verify->add_option("--repeat", o.rounds, "verify this many rounds, prbs from seed + round")
            ->check(count(std::uint64_t{1} << 40) & CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40));
    verify->add_option("--for", o.forSeconds, "verify round after round for this many seconds")
        ->check(seconds(0.0, kSecondsMax, true))
        ->excludes(repeat);
    logOptions(verify);

    CLI::App* report = app.add_subcommand("report", "turn a log (--log) into one self-contained HTML file");
    report->add_option("LOG", o.file, "the log")->required();
    report->add_option("-o,--out", o.out, "the HTML file (default: the log's name with .html)");

    ParseOutcome outcome;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        const int rc = app.exit(e, out, err);
        outcome.output = out.str();
        if (rc != 0) {
            outcome.status = Status::Usage;
            outcome.error = e.what();
        }
        return outcome;
    }
    for (CLI::App* command : app.get_subcommands())
        o.command = command->get_name();
    outcome.run = true;
    return outcome;
}

} // namespace kelmbench
