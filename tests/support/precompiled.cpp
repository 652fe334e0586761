// The program that makes the tests' precompiled headers, with the test
// programs' own compile flags; it is never run.
int main()
{
    return 0;
}
