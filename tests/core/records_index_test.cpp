// The records folder's index: the entry a record gives, lines appended whole
// (a line cut by a crash never counts, and the next one starts afresh), a
// reader that takes any bytes, and the index made again from the records.
#include "core/records_index.h"

#include "core/sha256.h"
#include "tests/support/record_maker.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using kelm::test::MadeRecord;

// The hash worked out apart from the index code, to hold an entry's id against.
std::string sha256Of(const std::string& bytes)
{
    kelm::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finishHex();
}

// Binary mode keeps line ends as they are on every platform, since the tests compare exact bytes.
// A file that cannot be opened reads as an empty string.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed by the end
// of the statement and the next step sees all the bytes.
void writeAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// GoogleTest makes a new fixture object for each test, so no test sees another's records or index.
class RecordsFolder : public ::testing::Test
{
protected:
    std::string folder() const { return m_dir.string(); }
    fs::path index() const { return m_dir / kelm::kIndexName; }

    // A record file in the folder, and its index entry.
    kelm::IndexEntry addRecord(const std::string& name, const MadeRecord& made)
    {
        // The same bytes go to the file and into the entry, so the entry's id and size match the
        // file on disk.
        const std::string bytes = kelm::test::recordText(made);
        writeAll(m_dir / name, bytes);
        std::string why;
        const std::optional<kelm::IndexEntry> e = kelm::indexEntryOfBytes(bytes, name, why);
        EXPECT_TRUE(e) << why;
        // ASSERT cannot be used in a function that returns a value, so a refused record is
        // reported by the EXPECT and an empty entry goes back to the caller.
        return e.value_or(kelm::IndexEntry{});
    }

    // Fails the calling test if the index cannot be read, but does not stop it; skipped and cut
    // lines are not reported here.
    std::vector<kelm::IndexEntry> indexed()
    {
        kelm::IndexRead read;
        std::string error;
        EXPECT_TRUE(kelm::readIndex(folder(), read, error)) << error;
        return read.entries;
    }

    // Must stay declared before m_dir: members are initialised in this order, and m_dir refers to
    // the path this object gives.
    const kelm::test::ScratchFolder m_folder{"kelm-records-"};
    const fs::path& m_dir = m_folder.path();
};

TEST(RecordsIndex, TheEntryOfAPlansRecordAndOfACommandsSummary)
{
    MadeRecord made;
    // Quotes in a serial are plain data and must come back unchanged in the entry.
    made.serial = "SN-1' OR '1'='1";
    made.op = "kim";
    made.verdict = "marginal";
    const std::string bytes = kelm::test::recordText(made);
    std::string why;
    const std::optional<kelm::IndexEntry> plan = kelm::indexEntryOfBytes(bytes, "SN-1-x.json", why);
    ASSERT_TRUE(plan) << why;
    // The id is the SHA-256 of the record's whole bytes, so any change to the file gives another
    // id.
    EXPECT_EQ(plan->id, sha256Of(bytes));
    EXPECT_EQ(plan->serial, "SN-1' OR '1'='1");
    // Not set above: the part, stage, station, plan and start come from what recordText writes for
    // an otherwise untouched MadeRecord, so a change to its defaults shows up here.
    EXPECT_EQ(plan->part, "PCIe-Kelm");
    EXPECT_EQ(plan->stage, "incoming");
    EXPECT_EQ(plan->station, "bench-1");
    EXPECT_EQ(plan->plan, "incoming");
    EXPECT_EQ(plan->planVersion, "3");
    EXPECT_EQ(plan->command, "accept");
    EXPECT_EQ(plan->verdict, "marginal");
    EXPECT_EQ(plan->utcStart, "2024-05-06T09:00:00.000Z");
    EXPECT_EQ(plan->path, "SN-1-x.json");
    EXPECT_EQ(plan->size, bytes.size());

    // A verify's summary: no plan, its status for a verdict, its identity null where not given.
    const nlohmann::json summary = {{"command", "verify"},
                                    {"status", "mismatch"},
                                    {"dut", {{"serial", nullptr}, {"station", "bench-2"}}},
                                    {"lab", {{"utc_start", "2024-05-07T10:11:12.345Z"}}}};
    // This overload takes JSON already parsed, with the hash and size handed in by the caller; the
    // values here are made up and belong to no real bytes.
    const std::optional<kelm::IndexEntry> run =
        kelm::indexEntryOf(summary, std::string(64, 'c'), "v.json", 9, why);
    ASSERT_TRUE(run) << why;
    // A serial that is null and a plan that is absent both end as no value, not as an empty
    // string.
    EXPECT_EQ(run->serial, std::nullopt);
    EXPECT_EQ(run->station, "bench-2");
    EXPECT_EQ(run->plan, std::nullopt);
    EXPECT_EQ(run->command, "verify");
    EXPECT_EQ(run->verdict, "fail");
}

