#include "tests/cli/bench_program.h"

namespace kelm::test {

// The build's own kelm-bench, named here only: the tests' other files then
// compile alike in every build folder.
const char* benchProgram()
{
    return KELM_BENCH_PROGRAM;
}

} // namespace kelm::test
