/*
 * Turns a finished plan record into what is kept on disk and read by other tools. recordFileName
 * derives a file name from the serial and start time, writeWhole puts text under its final name
 * only once it is complete, and junitXml renders the record as a JUnit report. The report is built
 * from the JSON alone: at and textOf read its fields so that a missing one becomes empty text
 * instead of an error, and escapeXml prepares the values for the XML.
 */
#include "core/acceptance_record.h"

#include "core/numbered_path.h"
#include "fw/file_publish.h"
#include "fw/output_file.h"

#include <cstdio>
#include <ctime>
#include <random>

namespace kelm::plan {

namespace {

using Json = nlohmann::ordered_json;

// Strings come back without quotes, other values as compact JSON: the number 3 gives "3". The
// replace handler puts U+FFFD where bytes are not UTF-8; dump would throw otherwise.
std::string textOf(const Json& value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return value.get<std::string>();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json& at(const Json& object, const char* key)
{
    // A shared null stands in for a missing key or a non-object, so lookups can be chained, as in
    // at(at(record, "plan"), "name"), and a loop over a missing list runs zero times. Otherwise
    // the reference points into object, which has to outlive it.
    static const Json none;
    return object.is_object() && object.contains(key) ? object[key] : none;
}

std::string attribute(const std::string& name, const std::string& value)
{
    return " " + name + "=\"" + escapeXml(value) + "\"";
}

// The steps as the progress on standard error gave them, one line each.
std::string stepLines(const Json& record)
{
    std::string out;
    const Json& steps = at(record, "steps");
    const std::size_t count = steps.is_array() ? steps.size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Json& s = steps[i];
        std::string line = "[" + std::to_string(i + 1) + "/" + std::to_string(count) + "] " +
                           textOf(at(s, "name")) + ": " + textOf(at(s, "verdict"));
        const Json& attempts = at(s, "attempts");
        // Attempts are recorded without gaps, so their count is also the number of the last one:
        // three attempts with retries at 2 give "on attempt 3 of 3".
        if (attempts.is_array() && attempts.size() > 1)
            line += " on attempt " + std::to_string(attempts.size()) + " of " +
                    std::to_string(at(s, "retries").is_number() ? at(s, "retries").get<unsigned>() + 1 : 0);
        if (at(s, "verdict") == Json("not-run"))
            line += " (" + textOf(at(s, "not_run_because")) + ")";
        else if (!textOf(at(s, "text")).empty())
            line += ": " + textOf(at(s, "text"));
        out += line + "\n";
    }
    out += "plan " + textOf(at(at(record, "plan"), "name")) + " " +
           textOf(at(at(record, "plan"), "version")) + ": " + textOf(at(record, "text")) + "\n";
    return out;
}

// The failure's or error's words: the checks that failed, else the attempt's text.
struct Finding
{
    std::string message;
    std::string type;
};

Finding findingOf(const Json& step, const char* verdict)
{
    Finding f;
    const Json& attempts = at(step, "attempts");
    if (!attempts.is_array() || attempts.empty())
        return {"no attempt", verdict};
    const Json& last = attempts.back();
    // Only checks with the step's own verdict count, and only those of the last attempt, which
    // decided it. Two failed limits give both texts joined by "; " and the first one's limit as
    // type; a marginal check beside them is left out.
    for (const Json& c : at(last, "checks"))
        if (at(c, "verdict") == Json(verdict)) {
            f.message += (f.message.empty() ? "" : "; ") + textOf(at(c, "text"));
            if (f.type.empty())
                f.type = textOf(at(c, "limit"));
        }
    // An error or abort can come without checks, so the words fall back to the attempt's error and
    // then to its text.
    if (f.message.empty())
        f.message = textOf(at(last, "error")).empty() ? textOf(at(last, "text")) : textOf(at(last, "error"));
    if (f.type.empty())
        f.type = std::string(verdict) == "aborted" ? "aborted" : textOf(at(last, "status"));
    if (f.type.empty())
        f.type = verdict;
    return f;
}

// Every attempt in a few lines, for the body of a failure or error.
std::string attemptsText(const Json& step)
{
    std::string out;
    for (const Json& a : at(step, "attempts"))
        out += "attempt " + textOf(at(a, "attempt")) + ": " + textOf(at(a, "verdict")) + ": " +
               textOf(at(a, "text")) + "\n";
    return out;
}

std::string seconds3(const Json& value)
{
    char text[32];
    // A missing or non-numeric value becomes "0.000", and 1.23456 becomes "1.235".
    std::snprintf(text, sizeof text, "%.3f", value.is_number() ? value.get<double>() : 0.0);
    return text;
}

} // namespace

std::string recordFileName(const Json& serial, std::chrono::system_clock::time_point utcStart)
{
    std::string name = serial.is_string() ? serial.get<std::string>() : std::string();
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        // ASCII ranges, so the locale has no say. Path separators become '_' too, so a serial
        // cannot lead out of the folder: "AB/12 3" gives "AB_12_3". A UTF-8 character of two bytes
        // gives two underscores.
        const bool plain = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                           c == '-' || c == '_' || c == '.' || c == '+';
        if (!plain)
            c = '_';
    }
    // A leading dot would hide the file on Unix-like systems.
    if (!name.empty() && name[0] == '.')
        name[0] = '_';
    if (name.size() > 64)
        name.resize(64);
    if (name.empty())
        name = "unknown";
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(utcStart.time_since_epoch()).count();
    // ms is split into whole seconds for the calendar and a rest for the name: 1500 gives second 1
    // and ".500Z", and a rest of 7 is padded to ".007Z".
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char time[40];
    std::strftime(time, sizeof time, "%Y%m%dT%H%M%S", &utc);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(ms % 1000));
    return name + "-" + time + millis + ".json";
}

