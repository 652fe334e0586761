// The test panel: the application's only view, and all of its test logic.
#pragma once

#include "core/board_steps.h"
#include "core/completion.h"
#include "core/rate.h"
#include "core/stream_loop.h"
#include "fw/file.h"
#include "fw/formview.h"
#include "fw/types.h"
#include "panel/acceptance_engine.h"
#include "panel/transfer_buffer.h"
#include "res/resource.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

constexpr std::uint32_t TRANSFER_BUFFER_SIZE = 0x4000000; // 64 MiB
constexpr std::uint32_t PANEL_TRANSFER_MAX = kelm::kTransferMax;        // 32 MiB, also the streaming piece
constexpr std::uint32_t MANUAL_TRANSFER_MAX = kelm::kManualTransferMax; // 32 KiB
constexpr fw::UINT_PTR IDT_ENDLESS = 101;
constexpr fw::UINT IDT_ENDLESS_PERIOD = 50; // ms

// Told by every command that needs a ready board when it is not.
constexpr const char* kDeviceNotReadyText = "Device Not Ready.";

// Posted by the streaming worker after each piece it sent.
constexpr fw::UINT WM_TRANSFER_PROGRESS = fw::WM_USER + 1;
// Posted by the streaming worker as its last act: the user-interface thread sets
// the panel idle and reaps the worker. wParam: a TransferEnd.
constexpr fw::UINT WM_TRANSFER_END = fw::WM_USER + 2;

// Posted by the acceptance plan's worker: events are waiting (WM_PLAN_PROGRESS),
// and its last act (WM_PLAN_END). lParam: the plan's serial.
constexpr fw::UINT WM_PLAN_PROGRESS = fw::WM_USER + 3;
constexpr fw::UINT WM_PLAN_END = fw::WM_USER + 4;

enum TransferEnd : fw::WPARAM
{
    TransferEndNormal = 0,     // the length counted down, or the request withdrawn
    TransferEndReadFailed = 1, // a read failed while streaming
};

// Process-wide values shared by the user-interface thread and the worker.
extern std::atomic<fw::HWND> g_hViewWnd;
extern std::atomic<std::int32_t> g_bRun;
extern std::atomic<std::int32_t> g_bThreadRunning;

class CKelm_TestView : public fw::CFormView
{
public:
    enum { IDD = IDD_KELM_TEST_FORM };

    CKelm_TestView();
    ~CKelm_TestView() override;

    // Members, in this order.
    kelm::TransferBuffer m_pBuffer; // TRANSFER_BUFFER_SIZE bytes
    std::int32_t m_bEndless;
    std::uint32_t m_nTransferLen;
    std::int32_t m_bReady;
    std::string m_strFilePath;
    std::atomic<std::uint64_t> m_nSentBytes; // written by the worker, shown by the panel
    std::uint64_t m_nFileLen;
    std::atomic<std::int32_t> m_b16Bit; // read by the worker for every piece
    std::int32_t m_nOutputSource;

    // Where "Get Buf data" writes; CAPTURE_FILE_PATH with "~/" resolved to the
    // running user's home.
    std::string m_strCaptureFile;

    // Framework overrides.
    bool PreCreateWindow(fw::CREATESTRUCT& cs) override;
    void OnInitialUpdate() override;
    void OnTimer(fw::UINT_PTR nIDEvent) override;
    const fw::MessageMapBase* GetMessageMap() const override;
    bool OnWndMsg(fw::UINT message, fw::UINT code, int id, fw::WPARAM wParam, fw::LPARAM lParam,
                  fw::LRESULT& result) override;

    // Panel state and board steps.
    void EnableControls(std::int32_t bEnable);
    void RestartBoard();
    void StopAndReset();

    // Buffer and patterns.
    void FillDefaultPattern();

    // Command handlers.
    void OnInitBoard();
    void OnSendManual();
    void OnSendData();
    void OnCheckCompletion();
    void OnLogicClose();
    void OnEndless();
    void OnGenData();
    void OnTransferStop();
    void OnSelectFile();
    void OnRun();
    void OnStop();
    void OnGetBufData();
    void On16BitData();
    void OnReadBackSend();
    void OnSetOutputSource();
    void OnSetDmaSize();
    void OnGetDmaSize();
    fw::LRESULT OnTransferProgress(fw::WPARAM wParam, fw::LPARAM lParam);
    fw::LRESULT OnTransferEnd(fw::WPARAM wParam, fw::LPARAM lParam);

