// File streaming on the worker thread.
#include "kelm_testview.h"

void CKelm_TestView::OnSelectFile() {}
void CKelm_TestView::OnRun() {}
void CKelm_TestView::OnStop() {}
unsigned CKelm_TestView::TransferThreadProc(CKelm_TestView*) { return 0; }
fw::LRESULT CKelm_TestView::OnTransferProgress(fw::WPARAM, fw::LPARAM) { return 0; }
fw::LRESULT CKelm_TestView::OnTransferEnd(fw::WPARAM, fw::LPARAM) { return 0; }
bool CKelm_TestView::IsStreamActive() const { return false; }
void CKelm_TestView::EndStream() {}
