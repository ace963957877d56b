#include "app/main_loop.h"

// The program takes nothing but its command line, which start-up reads through the platform.
int main() {
    runStylara();
}
