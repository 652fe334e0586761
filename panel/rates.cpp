// Live transfer rates in the frame's message pane. They ride on what already
// runs on the user-interface thread: the stream's progress and end messages and
// the 50 ms timer; nothing here starts a thread or a timer.
#include "panel/kelm_testview.h"

#include <algorithm>

void CKelm_TestView::BeginRate(RateTime startedAt)
{
    m_bRateRunning = true;
    m_rateClock.start(startedAt);
    ShowRate(0, 0, startedAt);
}

void CKelm_TestView::ShowRate(std::uint64_t completed, std::uint64_t inFlight, RateTime completedAt)
{
    if (!m_bRateRunning)
        return;
    // One reading for the pace and the figures.
    const auto now = m_rateNow();
    if (!m_rateClock.due(now))
        return;
    const double seconds = m_rateClock.elapsedSeconds(now);
    m_rateCompletedSeconds = std::clamp(m_rateClock.elapsedSeconds(completedAt), 0.0, seconds);
    GetParentFrame()->SetMessageText(kelm::runningRateText(completed, inFlight, seconds));
    m_bRateShown = true;
}

void CKelm_TestView::EndRate(std::uint64_t completed, RateTime completedAt)
{
    if (!m_bRateRunning)
        return;
    m_bRateRunning = false;
    const double seconds = m_rateClock.elapsedSeconds(m_rateNow());
    m_rateCompletedSeconds = std::clamp(m_rateClock.elapsedSeconds(completedAt), 0.0, seconds);
    GetParentFrame()->SetMessageText(kelm::endedRateText(completed, seconds));
    m_bRateShown = true;
}

bool CKelm_TestView::OnWndMsg(fw::UINT message, fw::UINT code, int id, fw::WPARAM wParam, fw::LPARAM lParam,
                              fw::LRESULT& result)
{
    // The next command after a run takes its total away.
    if (message == fw::WM_COMMAND && m_bRateShown && !m_bRateRunning) {
        m_bRateShown = false;
        GetParentFrame()->SetMessageText({});
    }
    return fw::CFormView::OnWndMsg(message, code, id, wParam, lParam, result);
}
