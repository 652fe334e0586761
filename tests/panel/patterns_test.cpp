// What "Gen. Data" and "Send Manual" write into the transfer buffer, and what
// they leave alone, on the recording driver.
#include "tests/support/panel_fixture.h"
#include "tests/support/unreadable_file.h"

#include "fw/file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace kelm::test {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// What a byte held before the operation: noise with a period that no pattern shares.
constexpr std::size_t kNoisePeriod = 4093;
// Patterns never write at or above PANEL_TRANSFER_MAX; a little above it is watched too.
constexpr std::uint32_t kWatched = PANEL_TRANSFER_MAX + 0x1000;

// The noise is built on the first call and then shared by the tests. The fixed seed gives the same
// bytes in every run, so a failure can be repeated.
const std::vector<std::uint8_t>& noise()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::mt19937 rng(7);
        std::vector<std::uint8_t> b(kNoisePeriod);
        for (auto& x : b)
            x = static_cast<std::uint8_t>(rng());
        return b;
    }();
    return bytes;
}

// The first `count` bytes of a generated pattern row, as the table of patterns
// defines them (elements least significant byte first).
std::vector<std::uint8_t> patternBytes(int row, std::uint32_t count)
{
    // Row 1 has elements of two bytes, row 2 of one, and the others of four.
    const unsigned width = row == 1 ? 2 : row == 2 ? 1 : 4;
    std::vector<std::uint8_t> bytes(count);
    // Only whole elements are filled in, so count should be a multiple of the width; a remainder
    // would stay zero here and be compared as such.
    for (std::uint32_t k = 0; k < count / width; ++k) {
        std::uint32_t value = 0;
        // Row 4 has no case of its own and keeps the value 0, so its pattern is all zeros. Row 5
        // takes its bytes from a file and is not generated here.
        switch (row) {
        case 0:
            value = k;
            break;
        case 1:
            value = k % 65536;
            break;
        case 2:
            value = k % 256;
            break;
        case 3:
            value = 0xFFFFFFFF;
            break;
        case 6:
            // With the low byte first, the even elements read 55 AA 55 AA in memory and the odd
            // ones AA 55 AA 55.
            value = k % 2 == 0 ? 0xAA55AA55 : 0x55AA55AA;
            break;
        }
        for (unsigned b = 0; b < width; ++b)
            bytes[k * width + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
    return bytes;
}

// The offset of the first difference, or -1.
long long firstDifference(const std::uint8_t* actual, const std::uint8_t* expected, std::size_t count)
{
    // An empty vector may give a null pointer, which memcmp must not get even for zero bytes, so
    // the count is tested first. The memcmp also spares the slower search for the many megabytes
    // that are equal.
    if (count == 0 || std::memcmp(actual, expected, count) == 0)
        return -1;
    return std::mismatch(actual, actual + count, expected).first - actual;
}

// The tests cover the buffer with known noise, press a button and then compare. Bytes that should
// have been written must hold the pattern, and the rest must still hold the noise, so a write that
// goes too far shows as well as one that stops short.
class Patterns : public PanelFixture
{
protected:
    // Starts a ready panel for every test. Tests that need a panel that is not ready drop this one
    // and start another.
    void SetUp() override { start(); }

    std::uint8_t* buffer() { return view().m_pBuffer.get(); }

    // Covers the watched range with noise.
    void scribble()
    {
        // Copies begin at multiples of the period, so byte i holds noise()[i % kNoisePeriod],
        // which expectUntouched() relies on. The last copy is cut to fit: 0x2001000 bytes are 8199
        // full periods and 21 bytes more.
        for (std::uint32_t i = 0; i < kWatched; i += kNoisePeriod)
            std::memcpy(buffer() + i, noise().data(), std::min<std::size_t>(kNoisePeriod, kWatched - i));
    }

    // Bytes [from, to) still hold the noise.
    void expectUntouched(std::uint32_t from, std::uint32_t to)
    {
        for (std::uint32_t i = from; i < to;) {
            // A range may begin in the middle of a period. From 0x1000 (4096) the phase is 3, so
            // the first piece has 4090 bytes and ends at 8186, the start of the third period; from
            // there the phase is 0.
            const std::size_t phase = i % kNoisePeriod;
            const std::size_t count = std::min<std::size_t>(kNoisePeriod - phase, to - i);
            const long long at = firstDifference(buffer() + i, noise().data() + phase, count);
            if (at >= 0) {
                // Stops at the first byte written, as one long overrun would otherwise fail once
                // for every period.
                ADD_FAILURE() << "byte 0x" << std::hex << i + at << " was written";
                return;
            }
            i += static_cast<std::uint32_t>(count);
        }
    }

    // Bytes [0, expected.size()) are these; everything watched above them is untouched.
    void expectBytes(const std::vector<std::uint8_t>& expected)
    {
        const long long at = firstDifference(buffer(), expected.data(), expected.size());
        if (at >= 0) {
            // The bytes are turned into int because a stream would print them as characters. There
            // is no return here, so the range above is checked even if the pattern is wrong.
            ADD_FAILURE() << "byte 0x" << std::hex << at << " is 0x" << int(buffer()[at]) << ", not 0x"
                          << int(expected[at]);
        }
        // Starts right after the last whole element. For row 0 with a length of 6, bytes 4 and 5
        // belong to a partial element and must still be noise.
        expectUntouched(static_cast<std::uint32_t>(expected.size()), kWatched);
        // Beyond the watched range the start-up ramp is still there.
        EXPECT_EQ(buffer()[kWatched], static_cast<std::uint8_t>(kWatched));
        // The ramp ends on 0xFF because the buffer size is a multiple of 256.
        EXPECT_EQ(buffer()[TRANSFER_BUFFER_SIZE - 1], 0xFF);
    }

    void expectPattern(int row, std::uint32_t written) { expectBytes(patternBytes(row, written)); }

    void select(int list, int row) { panel->select(list, row); }
};

// ---- Gen. Data -------------------------------------------------------------

struct GenCase
{
    int row; // -1: no selection
    const char* entry;
    std::uint32_t length;  // m_nTransferLen afterwards
    std::uint32_t written; // bytes of whole elements written from byte 0
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// GenCase. Without it a failing case would be named by its raw bytes.
void PrintTo(const GenCase& c, std::ostream* os)
{
    *os << "row " << c.row << " entry \"" << c.entry << '"';
}

class GenData : public Patterns, public ::testing::WithParamInterface<GenCase>
{
};

TEST_P(GenData, WritesWholeElementsUpToTheCappedLength)
{
    const GenCase& c = GetParam();
    // Row -1 clears the selection, and the click then has no pattern to write.
    select(IDC_DATA_TYPE, c.row);
    panel->setText(IDC_TRANSFER_LEN, c.entry);
    scribble();
    // Drops the calls of the start, so that the empty list below shows that Gen. Data never
    // reaches the driver.
    driver.clear();

    panel->click(IDC_GEN_DATA);

    // The length is what was asked for after the cap, even when fewer bytes were written because
    // the last element did not fit.
    EXPECT_EQ(view().m_nTransferLen, c.length);
    expectPattern(c.row, c.written);
    EXPECT_TRUE(isIdle());
    EXPECT_TRUE(panel->messageBoxes.empty());
    EXPECT_TRUE(panel->fileDialogs.empty());
    EXPECT_TRUE(driver.calls().empty());
}

// The entries are read as hexadecimal. Row 4 with "123" gives 0x123 (291) bytes, which hold 72
// whole elements of four, so 0x120 are written. " -1" wraps to 0xFFFFFFFF and is then cut to
// 0x2000000, like the other entries above the cap.
INSTANTIATE_TEST_SUITE_P(
    Rows, GenData,
    ::testing::Values(
        // Short lengths: partial elements are left alone, one element too short writes nothing.
        GenCase{0, "10", 0x10, 0x10}, GenCase{0, "6", 6, 4}, GenCase{0, "3", 3, 0}, GenCase{3, "3", 3, 0},
        GenCase{4, "3", 3, 0}, GenCase{6, "3", 3, 0}, GenCase{3, "5", 5, 4}, GenCase{4, "123", 0x123, 0x120},
        GenCase{1, "1", 1, 0}, GenCase{1, "7", 7, 6}, GenCase{2, "1", 1, 1}, GenCase{6, "10", 0x10, 0x10},
        GenCase{6, "1c", 0x1C, 0x1C},
        // The 16-bit ramp wraps; long fills with a partial element at the end.
        GenCase{1, "40000", 0x40000, 0x40000}, GenCase{2, "1000000", 0x1000000, 0x1000000},
        GenCase{0, "1000003", 0x1000003, 0x1000000}, GenCase{1, "800001", 0x800001, 0x800000},
        GenCase{2, "7fffff", 0x7FFFFF, 0x7FFFFF}, GenCase{6, "1FFFFFF", 0x1FFFFFF, 0x1FFFFFC},
        // The cap, the wrap of a minus sign, an empty or foreign entry.
        GenCase{3, "2000001", 0x2000000, 0x2000000}, GenCase{4, "8000000", 0x2000000, 0x2000000},
        GenCase{0, "FFFFFFFF", 0x2000000, 0x2000000}, GenCase{2, " -1", 0x2000000, 0x2000000},
        GenCase{1, "2000000", 0x2000000, 0x2000000}, GenCase{2, "", 0, 0}, GenCase{0, "zz", 0, 0},
        // No selection: the length is still taken, nothing is written.
        GenCase{-1, "10", 0x10, 0}));

TEST_F(Patterns, GenDataBytesAsTheEngineerSeesThem)
{
    struct Case
    {
        int row;
        const char* entry;
        std::vector<std::uint8_t> bytes; // from byte 0
    };
    // Written out by hand rather than taken from patternBytes(), so that a mistake in that helper
    // cannot hide the same mistake in the panel.
    const Case cases[] = {
        {0,
         "10",
         {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00}},
        {6,
         "10",
         {0x55, 0xAA, 0x55, 0xAA, 0xAA, 0x55, 0xAA, 0x55, 0x55, 0xAA, 0x55, 0xAA, 0xAA, 0x55, 0xAA, 0x55}},
        {1, "6", {0x00, 0x00, 0x01, 0x00, 0x02, 0x00}},
        {2, "4", {0x00, 0x01, 0x02, 0x03}},
        {3, "4", {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        select(IDC_DATA_TYPE, c.row);
        panel->setText(IDC_TRANSFER_LEN, c.entry);
        panel->click(IDC_GEN_DATA);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer(), buffer() + c.bytes.size()), c.bytes);
    }

    // The 16-bit ramp starts again at halfword 0x10000.
    select(IDC_DATA_TYPE, 1);
    // 0x40000 bytes are 0x20000 halfwords, two full runs of the ramp. Halfword 0x10000 lies at
    // byte 0x20000, so the slice below shows 0xFFFF, 0 and 1 across the seam.
    panel->setText(IDC_TRANSFER_LEN, "40000");
    panel->click(IDC_GEN_DATA);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer() + 0x1FFFE, buffer() + 0x20004),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}));
}

