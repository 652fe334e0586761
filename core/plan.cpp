/*
 * Turns the TOML text of an acceptance plan into a Plan checked against a catalog of commands, and
 * turns the plan's steps and files back into command-line arguments and JSON. Bytes go through
 * parsePlan in a fixed order: a scan of the raw text for characters the TOML library must not
 * meet, the library's parse, a Reader that fills the Plan, a check of the dma_size limits, and
 * last the text and its SHA-256. The first error ends the work and carries a line and column. A
 * limit in the result points into the table that limitTable holds for the whole run, while options
 * are matched to their declarations by name, so stepArguments needs the catalog again.
 */
#include "core/plan.h"

#include "core/file_message.h"
#include "core/sha256.h"

// The parser reports its errors as values: a plan's error is an answer, not an
// exceptional path (and the fuzzer feeds it bytes by the million).
#define TOML_EXCEPTIONS 0
// Both macros have to stand before the include, where toml++ looks at them. Nothing here writes
// TOML, so the formatters are left out.
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

namespace kelm::plan {

namespace {

using Json = nlohmann::ordered_json;

Position positionOf(const toml::source_region& region)
{
    // Only the start of the region is kept: an error points at the first character of the key or
    // value.
    return {region.begin.line, region.begin.column};
}

Position positionOf(const toml::node& node)
{
    return positionOf(node.source());
}

Position positionOf(const toml::key& key)
{
    return positionOf(key.source());
}

// A table's entries in the order of the file: toml++ keeps them sorted by key.
std::vector<std::pair<const toml::key*, const toml::node*>> inFileOrder(const toml::table& table)
{
    // The pairs point at the table's own keys and nodes, so they may be used only while the table
    // lives.
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    for (const auto& [key, node] : table)
        entries.emplace_back(&key, &node);
    // Reading in file order makes the first error found the one nearest the top, and keeps options
    // in the order they were written. For {b = 1, a = 2} the library gives a, b and this gives b,
    // a. The column decides between keys on one line.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) {
        const toml::source_position a = x.first->source().begin, b = y.first->source().begin;
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    return entries;
}

// The first error found ends the reading: a plan is right as a whole or refused.
struct Failure
{
    Position at;
    std::string message;
};

// Adds the quotes without escaping anything, so the result suits messages and is not meant to be
// parsed again.
std::string inQuotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// The article is part of the text, so that a message can end with it: "retries is a string, not an
// integer" needs no further grammar.
std::string kindName(const toml::node& node)
{
    switch (node.type()) {
    case toml::node_type::table:
        return "a table";
    case toml::node_type::array:
        return "an array";
    case toml::node_type::string:
        return "a string";
    case toml::node_type::integer:
        return "an integer";
    case toml::node_type::floating_point:
        return "a float";
    case toml::node_type::boolean:
        return "a boolean";
    default:
        return "a date or time";
    }
}

// Accepts 5 as well as 5.0 where a number is wanted. TOML also has inf and nan, which come through
// here as floats, so each caller tests std::isfinite itself. An integer beyond 2^53 may be rounded
// by the conversion.
std::optional<double> numberOf(const toml::node& node)
{
    if (const auto* i = node.as_integer())
        return static_cast<double>(i->get());
    if (const auto* f = node.as_floating_point())
        return f->get();
    return std::nullopt;
}

// Serves both messages and command-line arguments, so the text has to be readable and still give
// back the same double.
std::string numberText(double value)
{
    char text[40];
    // Whole numbers are written out in full: 100000 gives "100000", where the loop below would
    // settle for "1e+05". Below 1e15 a double holds every whole number exactly, so no printed
    // digit is made up.
    if (std::floor(value) == value && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    std::snprintf(text, sizeof text, "%.17g", value);
    // The shortest text that reads back as the same double.
    for (int digits = 1; digits <= 17; ++digits) {
        char shorter[40];
        std::snprintf(shorter, sizeof shorter, "%.*g", digits, value);
        // Digits are added until the text reads back equal: 0.1 stops at one digit, 2.5 at two.
        // Without the search, "%.17g" would show 0.1 as 0.10000000000000001.
        if (std::strtod(shorter, nullptr) == value)
            return shorter;
    }
    // Seventeen digits bring back any finite double, so for those the loop has returned before
    // this line.
    return text;
}

// Plan keys are written with "_" and command-line options with "-": a_b becomes a-b. The argument
// is taken by value because the copy is changed in place.
std::string dashed(std::string name)
{
    for (char& c : name)
        if (c == '_')
            c = '-';
    return name;
}

// The match is exact, case included. The pointer leads into the command's own list of options and
// holds only as long as that list is unchanged.
const OptionDeclaration* findOption(const CommandDeclaration& command, std::string_view name)
{
    for (const OptionDeclaration& o : command.options)
        if (o.name == name)
            return &o;
    return nullptr;
}

std::string optionNames(const CommandDeclaration& command)
{
    std::string names;
    for (const OptionDeclaration& o : command.options)
        names += (names.empty() ? "" : ", ") + o.name;
    // "none" keeps the message that ends in "its options: " complete for a command without
    // options.
    return names.empty() ? "none" : names;
}

std::string commandNames(const Catalog& catalog)
{
    std::string names;
    for (const CommandDeclaration& c : catalog)
        names += (names.empty() ? "" : ", ") + c.name;
    return names;
}

// Options that belong to the plan or the runner, not to a step.
std::optional<std::string> reservedOption(std::string_view name)
{
    // This is asked only after the command's own options were searched, so a command that declares
    // one of these names still gets it. The text replaces the plain "unknown option" with the
    // reason and the right place for the setting.
    if (name == "timeout")
        return std::string("timeout is a key of the step (timeout = SECONDS), not one of its options");
    for (const char* n : {"serial", "part", "station", "operator", "stage", "board"})
        if (name == n)
            return std::string(n) + " is the board's, given once on the accept command line";
    for (const char* n : {"log", "transfers", "json", "overwrite"})
        if (name == n)
            return std::string(n) + " is the plan's own: every step's log goes into the record";
    return std::nullopt;
}

// Walks the parsed tables and fills a Plan. Its methods return a Failure to stop everything, or
// nullopt to go on; what they were filling may be half done after a failure and must be dropped.
// One Reader serves one plan, because the names and paths it has seen stay in its sets.
class Reader
{
public:
    // Keeps a reference, not a copy: the catalog must outlive the Reader.
    Reader(const Catalog& catalog) : m_catalog(catalog) {}

    std::optional<Failure> read(const toml::table& root, Plan& plan)
    {
        // Unknown keys and bad values are found in this loop; keys that are absent can only be
        // noticed after it.
        for (const auto& [keyAt, nodeAt] : inFileOrder(root)) {
            const toml::key& key = *keyAt;
            const toml::node& node = *nodeAt;
            const std::string_view k = key.str();
            if (k == "name") {
                if (auto f = text(node, "the plan's name", plan.name))
                    return f;
            } else if (k == "version") {
                // version = 3 is stored as "3", the same as version = "3". A float such as 1.0 is
                // refused, since its written form would be lost.
                if (const auto* i = node.as_integer())
                    plan.version = std::to_string(i->get());
                else if (auto f = text(node, "the plan's version", plan.version))
                    return f;
            } else if (k == "file") {
                // Both [[file]] and an inline array of tables pass this test. It also assures that
                // as_table() below does not give null for any element.
                const toml::array* files = node.as_array();
                if (!files || !files->is_array_of_tables())
                    return Failure{positionOf(key),
                                   "file is an array of tables: write each file as [[file]]"};
                for (const toml::node& f : *files) {
                    PlanFile file;
                    if (auto failure = readFile(*f.as_table(), file))
                        return failure;
                    plan.files.push_back(std::move(file));
                }
            } else if (k == "step") {
                const toml::array* steps = node.as_array();
                if (!steps || !steps->is_array_of_tables())
                    return Failure{positionOf(key),
                                   "step is an array of tables: write each step as [[step]]"};
                for (const toml::node& s : *steps) {
                    Step step;
                    if (auto f = readStep(*s.as_table(), step))
                        return f;
                    plan.steps.push_back(std::move(step));
                }
            } else {
                return Failure{positionOf(key), "unknown key " + inQuotes(k) +
                                                    " of the plan; its keys are name, version and step"};
            }
        }
        // A key that is absent has no place in the text, so the error points at the start of the
        // file.
        const Position top{1, 1};
        if (!root.contains("name"))
            return Failure{top, "the plan has no name (name = \"...\")"};
        if (!root.contains("version"))
            return Failure{top, "the plan has no version (version = \"...\")"};
        // Covers the plan without a step key, as the loop adds a step for every table it accepts.
        if (plan.steps.empty())
            return Failure{top, "the plan has no step ([[step]])"};
        return std::nullopt;
    }

private:
    std::optional<Failure> text(const toml::node& node, const std::string& what, std::string& out)
    {
        const auto* s = node.as_string();
        if (!s)
            return Failure{positionOf(node), what + " is a string, not " + kindName(node)};
        // The value is stored before the test for emptiness, so after a failure on "" the target
        // is empty too. `what` opens the sentence of each message.
        out = s->get();
        if (out.empty())
            return Failure{positionOf(node), what + " is empty"};
        return std::nullopt;
    }

    // A file's keys: its path, and the options of the send whose bytes it holds.
    std::optional<Failure> readFile(const toml::table& table, PlanFile& file)
    {
        file.at = positionOf(table);
        // A file is described by the options of send, so those declarations also decide the types
        // that are accepted here. A catalog without send cannot describe a file, and the plan is
        // refused.
        const CommandDeclaration* send = findCommand(m_catalog, "send");
        if (!send)
            return Failure{file.at, "this program makes no file: it has no send"};
        // A made-up command named "file" with copies of up to four of send's options. It lets
        // readOptionValue check a file's keys just as it checks a step's, with messages that speak
        // of the file. An option that send does not declare is not copied, and its key then counts
        // as unknown.
        CommandDeclaration declared{"file", {}, {}};
        for (const char* name : {"pattern", "bytes", "seed", "width16"})
            if (const OptionDeclaration* o = findOption(*send, name))
                declared.options.push_back(*o);
        // readOptionValue appends to a Step, so a temporary one collects the values; only its
        // options are kept.
        Step options;
        for (const auto& [keyAt, nodeAt] : inFileOrder(table)) {
            const std::string_view k = keyAt->str();
            if (k == "path") {
                if (auto f = text(*nodeAt, "a file's path", file.path))
                    return f;
                // Paths are compared as written, without resolving them. The set spans the whole
                // plan, so the clash is found whichever [[file]] comes second.
                if (!m_paths.insert(file.path).second)
                    return Failure{positionOf(*nodeAt), "a second file at " + inQuotes(file.path)};
                continue;
            }
            // Tested before readOptionValue so that the message lists a file's keys, path among
            // them, which the made-up command does not know.
            if (!findOption(declared, k))
                return Failure{positionOf(*keyAt),
                               "unknown key " + inQuotes(k) +
                                   " of a file; its keys are path, pattern, bytes, seed and width16"};
            if (auto f = readOptionValue(*keyAt, *nodeAt, declared, options))
                return f;
        }
        file.options = std::move(options.options);
        // text() has already refused an empty path, so an empty one here means that the key was
        // not given.
        if (file.path.empty())
            return Failure{file.at, "the file has no path (path = \"...\")"};
        // These two are demanded of a file whether or not send marks them as required.
        for (const char* needed : {"pattern", "bytes"}) {
            bool given = false;
            for (const OptionValue& o : file.options)
                given = given || o.name == needed;
            if (!given)
                return Failure{file.at, "the file " + inQuotes(file.path) + " has no " + needed};
        }
        return std::nullopt;
    }

    // Works in stages, because TOML leaves the order of keys free: name and command first, then
    // the other keys in file order, then the checks that need the whole step.
    std::optional<Failure> readStep(const toml::table& table, Step& step)
    {
        step.at = positionOf(table);
        // Fetched by key rather than met in the loop: the messages below need the step's name, and
        // the options cannot be checked before the command is known, even if they are written
        // above it.
        const toml::node* name = table.get("name");
        const toml::node* command = table.get("command");
        if (!name)
            return Failure{step.at, "the step has no name (name = \"...\")"};
        if (auto f = text(*name, "a step's name", step.name))
            return f;
        if (!m_names.insert(step.name).second)
            return Failure{positionOf(*name), "a second step named " + inQuotes(step.name) +
                                                  "; every step has a name of its own"};
        if (!command)
            return Failure{step.at,
                           "the step " + inQuotes(step.name) + " has no command (command = \"...\")"};
        if (auto f = text(*command, "a step's command", step.command))
            return f;
        const CommandDeclaration* declared = findCommand(m_catalog, step.command);
        if (!declared)
            return Failure{positionOf(*command), "unknown command " + inQuotes(step.command) + "; one of " +
                                                     commandNames(m_catalog)};
        // Stands in until an options key is met, so that a missing required option is shown at the
        // step's table when there is no options table at all.
        step.optionsAt = step.at;

        // Only remembered in the loop: a marginal table may be written above the limits table that
        // its values are compared with.
        const toml::table* marginal = nullptr;
        for (const auto& [keyAt, nodeAt] : inFileOrder(table)) {
            const toml::key& key = *keyAt;
            const toml::node& node = *nodeAt;
            const std::string_view k = key.str();
            if (k == "name" || k == "command")
                continue;
            if (k == "options") {
                // Set before the options are read, so a required option that is missing from them
                // is shown at this key.
                step.optionsAt = positionOf(key);
                if (auto f = readOptions(node, *declared, step))
                    return f;
            } else if (k == "limits") {
                const toml::table* limits = node.as_table();
                if (!limits)
                    return Failure{positionOf(node), "limits is a table, not " + kindName(node)};
                for (const auto& [lk, lv] : inFileOrder(*limits))
                    if (auto f = readLimit(*lk, *lv, step))
                        return f;
            } else if (k == "marginal") {
                marginal = node.as_table();
                if (!marginal)
                    return Failure{positionOf(node), "marginal is a table, not " + kindName(node)};
            } else if (k == "retries") {
                // Both ends are allowed. The range is tested on the 64-bit value, before the
                // narrowing to unsigned below, so a large or negative count cannot wrap into a
                // small one.
                const auto* i = node.as_integer();
                if (!i || i->get() < 0 || i->get() > static_cast<std::int64_t>(kRetriesMax))
                    return Failure{positionOf(node),
                                   "retries is a count from 0 to " + std::to_string(kRetriesMax)};
                step.retries = static_cast<unsigned>(i->get());
            } else if (k == "critical") {
                const auto* b = node.as_boolean();
                if (!b)
                    return Failure{positionOf(node), "critical is true or false, not " + kindName(node)};
                step.critical = b->get();
            } else if (k == "timeout") {
                // An integer or a float will do. Zero, negative numbers, inf and nan are refused;
                // exactly kTimeoutMax is still accepted.
                const std::optional<double> t = numberOf(node);
                if (!t || !std::isfinite(*t) || *t <= 0.0 || *t > kTimeoutMax)
                    return Failure{positionOf(node),
                                   "timeout is a number of seconds above 0, at most a year"};
                step.timeout = *t;
            } else {
                return Failure{positionOf(key),
                               "unknown key " + inQuotes(k) + " of the step " + inQuotes(step.name) +
                                   "; its keys are name, command, options, limits, marginal, "
                                   "retries, critical and timeout"};
            }
        }
        // Only presence counts here: a required flag that is given as false satisfies the test.
        for (const OptionDeclaration& o : declared->options)
            if (o.required && !step.option(o.name))
                return Failure{step.optionsAt, "the step " + inQuotes(step.name) + " lacks the option " +
                                                   o.name + " that " + step.command + " needs"};
        // Now that every option is known: whether each limit's measurement is made.
        for (const Limit& limit : step.limits)
            if (auto f = checkMade(limit, *declared, step))
                return f;
        // Comes last, when all of the step's limits have been read and found to be measured.
        if (marginal)
            for (const auto& [mk, mv] : inFileOrder(*marginal))
                if (auto f = readMarginal(*mk, *mv, step))
                    return f;
        return std::nullopt;
    }

    std::optional<Failure> readOptions(const toml::node& node, const CommandDeclaration& declared, Step& step)
    {
        const toml::table* options = node.as_table();
        if (!options)
            return Failure{positionOf(node), "options is a table, not " + kindName(node)};
        for (const auto& [okAt, ovAt] : inFileOrder(*options))
            if (auto f = readOptionValue(*okAt, *ovAt, declared, step))
                return f;
        return std::nullopt;
    }

    // Finds the option's declaration, checks the TOML value against its kind and appends it to the
    // step. Steps and files both come through here, so a new kind of option needs its rule in this
    // one switch and its way back in stepArguments.
    std::optional<Failure> readOptionValue(const toml::key& ok, const toml::node& ov, const CommandDeclaration& declared,
                                           Step& step)
    {
        const std::string name(ok.str());
        const OptionDeclaration* o = findOption(declared, name);
        if (!o) {
            if (const auto why = reservedOption(name))
                return Failure{positionOf(ok), *why};
            // Helps someone who copied the name from a command line, where the option is written
            // with dashes.
            std::string hint;
            if (name.find('-') != std::string::npos)
                hint = " (write - as _)";
            return Failure{positionOf(ok), "unknown option " + inQuotes(name) + " of " + declared.name + hint +
                                               "; its options: " + optionNames(declared)};
        }
        const Position at = positionOf(ov);
        Json value;
        switch (o->kind) {
        case OptionDeclaration::Kind::Text:
        case OptionDeclaration::Kind::Hex:
            if (const auto* s = ov.as_string()) {
                value = s->get();
            } else {
                // An unquoted 10 arrives as the integer ten, while as hexadecimal digits it means
                // sixteen. Refusing it avoids a silent change of value, and the hint shows the
                // quoted form.
                std::string hint;
                if (o->kind == OptionDeclaration::Kind::Hex && ov.as_integer())
                    hint = ": it is hexadecimal, so write it as a string (" + name + " = \"" +
                           std::to_string(ov.as_integer()->get()) + "\")";
                return Failure{at, name + " is a string, not " + kindName(ov) + hint};
            }
            break;
        case OptionDeclaration::Kind::Number: {
            const std::optional<double> n = numberOf(ov);
            if (!n || !std::isfinite(*n))
                return Failure{at, name + " is a number, not " + kindName(ov)};
            // An integer is stored as an integer and not as the double tested above: the
            // conversion could round a value beyond 2^53, and stepArguments later prints integers
            // digit for digit.
            if (ov.as_integer())
                value = ov.as_integer()->get();
            else
                value = *n;
            break;
        }
        case OptionDeclaration::Kind::Count:
            // Zero is a valid count; -1 and 3.0 are not, the second because a float is no integer
            // even when it is whole.
            if (const auto* i = ov.as_integer(); i && i->get() >= 0)
                value = i->get();
            else
                return Failure{at, name + " is a count (an integer, 0 or more), not " +
                                       (ov.as_integer() ? std::string("a negative one") : kindName(ov))};
            break;
        case OptionDeclaration::Kind::Flag:
            if (const auto* b = ov.as_boolean())
                value = b->get();
            else
                return Failure{at, name + " is true or false, not " + kindName(ov)};
            break;
        }
        // The position kept is that of the value, not of the key. TOML allows a key once in a
        // table, so a name is not added twice from the same options.
        step.options.push_back({name, value, at});
        return std::nullopt;
    }

    std::optional<Failure> readLimit(const toml::key& key, const toml::node& node, Step& step)
    {
        // The pointer goes into the static table, so it can be kept in the limit and used after
        // the Reader is gone.
        const LimitDeclaration* l = findLimit(key.str());
        if (!l) {
            std::string keys;
            for (const LimitDeclaration& s : limitTable())
                keys += (keys.empty() ? "" : ", ") + std::string(s.key);
            return Failure{positionOf(key),
                           "unknown limit " + inQuotes(key.str()) + "; the limits are " + keys};
        }
        Limit limit;
        limit.key = l->key;
        limit.declared = l;
        limit.at = positionOf(key);
        // These two kinds carry a number to compare with; the others are bare demands that are
        // either made or left out.
        if (l->kind == LimitKind::AtLeast || l->kind == LimitKind::AtMost) {
            const std::optional<double> n = numberOf(node);
            if (!n || !std::isfinite(*n) || *n < 0.0)
                return Failure{positionOf(node), limit.key + " is a number, 0 or more, not " +
                                                     (n ? std::string("that") : kindName(node))};
            limit.value = *n;
        } else {
            const auto* b = node.as_boolean();
            if (!b)
                return Failure{positionOf(node), limit.key + " is true, not " + kindName(node)};
            // Refused rather than ignored, so that a limit standing in the plan is one that is
            // checked.
            if (!b->get())
                return Failure{positionOf(node), limit.key + " = false checks nothing: leave it out"};
        }
        step.limits.push_back(std::move(limit));
        return std::nullopt;
    }

    // Refuses a limit on something the step would not measure. It needs the complete list of
    // options, because a measurement may depend on one of them.
    std::optional<Failure> checkMade(const Limit& limit, const CommandDeclaration& declared, const Step& step)
    {
        const MeasurementDeclaration* made = nullptr;
        for (const MeasurementDeclaration& m : declared.measurements)
            if (m.name == limit.declared->measurement)
                made = &m;
        if (!made)
            return Failure{limit.at, limit.key + " limits " + limit.declared->measurement + ", which " +
                                         declared.name + " does not measure"};
        // `needs` names the option that switches the measurement on. A flag written as false
        // counts as not given; a number counts as given even when it is 0.
        if (!made->needs.empty()) {
            const OptionValue* needed = step.option(made->needs);
            if (!needed || needed->value == Json(false))
                return Failure{limit.at, limit.key + " limits " + limit.declared->measurement + ", which " +
                                             declared.name + " measures only with the option " + made->needs};
        }
        return std::nullopt;
    }

    std::optional<Failure> readMarginal(const toml::key& key, const toml::node& node, Step& step)
    {
        const std::string name(key.str());
        const LimitDeclaration* l = findLimit(name);
        if (!l)
            return Failure{positionOf(key), "unknown limit " + inQuotes(name) + " in marginal"};
        // Points into step.limits, which does not grow in this method, so the pointer still holds
        // when the band is stored at the end.
        Limit* limit = nullptr;
        for (Limit& x : step.limits)
            if (x.key == name)
                limit = &x;
        if (!limit)
            return Failure{positionOf(key),
                           "marginal " + name + " has no limit: give limits." + name + " too"};
        // A limit that is just true has no value from which a band could start.
        if (l->kind != LimitKind::AtLeast && l->kind != LimitKind::AtMost)
            return Failure{positionOf(key), name + " passes or fails; it has no marginal band"};
        const std::optional<double> n = numberOf(node);
        if (!n || !std::isfinite(*n) || *n < 0.0)
            return Failure{positionOf(node), "marginal " + name + " is a number, 0 or more"};
        // On the passing side of the limit: above a least value, below a greatest.
        const bool passingSide = l->kind == LimitKind::AtLeast ? *n >= limit->value : *n <= limit->value;
        // With min_mb_per_s = 100 a marginal of 110 is accepted and 90 refused; with max_bad_words
        // = 5, 3 is accepted and 7 refused. A value equal to the limit is accepted in both cases.
        if (!passingSide)
            return Failure{positionOf(node),
                           "marginal " + name + " = " + numberText(*n) +
                               " lies on the failing side of its limit " + numberText(limit->value) +
                               "; it must be " +
                               (l->kind == LimitKind::AtLeast ? "at or above" : "at or below") + " it"};
        limit->marginal = *n;
        return std::nullopt;
    }

    const Catalog& m_catalog;
    // Step names seen so far in the whole plan.
    std::set<std::string> m_names;
    std::set<std::string> m_paths;
};

// Where the text holds a byte beyond ASCII outside any string or comment, or
// a quote where TOML begins no string, if it does. TOML allows such characters
// only in strings and comments, and the TOML library's check of blanks reaches
// a place it holds unreachable on some of them (U+00A1 to U+0499 among them):
// they are refused before it reads them. A string begins only after "=", "[",
// "{", ",", "." or at a line's start (blanks and comments between), so that
// where a string is, the library finds it too. A byte-order mark at the start
// is the file's, not a character.
struct Outside
{
    Position at;
    // Points at one of the constant texts below, so it needs no owner.
    const char* what;
};
constexpr const char* kBeyondAscii =
    "a character beyond ASCII outside any string or comment (TOML allows one only there)";
constexpr const char* kQuote = "a quote where TOML begins no string";
// In a multi-line basic string the library checks the character after a
// backslash, and those after the blanks and line ends that a line-ending
// backslash takes, for blanks too. (TOML escapes no character beyond ASCII.)
constexpr const char* kAfterBackslash =
    "a character beyond ASCII after a backslash, or after the blanks that a line-ending backslash takes";
std::optional<Outside> characterOutsideStrings(std::string_view text)
{
    std::size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    unsigned line = 1;
    std::size_t lineStart = 0;
    // Starting as a line end lets the text open with a quoted key.
    char before = '\n'; // the last character outside strings and comments, blanks aside
    // Whether keys or values come, in the document, an array or an inline table:
    // a "." is followed by a string only among keys ("a."b""); among values the
    // library reads "1.'x'" as one bare value, the quote within it.
    struct Level
    {
        char opened; // '\n' for the document
        bool values;
    };
    // The bottom level is the document's. No closing bracket matches its '\n', so it is not popped
    // and levels.back() stays valid whatever the input.
    std::vector<Level> levels{{'\n', false}};
    // Within a bare value (a number, a date, true...): the library reads it, and
    // checks each of its characters, up to one that ends a value; brackets and
    // quotes within it are its own ("-[['x" is one value).
    bool bare = false;
    const auto endsValue = [](char c) {
        return std::string_view(" \t\r\n\v\f]},#").find(c) != std::string_view::npos;
    };
    // Has to be called for each character that is stepped over and may be a line end, before i
    // moves on; otherwise the positions given later are wrong.
    const auto next = [&](std::size_t at) {
        if (text[at] == '\n') {
            ++line;
            lineStart = at + 1;
        }
    };
    // Reads i as it is at the call, so i must already stand on the offending byte. Columns count
    // bytes from 1.
    const auto here = [&] { return Position{line, static_cast<unsigned>(i - lineStart + 1)}; };
    const auto startsWith = [&](std::size_t at, std::string_view what) {
        return text.substr(at, what.size()) == what;
    };
    while (i < text.size()) {
        const char c = text[i];
        // Strings and comments are consumed whole further down, so a byte met here lies outside
        // both. The cast matters where char is signed: such bytes would be negative there.
        if (static_cast<unsigned char>(c) >= 0x80)
            return Outside{here(), kBeyondAscii};
        // A bare value begins where a value is due (after "=", "[" or ",", or on a new line of an
        // array) with a character that opens no string, array or inline table. In x = 1.'a' it
        // begins at the 1, so the quote is found inside it and refused.
        if (!bare && levels.back().values && !endsValue(c) &&
            std::string_view("\"'[{").find(c) == std::string_view::npos &&
            (std::string_view("=[,").find(before) != std::string_view::npos ||
             (before == '\n' && levels.back().opened == '[')))
            bare = true;
        if (bare) {
            if (!endsValue(c)) {
                if (c == '"' || c == '\'')
                    return Outside{here(), kQuote};
                // Leaves the value's last character behind, so a quote after a blank, as in x = 1
                // "a", is refused as well.
                before = c;
                next(i);
                ++i;
                continue;
            }
            // The character that ended the value is not consumed: a comma, bracket, line end or
            // "#" still has to do its own work below.
            bare = false;
        }
        // The line end is left for the main loop, which counts it and returns the document to
        // keys. `before` is not touched, so a comment does not change what may follow it.
        if (c == '#') {
            while (i < text.size() && text[i] != '\n')
                ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            // The "." counts only among keys: a."b" = 1 is a dotted key.
            if (std::string_view("=[{,\n").find(before) == std::string_view::npos &&
                (before != '.' || levels.back().values))
                return Outside{here(), kQuote};
            const bool basic = c == '"';
            const std::string_view triple = basic ? "\"\"\"" : "'''";
            // An empty string "" is not mistaken for the start of a triple quote: one quote is
            // taken here, and the loop then finds the closing one at once.
            const bool multi = startsWith(i, triple);
            i += multi ? 3 : 1;
            while (i < text.size()) {
                if (multi ? startsWith(i, triple) : text[i] == c) {
                    i += multi ? 3 : 1;
                    // Up to two quotes of the string's own may come right before its end.
                    for (int extra = 0; multi && extra < 2 && i < text.size() && text[i] == c; ++extra)
                        ++i;
                    break;
                }
                if (!multi && text[i] == '\n')
                    break; // a string that a line ends: the library says so
                if (basic && text[i] == '\\' && i + 1 < text.size()) {
                    // The escaped character is consumed together with its backslash, so the \" in
                    // "a\"b" does not end the string. Literal strings have no escapes and do not
                    // come here.
                    ++i;
                    const auto blank = [&](std::size_t at) {
                        return at < text.size() &&
                               std::string_view(" \t\r\n").find(text[at]) != std::string_view::npos;
                    };
                    // Stops on the last blank and counts the ones before it; the last is counted
                    // by the next(i) that follows, so no line end is counted twice.
                    if (multi && blank(i))
                        for (; blank(i + 1); ++i)
                            next(i);
                    const std::size_t after = multi && blank(i) ? i + 1 : i;
                    if (after < text.size() && static_cast<unsigned char>(text[after]) >= 0x80) {
                        // The last blank may be a line end, so it is counted before i moves to the
                        // offending byte; here() then gives the line of that byte.
                        next(i);
                        i = after;
                        return Outside{here(), kAfterBackslash};
                    }
                    next(i);
                    ++i;
                    continue;
                }
                // Bytes beyond ASCII in a string's text pass here without a test.
                next(i);
                ++i;
            }
            // The quote stands for the whole string, so a second string directly after it, as in
            // "a" "b", is refused.
            before = c;
            continue;
        }
        // A line end is remembered although other blanks are not: it is what allows a string or a
        // value at the start of the next line.
        if (c != ' ' && c != '\t' && c != '\r')
            before = c;
        // The push_back below may move the vector's storage, so this reference must not be used
        // after it.
        Level& level = levels.back();
        if (c == '=') {
            level.values = true;
        } else if (c == '\n' && levels.size() == 1) {
            // A new line of the document starts with a key again. Inside brackets a line end
            // changes nothing, since arrays run over several lines.
            level.values = false;
        } else if ((c == '[' || c == '{') && level.values) {
            // An array opens with values, an inline table with keys. In x = [{a = 1}, 2] the "["
            // pushes values and the "{" keys, "=" turns those to values, "}" returns to the array
            // and "]" to the document. A header such as [name] comes while keys are due, so it
            // pushes nothing and its "]" pops nothing.
            levels.push_back({c, c == '['});
        } else if (c == ',' && level.opened == '{') {
            // In an inline table the next key follows a comma; in an array another value does, so
            // its level is left alone.
            level.values = false;
        } else if ((c == ']' && level.opened == '[') || (c == '}' && level.opened == '{')) {
            levels.pop_back();
        }
        next(i);
        ++i;
    }
    return std::nullopt;
}

} // namespace

// Null for an unknown name. The pointer leads into the catalog and holds as long as the catalog is
// unchanged.
const CommandDeclaration* findCommand(const Catalog& catalog, std::string_view name)
{
    for (const CommandDeclaration& c : catalog)
        if (c.name == name)
            return &c;
    return nullptr;
}

const std::vector<LimitDeclaration>& limitTable()
{
    // Built at the first call and constant from then on, which lets plans keep pointers to its
    // rows. A row gives the key in the plan, the measurement it limits and how the two are
    // compared; the order is also the one in which the message on an unknown limit lists them.
    static const std::vector<LimitDeclaration> table = {
        {"min_mb_per_s", "mb_per_s", LimitKind::AtLeast},
        {"max_idle_gap_p99_s", "idle_gap_p99_s", LimitKind::AtMost},
        {"max_idle_gap_s", "idle_gap_max_s", LimitKind::AtMost},
        {"min_interval_mb_per_s", "interval_min_mb_per_s", LimitKind::AtLeast},
        {"max_bad_words", "bad_words", LimitKind::AtMost},
        {"max_bit_error_rate", "bit_error_rate", LimitKind::AtMost},
        {"all_lines_exercised", "lines_not_exercised", LimitKind::AllExercised},
        {"dma_size", "dma_size", LimitKind::ReadBackEqualsSet},
    };
    return table;
}

const LimitDeclaration* findLimit(std::string_view key)
{
    for (const LimitDeclaration& l : limitTable())
        if (key == l.key)
            return &l;
    return nullptr;
}

// A flag set to false is found like any other option, so a caller that wants it switched on must
// look at the value too. The pointer is lost when the options grow.
const OptionValue* Step::option(std::string_view name) const
{
    for (const OptionValue& o : options)
        if (o.name == name)
            return &o;
    return nullptr;
}

std::string PlanError::text() const
{
    std::string where = file;
    if (at.line != 0)
        where += ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
    return where + ": " + message;
}

// Appends to `bytes` without clearing it, so the caller passes an empty string. After a failure it
// may hold the part that was read.
bool readPlanFile(const std::string& path, std::string& bytes, std::string& error)
{
    fw::CFile file;
    if (!openToRead(file, path, error))
        return false;
    const std::unique_ptr<char[]> chunk(new char[1 << 16]);
    for (;;) {
        const std::int64_t got = file.Read(chunk.get(), 1 << 16);
        if (got < 0) {
            error = "reading " + path + " failed";
            return false;
        }
        if (got == 0)
            return true;
        bytes.append(chunk.get(), static_cast<std::size_t>(got));
        // Tested after each chunk, so reading a huge file stops at most one chunk past the limit.
        // A file of exactly kPlanFileMax bytes is accepted.
        if (bytes.size() > kPlanFileMax) {
            error = path + " is larger than " + std::to_string(kPlanFileMax) + " bytes: not a plan";
            return false;
        }
    }
}

// Gives either a plan or an error: out.plan is set only in the last step, once nothing can be
// refused any more.
PlanParse parsePlan(std::string_view bytes, const std::string& file, const Catalog& catalog)
{
    PlanParse out;
    const auto fail = [&](Position at, std::string message) {
        out.error = PlanError{file, at, std::move(message)};
        return out;
    };
    // Has to come before toml::parse, which must not see the characters that this scan refuses.
    if (const auto outside = characterOutsideStrings(bytes))
        return fail(outside->at, outside->what);
    toml::parse_result parsed = toml::parse(bytes, std::string_view(file));
    // With exceptions switched off, a failed parse comes back as a result that tests false, and
    // table() may be called only after this test.
    if (!parsed)
        return fail(positionOf(parsed.error().source()), std::string(parsed.error().description()));
    Plan plan;
    plan.file = file;
    if (auto f = Reader(catalog).read(parsed.table(), plan))
        return fail(f->at, f->message);
    // A dma_size limit compares the size read back with the size set: the step must set one.
    for (const Step& step : plan.steps)
        for (const Limit& limit : step.limits)
            if (limit.declared->kind == LimitKind::ReadBackEqualsSet) {
                // Not null: readStep has already refused any command that this same catalog lacks.
                const CommandDeclaration* declared = findCommand(catalog, step.command);
                // The size set is taken to be the command's positional option, so a step that
                // gives such an option passes.
                bool set = false;
                for (const OptionDeclaration& o : declared->options)
                    set = set || (o.positional && step.option(o.name));
                if (!set)
                    return fail(limit.at, "dma_size = true compares the size read back with the size set, "
                                          "and the step " +
                                              inQuotes(step.name) + " sets none");
            }
    // The text and the digest come from the same bytes, comments and line ends included, so the
    // stored text can be checked against the digest at any time.
    plan.text = std::string(bytes);
    Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    plan.sha256 = digest.finishHex();
    out.plan = std::move(plan);
    return out;
}

// Builds the arguments in the order command, named options as written, timeout, then "--" and the
// positional ones. A step of send with seed = 7, where seed is not positional, and a timeout of
// 2.5 gives send --seed 7 --timeout 2.5.
std::vector<std::string> stepArguments(const Step& step, const Catalog& catalog)
{
    std::vector<std::string> args{step.command};
    const CommandDeclaration* declared = findCommand(catalog, step.command);
    std::vector<std::string> positional;
    for (const OptionValue& o : step.options) {
        // For a command that the catalog lacks this is null, and each option is then passed by
        // name.
        const OptionDeclaration* os = declared ? findOption(*declared, o.name) : nullptr;
        std::string value;
        // A flag is its name alone when true and nothing when false; no value may follow it, hence
        // the early continue.
        if (o.value.is_boolean()) {
            if (o.value.get<bool>())
                args.push_back("--" + dashed(o.name));
            continue;
        }
        if (o.value.is_string())
            value = o.value.get<std::string>();
        else if (o.value.is_number_integer())
            value = std::to_string(o.value.get<std::int64_t>());
        else
            value = numberText(o.value.get<double>());
        if (os && os->positional) {
            // Held back, because anything placed after the "--" would no longer be read as an
            // option.
            positional.push_back(value);
        } else {
            args.push_back("--" + dashed(o.name));
            args.push_back(value);
        }
    }
    // The timeout is a key of the step and not one of its options, so the loop above has not
    // written it.
    if (step.timeout) {
        args.push_back("--timeout");
        args.push_back(numberText(*step.timeout));
    }
    // After "--": an argument that starts with "-" is still the argument.
    if (!positional.empty()) {
        args.push_back("--");
        args.insert(args.end(), positional.begin(), positional.end());
    }
    return args;
}

Json optionsJson(const PlanFile& file)
{
    Json out = Json::object();
    // The ordered JSON type keeps the order of insertion, so the options appear as in the plan,
    // with their types kept.
    for (const OptionValue& o : file.options)
        out[o.name] = o.value;
    return out;
}

std::vector<std::string> fileArguments(const PlanFile& file, const Catalog& catalog)
{
    // A file is made by the same options as a send, so a temporary step reuses stepArguments. The
    // file's path is not among the arguments; the caller has to deal with it.
    Step send;
    send.command = "send";
    send.options = file.options;
    return stepArguments(send, catalog);
}

Json optionsJson(const Step& step)
{
    Json out = Json::object();
    // A flag given as false is kept here, although stepArguments leaves it out of the command
    // line.
    for (const OptionValue& o : step.options)
        out[o.name] = o.value;
    return out;
}

} // namespace kelm::plan
