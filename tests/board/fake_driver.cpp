// A stand-in driver library for the loader's tests. FAKE_OMIT / FAKE_OMIT2 name
// ordinals left out of the table (listed under an unknown ordinal instead);
// FAKE_NO_TABLE builds a library without pci_kelm_exports. On Windows the
// module-definition file of each fake lists which functions it exports under
// which ordinals; every operation answers 1000 + its ordinal there too, except
// that with FAKE_USES_HELPER OpenBoard answers what a helper DLL it imports
// gives (1101), and with FAKE_INIT_FAILS the DLL refuses to be loaded.
#include "board/pci_kelm.h"

#if defined(_WIN32)

#include <windows.h>

extern "C" {

#ifdef FAKE_NO_TABLE
int pci_kelm_version = 1;
#endif

#ifdef FAKE_INIT_FAILS
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    return reason != DLL_PROCESS_ATTACH;
}
#endif

#ifdef FAKE_USES_HELPER
__declspec(dllimport) int fakeHelperAnswer();
#endif

std::int32_t KELM_DRIVER_CALL fakeOpenBoard(std::int32_t)
{
#ifdef FAKE_USES_HELPER
    return fakeHelperAnswer();
#else
    return 1001;
#endif
}
std::int32_t KELM_DRIVER_CALL fakeOther(std::int32_t)
{
    return 1002;
}
std::int32_t KELM_DRIVER_CALL fakeInitBoard(std::int32_t)
{
    return 1010;
}
std::int32_t KELM_DRIVER_CALL fakeCloseLogic(std::int32_t)
{
    return 1011;
}
std::int32_t KELM_DRIVER_CALL fakeSendData(std::int32_t, std::int32_t, std::uint32_t, std::uint8_t*)
{
    return 1012;
}
std::int32_t KELM_DRIVER_CALL fakeSendManual(std::int32_t, std::int32_t, std::uint32_t, std::uint8_t*)
{
    return 1014;
}
std::int32_t KELM_DRIVER_CALL fakeIsTransferDone(std::int32_t)
{
    return 1015;
}
std::int32_t KELM_DRIVER_CALL fakeSendReadBack(std::int32_t, std::int32_t, std::uint32_t, std::uint8_t*)
{
    return 1017;
}
std::int32_t KELM_DRIVER_CALL fakeSetDma(std::int32_t, std::uint32_t)
{
    return 1018;
}
std::int32_t KELM_DRIVER_CALL fakeGetDma(std::int32_t, std::uint32_t* size)
{
    *size = 0x2000000;
    return 1019;
}
std::int32_t KELM_DRIVER_CALL fakeReadWord(std::int32_t, std::int32_t, std::int32_t, std::uint32_t* word)
{
    *word = 0xCAFEF00D;
    return 1030;
}
std::int32_t KELM_DRIVER_CALL fakeSetSource(std::int32_t, std::int32_t)
{
    return 1031;
}

} // extern "C"

#else

#ifndef FAKE_OMIT
#define FAKE_OMIT 0
#endif
#ifndef FAKE_OMIT2
#define FAKE_OMIT2 0
#endif

#ifdef FAKE_NO_TABLE

extern "C" {
int pci_kelm_version = 1;
}

#else

namespace {

template <int N> std::int32_t boardOp(std::int32_t)
{
    return 1000 + N;
}
template <int N> std::int32_t sendOp(std::int32_t, std::int32_t, std::uint32_t, std::uint8_t*)
{
    return 1000 + N;
}
std::int32_t setDma(std::int32_t, std::uint32_t)
{
    return 1018;
}
std::int32_t getDma(std::int32_t, std::uint32_t* size)
{
    *size = 0x2000000;
    return 1019;
}
std::int32_t readWord(std::int32_t, std::int32_t, std::int32_t, std::uint32_t* word)
{
    *word = 0xCAFEF00D;
    return 1030;
}
std::int32_t setSource(std::int32_t, std::int32_t)
{
    return 1031;
}

constexpr std::int32_t listed(std::int32_t ordinal)
{
    return ordinal == FAKE_OMIT || ordinal == FAKE_OMIT2 ? 99 : ordinal;
}

template <typename Fn> kelm::board::AnyFn fn(Fn f)
{
    return reinterpret_cast<kelm::board::AnyFn>(f);
}

} // namespace

extern "C" const kelm::board::ExportEntry pci_kelm_exports[] = {
    {2, fn(boardOp<2>)}, // not one of the eleven: ignored
    {listed(1), fn(boardOp<1>)},
    {listed(10), fn(boardOp<10>)},
    {listed(11), fn(boardOp<11>)},
    {listed(12), fn(sendOp<12>)},
    {listed(14), fn(sendOp<14>)},
    {listed(15), fn(boardOp<15>)},
    {listed(17), fn(sendOp<17>)},
    {listed(18), fn(setDma)},
    {listed(19), fn(getDma)},
    {listed(30), fn(readWord)},
    {listed(31), fn(setSource)},
    {1, fn(boardOp<5>)}, // a second entry of an ordinal: the first one counts
    {0, nullptr},
};

#endif

#endif
