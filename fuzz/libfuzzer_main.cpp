// libFuzzer's entry for a program of one target.
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kelm::fuzz::TargetFunction run = kelm::fuzz::targets().front().run;
    run(data, size);
    return 0;
}