// Only looks and reserves nothing: another process can take the name before it is used. writeWhole
// without replace picks its number at the moment of publishing instead.
std::string firstFreePath(const std::string& path)
{
    for (unsigned number = 1;; ++number) {
        const std::string candidate = kelm::numberedPath(path, number);
        if (!fw::pathTaken(candidate))
            return candidate;
    }
}

namespace {

// A name beside `path` that no other writer takes: ".NAME.1a2b3c4d.partial".
std::string temporaryBeside(const std::string& path)
{
    // folder keeps its trailing slash, and a bare name leaves it empty, which puts the temporary
    // file in the current directory. Staying in the target's folder means the final name is given
    // within one folder.
    const std::size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::random_device device;
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(device()));
    return folder + "." + name + "." + tag + ".partial";
}

} // namespace

// The text is written and synced under a temporary name first, so a reader of the target does not
// meet a half-written file. When replace is false the target may carry a number, so callers have
// to take the name from the result's path.
WrittenFile writeWhole(const std::string& path, const std::string& text, bool replace)
{
    WrittenFile out;
    const std::string temporary = temporaryBeside(path);

    fw::OutputFile file;
    // Made where nothing is: a file planted at the temporary name is never written.
    const bool written = file.open(temporary, fw::OutputFile::Create::Exclusive) &&
                         file.write(text.data(), text.size()) && file.sync();
    // close stands first in the test so that it runs even when opening or writing failed.
    if (!file.close() || !written) {
        out.error =
            "Could not " + std::string(file.failedStep()) + " " + temporary + ": " + file.reason() + ".";
        // Removed only when this call created it: if Exclusive refused because the name was in
        // use, that file belongs to someone else.
        if (file.created())
            fw::removeFile(temporary);
        return out;
    }
    for (unsigned number = 1;; ++number) {
        const std::string target = replace ? path : kelm::numberedPath(path, number);
        std::string reason;
        switch (fw::publishFile(temporary, target, replace, reason)) {
        case fw::Published::Done:
            out.ok = true;
            out.path = target;
            return out;
        case fw::Published::Taken:
            continue;
        case fw::Published::Failed:
            fw::removeFile(temporary);
            out.error = "Could not name " + temporary + " " + target + ": " + reason + ".";
            return out;
        }
    }
}

