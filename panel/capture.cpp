// Read-back capture and board settings.
#include "kelm_testview.h"

void CKelm_TestView::OnGetBufData() {}
void CKelm_TestView::OnReadBackSend() {}
void CKelm_TestView::OnSetDmaSize() {}
void CKelm_TestView::OnGetDmaSize() {}
void CKelm_TestView::OnSetOutputSource() {}
