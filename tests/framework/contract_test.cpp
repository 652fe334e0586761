// The framework's contract, one suite for every backend (Qt offscreen, Win32
// under Wine): what the panel and the shells may rely on whichever backend they
// get. Written against fw:: alone; the backends' own suites test what only they
// have (their windows, controls and real dialogs).
#include "fw/app.h"
#include "fw/hooks.h"
#include "fw/strings.h"
#include "res/app_resources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The string table is the application's: the framework asks what it registered.
TEST(StringLookup, LoadStringAsksWhatTheApplicationRegistered)
{
    fw::setStringLookup([](fw::UINT id) { return id == 5 ? std::string("five") : std::string(); });
    EXPECT_EQ(fw::LoadString(5), "five");
    EXPECT_EQ(fw::LoadString(6), "");
    fw::setStringLookup(nullptr);
    EXPECT_EQ(fw::LoadString(fw::AFX_IDS_APP_TITLE), "");
    kelm::res::registerResources();
    EXPECT_EQ(fw::LoadString(fw::AFX_IDS_APP_TITLE), "Kelm_Test");
    EXPECT_EQ(fw::LoadString(fw::AFX_IDP_PARSE_UINT), "양의 정수를 입력하십시오.");
}

TEST(Strings, TheTableHoldsTheApplicationsAndTheFrameworksTexts)
{
    const std::pair<fw::UINT, const char*> cases[] = {
        {57344, "Kelm_Test"},
        {57345, "준비"},
        {128, "Kelm_Test\n\nKelm_Test\n\n\nKelmTest.Document\nKelm_Test.Document"},
        {57600, "새 문서를 만듭니다.\n새로 만들기"},
        {57616, "현재 문서를 엽니다."},
        {57631, "현재 문서를 엽니다."},
        {59139, "SCRL"},
        {61203, "작업 목록을 활성화합니다."},
        {61440, "열기"},
        {61442, "모든 파일 (*.*)"},
        {61719, "양의 정수를 입력하십시오."},
        {57607, ""}, // the Print command has no string
        {0, ""},
    };
    for (const auto& [id, text] : cases)
        EXPECT_EQ(fw::LoadString(id), text) << id;
}

// The application's box: the application's title, the warning icon unless the
// caller chose another, and its text as the text rule in force shows it.
TEST(ApplicationBox, WarnsUnlessToldOtherwiseAndShowsTheTextByTheRule)
{
    constexpr fw::UINT kIconError = 0x0010;
    std::vector<fw::MessageBoxRequest> boxes;
    fw::setMessageBoxHook([&](const fw::MessageBoxRequest& request) {
        boxes.push_back(request);
        return int(fw::IDOK);
    });
    EXPECT_EQ(fw::AfxMessageBox("Device Not Ready."), fw::IDOK);
    fw::AfxMessageBox("Could not open the device", fw::MB_OK | kIconError);
    fw::setMessageTextRule([](const std::string& text) { return "[" + text + "]"; });
    fw::AfxMessageBox("shown by the rule");
    fw::setMessageTextRule({});
    fw::setMessageBoxHook({});

    ASSERT_EQ(boxes.size(), 3u);
    for (const fw::MessageBoxRequest& box : boxes) {
        EXPECT_EQ(box.caption, "Kelm_Test");
        EXPECT_TRUE(box.fromApplication);
    }
    EXPECT_EQ(boxes[0].text, "Device Not Ready.");
    EXPECT_EQ(boxes[0].type, fw::MB_OK | fw::MB_ICONWARNING);
    EXPECT_EQ(boxes[1].type, fw::MB_OK | kIconError);
    EXPECT_EQ(boxes[2].text, "[shown by the rule]");
}

TEST(FileDialog, TheHookAnswersAndSeesTheRequest)
{
    std::vector<fw::FileDialogRequest> requests;
    std::optional<std::string> answer = "/tmp/pattern.bin";
    fw::setFileDialogHook([&](const fw::FileDialogRequest& request) {
        requests.push_back(request);
        return answer;
    });
    fw::CFileDialog open(true, nullptr, nullptr, fw::OFN_HIDEREADONLY | fw::OFN_FILEMUSTEXIST,
                         "All Files (*.*)|*.*||");
    open.m_title = "Pattern";
    EXPECT_EQ(open.DoModal(), fw::IDOK);
    EXPECT_EQ(open.GetPathName(), "/tmp/pattern.bin");
    answer.reset();
    fw::CFileDialog save(false, "dat", "untitled");
    EXPECT_EQ(save.DoModal(), fw::IDCANCEL);
    EXPECT_EQ(save.GetPathName(), "");
    fw::setFileDialogHook({});

    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].open);
    EXPECT_EQ(requests[0].title, "Pattern");
    EXPECT_EQ(requests[0].filter, "All Files (*.*)|*.*||");
    EXPECT_EQ(requests[0].flags, fw::OFN_HIDEREADONLY | fw::OFN_FILEMUSTEXIST);
    EXPECT_FALSE(requests[1].open);
    EXPECT_EQ(requests[1].defExt, "dat");
    EXPECT_EQ(requests[1].fileName, "untitled");
    EXPECT_EQ(requests[1].flags, fw::OFN_HIDEREADONLY | fw::OFN_OVERWRITEPROMPT);
}

// As Windows' Beep on every backend: the hook hears the beeps; the real call
// lasts as long as the tone (or the bell and the silence that stands for it, or
// Wine's Beep, which returns at once), never less.
TEST(Beeps, TheHookHearsThemAndTheRealOneReturnsWhenTheToneHasPlayed)
{
    std::vector<std::pair<unsigned, unsigned>> beeps;
    fw::setBeepHook([&](unsigned f, unsigned ms) { beeps.emplace_back(f, ms); });
    fw::Beep(100, 100);
    fw::setBeepHook({});
    EXPECT_EQ(beeps, (std::vector<std::pair<unsigned, unsigned>>{{100, 100}}));

    const auto start = std::chrono::steady_clock::now();
    fw::Beep(440, 300);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

} // namespace
