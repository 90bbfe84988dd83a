// Board hooks: the per-board set-up and reset the run loop calls.
#pragma once

void board_init();
void reset_board();
