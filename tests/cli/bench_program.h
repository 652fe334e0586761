// The path of the kelm-bench that the build made, for the tests that run it.
#pragma once

namespace kelm::test {

const char* benchProgram();

} // namespace kelm::test
