#include "core/line_check.h"

namespace kelm {

void LineCheck::note(int line, unsigned expected, unsigned got)
{
    Line& l = m_lines[line];
    l.errors += expected != got;
    (expected ? l.expected1 : l.expected0) = true;
    (got ? l.got1 : l.got0) = true;
}

void LineCheck::compare(std::uint32_t expected, std::uint32_t got)
{
    ++m_words;
    const int lines = lineCount();
    for (int bit = 0; bit < 32; ++bit)
        note(bit % lines, (expected >> bit) & 1u, (got >> bit) & 1u);
}

void LineCheck::add(const LineCheck& other)
{
    for (int i = 0; i < 32; ++i) {
        Line& l = m_lines[i];
        const Line& o = other.m_lines[i];
        l.errors += o.errors;
        l.expected0 |= o.expected0;
        l.expected1 |= o.expected1;
        l.got0 |= o.got0;
        l.got1 |= o.got1;
    }
    m_words += other.m_words;
    m_missing += other.m_missing;
}

std::uint64_t LineCheck::bitErrors() const
{
    std::uint64_t n = 0;
    for (const Line& l : m_lines)
        n += l.errors;
    return n;
}

std::string LineCheck::verdict(int line) const
{
    const Line& l = m_lines[line];
    if (l.errors == 0)
        return l.expected0 && l.expected1 ? "ok" : "not exercised";
    if (!l.got1)
        return "stuck at 0";
    if (!l.got0)
        return "stuck at 1";
    return "flipping";
}

} // namespace kelm
