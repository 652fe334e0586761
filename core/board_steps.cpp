#include "core/board_steps.h"

#include "board/pci_kelm.h"

namespace kelm {

void restartBoard()
{
    if (IsTransferDone(0) == 0)
        CloseLogic(0);
    InitBoard(0);
}

void stopAndReset()
{
    CloseLogic(0);
    InitBoard(0);
}

} // namespace kelm