    // The streaming worker.
    static unsigned TransferThreadProc(CKelm_TestView* pView);
    // True from "Run" starting a worker until the user-interface thread has
    // handled its end: the buffer and the board's send path belong to it.
    bool IsStreamActive() const;
    // Ends a stream as "Stop" does and waits until its worker has gone; for File
    // New, File Open and closing the window. The pane gets the stream's total.
    void EndStream();
    // Leaves endless mode as unticking "Endless" does, if it is on; for File New,
    // File Open and closing the window, which would otherwise resend behind them.
    // The pane gets the run's total.
    void EndEndless();

    // The acceptance plan's worker (panel/acceptance_run.cpp). A plan owns the
    // board and the buffer as a stream does, from StartPlan until its end has
    // been handled (IsPlanActive): the panel is busy meanwhile.
    // Starts the plan on its worker, unless a stream, endless mode or another
    // plan runs (a box says so); true when it started. The listener hears the
    // plan's progress and its end on the user-interface thread.
    bool StartPlan(const kelm::panel::AcceptanceRequest& request, kelm::panel::AcceptanceEngine& engine);
    bool IsPlanActive() const;
    // Asks the plan to stop (the dialog's Stop, Transfer Stop, the stream's Stop);
    // its end, with its record, comes later.
    void StopPlan();
    // Stops the plan as StopPlan does and waits until its worker has gone, its
    // record written; for File New, File Open and closing the window.
    void EndPlan();
    void SetPlanListener(kelm::panel::AcceptanceListener* listener) { m_pPlanListener = listener; }
    fw::LRESULT OnPlanProgress(fw::WPARAM wParam, fw::LPARAM lParam);
    fw::LRESULT OnPlanEnd(fw::WPARAM wParam, fw::LPARAM lParam);

    // Live rates of a stream or an endless run in the frame's message pane: bytes,
    // elapsed time and MB/s while it runs, at most four times a second; its total,
    // time and mean rate once it has ended, until the next command. `completedAt`:
    // when the board's completed bytes last grew to `completed`, as the panel saw
    // it (the run's start while none have); `startedAt`: the run's time 0, read
    // before its first send.
    using RateTime = kelm::RateClock::Clock::time_point;
    void BeginRate(RateTime startedAt);
    void ShowRate(std::uint64_t completed, std::uint64_t inFlight, RateTime completedAt);
    void EndRate(std::uint64_t completed, RateTime completedAt);
    bool IsRateRunning() const { return m_bRateRunning; }
    // The run's seconds at which the bytes of the figures last put into the pane
    // were completed: a live figure's elapsed time moves on between transfers,
    // this does not (the rate chart's steps hold whole transfers by it).
    double RateCompletedSeconds() const { return m_rateCompletedSeconds; }
    // For tests: the clock that times the rates (the monotonic clock). It is read
    // on the user-interface thread and by the stream's worker.
    void SetRateClock(std::function<RateTime()> now) { m_rateNow = std::move(now); }

    // What the window's record of a stream needs beyond the pane's figures: the
    // file, its length when "Run" opened it and the size of its pieces; and once
    // it has ended, its status as kelm-bench gives a stream's: "stopped" (Stop,
    // or File New, File Open or the window's close ended it), "failed" (a read
    // failed, the file ended early, a piece was cut short), else "ok".
    struct StreamRecord
    {
        std::string file;
        std::uint64_t length = 0;
        std::uint32_t piece = 0;
        bool ended = false;
        std::string status;
        std::string error; // what failed, in kelm-bench's words; empty when nothing did
    };
    // The latest stream's, from its "Run" on.
    const StreamRecord& GetStreamRecord() const { return m_streamRecord; }
    // The DMA buffer size that "Get" read last; nullopt before any, or when that read failed.
    std::optional<std::uint32_t> GetDmaSizeRead() const { return m_dmaSizeRead; }

protected:
    void DoDataExchange(fw::CDataExchange* pDX) override;

private:
    std::uint32_t ReadHexEntry(int nID) const;

