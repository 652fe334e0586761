// The Windows resources compiled into Kelm_Test.exe, read back the way Windows
// reads them: the version block through the version API, the icons drawn from
// their resources and compared with the XPM pictures they were made from, and the
// manifest as its text and through an activation context made from the program file.
#include "res/app_resources.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "res/icons/kelm_test_16.xpm"
#include "res/icons/kelm_test_32.xpm"
#include "res/icons/kelm_test_doc_16.xpm"
#include "res/icons/kelm_test_doc_32.xpm"

namespace {

// Converts UTF-8 to UTF-16, giving an empty string for malformed input.
std::wstring widen(const char* utf8)
{
    // With -1 as the length the count includes the terminating NUL: "abc" gives 4, so the string
    // is made 3 long and the second call's NUL lands on the string's own terminator. A count of 1
    // is empty text and needs no second call.
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    std::wstring text(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1)
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, text.data(), n);
    return text;
}

// The program lies beside the test programs, in bin/.
std::wstring programPath()
{
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    path.resize(path.find_last_of(L"\\/") + 1);
    return path + L"Kelm_Test.exe";
}

class ProgramVersionTest : public ::testing::Test
{
protected:
    // Reads the whole version block into memory once per test. A failed ASSERT here keeps the test
    // body from running, so the tests can rely on a filled block.
    void SetUp() override
    {
        const std::wstring path = programPath();
        DWORD handle = 0;
        const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
        ASSERT_GT(size, 0u) << "no version block, error " << ::GetLastError();
        m_block.resize(size);
        ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, m_block.data()));
    }

    // Returns a view into m_block, valid only while the fixture lives, or an empty span when the
    // entry is missing. The length is in bytes for the root and the translation but in characters
    // for strings, so the string tests check only for emptiness and read the text up to its NUL.
    std::span<const std::byte> query(const std::wstring& subBlock)
    {
        void* value = nullptr;
        UINT length = 0;
        if (!::VerQueryValueW(m_block.data(), subBlock.c_str(), &value, &length))
            return {};
        return {static_cast<const std::byte*>(value), length};
    }

    std::vector<std::byte> m_block;
};

TEST_F(ProgramVersionTest, FixedPartHoldsTheVersionsAndTheApplicationFlags)
{
    const auto root = query(L"\\");
    ASSERT_EQ(root.size(), sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, root.data(), sizeof fixed);
    const auto& version = kelm::res::versionInfo();
    const auto high = [](const std::uint16_t* v) { return DWORD(v[0]) << 16 | v[1]; };
    const auto low = [](const std::uint16_t* v) { return DWORD(v[2]) << 16 | v[3]; };

    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed.dwFileVersionMS, high(version.fileVersion));
    EXPECT_EQ(fixed.dwFileVersionLS, low(version.fileVersion));
    EXPECT_EQ(fixed.dwProductVersionMS, high(version.productVersion));
    EXPECT_EQ(fixed.dwProductVersionLS, low(version.productVersion));
    // The mask declares which flag bits are meaningful. With all six declared, the zero below
    // states that neither debug nor prerelease nor another flag is set.
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.dwFileFlags, 0u);
    EXPECT_EQ(fixed.dwFileOS, DWORD(VOS__WINDOWS32));
    EXPECT_EQ(fixed.dwFileType, DWORD(VFT_APP));
    EXPECT_EQ(fixed.dwFileSubtype, 0u);
}

TEST_F(ProgramVersionTest, OneTranslationKoreanCodePage949NamingTheStringTable)
{
    const auto translation = query(L"\\VarFileInfo\\Translation");
    // A translation is two words, language then code page, so four bytes mean exactly one
    // translation.
    ASSERT_EQ(translation.size(), 4u);
    WORD pair[2];
    std::memcpy(pair, translation.data(), sizeof pair);
    EXPECT_EQ(pair[0], 0x0412);
    EXPECT_EQ(pair[1], 949);
    // The literals above and these constants are checked separately, so a changed constant cannot
    // carry the expectation along with it.
    EXPECT_EQ(pair[0], kelm::res::version::kLanguage);
    EXPECT_EQ(pair[1], kelm::res::version::kCodePage);

    // Eight hex digits and the NUL. 0x0412 and 949 (0x03b5) give "041203b5"; the comparison is
    // case-sensitive, so the table's name must be in lower case.
    char table[9];
    std::snprintf(table, sizeof table, "%04x%04x", pair[0], pair[1]);
    EXPECT_STREQ(table, kelm::res::versionInfo().stringTable);
}