TEST(RecordsIndex, WhatIsNotARecordIsRefusedWithItsReason)
{
    // Each JSON object lacks just one needed thing, so the reason can only be that one. A start
    // that is present but unreadable counts the same as none. The reasons are matched as parts of
    // the message, which may say more.
    const struct
    {
        const char* bytes;
        const char* why;
    } cases[] = {
        {"not json", "not JSON"},
        {"[1, 2]", "not a JSON object"},
        {R"({"verdict": "pass", "lab": {"utc_start": "2024-05-06T09:00:00.000Z"}})", "no \"command\""},
        {R"({"command": "send", "lab": {"utc_start": "2024-05-06T09:00:00.000Z"}})", "no \"verdict\""},
        {R"({"command": "send", "status": "ok"})", "no UTC start"},
        {R"({"command": "send", "status": "ok", "lab": {"utc_start": "yesterday"}})", "no UTC start"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(kelm::indexEntryOfBytes(c.bytes, "x.json", why)) << c.bytes;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.bytes << " gave: " << why;
    }
    std::string why;
    // Valid JSON, but 100000 arrays deep: it must be refused for its depth, with a reason, and not
    // exhaust the stack.
    EXPECT_FALSE(kelm::indexEntryOfBytes(std::string(100000, '[') + std::string(100000, ']'), "x.json", why));
    EXPECT_NE(why.find("nested deeper"), std::string::npos);
}

TEST(RecordsIndex, TheStatusesOfASummaryAsVerdicts)
{
    // Eight statuses fall into four verdicts, so a status cannot be got back from a verdict:
    // failed, timeout, no-board and usage all give error.
    const std::pair<const char*, const char*> cases[] = {
        {"ok", "pass"},      {"below-limit", "fail"}, {"mismatch", "fail"},  {"stopped", "aborted"},
        {"failed", "error"}, {"timeout", "error"},    {"no-board", "error"}, {"usage", "error"},
    };
    for (const auto& [status, verdict] : cases)
        EXPECT_EQ(kelm::verdictOfStatus(status), verdict) << status;
}

TEST_F(RecordsFolder, LinesAreAppendedWholeAndReadBackAsWritten)
{
    MadeRecord a, b;
    // One entry without a serial, so that a missing value is also written and read back.
    b.serial = std::nullopt;
    b.utcStart = "2024-05-06T10:00:00.000Z";
    const kelm::IndexEntry first = addRecord("a.json", a), second = addRecord("b.json", b);
    std::string error;
    ASSERT_TRUE(kelm::appendToIndex(folder(), first, error)) << error;
    ASSERT_TRUE(kelm::appendToIndex(folder(), second, error)) << error;
    // indexLine brings its own line end, and the file holds nothing but these lines, in the order
    // they were appended.
    EXPECT_EQ(readAll(index()), kelm::indexLine(first) + kelm::indexLine(second));
    EXPECT_EQ(indexed(), (std::vector<kelm::IndexEntry>{first, second}));
}

TEST_F(RecordsFolder, ALineCutByACrashNeverCountsAndTheNextStartsAfresh)
{
    const kelm::IndexEntry first = addRecord("a.json", MadeRecord{});
    MadeRecord later;
    later.utcStart = "2024-05-06T11:00:00.000Z";
    const kelm::IndexEntry second = addRecord("b.json", later);
    const std::string whole = kelm::indexLine(first);
    // A crash after every length of the second line's write but the last.
    const std::string cutLine = kelm::indexLine(second);
    // Lengths 1, 8, 15 and so on, up to two bytes short of the line. A line lacking only its
    // newline is left out: its JSON is complete, so once ended it would not count as skipped.
    for (std::size_t cut = 1; cut + 1 < cutLine.size(); cut += 7) {
        // Written afresh on each turn, because the append below has lengthened the file.
        writeAll(index(), whole + cutLine.substr(0, cut));
        kelm::IndexRead read;
        std::string error;
        ASSERT_TRUE(kelm::readIndex(folder(), read, error)) << error;
        EXPECT_EQ(read.entries, std::vector<kelm::IndexEntry>{first}) << "cut at " << cut;
        // A last line without its end is told by this flag alone and is not counted in skipped.
        EXPECT_TRUE(read.cutLastLine);
        EXPECT_EQ(read.skipped, 0u);
        // The run that comes next appends its line on a line of its own.
        ASSERT_TRUE(kelm::appendToIndex(folder(), second, error)) << error;
        // A fresh result, so that nothing from the first read can pass for the second's.
        read = kelm::IndexRead{};
        ASSERT_TRUE(kelm::readIndex(folder(), read, error)) << error;
        EXPECT_EQ(read.entries, (std::vector<kelm::IndexEntry>{first, second})) << "cut at " << cut;
        EXPECT_EQ(read.skipped, 1u) << "the cut line, now ended, is not an index line";
        EXPECT_FALSE(read.cutLastLine);
    }
}

TEST(RecordsIndex, TheReaderTakesAnyBytesAndCountsWhatIsNotAnIndexLine)
{
    kelm::IndexEntry e;
    e.id = std::string(64, 'a');
    e.command = "accept";
    e.verdict = "pass";
    e.utcStart = "2024-05-06T09:00:00.000Z";
    e.path = "a.json";
    std::string good = kelm::indexLine(e);
    // Takes off the newline, so that each case below chooses its own line end.
    good.pop_back();
    // Changes one field of a good line, so that only this field can be why the line is skipped.
    const auto edited = [&](const std::string& key, const nlohmann::json& value) {
        nlohmann::json j = nlohmann::json::parse(good);
        j[key] = value;
        return j.dump();
    };
    // The overlong line ends in a good entry after blanks that JSON would ignore, so its length
    // alone rules it out, and the line after it still counts. The last case gives its length, 4,
    // because a string made from the literal alone would stop at the leading zero byte.
    const struct
    {
        std::string bytes;
        std::size_t entries, skipped;
    } cases[] = {
        {"", 0, 0},
        {good + "\n", 1, 0},
        {good + "\r\n", 1, 0},                 // written on Windows by hand
        {"\n\n" + good + "\n\n", 1, 0},        // blank lines are no lines
        {"{\"id\": 1}\n" + good + "\n", 1, 1}, // wrong types
        {"garbage\n" + good + "\n", 1, 1},
        {std::string(kelm::kIndexLineMax + 1, ' ') + good + "\n" + good + "\n", 1, 1}, // overlong
        {edited("id", "ABC") + "\n", 0, 1},                                            // not a SHA-256
        {edited("path", "../../etc/passwd") + "\n", 0, 1}, // a path out of the folder
        {edited("utc_start", "2024-05-06") + "\n", 0, 1},
        {edited("serial", 5) + "\n", 0, 1},
        {edited("size", -1) + "\n", 0, 1},
        {std::string(1000, '[') + "\n", 0, 1},
        {std::string("\0\xff\xfe\n", 4) + good + "\n", 1, 1},
    };
    for (const auto& c : cases) {
        const kelm::IndexRead read = kelm::parseIndex(c.bytes);
        EXPECT_EQ(read.entries.size(), c.entries) << c.bytes.substr(0, 80);
        EXPECT_EQ(read.skipped, c.skipped) << c.bytes.substr(0, 80);
    }
}

TEST_F(RecordsFolder, TheIndexIsMadeAgainFromTheRecordsInTheOrderOfTheirStart)
{
    MadeRecord early, late;
    early.utcStart = "2024-05-01T08:00:00.000Z";
    late.utcStart = "2024-05-02T08:00:00.000Z";
    late.serial = "SN-2";
    // The file names sort against the start times, so an index in the order of names would fail.
    const kelm::IndexEntry lateEntry = addRecord("a-late.json", late);
    const kelm::IndexEntry earlyEntry = addRecord("b-early.json", early);
    writeAll(m_dir / "notes.json", "{\"hello\": 1}");  // a *.json that is not a record
    writeAll(m_dir / "broken.json", "{\"verdict\": "); // nor is a cut one
    writeAll(m_dir / "readme.txt", "not a record");    // not a *.json: not looked at
    fs::create_directory(m_dir / "old.json");          // a folder
    fs::create_directory(m_dir / "sub");
    writeAll(m_dir / "sub" / "deeper.json", kelm::test::recordText(early)); // below the folder
    writeAll(index(), "stale line\n");

    const kelm::RebuildOutcome outcome = kelm::rebuildIndex(folder());
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.records, 2u);
    // The two bad files are listed by name, broken before notes, though written the other way
    // round. The folder old.json is passed over without a refusal.
    ASSERT_EQ(outcome.refused.size(), 2u);
    // rfind from position 0 matches only at the start, so each refusal must open with its file's
    // name.
    EXPECT_EQ(outcome.refused[0].rfind("broken.json: not JSON", 0), 0u) << outcome.refused[0];
    EXPECT_EQ(outcome.refused[1].rfind("notes.json: no \"command\"", 0), 0u) << outcome.refused[1];
    EXPECT_EQ(readAll(index()), kelm::indexLine(earlyEntry) + kelm::indexLine(lateEntry));
    // Nothing left of the index's making but the index.
    std::set<std::string> names;
    // A directory is listed in no set order, hence the set; a temporary file left behind would
    // show as an extra name.
    for (const fs::directory_entry& e : fs::directory_iterator(m_dir))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a-late.json", "b-early.json", "notes.json", "broken.json",
                                            "readme.txt", "old.json", "sub", kelm::kIndexName}));
}