std::string escapeXml(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const auto bad = [&] { out += "\xEF\xBF\xBD"; };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // An XML parser turns raw line breaks and tabs in attribute values into spaces;
            // character references keep them.
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '\t':
                out += "&#9;";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    bad(); // XML 1.0 has no place for other control characters
                else
                    out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A whole UTF-8 sequence of a character that XML allows, or U+FFFD.
        const std::size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        // length is 0 for stray continuation bytes and for C0 and C1; F5 and above are caught by
        // the second test. The size test has to come before the loop below reads the bytes after
        // i.
        if (length == 0 || (c >= 0xF5) || i + length > text.size()) {
            bad();
            ++i;
            continue;
        }
        // The lead byte gives its low bits and each following byte six more: C3 A9 gives 3, then 3
        // << 6 | 0x29 = 0xE9.
        std::uint32_t code = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        bool whole = true;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char n = static_cast<unsigned char>(text[i + k]);
            whole = whole && (n & 0xC0) == 0x80;
            code = code << 6 | (n & 0x3F);
        }
        // Refuses overlong forms: E0 80 AF decodes to 0x2F, which is below 0x800 and so did not
        // need three bytes.
        const bool shortest = (length == 2 && code >= 0x80) || (length == 3 && code >= 0x800) ||
                              (length == 4 && code >= 0x10000 && code <= 0x10FFFF);
        const bool allowed = !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF;
        if (!whole || !shortest || !allowed) {
            bad();
            // Only one byte is skipped, so the rest is looked at afresh: the surrogate ED A0 80
            // gives three U+FFFD, one per byte.
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

std::string junitXml(const Json& record)
{
    const Json& plan = at(record, "plan");
    const Json& steps = at(record, "steps");
    const Json& dut = at(record, "dut");
    const Json& lab = at(record, "lab");
    // The totals stand in the opening tag, so the steps are counted before their test cases are
    // written. An aborted step counts as an error; a marginal one adds to tests alone.
    std::size_t tests = 0, failures = 0, errors = 0, skipped = 0;
    for (const Json& s : steps) {
        ++tests;
        const std::string v = textOf(at(s, "verdict"));
        failures += v == "fail";
        errors += v == "error" || v == "aborted";
        skipped += v == "not-run";
    }
    const std::string host = textOf(at(lab, "host")).empty() ? "localhost" : textOf(at(lab, "host"));
    const std::string suite = textOf(at(plan, "name"));

    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite";
    xml += attribute("name", suite);
    xml += attribute("timestamp", textOf(at(record, "local_start")));
    xml += attribute("hostname", host);
    xml += attribute("tests", std::to_string(tests));
    xml += attribute("failures", std::to_string(failures));
    xml += attribute("errors", std::to_string(errors));
    xml += attribute("skipped", std::to_string(skipped));
    xml += attribute("time", seconds3(at(record, "seconds")));
    xml += ">\n  <properties>\n";
    const struct
    {
        const char* name;
        std::string value;
    } properties[] = {
        {"serial", textOf(at(dut, "serial"))},
        {"part", textOf(at(dut, "part"))},
        {"station", textOf(at(dut, "station"))},
        {"operator", textOf(at(dut, "operator"))},
        {"stage", textOf(at(dut, "stage"))},
        {"board", textOf(at(dut, "board"))},
        {"driver.sha256", textOf(at(at(lab, "driver"), "sha256"))},
        {"plan.sha256", textOf(at(plan, "sha256"))},
        {"plan.version", textOf(at(plan, "version"))},
        {"verdict", textOf(at(record, "verdict"))},
    };
    for (const auto& p : properties)
        xml += "    <property" + attribute("name", p.name) + attribute("value", p.value) + "/>\n";
    xml += "  </properties>\n";

    for (const Json& s : steps) {
        // Summed over the attempts: 2 s and 3 s on two attempts show as "5.000", and a step that
        // was not run shows "0.000".
        double time = 0.0;
        for (const Json& a : at(s, "attempts"))
            time += at(a, "seconds").is_number() ? at(a, "seconds").get<double>() : 0.0;
        xml += "  <testcase" + attribute("name", textOf(at(s, "name"))) + attribute("classname", suite) +
               attribute("time", seconds3(Json(time)));
        const std::string v = textOf(at(s, "verdict"));
        if (v == "fail" || v == "error" || v == "aborted") {
            const char* element = v == "fail" ? "failure" : "error";
            const Finding f = findingOf(s, v.c_str());
            xml += ">\n    <" + std::string(element) + attribute("message", f.message) +
                   attribute("type", f.type) + ">" + escapeXml(attemptsText(s)) + "</" + element +
                   ">\n  </testcase>\n";
        } else if (v == "not-run") {
            xml += ">\n    <skipped" + attribute("message", "not run: " + textOf(at(s, "not_run_because"))) +
                   "/>\n  </testcase>\n";
        } else {
            // Pass and marginal come here: a test case without a child element counts as passed in
            // JUnit's format.
            xml += "/>\n";
        }
    }
    xml += "  <system-out>" + escapeXml(stepLines(record)) + "</system-out>\n  <system-err></system-err>\n";
    return xml + "</testsuite>\n";
}

} // namespace kelm::plan