TEST_F(ProgramVersionTest, StringTableHoldsEveryEntryOfTheResources)
{
    const auto& version = kelm::res::versionInfo();
    // The full path of an entry has the form \StringFileInfo\041203b5\CompanyName.
    const std::wstring table = L"\\StringFileInfo\\" + widen(version.stringTable) + L"\\";
    std::vector<std::string> names;
    for (const auto& entry : version.strings) {
        names.emplace_back(entry.name);
        const auto value = query(table + widen(entry.name));
        ASSERT_FALSE(value.empty()) << entry.name << " is missing";
        // The length counts characters with the terminating NUL.
        const std::wstring text(reinterpret_cast<const wchar_t*>(value.data()));
        EXPECT_EQ(text, widen(entry.value)) << entry.name;
    }
    // The lists are compared whole, so a missing, additional or reordered entry fails, even if its
    // value is in the block.
    const std::vector<std::string> required = {"CompanyName",  "FileDescription", "FileVersion",
                                               "InternalName", "LegalCopyright",  "OriginalFilename",
                                               "ProductName",  "ProductVersion"};
    EXPECT_EQ(names, required);
    // Hangul survives the compilation of the .rc as UTF-16, not as code page bytes.
    const auto company = query(table + L"CompanyName");
    // The escapes keep the expected Hangul independent of the encoding in which the compiler reads
    // this source.
    EXPECT_NE(std::wstring(reinterpret_cast<const wchar_t*>(company.data())).find(L"\uAC1C\uBC1C\uD300"),
              std::wstring::npos);
}

// The program file loaded as data, for its resources.
class ProgramResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Loading as data maps the file without running its code or resolving its imports.
        m_module = ::LoadLibraryExW(programPath().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(m_module, nullptr) << "error " << ::GetLastError();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when there is no module to free.
        if (m_module)
            ::FreeLibrary(m_module);
    }

    // Returns the resource's bytes inside the mapped module, or an empty span if there is none.
    // Nothing is copied and nothing needs freeing, but the view ends when TearDown frees the
    // module.
    std::span<const std::byte> resource(const wchar_t* type, int id)
    {
        HRSRC found = ::FindResourceW(m_module, MAKEINTRESOURCEW(id), type);
        if (!found)
            return {};
        HGLOBAL loaded = ::LoadResource(m_module, found);
        return {static_cast<const std::byte*>(::LockResource(loaded)), ::SizeofResource(m_module, found)};
    }

    HMODULE m_module = nullptr;
};

#pragma pack(push, 2)
// One entry of an icon group as stored in the resource: 14 bytes. Without the packing the DWORD's
// alignment would pad the struct to 16, and both the size check and the step from entry to entry
// would be off.
struct GroupIconEntry
{
    BYTE width;
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInRes;
    WORD id;
};
#pragma pack(pop)

// What one icon group must contain: its resource id, the colour depth of its images and the source
// picture for each size.
struct IconCase
{
    int id;
    WORD bitCount;
    std::span<const char* const> xpm32;
    std::span<const char* const> xpm16;
};

const IconCase kIconCases[] = {
    {128, 8, kelm_test_32_xpm, kelm_test_16_xpm},
    {129, 4, kelm_test_doc_32_xpm, kelm_test_doc_16_xpm},
};

// The resource types by number: the build is not a UNICODE one, so RT_ICON and
// the like are narrow.
const wchar_t* const kIconType = MAKEINTRESOURCEW(3);       // RT_ICON
// The pointer carries a number, not the address of a string, so it must not be read or printed as
// text.
const wchar_t* const kGroupIconType = MAKEINTRESOURCEW(14); // RT_GROUP_ICON

// Stands for transparency on both sides of the comparison: the XPM reader puts it in for
// transparent pixels and the drawing starts from it. An opaque pixel of this colour could not be
// told from a transparent one.
constexpr COLORREF kBackground = RGB(255, 0, 255);

// The XPM's pixels as colours, transparent ones as the background.
std::vector<COLORREF> xpmPixels(std::span<const char* const> xpm, int& width, int& height)
{
    int colors = 0, perPixel = 0;
    // The first string holds width, height, number of colours and characters per pixel. Colour
    // lines follow, then the rows: with 5 colours, row 0 is string 6.
    std::sscanf(xpm[0], "%d %d %d %d", &width, &height, &colors, &perPixel);
    std::map<std::string, COLORREF> table;
    for (int i = 1; i <= colors; ++i) {
        const std::string line = xpm[i];
        const std::string key = line.substr(0, perPixel);
        const auto hash = line.find('#');
        // The text after '#' is RRGGBB, while a COLORREF has red in its lowest byte: FF8000
        // becomes RGB(255, 128, 0), stored as 0x000080FF.
        unsigned rgb = 0;
        if (hash != std::string::npos && std::sscanf(line.c_str() + hash + 1, "%6x", &rgb) == 1)
            table[key] = RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
        else
            table[key] = kBackground; // None
    }
    std::vector<COLORREF> pixels;
    for (int y = 0; y < height; ++y) {
        const std::string row = xpm[1 + colors + y];
        // A key missing from the colour table makes at() throw, so a malformed picture fails the
        // test instead of yielding a made-up colour.
        for (int x = 0; x < width; ++x)
            pixels.push_back(table.at(row.substr(x * perPixel, perPixel)));
    }
    return pixels;
}

