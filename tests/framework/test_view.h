// A form view on the panel's template for the framework's tests: it records
// what reaches its message map and binds the panel's five exchanged controls.
#pragma once

#include "fw/formview.h"
#include "fw/hooks.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace kelm::test {

constexpr fw::UINT WM_TEST_PRIVATE = fw::WM_USER + 1;

class TestView : public fw::CFormView
{
public:
    TestView() : fw::CFormView(IDD_KELM_TEST_FORM) {}

    // What the message map delivered, as "click 1000", "timer 7", "message 0x401 5 6".
    std::vector<std::string> events;

    std::int32_t m_bEndless = 0;
    std::string m_strFilePath;
    std::atomic<std::uint64_t> m_nSentBytes{0};
    std::uint64_t m_nFileLen = 0;
    std::int32_t m_nOutputSource = 1;

    void OnInitBoard() { events.push_back("click 1000"); }
    void OnEndless()
    {
        events.push_back("click 1009 check " + std::to_string(GetDlgItem(IDC_ENDLESS)->GetCheck()));
    }
    void OnSendData() { events.push_back("send data"); }
    void OnSendDataAgain() { events.push_back("send data again"); }
    void OnTimer(fw::UINT_PTR id) override { events.push_back("timer " + std::to_string(id)); }
    fw::LRESULT OnPrivate(fw::WPARAM w, fw::LPARAM l)
    {
        events.push_back("message " + std::to_string(w) + " " + std::to_string(l));
        return 7;
    }

    const fw::MessageMapBase* GetMessageMap() const override
    {
        using V = TestView;
        static const fw::MessageMap<V> map = {
            fw::onClicked(IDC_INIT_BOARD, &V::OnInitBoard),
            fw::onClicked(IDC_ENDLESS, &V::OnEndless),
            fw::onClicked(IDC_SEND_DATA, &V::OnSendData),
            fw::onMessage(WM_TEST_PRIVATE, &V::OnPrivate),
            fw::onTimer(&V::OnTimer),
            fw::onClicked(IDC_SEND_DATA, &V::OnSendDataAgain), // never reached: the first match wins
            fw::onClicked(IDC_SPLIT_FEEDBACK, &V::OnSendData),
        };
        return &map;
    }

protected:
    void DoDataExchange(fw::CDataExchange* pDX) override
    {
        fw::DDX_Check(pDX, IDC_ENDLESS, m_bEndless);
        fw::DDX_Text(pDX, IDC_FILE_PATH, m_strFilePath);
        fw::DDX_Text(pDX, IDC_SENT_BYTES, m_nSentBytes);
        fw::DDX_Text(pDX, IDC_FILE_LEN, m_nFileLen);
        fw::DDX_CBIndex(pDX, IDC_OUTPUT_SOURCE, m_nOutputSource);
    }
};

} // namespace kelm::test