    // The stream fields' file from now on: the path, its length as it opens now
    // (0, and a message, when it does not), and nothing of it sent if it is
    // another file. Leaves it open in `file`.
    bool TakeStreamFile(const std::string& path, fw::CFile& file);
    std::string DescribeStreamEnd(fw::WPARAM end) const;
    // Stops a stream's worker and waits until it has gone, then resets the board;
    // false when none ran.
    bool JoinStream();
    // The stream's status, once its worker has been joined; byTheWindow: File
    // New, File Open or the window's close ended it.
    void RecordStreamEnd(bool byTheWindow);
    // The stream's completed bytes with the time the last of them were seen done.
    struct Completion
    {
        std::uint64_t bytes = 0;
        RateTime at{};
    };
    Completion StreamCompletion() const;

    // The plan's worker and what it shares (see the head of panel/acceptance_run.cpp).
    void PlanThreadProc();
    void PostPlanEvent(const kelm::panel::AcceptanceEvent& event);
    void DeliverPlanEvents();
    void FinishPlan();
    std::thread m_planWorker;         // owned by the user-interface thread
    fw::LPARAM m_nPlanSerial = 0;     // counts the plans started; tags their messages
    fw::HWND m_hPlanTarget = nullptr; // the window its messages go to
    kelm::panel::AcceptanceEngine* m_pPlanEngine = nullptr;
    kelm::panel::AcceptanceRequest m_planRequest;
    kelm::panel::AcceptanceOutcome m_planOutcome;
    std::atomic<int> m_nPlanStop{0}; // 1: stop asked
    std::mutex m_planEventsMutex;
    std::vector<kelm::panel::AcceptanceEvent> m_planEvents; // under the mutex
    bool m_bPlanEventsPosted = false;                       // under the mutex
    kelm::panel::AcceptanceListener* m_pPlanListener = nullptr;

    std::thread m_worker;            // owned by the user-interface thread
    fw::LPARAM m_nStreamSerial = 0;  // counts the streams started; tags their end messages
    // Set up by "Run" before the worker starts, the worker's alone while it runs,
    // the user-interface thread's again once the worker has been joined.
    fw::CFile m_streamFile;          // opened by "Run", closed by the worker's exit sequence
    std::uint64_t m_nStreamLength = 0; // its length when "Run" opened it
    kelm::StreamResult m_streamResult; // what the worker found, for the end of its stream
    // "Stop" withdrew the latest stream's request: the piece it cut short was
    // asked for, not a fault. The user-interface thread's alone.
    bool m_bStopPressed = false;
    // Stops and resets of the board by the user-interface thread: one that comes
    // while a piece is in flight cuts it short, and the worker sees the count move.
    std::atomic<std::uint32_t> m_nBoardStops{0};

    kelm::RateClock m_rateClock;
    std::function<RateTime()> m_rateNow = [] { return kelm::RateClock::Clock::now(); };
    bool m_bRateRunning = false;          // a stream or an endless run is being timed
    bool m_bRateShown = false;            // the pane shows a rate, a total or a command's note
    double m_rateCompletedSeconds = 0.0;  // see RateCompletedSeconds
    kelm::CompletionCount m_endless;      // endless mode: the transfers the board completed
    RateTime m_endlessCompletedAt{};      // when the last of them was seen done
    // The stream's bytes that the board completed, and the piece in flight;
    // written by the worker, shown by the user-interface thread.
    std::atomic<std::uint64_t> m_nCompletedBytes{0};
    std::atomic<std::uint32_t> m_nInFlightBytes{0};
    // The same bytes with the time the worker saw the last of them done: a pair,
    // under the mutex, so that the figures and their time always belong together.
    mutable std::mutex m_completionMutex;
    Completion m_streamCompletion;
    StreamRecord m_streamRecord;                // the user-interface thread's
    std::optional<std::uint32_t> m_dmaSizeRead; // see GetDmaSizeRead
};
