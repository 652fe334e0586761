// The transfer buffer's patterns: the start-up ramp, "Gen. Data" and "Send Manual".
#include "kelm_testview.h"

void CKelm_TestView::FillDefaultPattern() {}
void CKelm_TestView::OnGenData() {}
void CKelm_TestView::OnSendManual() {}
