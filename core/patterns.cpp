// The transfer buffer's generated patterns: the start-up byte ramp and the rows
// of the pattern lists, written as the table of patterns defines them.
#include "core/patterns.h"

#include "fw/file.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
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

template <bool Streaming, class P> void storeVectors(Byte* p, std::size_t vectors)
{
    if constexpr (std::is_same_v<P, Inc32>)
        storeCounting<Streaming, Lanes32>(p, vectors);
    else if constexpr (std::is_same_v<P, Inc16>)
        storeCounting<Streaming, Lanes16>(p, vectors);
    else if constexpr (std::is_same_v<P, Inc8>)
        storeCounting<Streaming, Lanes8>(p, vectors);
    else
        storePeriodic<Streaming, P>(p, vectors);
}

#endif // KELM_FILL_SSE2

// Writes the pattern's whole elements in the first `length` bytes; a partial
// element at the end, and everything from `length` on, keep their contents.
template <class P> void fill(Byte* buffer, std::uint32_t length)
{
    const std::uint32_t elements = length / P::width;
    std::uint32_t done = 0; // elements written
#if KELM_FILL_SSE2
    const std::size_t vectors = static_cast<std::size_t>(elements) * P::width / 16;
    const bool aligned = reinterpret_cast<std::uintptr_t>(buffer) % 16 == 0;
    if (aligned && elements * P::width >= kStreamingThreshold) {
        storeVectors<true, P>(buffer, vectors);
        _mm_sfence(); // the streamed bytes are in memory before the driver or another thread looks
    } else {
        storeVectors<false, P>(buffer, vectors);
    }
    done = static_cast<std::uint32_t>(vectors * 16 / P::width);
#endif
    writeElements<P>(buffer, done, elements);
}

// The constant fills are exactly what memset does best.
template <> void fill<FillOnes>(Byte* buffer, std::uint32_t length)
{
    std::memset(buffer, 0xFF, length & ~3u);
}

template <> void fill<FillZeros>(Byte* buffer, std::uint32_t length)
{
    std::memset(buffer, 0x00, length & ~3u);
}

} // namespace

bool writePattern(std::uint8_t* buffer, std::uint32_t length, int row)
{
    switch (row) {
    case RowInc32:
        fill<Inc32>(buffer, length);
        return true;
    case RowInc16:
        fill<Inc16>(buffer, length);
        return true;
    case RowInc8:
        fill<Inc8>(buffer, length);
        return true;
    case RowFillOnes:
        fill<FillOnes>(buffer, length);
        return true;
    case RowFillZeros:
        fill<FillZeros>(buffer, length);
        return true;
    case RowAA55:
        fill<AA55>(buffer, length);
        return true;
    default:
        return false;
    }
}

void writeByteRamp(std::uint8_t* buffer, std::uint32_t length)
{
    fill<Inc8>(buffer, length); // byte i = i mod 256
}

int patternRowByName(std::string_view name)
{
    for (int row = 0; row < kPatternRowCount; ++row)
        if (name == kPatternNames[row])
            return row;
    return -1;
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

} // namespace kelm