TEST_F(Patterns, GenDataRefusesWhileTheDeviceIsNotReady)
{
    // SetUp() has already started a ready panel. It is replaced by one whose InitBoard answered 0.
    panel.reset();
    start(1, 0);
    select(IDC_DATA_TYPE, 5); // not even the file dialog comes up
    panel->setText(IDC_TRANSFER_LEN, "100");
    panel->setText(IDC_FILE_PATH, "/typed/by/hand");
    scribble();
    driver.clear();

    panel->click(IDC_GEN_DATA);

    ASSERT_EQ(panel->messageBoxes.size(), 1u);
    EXPECT_EQ(panel->messageBoxes[0].text, "Device Not Ready.");
    EXPECT_EQ(panel->messageBoxes[0].caption, "Kelm_Test");
    // This box goes through the application, unlike the one for a board that cannot be opened,
    // which comes from the view.
    EXPECT_TRUE(panel->messageBoxes[0].fromApplication);
    EXPECT_TRUE(panel->fileDialogs.empty());
    // The refusal comes before the length is taken: the entry says 0x100, but the member keeps its
    // value from the start.
    EXPECT_EQ(view().m_nTransferLen, 0x4000000u);
    expectUntouched(0, kWatched);
    EXPECT_TRUE(isIdle());
    EXPECT_EQ(view().m_strFilePath, "/typed/by/hand"); // the form was read all the same
    EXPECT_TRUE(driver.calls().empty());
}

