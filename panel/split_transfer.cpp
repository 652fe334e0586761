// Split transactions and endless mode.
#include "kelm_testview.h"

void CKelm_TestView::OnSendData() {}
void CKelm_TestView::OnEndless() {}
void CKelm_TestView::OnTimer(fw::UINT_PTR nIDEvent) { fw::CFormView::OnTimer(nIDEvent); }
