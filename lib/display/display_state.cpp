/*
 * Defines the single display_state record, resets it to defaults, and maps kinds to sizes; kind -1
 * or 9 reads the 640 x 480 row.
 */
#include "lib/display/display_state.hpp"

DisplayState display_state;

void no_set_bank(int16_t) {}

void display_reset() { display_state = DisplayState{}; }

void display_kind_size(int16_t kind, int16_t* width, int16_t* height) {
    static const int16_t sizes[6][2] = {{320, 200}, {640, 350}, {640, 480}, {800, 600}, {1024, 768}, {1024, 1024}};
    int k = kind >= 0 && kind <= 5 ? kind : 2;
    *width = sizes[k][0];
    *height = sizes[k][1];
}
