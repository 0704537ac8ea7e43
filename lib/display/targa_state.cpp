/*
 * Defines the single board record, the single variant record and the ten registers every set-up
 * loads.
 */
#include "lib/display/targa_state.hpp"

TargaBoard targa_board;
TargaVariant targa_variant;

const TargaRegValue TARGA_INIT_REGS[10] = {{6, 0},    {7, 511}, {12, 20}, {13, 22}, {14, 0},
                                           {15, 511}, {16, 0},  {17, 0},  {18, 0},  {19, 4}};