// ---- Gen. Data, "File" -----------------------------------------------------

class FilePattern : public Patterns
{
protected:
    void SetUp() override
    {
        // The base goes first, since the select() below needs a running panel.
        Patterns::SetUp();
        // The process number keeps test programs that run at the same time out of each other's
        // files.
        m_dir = fs::temp_directory_path() / ("kelm_patterns_" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        select(IDC_DATA_TYPE, 5);
    }
    void TearDown() override
    {
        Patterns::TearDown();
        // With an error code remove_all() does not throw, so a directory that cannot be removed
        // does not fail the test.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // A file of `size` bytes whose byte i is (i * 7 + 3) mod 251.
    std::string makeFile(const char* name, std::size_t size)
    {
        const fs::path path = m_dir / name;
        std::vector<char> bytes(size);
        // The values begin 3, 10, 17 and repeat after 251 bytes, which matches neither the ramp's
        // period of 256 nor that of the noise.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7 + 3) % 251);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the panel gets to open it.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
        m_fileBytes.assign(bytes.begin(), bytes.end());
        return path.string();
    }

    // The first `count` bytes of the last file made, and nothing beyond them.
    void expectFileBytes(std::uint32_t count)
    {
        // The count must not exceed the size of the last file made, or the iterator would run past
        // the end of m_fileBytes.
        expectBytes(std::vector<std::uint8_t>(m_fileBytes.begin(), m_fileBytes.begin() + count));
    }

    // Gen. Data with this entry; the dialog answers `choice` (nullopt: cancelled).
    void generate(const char* entry, std::optional<std::string> choice)
    {
        panel->setText(IDC_TRANSFER_LEN, entry);
        // Queued before the click, because the dialog is answered while the handler is still
        // running.
        panel->fileDialogAnswers.push_back(std::move(choice));
        scribble();
        driver.clear();
        panel->click(IDC_GEN_DATA);
        // Checked here for every file test: however the dialog or the file turns out, the panel
        // ends idle and the driver is not called.
        EXPECT_TRUE(isIdle());
        EXPECT_TRUE(driver.calls().empty());
    }

    fs::path m_dir;
    std::vector<std::uint8_t> m_fileBytes;
};

TEST_F(FilePattern, AsksForTheFileWithTheImageFilters)
{
    // Cancelling is enough, as only the request for the dialog is looked at.
    generate("100", std::nullopt);
    ASSERT_EQ(panel->fileDialogs.size(), 1u);
    const fw::FileDialogRequest& dialog = panel->fileDialogs[0];
    EXPECT_TRUE(dialog.open);
    EXPECT_EQ(dialog.defExt, "");
    EXPECT_EQ(dialog.fileName, "*.*");
    EXPECT_EQ(dialog.flags, 6u);
    EXPECT_EQ(dialog.filter, "Image File (*.*)|*.*|All Files (*.*)|*.*|");
}

TEST_F(FilePattern, AShortFileFillsOnlyItsOwnLength)
{
    const std::string path = makeFile("short.bin", 100);
    generate("1000000", path);
    // The length stays at what the entry says and is not lowered to the 100 bytes that the file
    // could fill.
    EXPECT_EQ(view().m_nTransferLen, 0x1000000u);
    expectFileBytes(100);
    EXPECT_TRUE(panel->messageBoxes.empty());
}

TEST_F(FilePattern, ALongFileIsCutAtTheLength)
{
    const std::string path = makeFile("long.bin", 0x300);
    // 0x101 is not a multiple of four, and all 257 bytes are still taken: a file is cut at the
    // byte, not at a whole element.
    generate("101", path);
    EXPECT_EQ(view().m_nTransferLen, 0x101u);
    expectFileBytes(0x101);
}

TEST_F(FilePattern, AFileBeyondTheCapFillsThirtyTwoMebibytes)
{
    // Sixteen bytes longer than the cap, so a read that went by the file's size would write over
    // the noise just above it.
    const std::string path = makeFile("huge.bin", PANEL_TRANSFER_MAX + 0x10);
    generate("FFFFFFFF", path);
    EXPECT_EQ(view().m_nTransferLen, PANEL_TRANSFER_MAX);
    expectFileBytes(PANEL_TRANSFER_MAX);
}

TEST_F(FilePattern, AnEmptyFileWritesNothing)
{
    const std::string path = makeFile("empty.bin", 0);
    generate("100", path);
    expectUntouched(0, kWatched);
    EXPECT_TRUE(panel->messageBoxes.empty());
}

TEST_F(FilePattern, ACancelledDialogWritesNothingButTakesTheLength)
{
    generate("1234", std::nullopt);
    // Unlike the refusal of a panel that is not ready, a cancelled dialog comes after the length
    // has been taken.
    EXPECT_EQ(view().m_nTransferLen, 0x1234u);
    expectUntouched(0, kWatched);
    EXPECT_TRUE(panel->messageBoxes.empty());
}

TEST_F(FilePattern, TheDialogRunsWhileThePanelIsBusy)
{
    bool busyMeanwhile = false;
    fw::setFileDialogHook([&](const fw::FileDialogRequest&) -> std::optional<std::string> {
        // Sampled inside the dialog, since the panel is idle again by the time the click returns.
        busyMeanwhile = isBusy();
        return std::nullopt;
    });
    generate("100", std::nullopt);
    EXPECT_TRUE(busyMeanwhile);
}

TEST_F(FilePattern, AFileThatCannotBeOpenedIsPassedOverInSilence)
{
    generate("100", (m_dir / "missing.bin").string());
    expectUntouched(0, kWatched);
    EXPECT_TRUE(panel->messageBoxes.empty());
}

TEST_F(FilePattern, AFileHeldByAnotherOpenerIsPassedOverInSilence)
{
    const std::string path = makeFile("held.bin", 100);
    {
        fw::CFile other;
        // Holds the file for itself alone, so the panel's own open fails although the file exists.
        ASSERT_TRUE(other.Open(path, fw::CFile::modeRead | fw::CFile::shareExclusive));
        generate("100", path);
        expectUntouched(0, kWatched);
        EXPECT_TRUE(panel->messageBoxes.empty());
    }
    // Once the other opener has let go, and the panel has let go of it too.
    generate("100", path);
    expectFileBytes(100);
    fw::CFile after;
    // An exclusive open succeeds only if nobody else holds the file, which shows that the panel
    // closed it after reading.
    EXPECT_TRUE(after.Open(path, fw::CFile::modeRead | fw::CFile::shareExclusive));
}

TEST_F(FilePattern, AReadThatFailsIsReportedAndThePanelEndsIdle)
{
    // A file that opens, has a length, and fails every read.
    const std::string unreadable = fileWhoseReadsFail();
    // Not every system offers such a file; without one the test is skipped rather than failed.
    if (unreadable.empty())
        GTEST_SKIP() << "no file here whose reads fail";

    bool busyMeanwhile = false;
    // The state is taken while the box is up, which shows that the failure is reported before the
    // panel goes back to idle.
    panel->onMessageBox = [&](const fw::MessageBoxRequest&) { busyMeanwhile = isBusy(); };
    generate("100", unreadable);

    ASSERT_EQ(panel->messageBoxes.size(), 1u);
    EXPECT_EQ(panel->messageBoxes[0].text, "Could not read the pattern file.");
    EXPECT_EQ(panel->messageBoxes[0].caption, "Kelm_Test");
    EXPECT_TRUE(panel->messageBoxes[0].fromApplication);
    EXPECT_TRUE(busyMeanwhile);
    // The length was taken before the read was tried, so the failure does not undo it.
    EXPECT_EQ(view().m_nTransferLen, 0x100u);
    expectUntouched(0, kWatched);
    // The file was closed: it can be held alone again.
    fw::CFile after;
    EXPECT_TRUE(after.Open(unreadable, fw::CFile::modeRead | fw::CFile::shareExclusive));
}

// ---- Send Manual -----------------------------------------------------------

struct ManualCase
{
    int row;              // -1: no selection
    const char* entry;    // nullptr: the default "400"
    std::uint32_t length; // passed to the driver
    // Can be less than the length sent: row 3 with "7" sends 7 bytes, but only one element of four
    // is written.
    std::uint32_t written;
};

// A null entry has to be replaced here, because streaming a null character pointer is undefined.
void PrintTo(const ManualCase& c, std::ostream* os)
{
    *os << "row " << c.row << " entry \"" << (c.entry ? c.entry : "(default)") << '"';
}

class SendManual : public Patterns, public ::testing::WithParamInterface<ManualCase>
{
};

TEST_P(SendManual, WritesThePatternAndSendsTheCappedLengthFromByteZero)
{
    const ManualCase& c = GetParam();
    // Row 0 is not selected explicitly, so those cases also show that it is the row the panel
    // starts with. The null entry does the same for the default length.
    if (c.row != 0)
        select(IDC_MANUAL_TYPE, c.row);
    if (c.entry != nullptr)
        panel->setText(IDC_MANUAL_LEN, c.entry);
    scribble();
    driver.clear();

    panel->click(IDC_SEND_MANUAL);

    // The recorder writes the length in decimal: the default 0x400 appears as 1024. The 0 before
    // it is the 16-bit setting, which is off here.
    EXPECT_EQ(driver.calls(), Calls{"SendManual(0, 0, " + std::to_string(c.length) + ") = 1"});
    ASSERT_EQ(driver.sends().size(), 1u);
    // The driver gets the panel's own buffer from its first byte, not a copy.
    EXPECT_EQ(driver.sends()[0].buffer, buffer());
    expectPattern(c.row, c.written);
    // The manual length is separate from that of Gen. Data, so this member keeps its start-up
    // value.
    EXPECT_EQ(view().m_nTransferLen, 0x4000000u);
    EXPECT_TRUE(isIdle());
    EXPECT_TRUE(panel->messageBoxes.empty());
}

// The cap is 0x8000 here, far below that of Gen. Data: "10000" and "8001" both send 0x8000 bytes.
// An empty or foreign entry gives length 0, and the driver is still called with it.
INSTANTIATE_TEST_SUITE_P(
    Rows, SendManual,
    ::testing::Values(ManualCase{2, nullptr, 0x400, 0x400}, ManualCase{0, nullptr, 0x400, 0x400},
                      ManualCase{0, "10000", 0x8000, 0x8000}, ManualCase{1, "8001", 0x8000, 0x8000},
                      ManualCase{3, "7", 7, 4}, ManualCase{1, "3", 3, 2},
                      ManualCase{4, "FFFFFFFF", 0x8000, 0x8000}, ManualCase{2, "7fff", 0x7FFF, 0x7FFF},
                      ManualCase{0, "", 0, 0}, ManualCase{2, "zz", 0, 0}, ManualCase{-1, "100", 0x100, 0}));

TEST_F(Patterns, SendManualNeitherChecksReadinessNorChangesThePanelState)
{
    panel.reset();
    start(1, 0);
    view().EnableControls(0);
    driver.clear();
    // The handler is called directly, so the test does not depend on whether the button can be
    // pressed while the panel is busy.
    view().OnSendManual();
    EXPECT_EQ(driver.calls(), Calls{"SendManual(0, 0, 1024) = 1"});
    // The handler neither needs the idle state nor restores it; whoever made the panel busy has to
    // bring it back.
    EXPECT_TRUE(isBusy());
    EXPECT_TRUE(panel->messageBoxes.empty());
}

} // namespace
} // namespace kelm::test
