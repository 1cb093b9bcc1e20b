// The process entry of the desktop program.
#include "src/lib/startup.hpp"

int main() {
    nuvol::program_main();
    return 0;
}
