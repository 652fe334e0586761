// The transfer buffer's patterns: the start-up ramp, "Gen. Data" and "Send Manual".
#include "panel/kelm_testview.h"

#include "board/pci_kelm.h"
#include "core/file_message.h"
#include "core/patterns.h"
#include "core/ramp_fill.h"
#include "fw/app.h"
#include "fw/file.h"
#include "fw/strings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// Told when a pattern file opened but a read of it failed; what was read stays.
constexpr const char* kPatternFileReadFailed = "Could not read the pattern file.";

} // namespace

void CKelm_TestView::FillDefaultPattern()
{
    EnableControls(0);
    m_nTransferLen = TRANSFER_BUFFER_SIZE;
    kelm::writeByteRampOnAllCores(m_pBuffer.get(), m_nTransferLen);
    EnableControls(1);
}

void CKelm_TestView::OnGenData()
{
    UpdateData(true);
    if (m_bReady == 0) {
        fw::AfxMessageBox(kDeviceNotReadyText, fw::MB_OK);
        return;
    }

    EnableControls(0);
    m_nTransferLen = kelm::capTransfer(ReadHexEntry(IDC_TRANSFER_LEN));

    const int row = GetDlgItem(IDC_DATA_TYPE)->GetCurSel();
    if (row == kelm::RowFile) {
        fw::CFileDialog dialog(true, nullptr, "*.*", fw::OFN_HIDEREADONLY | fw::OFN_OVERWRITEPROMPT,
                               "Image File (*.*)|*.*|All Files (*.*)|*.*|");
        if (dialog.DoModal() == fw::IDOK) {
            // No sharing: a file that another program holds cannot be opened.
            const std::string path = dialog.GetPathName();
            fw::CFile file;
            fw::CFileException error;
            if (!file.Open(path, fw::CFile::modeRead | fw::CFile::shareExclusive, &error)) {
                // A file that is missing or held is passed over in silence; a FIFO,
                // a device or a folder is refused, and the engineer is told why.
                if (error.m_cause == fw::CFileException::notRegularFile)
                    fw::AfxMessageBox(kelm::fileOpenFailedText(path, error), fw::MB_OK);
            } else {
                const bool failed = kelm::readPatternFile(file, m_pBuffer.get(), m_nTransferLen) < 0;
                file.Close();
                if (failed)
                    fw::AfxMessageBox(kPatternFileReadFailed, fw::MB_OK);
            }
        }
    } else {
        kelm::writePattern(m_pBuffer.get(), m_nTransferLen, row);
    }

    EnableControls(1);
}

void CKelm_TestView::OnSendManual()
{
    UpdateData(true);
    const std::uint32_t asked = ReadHexEntry(IDC_MANUAL_LEN);
    const std::uint32_t length = std::min(asked, MANUAL_TRANSFER_MAX);
    const kelm::TestPattern* pattern = kelm::patternAtRow(GetDlgItem(IDC_MANUAL_TYPE)->GetCurSel());
    if (pattern != nullptr && pattern->manual)
        kelm::writePattern(m_pBuffer.get(), length, pattern->row);
    SendManual(0, m_b16Bit, length, m_pBuffer.get());
    // The label beside the entry promises 64 KB: the engineer learns what was sent.
    if (asked > MANUAL_TRANSFER_MAX) {
        GetParentFrame()->SetMessageText(fw::LoadString(IDS_MANUAL_LENGTH_CAPPED));
        m_bRateShown = true; // until the next command
    }
}
