/*
 * Maps a name to a Pattern and fills buffers through the write functions of the table of patterns.
 * The table supplies the names and rows; this code adds the file: prefix and the kinds that have
 * no row on the panel's list.
 */
#include "core/bench_patterns.h"

#include "core/patterns.h"

namespace kelm {

std::optional<Pattern> parsePattern(const std::string& name)
{
    Pattern p;
    if (name.rfind("file:", 0) == 0 && name.size() > 5) {
        p.kind = Pattern::File;
        p.row = kelm::RowFile;
        p.path = name.substr(5);
        p.entry = kelm::patternAtRow(kelm::RowFile);
        return p;
    }
    const kelm::TestPattern* entry = kelm::patternNamed(name);
    if (entry == nullptr || entry->store == kelm::PatternStore::File)
        return std::nullopt;
    p.row = entry->row;
    p.entry = entry;
    // A row from 0 up is on the panel's list, and kind is already Row by default; a negative row
    // goes on to the names below.
    if (entry->row >= 0)
        return p;
    const struct
    {
        const char* name;
        Pattern::Kind kind;
    } own[] = {{"prbs", Pattern::Prbs}, {"walk1", Pattern::Walk1}, {"walk0", Pattern::Walk0}};
    for (const auto& o : own)
        if (name == o.name) {
            p.kind = o.kind;
            return p;
        }
    return std::nullopt; // a pattern of the table that kelm-bench does not run yet
}

const char* patternNames()
{
    return kelm::patternNameList().c_str();
}

void writePrbs31(std::uint8_t* buffer, std::uint32_t length, std::uint32_t seed)
{
    kelm::patternNamed("prbs")->write(buffer, length, {false, seed});
}

void writeWalk(std::uint8_t* buffer, std::uint32_t length, bool width16, bool zero)
{
    kelm::patternNamed(zero ? "walk0" : "walk1")->write(buffer, length, {width16, 1});
}

} // namespace kelm
