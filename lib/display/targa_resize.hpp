// Stand-in for the display driver's resize_step_table until its header lands.
#pragma once
#include <cstdint>

void resize_step_table(uint16_t n, uint8_t* table);
