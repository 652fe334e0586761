// kelm-bench's commands as declared once: each command's name, its one-line
// help, its own options (as kelm-bench spells them) and the measurements it
// makes (as the steps name them, core/steps.h). kelm-bench's command line is
// built from it, and a plan of checks reads from it which options a command
// takes and which measurements a limit may name.
#pragma once

#include <string_view>
#include <vector>

namespace kelm {

struct OptionDecl
{
    const char* name; // "--pattern"; a positional one in capitals: "FILE"
    const char* help;
};

struct MeasurementDecl
{
    const char* name; // "mb_per_s"
    const char* unit; // "MB/s"
    // The option the command makes it with only ("--endless"); nullptr: always.
    const char* onlyWith = nullptr;
};

struct CommandDecl
{
    const char* name; // "send"
    const char* help;
    std::vector<OptionDecl> options; // its own, in the order of its --help
    std::vector<MeasurementDecl> measurements;
    bool step = true; // it asks the board (report and compare do not)

    const OptionDecl* option(std::string_view optionName) const;
    const MeasurementDecl* measurement(std::string_view measurementName) const;
};

// Every command, in the order of kelm-bench's --help.
const std::vector<CommandDecl>& commandTable();
// The command of that name, or nullptr.
const CommandDecl* findCommand(std::string_view name);

// The options that every command takes beside its own: the board, the
// identity, the summary's form, the waits and the files' rule.
const std::vector<OptionDecl>& commonOptions();
const OptionDecl* findCommonOption(std::string_view name);

} // namespace kelm
