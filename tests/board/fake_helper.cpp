// A DLL that a stand-in driver imports, for the loader's test of how the driver's
// own DLLs are found.
extern "C" __declspec(dllexport) int fakeHelperAnswer()
{
    return 1101;
}