TEST_F(RecordsFolder, AMissingIndexIsEmptyAndAMissingFolderAnError)
{
    // No index has been written yet: reading succeeds and gives no entries.
    EXPECT_TRUE(indexed().empty());
    kelm::IndexRead read;
    std::string error;
    EXPECT_FALSE(kelm::readIndex((m_dir / "missing").string(), read, error));
    EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
    kelm::IndexEntry e;
    EXPECT_FALSE(kelm::appendToIndex((m_dir / "missing").string(), e, error));
    EXPECT_NE(kelm::rebuildIndex((m_dir / "missing").string()).error, "");
}

#if !defined(_WIN32)
TEST_F(RecordsFolder, ALinkOrAFifoIsNeitherAnIndexNorARecord)
{
    const fs::path elsewhere = m_dir / "elsewhere.txt";
    // Text to compare later: an append that followed the link would change it.
    writeAll(elsewhere, "keep me\n");
    fs::create_symlink(elsewhere, index());
    kelm::IndexEntry e = addRecord("a.json", MadeRecord{});
    std::string error;
    EXPECT_FALSE(kelm::appendToIndex(folder(), e, error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_EQ(readAll(elsewhere), "keep me\n");

    // Removes the link, not its target, and frees the name for the FIFO made further down.
    fs::remove(index());
    // Opening a FIFO in the ordinary way waits for the other end, so code that opened it before
    // checking its type could hang here.
    ASSERT_EQ(::mkfifo((m_dir / "pipe.json").c_str(), 0600), 0);
    fs::create_symlink(m_dir / "a.json", m_dir / "link.json");
    // Still holds the refusal above, and the check below wants it empty.
    error.clear();
    EXPECT_EQ(kelm::recordNames(folder(), error), std::vector<std::string>{"a.json"});
    EXPECT_EQ(error, "");
    ASSERT_EQ(::mkfifo(index().c_str(), 0600), 0);
    EXPECT_FALSE(kelm::appendToIndex(folder(), e, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}
#endif

TEST(RecordsIndex, SinceADateOrATimeInUtc)
{
    // Parts left out are filled with zeros, a space may stand for the T, and the Z may be missing.
    // The results share one fixed-width form, that of an entry's utc_start, so comparing them as
    // text compares them in time.
    const std::pair<const char*, const char*> good[] = {
        {"2024-05-06", "2024-05-06T00:00:00.000Z"},
        {"2024-05-06T12:30", "2024-05-06T12:30:00.000Z"},
        {"2024-05-06T12:30:15Z", "2024-05-06T12:30:15.000Z"},
        {"2024-05-06 12:30:15.250", "2024-05-06T12:30:15.250Z"},
    };
    for (const auto& [text, utc] : good)
        EXPECT_EQ(kelm::utcSince(text), utc) << text;
    // Refused, not guessed at: a month or hour out of range, an hour without minutes, the day
    // first, and an offset from UTC, which is not converted.
    for (const char* bad : {"", "yesterday", "2024-13-01", "2024-05-06T25:00", "2024-05-06T12", "06.05.2024",
                            "2024-05-06T12:30+02:00"})
        EXPECT_EQ(kelm::utcSince(bad), std::nullopt) << bad;
}

} // namespace