// The icon drawn with its mask over the background.
std::vector<COLORREF> drawnPixels(HICON icon, int size)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size;
    // A negative height makes the bitmap top-down, so its rows come in the same order as the
    // XPM's.
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel the rows have no padding, which lets the loop below index the bitmap as
    // one flat array.
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The former bitmap is kept so that it can be selected back: a bitmap should not be deleted
    // while a device context still holds it.
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    HBRUSH brush = ::CreateSolidBrush(kBackground);
    RECT all{0, 0, size, size};
    ::FillRect(dc, &all, brush);
    ::DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    ::GdiFlush();
    // GDI may batch its drawing, so the bits are read only after the flush. They belong to the
    // bitmap and must be copied out before it is deleted.
    std::vector<COLORREF> pixels;
    const auto* p = static_cast<const DWORD*>(bits);
    // A pixel in memory is 0x00RRGGBB; it is rebuilt as a COLORREF to match xpmPixels, and the top
    // byte is ignored.
    for (int i = 0; i < size * size; ++i)
        pixels.push_back(RGB(p[i] >> 16 & 0xFF, p[i] >> 8 & 0xFF, p[i] & 0xFF));
    ::SelectObject(dc, old);
    ::DeleteObject(brush);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return pixels;
}

TEST_F(ProgramResourcesTest, IconsHoldBothSizesAtTheirDepthAndShowTheirPictures)
{
    for (const auto& icon : kIconCases) {
        SCOPED_TRACE("icon " + std::to_string(icon.id));
        const auto group = resource(kGroupIconType, icon.id);
        ASSERT_GE(group.size(), 6u);
        // The group starts with three words: reserved, type and number of images. The entries
        // follow at byte 6, so two images make 6 + 2 * 14 = 34 bytes.
        WORD header[3];
        std::memcpy(header, group.data(), sizeof header);
        EXPECT_EQ(header[1], 1) << "type: icon";
        ASSERT_EQ(header[2], 2);
        ASSERT_EQ(group.size(), 6 + 2 * sizeof(GroupIconEntry));
        for (int i = 0; i < 2; ++i) {
            // The order is part of the check: the 32-pixel image comes first, then the 16-pixel
            // one.
            GroupIconEntry entry;
            std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
            EXPECT_EQ(entry.width, i == 0 ? 32 : 16);
            EXPECT_EQ(entry.bitCount, icon.bitCount);
            // The count is a single byte: 16 fits for 4-bit images, while the 256 colours of an
            // 8-bit image are written as 0.
            EXPECT_EQ(entry.colorCount, icon.bitCount == 4 ? 16 : 0);
            // The group only describes the images; each one is a resource of its own, found by the
            // id in its entry.
            EXPECT_EQ(resource(kIconType, entry.id).size(), entry.bytesInRes);
        }

        for (const int size : {32, 16}) {
            SCOPED_TRACE(std::to_string(size) + " pixels");
            // The image Windows picks for this size, as it picks it for a window icon.
            const int imageId =
                ::LookupIconIdFromDirectoryEx(reinterpret_cast<PBYTE>(const_cast<std::byte*>(group.data())),
                                              TRUE, size, size, LR_DEFAULTCOLOR);
            const auto image = resource(kIconType, imageId);
            ASSERT_FALSE(image.empty());
            HICON handle = ::CreateIconFromResourceEx(
                reinterpret_cast<PBYTE>(const_cast<std::byte*>(image.data())), DWORD(image.size()), TRUE,
                0x00030000, size, size, LR_DEFAULTCOLOR);
            ASSERT_NE(handle, nullptr);
            int width = 0, height = 0;
            const auto expected = xpmPixels(size == 32 ? icon.xpm32 : icon.xpm16, width, height);
            // These checks must stop the test on a mismatch, since the loop below indexes both
            // pixel lists up to size * size.
            ASSERT_EQ(width, size);
            ASSERT_EQ(height, size);
            const auto drawn = drawnPixels(handle, size);
            ::DestroyIcon(handle);
            int wrong = 0;
            for (int i = 0; i < size * size; ++i) {
                // The counter rises for each differing pixel, but only the first three are
                // described: ten wrong pixels give three messages and a final count of 10. At size
                // 32, index 35 is reported as pixel 3,1.
                if (drawn[i] != expected[i] && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << i % size << "," << i / size << ": drawn " << std::hex
                                  << drawn[i] << ", picture " << expected[i];
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(ProgramResourcesTest, IconResourcesAreKorean)
{
    for (const int id : {128, 129}) {
        // The language id comes to 0x0412, the same as in the version block's translation. The
        // groups are looked up here, not their single images.
        EXPECT_NE(::FindResourceExW(m_module, kGroupIconType, MAKEINTRESOURCEW(id),
                                    MAKELANGID(LANG_KOREAN, SUBLANG_DEFAULT)),
                  nullptr)
            << id;
    }
}

// The manifest's own text: the trust section and nothing else, so no dependency
// (none on a version of the common controls) and no DPI setting.
TEST_F(ProgramResourcesTest, ManifestHoldsOnlyTheTrustSection)
{
    const auto bytes = resource(MAKEINTRESOURCEW(24), 1); // RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID
    ASSERT_FALSE(bytes.empty());
    // A resource has no terminating NUL to rely on, so the text is built with its length.
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The match is literal: other spacing or another order of the attributes fails too.
    EXPECT_NE(text.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"),
              std::string::npos)
        << text;
    // These are plain substring searches, so "dpiAware" also catches dpiAwareness, and even a
    // comment in the manifest that mentions one of them fails the test.
    for (const char* absent : {"<dependency", "Common-Controls", "dpiAware", "<application"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;
}

// The manifest as Windows applies it: an activation context made from the
// program's manifest resource holds the program's own assembly only, runs as
// invoker, declares no DPI awareness and redirects no comctl32.dll, so that the
// system's own common controls are used.
TEST(ProgramManifestTest, RunsAsInvokerAndNamesNoDependencyAndNoDpiAwareness)
{
    const std::wstring path = programPath();
    ACTCTXW request{};
    request.cbSize = sizeof request;
    // The flag makes Windows use lpResourceName. lpSource points into path, which therefore has to
    // outlive the call that creates the context.
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1); // CREATEPROCESS_MANIFEST_RESOURCE_ID
    HANDLE context = ::CreateActCtxW(&request);
    // Failure is reported as INVALID_HANDLE_VALUE here, not as null.
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << "error " << ::GetLastError();

    // The buffer is larger than the structure because the strings it points to are written behind
    // it; info is thus usable only while this array exists.
    alignas(ACTIVATION_CONTEXT_DETAILED_INFORMATION) std::byte details[4096] = {};
    SIZE_T written = 0;
    ASSERT_TRUE(::QueryActCtxW(0, context, nullptr, ActivationContextDetailedInformation, details,
                               sizeof details, &written))
        << "error " << ::GetLastError();
    const auto* info = reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(details);
    EXPECT_EQ(info->ulAssemblyCount, 1u) << "the program's own assembly, and no dependency";

    for (const wchar_t* name : {L"dpiAware", L"dpiAwareness"}) {
        wchar_t setting[32] = {};
        // A failing query is the wanted result, as it means that no value was found. The zeroed
        // buffer keeps the failure message readable.
        EXPECT_FALSE(::QueryActCtxSettingsW(0, context, nullptr, name, setting, 32, &written))
            << "a DPI setting " << std::wstring(name) << ": " << std::wstring(setting);
    }

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel{};
    ASSERT_TRUE(::QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &runLevel,
                               sizeof runLevel, &written));
    EXPECT_EQ(runLevel.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_EQ(runLevel.UiAccess, 0u);

    ULONG_PTR cookie = 0;
    // The section lookup below searches the calling thread's active context, so this one has to be
    // activated first. The cookie pairs the later deactivation with this call, which comes before
    // the release.
    ASSERT_TRUE(::ActivateActCtx(context, &cookie));
    ACTCTX_SECTION_KEYED_DATA redirect{};
    redirect.cbSize = sizeof redirect;
    // Finding an entry would mean that comctl32.dll is redirected to a side-by-side assembly, so
    // FALSE is the result that passes.
    EXPECT_FALSE(::FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                            L"comctl32.dll", &redirect))
        << "comctl32.dll taken from a side-by-side assembly";
    ::DeactivateActCtx(0, cookie);
    ::ReleaseActCtx(context);
}

} // namespace
