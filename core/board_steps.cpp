/*
 * Resets the board through its driver; restartBoard closes the logic first only mid-transfer.
 */
#include "core/board_steps.h"

#include "board/pci_kelm.h"

namespace kelm {

void restartBoard(std::int32_t board)
{
    if (IsTransferDone(board) == 0)
        CloseLogic(board);
    InitBoard(board);
}

void stopAndReset(std::int32_t board)
{
    CloseLogic(board);
    InitBoard(board);
}

} // namespace kelm
