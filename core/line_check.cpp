#include "core/line_check.h"

#include <bit>

namespace kelm {

void LineCheck::compare(std::uint32_t expected, std::uint32_t got)
{
    ++m_words;
    m_expected0 |= ~expected;
    m_expected1 |= expected;
    m_got0 |= ~got;
    m_got1 |= got;
    const int lines = lineCount();
    for (std::uint32_t wrong = expected ^ got; wrong != 0; wrong &= wrong - 1)
        ++m_errors[std::countr_zero(wrong) % lines];
}

void LineCheck::add(const LineCheck& other)
{
    for (int i = 0; i < 32; ++i)
        m_errors[i] += other.m_errors[i];
    m_expected0 |= other.m_expected0;
    m_expected1 |= other.m_expected1;
    m_got0 |= other.m_got0;
    m_got1 |= other.m_got1;
    m_words += other.m_words;
    m_missing += other.m_missing;
}

std::uint64_t LineCheck::bitErrors() const
{
    std::uint64_t n = 0;
    for (const std::uint64_t errors : m_errors)
        n += errors;
    return n;
}

bool LineCheck::lineIn(std::uint32_t mask, int line) const
{
    if (m_width16)
        mask |= mask >> 16;
    return (mask >> line) & 1u;
}

std::string LineCheck::verdict(int line) const
{
    if (m_errors[line] == 0)
        return lineIn(m_expected0, line) && lineIn(m_expected1, line) ? "ok" : "not exercised";
    if (!lineIn(m_got1, line))
        return "stuck at 0";
    if (!lineIn(m_got0, line))
        return "stuck at 1";
    return "flipping";
}

} // namespace kelm
