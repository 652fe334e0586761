// kelm-bench's command line: the table of commands (each with its own options,
// bound to its own struct, and its function), the options every command takes,
// and the checks that make a value a usage error before anything touches the
// board. The names and help of the commands and options are core's
// (core/step_table.h): declared once, for this command line and for plans.
#pragma once

#include "cli/history_command.h"
#include "cli/lab_command.h"
#include "cli/listing.h"
#include "cli/summary.h"
#include "core/step_table.h"
#include "core/steps.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace CLI {
class App;
}

namespace kelmbench {

// The options that every command takes.
struct CommonOptions
{
    bool json = false;
    double timeout = kelm::kDefaultTimeout; // seconds, for each wait for the board
    kelm::SendOk sendOk = kelm::SendOk::Unknown;
    // --log, --transfers, --errors may name an existing file, which is then emptied.
    bool overwrite = false;
    kelm::Identity identity; // --serial, --part, --station, --operator, --stage; --board
    // --records DIR: the records folder; given, a step's summary is kept there as a record.
    std::optional<std::string> records;
    std::string recordsFolder() const { return records.value_or("."); }
};

// report LOG [-o FILE]
struct ReportOptions
{
    std::string log;
    std::string out; // empty: the log's name with .html
};

// accept PLAN
struct AcceptOptions
{
    std::string plan;
    std::string record;        // empty: SERIAL-TIME.json in the records folder (--records)
    std::string junit;         // empty: none
    bool failOnMarginal = false;
};

// compare A B
struct CompareOptions
{
    std::string a, b;
    std::optional<double> maxRegression; // per cent
};

using CommandOptions = std::variant<kelm::SendOptions, kelm::StreamOptions, kelm::DmaSizeOptions,
                                    kelm::CaptureOptions, kelm::VerifyOptions, ReportOptions, AcceptOptions,
                                    CompareOptions, HistoryOptions, LabOptions>;

struct CommandLine
{
    std::string command; // a name of the command table
    CommonOptions common;
    CommandOptions options; // the command's own
};

struct Command
{
    const kelm::CommandDecl& decl; // name, help, its options' names and help, its measurements
    // Defines the command's own options on `command`, bound to a struct of its
    // own; the function returned gives that struct once the line is parsed.
    std::function<CommandOptions()> (*define)(CLI::App& command);
    // Runs the command: its steps, its result.
    kelm::StepResult (*run)(const kelm::StepContext& context, const CommandOptions& options);
    // A command that prints a summary of its own and gives the exit status
    // (accept, compare) instead of a step's result; nullptr for the others.
    int (*own)(const kelm::StepContext& context, const CommandLine& line) = nullptr;
    // Or, for a command that answers a question (history, lab), instead of run:
    // the answer, printed in place of a summary.
    Listing (*list)(const kelm::StepContext& context, const CommandLine& line) = nullptr;
};

// Every command, in the order of core's table.
const std::vector<Command>& commands();
// The command of that name, or nullptr.
const Command* findCommandEntry(std::string_view name);

struct ParseOutcome
{
    bool run = false; // the options are complete: run the command
    Status status = Status::Ok;
    std::string output; // help for standard output, when asked for
    std::string error;  // the usage error
    // The command a usage error's summary names: the one given, else "kelm-bench".
    std::string command = "kelm-bench";
};

ParseOutcome parseArguments(int argc, char** argv, CommandLine& line);

// The context of the line's command: its board, time limit, send convention,
// files' rule, the lab record's program and the identity ("dut"; the station
// is this host's unless given). The stop request and the progress are the caller's.
kelm::StepContext commandContext(const CommandLine& line, kelm::LabProgram program);

// For a usage error's summary: whether --json is among the arguments.
bool jsonAsked(int argc, char** argv);

} // namespace kelmbench
