// The table of patterns, their generators and the stores that write them.
#include "core/patterns.h"

#include "fw/file.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KELM_FILL_SSE2 1
#else
#define KELM_FILL_SSE2 0
#endif

namespace kelm {

namespace {

using Byte = std::uint8_t;

// Fills of at least this many bytes are written with stores that bypass the
// cache: the board, not the processor, reads them next, and it keeps a fill of
// many megabytes as fast as memset, which does the same for large blocks.
constexpr std::uint32_t kStreamingThreshold = 8u << 20;

// Element k of each generated pattern, as the table of patterns defines it.
struct Inc32
{
    static constexpr unsigned width = 4;
    static constexpr std::uint32_t element(std::uint32_t k) { return k; }
};
struct Inc16
{
    static constexpr unsigned width = 2;
    static constexpr std::uint32_t element(std::uint32_t k) { return k & 0xFFFFu; }
};
struct Inc8
{
    static constexpr unsigned width = 1;
    static constexpr std::uint32_t element(std::uint32_t k) { return k & 0xFFu; }
};
struct FillOnes
{
    static constexpr unsigned width = 4;
    static constexpr std::uint32_t element(std::uint32_t) { return 0xFFFFFFFFu; }
};
struct FillZeros
{
    static constexpr unsigned width = 4;
    static constexpr std::uint32_t element(std::uint32_t) { return 0; }
};
struct AA55
{
    static constexpr unsigned width = 4;
    static constexpr std::uint32_t element(std::uint32_t k) { return (k & 1) ? 0x55AA55AAu : 0xAA55AA55u; }
};
// A one walking across the word, or a zero across a word of ones.
template <unsigned Width, bool Zero> struct Walk
{
    static constexpr unsigned width = Width;
    static constexpr std::uint32_t element(std::uint32_t k)
    {
        const std::uint32_t one = std::uint32_t{1} << (k % (8 * Width));
        const std::uint32_t mask = Width == 4 ? 0xFFFFFFFFu : (std::uint32_t{1} << (8 * Width)) - 1;
        return (Zero ? ~one : one) & mask;
    }
};

// What a store needs of a pattern, checked where a row names its store.
template <class P> constexpr std::uint8_t byteAt(std::uint64_t i)
{
    return static_cast<std::uint8_t>(P::element(static_cast<std::uint32_t>(i / P::width)) >>
                                     (8 * (i % P::width)));
}

// Bytes i of the image at the buffer's start, and again far into it.
template <class P, class Check> constexpr bool holdsForSomeBytes(Check check)
{
    for (std::uint64_t base : {std::uint64_t{0}, std::uint64_t{0x10000} * P::width, std::uint64_t{0x1FFFF00}})
        for (std::uint64_t i = base; i < base + 512; ++i)
            if (!check(i))
                return false;
    return true;
}

template <class P> constexpr bool repeatsEvery16Bytes()
{
    return 16 % P::width == 0 &&
           holdsForSomeBytes<P>([](std::uint64_t i) { return byteAt<P>(i) == byteAt<P>(i % 16); });
}

template <class P> constexpr bool isOneByte()
{
    return holdsForSomeBytes<P>([](std::uint64_t i) { return byteAt<P>(i) == byteAt<P>(0); });
}

template <class P> constexpr bool countsUp()
{
    const std::uint64_t mask = P::width == 4 ? 0xFFFFFFFFu : (std::uint64_t{1} << (8 * P::width)) - 1;
    return holdsForSomeBytes<P>([mask](std::uint64_t i) {
        return P::element(static_cast<std::uint32_t>(i / P::width)) == ((i / P::width) & mask);
    });
}

// Elements first..last-1, least significant byte first, one at a time: the
// tail after the vector loop, and the whole fill where there is none.
template <class P> void writeElements(Byte* buffer, std::uint32_t first, std::uint32_t last)
{
    for (std::uint32_t k = first; k < last; ++k) {
        const std::uint32_t value = P::element(k);
        Byte* p = buffer + static_cast<std::size_t>(k) * P::width;
        for (unsigned b = 0; b < P::width; ++b)
            p[b] = static_cast<Byte>(value >> (8 * b));
    }
}

#if KELM_FILL_SSE2

template <bool Streaming> inline void store(Byte* p, __m128i v)
{
    if constexpr (Streaming)
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// A pattern whose byte image repeats every 16 bytes (or a divisor of it): one
// vector, stored again and again.
template <class P> __m128i periodVector()
{
    alignas(16) Byte bytes[16];
    writeElements<P>(bytes, 0, 16 / P::width);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

template <bool Streaming, class P> void storePeriodic(Byte* p, std::size_t vectors)
{
    const __m128i v = periodVector<P>();
    std::size_t i = 0;
    for (; i + 4 <= vectors; i += 4, p += 64) {
        store<Streaming>(p, v);
        store<Streaming>(p + 16, v);
        store<Streaming>(p + 32, v);
        store<Streaming>(p + 48, v);
    }
    for (; i < vectors; ++i, p += 16)
        store<Streaming>(p, v);
}

// Counting ramps: each lane grows by the number of lanes per vector. Four
// independent chains keep the adds off the stores' critical path.
struct Lanes32
{
    static __m128i first() { return _mm_setr_epi32(0, 1, 2, 3); }
    static __m128i step(int vectors) { return _mm_set1_epi32(4 * vectors); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
};
struct Lanes8
{
    static __m128i first() { return _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    static __m128i step(int vectors) { return _mm_set1_epi8(static_cast<char>(16 * vectors)); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi8(a, b); } // wraps at 256
};
struct Lanes16
{
    static __m128i first() { return _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7); }
    static __m128i step(int vectors) { return _mm_set1_epi16(static_cast<short>(8 * vectors)); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); } // wraps at 65536
};

template <bool Streaming, class L> void storeCounting(Byte* p, std::size_t vectors)
{
    __m128i v0 = L::first();
    __m128i v1 = L::add(v0, L::step(1));
    __m128i v2 = L::add(v0, L::step(2));
    __m128i v3 = L::add(v0, L::step(3));
    const __m128i step4 = L::step(4);
    std::size_t i = 0;
    for (; i + 4 <= vectors; i += 4, p += 64) {
        store<Streaming>(p, v0);
        store<Streaming>(p + 16, v1);
        store<Streaming>(p + 32, v2);
        store<Streaming>(p + 48, v3);
        v0 = L::add(v0, step4);
        v1 = L::add(v1, step4);
        v2 = L::add(v2, step4);
        v3 = L::add(v3, step4);
    }
    const __m128i step1 = L::step(1);
    for (; i < vectors; ++i, p += 16) {
        store<Streaming>(p, v0);
        v0 = L::add(v0, step1);
    }
}

template <unsigned Width> struct LanesOf;
template <> struct LanesOf<4>
{
    using type = Lanes32;
};
template <> struct LanesOf<2>
{
    using type = Lanes16;
};
template <> struct LanesOf<1>
{
    using type = Lanes8;
};

template <bool Streaming, PatternStore Store, class P> void storeVectors(Byte* p, std::size_t vectors)
{
    if constexpr (Store == PatternStore::Counting)
        storeCounting<Streaming, typename LanesOf<P::width>::type>(p, vectors);
    else
        storePeriodic<Streaming, P>(p, vectors);
}

#endif // KELM_FILL_SSE2

// Writes the pattern's whole elements in the first `length` bytes with the
// store its row names; a partial element at the end, and everything from
// `length` on, keep their contents.
template <PatternStore Store, class P> void fill(Byte* buffer, std::uint32_t length)
{
    const std::uint32_t elements = length / P::width;
    if constexpr (Store == PatternStore::Constant) {
        static_assert(isOneByte<P>(), "a constant store writes one byte everywhere");
        std::memset(buffer, byteAt<P>(0), static_cast<std::size_t>(elements) * P::width);
    } else if constexpr (Store == PatternStore::Elements) {
        writeElements<P>(buffer, 0, elements);
    } else {
        static_assert(Store == PatternStore::Counting || Store == PatternStore::Periodic,
                      "a generated pattern is written by a store of elements");
        static_assert(Store != PatternStore::Counting || countsUp<P>(),
                      "a counting store writes element k as k");
        static_assert(Store != PatternStore::Periodic || repeatsEvery16Bytes<P>(),
                      "a periodic store repeats the first 16 bytes");
        std::uint32_t done = 0; // elements written
#if KELM_FILL_SSE2
        const std::size_t vectors = static_cast<std::size_t>(elements) * P::width / 16;
        const bool aligned = reinterpret_cast<std::uintptr_t>(buffer) % 16 == 0;
        if (aligned && elements * P::width >= kStreamingThreshold) {
            storeVectors<true, Store, P>(buffer, vectors);
            _mm_sfence(); // the streamed bytes are in memory before the driver or another thread looks
        } else {
            storeVectors<false, Store, P>(buffer, vectors);
        }
        done = static_cast<std::uint32_t>(vectors * 16 / P::width);
#endif
        writeElements<P>(buffer, done, elements);
    }
}

template <PatternStore Store, class P> void write(Byte* buffer, std::uint32_t length, const PatternOptions&)
{
    fill<Store, P>(buffer, length);
}

// The walks follow the run's word width.
template <bool Zero> void writeWalk(Byte* buffer, std::uint32_t length, const PatternOptions& options)
{
    if (options.width16)
        fill<PatternStore::Elements, Walk<2, Zero>>(buffer, length);
    else
        fill<PatternStore::Elements, Walk<4, Zero>>(buffer, length);
}

// PRBS-31 (x^31 + x^28 + 1): bit n is bit n-31 XOR bit n-28; bits 0 to 30 are
// the seed's, least significant first. The bits are packed least significant
// first, 32 to a word (16 with width16: the bytes are the same). A partial word
// at the end gets the sequence's next bytes.
void writePrbs31(Byte* buffer, std::uint32_t length, const PatternOptions& options)
{
    // history: the last 31 bits of the sequence, the oldest in bit 0. The next 28
    // bits depend only on these (bit n needs bits n-31 and n-28), so they are
    // made at once: bit j of the next 28 is history bit j XOR history bit j+3.
    std::uint64_t history = options.seed & kPrbsSeedMax;
    std::uint64_t pending = history; // bits made, not yet written, least significant first
    unsigned pendingBits = 31;
    std::uint32_t at = 0;
    while (at < length) {
        while (pendingBits < 32) {
            const std::uint64_t next = (history ^ (history >> 3)) & 0x0FFFFFFFu;
            history = (history >> 28) | (next << 3);
            pending |= next << pendingBits;
            pendingBits += 28;
        }
        for (int b = 0; b < 4 && at < length; ++b, ++at)
            buffer[at] = static_cast<Byte>(pending >> (8 * b));
        pending >>= 32;
        pendingBits -= 32;
    }
}

using Store = PatternStore;

// The patterns. A row's store is written once, here, beside its generator.
constexpr TestPattern kPatterns[] = {
    {RowInc32, "ramp32", "32Bit Inc.", true, 4, Store::Counting, write<Store::Counting, Inc32>,
     "over at most 32 MiB its words stay below 2^23: lines 23 to 31 are never driven high, so a line stuck "
     "at 0 there passes"},
    {RowInc16, "ramp16", "16Bit Inc.", true, 2, Store::Counting, write<Store::Counting, Inc16>,
     "the same on lines 16 to 31 of each element beyond its width; the values repeat every 2^16 elements, "
     "so a slip by that many passes"},
    {RowInc8, "ramp8", "8Bit Inc.", true, 1, Store::Counting, write<Store::Counting, Inc8>,
     "the same on lines 16 to 31 of each element beyond its width; the values repeat every 2^8 elements, "
     "so a slip by that many passes"},
    {RowFillOnes, "ff", "Fill 0xff", true, 4, Store::Constant, write<Store::Constant, FillOnes>,
     "every line stays high: a line stuck at 1 passes, and it reads back like a failed PCIe read (all ones)"},
    {RowFillZeros, "00", "Fill 0x00", true, 4, Store::Constant, write<Store::Constant, FillZeros>,
     "every line stays low: a line stuck at 0 passes, and it reads back like cleared memory"},
    {RowFile, "file", "File", false, 1, Store::File, nullptr, "whatever the file's bytes do not drive"},
    {RowAA55, "aa55", "0xAA55", false, 4, Store::Periodic, write<Store::Periodic, AA55>,
     "repeats every two words: a slip of two words passes; each line is driven both ways, but always with "
     "the same neighbours"},
    {-1, "prbs", nullptr, false, 4, Store::Stream, writePrbs31,
     "nothing of these: every line is driven both ways, nothing repeats within a transfer, and a new seed "
     "gives new data"},
    {-1, "walk1", nullptr, false, 4, Store::Elements, writeWalk<false>,
     "repeats every 32 words (16 on 16-bit words): a slip by a multiple of that passes; it drives every line "
     "both ways next to neighbours that are not"},
    {-1, "walk0", nullptr, false, 4, Store::Elements, writeWalk<true>,
     "the same as walk1, whose complement it is"},
};

static_assert(std::size(kPatterns) >= kPatternRowCount);

const char* storeText(PatternStore store)
{
    switch (store) {
    case Store::Counting:
        return "counting vectors";
    case Store::Periodic:
        return "one 16-byte vector, repeated";
    case Store::Constant:
        return "memset";
    case Store::Elements:
        return "element by element";
    case Store::Stream:
        return "in order, by its generator";
    case Store::File:
        return "the file's bytes";
    }
    return "";
}

} // namespace

std::span<const TestPattern> testPatterns()
{
    return kPatterns;
}

const TestPattern* patternNamed(std::string_view name)
{
    for (const TestPattern& p : kPatterns)
        if (name == p.name)
            return &p;
    return nullptr;
}

const TestPattern* patternAtRow(int row)
{
    for (const TestPattern& p : kPatterns)
        if (row >= 0 && p.row == row)
            return &p;
    return nullptr;
}

int patternRowByName(std::string_view name)
{
    const TestPattern* p = patternNamed(name);
    return p ? p->row : -1;
}

const std::string& patternNameList()
{
    static const std::string list = [] {
        std::string names;
        for (const TestPattern& p : kPatterns)
            if (p.write)
                names += std::string(p.name) + ", ";
        if (!names.empty())
            names.resize(names.size() - 2);
        return names + " or file:PATH";
    }();
    return list;
}

std::string patternTable()
{
    std::string table =
        "| Row | Name | Label | Width | Stored | What it cannot find |\n|---|---|---|---|---|---|\n";
    for (const TestPattern& p : kPatterns) {
        const std::string row =
            p.row < 0 ? "" : std::to_string(p.row) + (p.manual ? "" : " (Gen. Data only)");
        const std::string name = p.store == Store::File ? "`file:PATH`" : "`" + std::string(p.name) + "`";
        const std::string label = p.label ? "\"" + std::string(p.label) + "\"" : "";
        table += "| " + row + " | " + name + " | " + label + " | " + std::to_string(p.width) + " | " +
                 storeText(p.store) + " | " + p.blindTo + " |\n";
    }
    return table;
}

bool writePattern(std::uint8_t* buffer, std::uint32_t length, int row)
{
    const TestPattern* p = patternAtRow(row);
    if (p == nullptr || p->write == nullptr)
        return false;
    p->write(buffer, length, {});
    return true;
}

void writeByteRamp(std::uint8_t* buffer, std::uint32_t length)
{
    fill<PatternStore::Counting, Inc8>(buffer, length); // byte i = i mod 256
}

std::int64_t readPatternFile(fw::CFile& file, std::uint8_t* buffer, std::uint32_t length)
{
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(file.GetLength(), length));
    std::uint32_t got = 0;
    while (got < count) {
        const std::int64_t n = file.Read(buffer + got, count - got);
        if (n < 0)
            return -1;
        if (n == 0) // the file shrank since its length was taken
            break;
        got += static_cast<std::uint32_t>(n);
    }
    return got;
}

std::uint32_t seedOfRound(std::uint32_t seed, std::uint64_t round)
{
    return static_cast<std::uint32_t>((seed - 1 + round) % kPrbsSeedMax) + 1;
}

} // namespace kelm
