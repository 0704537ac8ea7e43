#include "apps/unpack/decomp_main.hpp"

int main(int argc, char** argv) { return decomp_main(argc, argv); }
