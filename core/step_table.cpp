/*
 * Builds two lists, the commands with their options and measurements and the options common to
 * them, and looks entries up by name. makeTable() composes the commands from shared values and the
 * two log helpers; commandTable() runs it once and keeps the result. The lookups go through
 * named(), which hands out pointers into the list it searched. Entries hold bare character
 * pointers, so their text has to outlive the lists. Nothing is parsed or checked here: ranges and
 * defaults are help text only, to be kept in step with the code that applies them.
 */
#include "core/step_table.h"

#include "core/bench_patterns.h"

namespace kelm {

namespace {

// The record of a long run, for send --endless, stream and verify.
void addLogOptions(std::vector<OptionDecl>& options)
{
    options.push_back({"--log", "write JSON lines as the run goes: header, a row per interval, summary"});
    options.push_back({"--transfers", "write one CSV row per transfer: its timing"});
    // The default and the least value repeat RunLogOptions::interval (1.0) and kIntervalMin
    // (0.001) in core/steps.h; a change there has to be made in this text too.
    options.push_back({"--interval", "seconds between the log's rows (default 1, at least 0.001)"});
}

// What the record of a run with transfers that follow each other measures.
void addLogMeasurements(std::vector<MeasurementDecl>& measurements, const char* onlyWith)
{
    // onlyWith goes into all three entries as it is: send passes "--endless", since a single send
    // has no intervals or gaps to measure, and stream passes nullptr because its transfers always
    // follow each other.
    measurements.push_back({"interval_min_mb_per_s", "MB/s", onlyWith});
    measurements.push_back({"idle_gap_p99_s", "s", onlyWith});
    measurements.push_back({"idle_gap_max_s", "s", onlyWith});
}

// Each command is a local that is filled step by step and copied out at the end. The order of the
// steps matters: assigning a list replaces what it held, so the helpers and push_back have to come
// after the assignment.
std::vector<CommandDecl> makeTable()
{
    // An option that several commands take is made once and copied into each, so its help reads
    // the same everywhere. The bound 7FFFFFFF is 2147483647 in decimal.
    const OptionDecl seed{"--seed", "prbs: the seed, 1 to 7FFFFFFF (decimal); without it a new one"};
    const OptionDecl minRate{"--min-mbps", "fail (below-limit) when the board's rate is lower"};
    const OptionDecl width16{"--width16", "16-bit data"};
    const OptionDecl realtime{"--realtime",
                              "wait for the board at real-time priority, with the memory locked, "
                              "where the system allows it; else the run goes on and says so"};
    // Two values per entry leave onlyWith at nullptr, so these three count as always made. Each
    // command given this list gets its own copy, and what send appends later does not show up in
    // stream or capture.
    const std::vector<MeasurementDecl> rate{{"bytes", "B"}, {"seconds", "s"}, {"mb_per_s", "MB/s"}};

    CommandDecl send{"send", "fill the buffer with a pattern and send it once, or endlessly", {}, rate};
    // The limit is hexadecimal: 2000000 is 33554432 bytes, or 32 MiB. The entry for --pattern
    // keeps just the pointer that patternNames() gives, so that text has to stay alive as long as
    // the table.
    send.options = {{"--pattern", patternNames()},
                    {"--bytes", "length in bytes, hexadecimal, at most 2000000"},
                    width16,
                    {"--endless", "send again on every done report for this many seconds"},
                    seed,
                    minRate};
    addLogOptions(send.options);
    send.options.push_back(realtime);
    // Appended after the three rate figures, which a single send makes as well; this one exists
    // with --endless only.
    send.measurements.push_back({"transfers", "transfers", "--endless"});
    addLogMeasurements(send.measurements, "--endless");

    CommandDecl stream{"stream", "stream a file in 32 MiB pieces, as the panel's Run", {}, rate};
    stream.options = {{"FILE", "the file to stream"},
                      {"--repeat", "stream it this many times"},
                      width16,
                      {"--read-ahead", "read the next piece into a second buffer while the board transfers one "
                                       "(see the README: not every driver allows it)"},
                      minRate};
    addLogOptions(stream.options);
    stream.options.push_back(realtime);
    addLogMeasurements(stream.measurements, nullptr);

    // The name HEX tells how the size is typed: 1000000 to 20000000 is 16 MiB to 512 MiB.
    CommandDecl dma{"dma-size", "read the DMA buffer size, or set it (then read it back)",
                    {{"HEX", "size in bytes, 1000000 to 20000000"}}, {{"dma_size", "B"}}};

    CommandDecl capture{"capture",
                        "read words back from the board into a file",
                        {{"--bytes", "bytes to read, hexadecimal (whole words)"},
                         {"--out", "the file to write; made when the first word arrives"}},
                        rate};
    capture.measurements.push_back({"delivered", "words"});

    CommandDecl verify{"verify", "send a pattern with read-back, read it back word by word and compare", {}, {}};
    verify.options = {{"--pattern", patternNames()},
                      {"--bytes", "length in bytes, hexadecimal, 4 to 2000000, whole 32-bit words"},
                      width16,
                      seed,
                      {"--max-bad-words", "pass with up to this many bad words (default 0)"},
                      {"--errors", "write the bad words to this CSV file"},
                      {"--max-logged", "at most this many rows in the CSV file (default 1000)"},
                      {"--repeat", "verify this many rounds, prbs from seed + round"},
                      {"--for", "verify round after round for this many seconds"}};
    addLogOptions(verify.options);
    verify.options.push_back(realtime);
    // This replaces the whole list, so it has to stand before the push_back below, or the interval
    // figure would be lost. The unit "1" marks a plain ratio.
    verify.measurements = {{"rounds", "rounds"},
                           {"words", "words"},
                           {"bad_words", "words"},
                           {"missing_words", "words"},
                           {"bit_errors", "bits"},
                           {"bit_error_rate", "1"},
                           {"lines_not_exercised", "lines"},
                           {"lines_faulty", "lines"},
                           {"seconds", "s"}};
    // Its rounds are not back to back: the worst interval, no idle gaps.
    verify.measurements.push_back({"interval_min_mb_per_s", "MB/s"});

    // The empty list leaves a limit nothing to name. The last value clears step, which stays true
    // where it is left out, as in dma-size.
    CommandDecl report{"report",
                       "turn a log (--log) into one self-contained HTML file",
                       {{"LOG", "the log"}, {"-o,--out", "the HTML file (default: the log's name with .html)"}},
                       {},
                       false};

    // A plan of steps on the board, and two of its records (or logs) side by side:
    // neither can be a step of a plan.
    CommandDecl accept{"accept",
                       "run an acceptance plan (TOML): its steps, limits and one verdict, with a record",
                       {{"PLAN", "the plan file"},
                        {"--record", "the record (default: SERIAL-TIME.json in --records)"},
                        {"--junit", "also write the result as JUnit XML to this file"},
                        {"--fail-on-marginal", "exit 1 when the plan's verdict is marginal"}},
                       {}};
    CommandDecl compare{"compare",
                        "compare two records of accept (or two logs) measurement by measurement",
                        {{"A", "the record or log to compare with (a golden board's)"},
                         {"B", "the record or log compared with it"},
                         {"--max-regression",
                          "exit 1 when B is worse than A by more than this many per cent in any measurement"}},
                        {},
                        false};

    // The records folder's runs, and the lab's database: neither is a step on the board.
    CommandDecl history{
        "history",
        "list the runs of a records folder from its index, newest first, or make the index again",
        {{"--since", "only the runs that started at or after this UTC date or time (2024-05-06, "
                     "2024-05-06T12:30Z)"},
         {"--rebuild", "make the folder's index again from its records"}},
        {},
        false};
    // Its actions, each with options of its own (lab push --help).
    CommandDecl lab{
        "lab",
        "the lab's PostgreSQL database (from Linux): push records, ask for a board's history, the "
        "first-pass yield, a measurement's trend",
        {{"push", "load every record of a records folder that the database does not hold yet"},
         {"history", "a board's runs across stations and stages, newest first"},
         {"yield", "first-pass yield: the share of boards whose first run of a plan and stage passed"},
         {"trend", "a measurement's median and worst per week"}},
        {},
        false};

    // The braces copy the commands as they are now, so a change to a local has to come before this
    // line. Their order here is the order of the table.
    return {send, stream, dma, capture, verify, report, accept, compare, history, lab};
}

} // namespace

namespace {

// The entry of that name in a list of declarations, or nullptr.
template <class T>
const T* named(const std::vector<T>& list, std::string_view name)
{
    // The comparison is by content, since name is a string_view, and takes the whole name with its
    // case and dashes. "--out" finds capture's option, but report's entry is spelled "-o,--out"
    // and matches only as that. With duplicates the first entry wins.
    for (const T& entry : list)
        if (name == entry.name)
            return &entry;
    // The pointer returned above refers to an element of the caller's list, so the list must
    // outlive it and must not grow meanwhile; a temporary list would leave it dangling.
    return nullptr;
}

} // namespace

// Searches this command's own options only: "--timeout" gives nullptr here and is found by
// findCommonOption().
const OptionDecl* CommandDecl::option(std::string_view optionName) const
{
    return named(options, optionName);
}

// Finds a measurement whether or not its option is in use: "transfers" of send is found without
// --endless too, so a caller that cares has to look at onlyWith itself.
const MeasurementDecl* CommandDecl::measurement(std::string_view measurementName) const
{
    return named(measurements, measurementName);
}

const std::vector<CommandDecl>& commandTable()
{
    // Made on the first call, which the language keeps to one thread, and not changed afterwards;
    // references and pointers into it therefore stay good until the program's statics are
    // destroyed.
    static const std::vector<CommandDecl> table = makeTable();
    return table;
}

// There is no matching by prefix: "verify" gives its entry, "ver" and an empty name give nullptr.
const CommandDecl* findCommand(std::string_view name)
{
    return named(commandTable(), name);
}

const std::vector<OptionDecl>& commonOptions()
{
    // The 120 seconds named for --timeout repeat kDefaultTimeout in core/steps.h, and the board
    // index 0 repeats the default in StepContext; the text does not follow a change there.
    static const std::vector<OptionDecl> options{
        {"--json", "print the summary as one JSON object"},
        {"--timeout", "give up a wait for the board after this many seconds (default 120)"},
        {"--send-ok",
         "what the driver's send returns when it took the transfer; without it a send's result is "
         "recorded, never judged"},
        {"--overwrite", "let --log, --transfers and --errors empty an existing file"},
        {"--board", "the driver's board index (default 0)"},
        {"--serial", "the board's serial number, for the record"},
        {"--part", "the board's part number, for the record"},
        {"--station", "the test station, for the record (default: this host's name)"},
        {"--operator", "who runs the test, for the record"},
        {"--stage", "the stage of production (incoming, burn-in, final...), for the record"},
        {"--records", "the records folder (default: the current folder): accept keeps its records there, and "
                      "any other command its summary when this is given; history lists its runs"},
    };
    return options;
}

// An option of a single command, such as "--pattern", gives nullptr here; to know whether a
// command takes an option, ask its option() as well.
const OptionDecl* findCommonOption(std::string_view name)
{
    return named(commonOptions(), name);
}

} // namespace kelm
