// The acceptance test's dialog ("인수 시험", template 102): the plan file, the
// board's serial, the operator and the stage; Start (also Enter in the serial's
// field, as a bar-code scanner ends what it types) and Stop; a row for each of
// the plan's steps with its state, its attempt and its measurement against its
// limit as it runs; the plan's verdict in large type and in words; and buttons
// that open the report and the records folder. The plan runs on the panel's
// worker (CKelm_TestView::StartPlan); the dialog only shows what it is told.
#pragma once

#include "fw/formview.h"
#include "panel/acceptance_engine.h"
#include "res/resource.h"

#include <string>
#include <vector>

class CKelm_TestView;

namespace kelm::panel {

// What the settings keep of the dialog between runs of the program.
struct AcceptanceSettings
{
    std::string plan; // the last plan used
    std::string operatorName;
    std::string stage;
    std::string records; // the records folder
};

// The texts of a step's state, as its row shows them.
const char* stepStateText(const std::string& verdict); // "pass"..., "not run", "waiting", "running"
// The colour of a verdict: green for pass, amber for marginal, red for fail,
// error and aborted; the system's own for any other text.
fw::COLORREF verdictColor(const std::string& verdict);

} // namespace kelm::panel

class CAcceptanceDlg : public fw::CFormView, public kelm::panel::AcceptanceListener
{
public:
    enum
    {
        IDD = IDD_ACCEPTANCE
    };

    // The panel runs the plans; the engine is what it runs them with. Both
    // outlive the dialog.
    CAcceptanceDlg(CKelm_TestView& view, kelm::panel::AcceptanceEngine& engine);
    ~CAcceptanceDlg() override;

    // The fields from the settings, and the settings from the fields (as they
    // were when the last plan started, or as typed since).
    void LoadSettings(const kelm::panel::AcceptanceSettings& settings);
    kelm::panel::AcceptanceSettings GetSettings();

    // The shell has shown the window: the serial's field takes the focus, its
    // text selected, so that the next scan replaces it.
    void OnDialogShown();

    // The step rows as they stand: name, state, attempt, measurement.
    struct Row
    {
        std::string name;
        std::string state;
        std::string attempt;
        std::string text;
    };
    const std::vector<Row>& rows() const { return m_rows; }
    // The last outcome (empty verdict before the first plan ended).
    const kelm::panel::AcceptanceOutcome& lastOutcome() const { return m_outcome; }

    // Command handlers.
    void OnStart();
    void OnStop();
    void OnBrowse();
    void OnOpenReport();
    void OnOpenRecords();

    // The panel's plan.
    void OnPlanEvent(const kelm::panel::AcceptanceEvent& event) override;
    void OnPlanEnd(const kelm::panel::AcceptanceOutcome& outcome) override;

    // Once the shell has made the window: the fields from the members, the rows
    // and the verdict as they stand.
    void OnInitialUpdate() override;
    const fw::MessageMapBase* GetMessageMap() const override;

protected:
    void DoDataExchange(fw::CDataExchange* pDX) override;

private:
    // Start and the fields while no plan runs, Stop while one does.
    void EnableFields(bool running);
    void ShowRow(std::size_t index);
    void SetVerdict(const std::string& verdict);
    void SetStatus(const std::string& text);

    CKelm_TestView& m_view;
    kelm::panel::AcceptanceEngine& m_engine;

    // Bound to the fields.
    std::string m_strPlan;
    std::string m_strSerial;
    std::string m_strOperator;
    std::string m_strStage;
    std::string m_strRecords; // no field: the settings'

    std::vector<Row> m_rows;
    kelm::panel::AcceptanceOutcome m_outcome;
    bool m_bRunning = false;
};
