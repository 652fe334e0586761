// The readers of a records folder: any bytes as its index (index.jsonl, read by
// kelm-bench history and lab push), and as a record, as history --rebuild and
// lab push read one: its index entry and the rows that the lab's tables take.
// Promised: the index reader takes any bytes, counting each line it cannot take
// and never more lines than there are; every entry it gives is whole (an id, a
// UTC start, a name in the folder) and its line, written again, reads back as
// the same entry. A record is refused with a reason or gives an entry whose
// index line reads back as itself, and rows whose values are finite numbers,
// all of which can be written as JSON.
#include "fuzz/fuzz_target.h"

#include "core/records_index.h"
#include "lab/store.h"

#include <algorithm>
#include <cmath>

namespace fuzz_records_index {

bool isWhole(const kelm::IndexEntry& e)
{
    const auto hex = [](std::string_view t) {
        return t.size() == 64 && t.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    };
    return hex(e.id) && e.utcStart.size() == 24 && e.utcStart[10] == 'T' && e.utcStart.back() == 'Z' &&
           !e.path.empty() && e.path != "." && e.path != ".." &&
           e.path.find_first_of("/\\") == std::string::npos;
}

// The entry's line, as the index is appended to, read back on its own.
void readsBack(const kelm::IndexEntry& e)
{
    const std::string line = kelm::indexLine(e);
    KELM_PROMISE(!line.empty() && line.back() == '\n' && std::count(line.begin(), line.end(), '\n') == 1,
                 "an index line is one line");
    if (line.size() > kelm::kIndexLineMax)
        return;
    const kelm::IndexRead again = kelm::parseIndex(line);
    KELM_PROMISE(again.skipped == 0 && !again.cutLastLine && again.entries.size() == 1 &&
                     again.entries[0] == e,
                 "an entry's index line reads back as the entry: " + line);
}

void index(std::string_view bytes)
{
    const kelm::IndexRead read = kelm::parseIndex(bytes);
    const std::size_t ended = std::size_t(std::count(bytes.begin(), bytes.end(), '\n'));
    KELM_PROMISE(read.entries.size() + read.skipped <= ended, "no more entries and skipped lines than lines");
    KELM_PROMISE(read.cutLastLine == (!bytes.empty() && bytes.back() != '\n'),
                 "a last line without its newline is said, and only that");
    for (const kelm::IndexEntry& e : read.entries) {
        KELM_PROMISE(isWhole(e), "an entry is whole: " + e.id + " " + e.utcStart + " " + e.path);
        readsBack(e);
    }
}

void record(std::string_view bytes)
{
    std::string why;
    const std::optional<nlohmann::json> parsed = kelm::parseRecord(bytes, why);
    KELM_PROMISE(parsed.has_value() == why.empty(), "a record, or why it is none: " + why);
    if (!parsed)
        return;
    const std::optional<kelm::IndexEntry> entry =
        kelm::indexEntryOf(*parsed, kelm::recordId(bytes), "fuzz.json", bytes.size(), why);
    KELM_PROMISE(entry.has_value() == why.empty(), "an entry, or why there is none: " + why);
    if (!entry)
        return;
    KELM_PROMISE(isWhole(*entry), "a record's entry is whole");
    readsBack(*entry);

    const std::optional<kelm::lab::StoredRecord> stored = kelm::lab::storedRecord(*parsed, *entry, why);
    KELM_PROMISE(stored.has_value() == why.empty(), "the lab's rows, or why there are none: " + why);
    if (!stored)
        return;
    for (const nlohmann::json& m : stored->measurements) {
        KELM_PROMISE(m["value"].is_number() && std::isfinite(m["value"].get<double>()),
                     "a stored measurement's value is a finite number: " + m.dump(-1, ' ', true));
        for (const char* bound : {"limit_value", "marginal_value"})
            KELM_PROMISE(m[bound].is_null() || std::isfinite(m[bound].get<double>()),
                         std::string("a stored ") + bound + " is none or finite");
    }
    try {
        (void)stored->steps.dump();
        (void)stored->measurements.dump();
    } catch (const nlohmann::json::exception& e) {
        KELM_PROMISE(false, std::string("the lab's rows are written as JSON: ") + e.what());
    }
}

} // namespace fuzz_records_index

KELM_FUZZ_TARGET(records_index)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fuzz_records_index::index(bytes);
    fuzz_records_index::record(bytes);
}
