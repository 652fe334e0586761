// dma-size, capture and verify: the board's settings and its read-back data.
#include "commands.h"

#include "board_steps.h"
#include "capture.h"
#include "hex_entry.h"
#include "pci_kelm.h"
#include "progress.h"
#include "rate.h"
#include "session.h"
#include "signals.h"

#include <cmath>
#include <memory>
#include <optional>

namespace bench {

namespace {

std::uint32_t wordAt(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

} // namespace

void runDmaSize(const Options& o, Summary& summary)
{
    // The range was checked with the arguments; the board needs not be ready, as
    // for the panel's Set and Get.
    if (!openBoard(summary, false))
        return;
    if (!o.dmaSize.empty()) {
        const std::uint32_t size = kelm::hexEntryValue(o.dmaSize);
        if (SetDmaBufferSize(0, size) == 0) {
            summary.raise(Status::Failed, "the board refused the DMA buffer size " + hex(size));
            return;
        }
    }
    std::uint32_t read = 0;
    if (GetDmaBufferSize(0, &read) == 0) {
        summary.raise(Status::Failed, "the board did not give its DMA buffer size");
        return;
    }
    summary.fields["dma_size"] = read;
    summary.text = hex(read);
}

void runCapture(const Options& o, Summary& summary)
{
    // As "Get Buf data": the byte count truncated to whole words, no upper limit.
    const std::uint32_t count = kelm::hexEntryValue(o.bytes) >> 2;
    summary.fields["out"] = o.out;
    summary.fields["words"] = count;
    if (!openBoard(summary, true))
        return;

    // Checked now, made when the first word arrives: a run that gets nothing
    // leaves no file, and never empties one.
    kelm::CaptureFile file;
    if (!file.open(o.out, fw::OutputFile::Create::OnFirstWrite)) {
        summary.raise(Status::Failed, file.failureText(o.out));
        return;
    }
    kelm::RateClock clock;
    Progress progress(clock);
    clock.start();
    const kelm::CaptureResult result = kelm::captureWords(count, file, [&](std::uint32_t asked) {
        if ((asked & 0xFFF) == 0)
            progress.show(file.written(), std::uint64_t(count) * 4);
        return stopSignal() == 0;
    });
    const bool closed = file.close();
    const double seconds = clock.elapsedSeconds();
    progress.clear();

    summary.fields["delivered"] = result.delivered;
    summary.addRate(file.written(), seconds);
    summary.text = std::to_string(result.delivered) + " of " + std::to_string(count) + " words to " + o.out + ", " +
                   rateWords(file.written(), seconds);
    if (result.fileFailed || !closed)
        summary.raise(Status::Failed, file.failureText(o.out));
    else if (result.withdrawn)
        noteStopped(summary, stopSignal());
    else if (result.delivered < count)
        summary.raise(Status::Failed, "the board delivered " + std::to_string(result.delivered) + " of " +
                                          std::to_string(count) + " words");
}

void runVerify(const Options& o, Summary& summary)
{
    const Pattern pattern = parsePattern(o.pattern);
    const std::uint32_t length = kelm::capTransfer(kelm::hexEntryValue(o.bytes));
    const std::uint32_t words = length >> 2;
    summary.fields["pattern"] = o.pattern;
    summary.fields["length"] = length;
    if (!openBoard(summary, true))
        return;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kelm::kTransferMax]);
    if (!fillBuffer(buffer.get(), length, pattern, summary))
        return;

    kelm::RateClock clock;
    Progress progress(clock);
    clock.start();
    // As "Read-Back Send": restart, send with read-back; then wait for the transfer to end.
    kelm::restartBoard();
    if (SendReadBack(0, o.width16 ? 1 : 0, length, buffer.get()) == 0) {
        InitBoard(0);
        summary.raise(Status::Failed, "the board refused the read-back transfer");
        return;
    }
    const WaitEnd end = waitForDone(o.timeout, [&] { progress.show(0, length); });
    if (end != WaitEnd::Done) {
        kelm::stopAndReset();
        progress.clear();
        summary.text = o.pattern + ", ended before the read-back";
        if (end == WaitEnd::Stopped)
            noteStopped(summary, stopSignal());
        else
            noteTimeout(summary, o.timeout, "the read-back transfer");
        return;
    }

    std::uint64_t bad = 0;
    std::optional<std::uint32_t> firstOffset, firstGot;
    std::uint32_t k = 0;
    for (; k < words && stopSignal() == 0; ++k) {
        std::uint32_t got = 0;
        const bool delivered = ReadBufferWord(0, 1, 28, &got) != 0;
        const std::uint32_t expected = wordAt(buffer.get() + std::size_t(k) * 4);
        if ((!delivered || got != expected) && bad++ == 0) {
            firstOffset = k * 4;
            if (delivered)
                firstGot = got;
        }
        if ((k & 0xFFF) == 0)
            progress.show(std::uint64_t(k) * 4, length);
    }
    const double seconds = clock.elapsedSeconds();
    progress.clear();

    summary.fields["words"] = k;
    summary.fields["bad_words"] = bad;
    summary.fields["seconds"] = std::round(seconds * 1e6) / 1e6;
    summary.text = o.pattern + ", " + std::to_string(k) + " words read back, " + std::to_string(bad) + " bad";
    if (firstOffset) {
        const std::uint32_t expected = wordAt(buffer.get() + *firstOffset);
        summary.fields["first_offset"] = *firstOffset;
        summary.fields["expected"] = expected;
        summary.fields["got"] = firstGot ? nlohmann::ordered_json(*firstGot) : nlohmann::ordered_json(nullptr);
        summary.text += "; first at offset " + hex(*firstOffset) + ": expected " + hexWord(expected) + ", got " +
                        (firstGot ? hexWord(*firstGot) : std::string("nothing"));
    }
    if (k < words)
        noteStopped(summary, stopSignal());
    if (bad > 0)
        summary.raise(Status::Mismatch);
}

} // namespace bench
