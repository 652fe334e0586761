// The acceptance plan's worker: StartPlan hands the plan to a thread of its own,
// which runs it through the shell's engine (its steps on the board, its
// verdicts, its record) and ends with the record written, also when it was
// stopped. While it runs it owns the board and the buffer as a stream does.
//
// What the user-interface thread and the worker share, and how:
//   m_nPlanStop - an atomic word, written by the user-interface thread only
//       (StopPlan, EndPlan) and read afresh by the worker's steps between polls;
//   m_planRequest, m_pPlanEngine, m_hPlanTarget, m_nPlanSerial - set up by
//       StartPlan before the thread starts and only read while it runs;
//   m_planOutcome - the worker's while it runs, read by the user-interface
//       thread only once it has joined the worker;
//   m_planEvents, m_bPlanEventsPosted - under m_planEventsMutex: the worker
//       appends the plan's events and posts WM_PLAN_PROGRESS when none is
//       pending, the user-interface thread takes them all;
//   the board and m_pBuffer's contents - the worker's (its steps') from
//       StartPlan until its end has been handled (IsPlanActive): a stream,
//       endless mode, the DMA size's Set and Get and another plan refuse to
//       start meanwhile, the panel's sends are disabled (EnableControls), and
//       File New, File Open and closing the window end the plan first (EndPlan);
//   m_planWorker - touched by the user-interface thread only.
// The worker never touches a control: the plan's progress and its end reach the
// panel as posted messages, so that EndPlan, which waits without handling
// messages, cannot deadlock with it.
#include "panel/kelm_testview.h"

#include "fw/app.h"

#include <utility>

bool CKelm_TestView::StartPlan(const kelm::panel::AcceptanceRequest& request,
                               kelm::panel::AcceptanceEngine& engine)
{
    if (IsPlanActive()) {
        fw::AfxMessageBox("인수 시험이 이미 진행 중입니다.", fw::MB_OK);
        return false;
    }
    if (IsStreamActive()) {
        fw::AfxMessageBox("파일 전송 중에는 인수 시험을 시작할 수 없습니다. 먼저 전송을 멈추십시오.",
                          fw::MB_OK);
        return false;
    }
    if (m_bEndless != 0) {
        fw::AfxMessageBox("Endless 모드가 켜져 있는 동안에는 인수 시험을 시작할 수 없습니다.", fw::MB_OK);
        return false;
    }

    EnableControls(0);
    m_planRequest = request;
    m_pPlanEngine = &engine;
    m_hPlanTarget = GetSafeHwnd();
    m_planOutcome = kelm::panel::AcceptanceOutcome();
    m_nPlanStop = 0;
    {
        std::lock_guard lock(m_planEventsMutex);
        m_planEvents.clear();
        m_bPlanEventsPosted = false;
    }
    ++m_nPlanSerial;
    m_planWorker = std::thread(&CKelm_TestView::PlanThreadProc, this);
    return true;
}

void CKelm_TestView::PlanThreadProc()
{
    const kelm::StopRequest stop(m_nPlanStop);
    m_planOutcome = m_pPlanEngine->run(
        m_planRequest, stop, [this](const kelm::panel::AcceptanceEvent& event) { PostPlanEvent(event); });
    // The last act: the panel is set idle on the user-interface thread.
    fw::PostMessage(m_hPlanTarget, WM_PLAN_END, 0, m_nPlanSerial);
}

void CKelm_TestView::PostPlanEvent(const kelm::panel::AcceptanceEvent& event)
{
    bool post = false;
    {
        std::lock_guard lock(m_planEventsMutex);
        // The figures of a running step replace the ones not yet shown.
        if (event.kind == kelm::panel::AcceptanceEvent::Kind::StepProgress && !m_planEvents.empty() &&
            m_planEvents.back().kind == event.kind && m_planEvents.back().index == event.index)
            m_planEvents.back() = event;
        else
            m_planEvents.push_back(event);
        post = !std::exchange(m_bPlanEventsPosted, true);
    }
    if (post)
        fw::PostMessage(m_hPlanTarget, WM_PLAN_PROGRESS, 0, m_nPlanSerial);
}

void CKelm_TestView::DeliverPlanEvents()
{
    std::vector<kelm::panel::AcceptanceEvent> events;
    {
        std::lock_guard lock(m_planEventsMutex);
        events.swap(m_planEvents);
        m_bPlanEventsPosted = false;
    }
    if (m_pPlanListener)
        for (const kelm::panel::AcceptanceEvent& event : events)
            m_pPlanListener->OnPlanEvent(event);
}

fw::LRESULT CKelm_TestView::OnPlanProgress(fw::WPARAM, fw::LPARAM lParam)
{
    // Events of a plan before the latest one were delivered when it was reaped.
    if (lParam == m_nPlanSerial)
        DeliverPlanEvents();
    return 0;
}

fw::LRESULT CKelm_TestView::OnPlanEnd(fw::WPARAM, fw::LPARAM lParam)
{
    // EndPlan may have reaped this worker already.
    if (lParam == m_nPlanSerial && m_planWorker.joinable())
        FinishPlan();
    return 0;
}

void CKelm_TestView::FinishPlan()
{
    m_planWorker.join(); // its last act was posting its end, or it is on its way
    if (GetSafeHwnd() != nullptr)
        EnableControls(1);
    DeliverPlanEvents();
    if (m_pPlanListener)
        m_pPlanListener->OnPlanEnd(m_planOutcome);
}

bool CKelm_TestView::IsPlanActive() const
{
    return m_planWorker.joinable();
}

void CKelm_TestView::StopPlan()
{
    if (IsPlanActive())
        m_nPlanStop = 1;
}

void CKelm_TestView::EndPlan()
{
    if (!IsPlanActive())
        return;
    // The running step goes through its exit sequence, then the record is
    // written: the wait ends when the worker has gone.
    m_nPlanStop = 1;
    FinishPlan();
}
