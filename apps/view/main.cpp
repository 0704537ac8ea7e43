#include "apps/view/view_main.hpp"

int main(int argc, char** argv) {
    // The viewer runs on the machine's default adapter unless the settings name another.
    return view_main(argc, argv);
}
