// The program as the tests start it in a child process: the shipped run, with the simulated host's
// devices installed first, so that a road that reaches the device library finds no host device.

#include "app/main.h"
#include "support/SimulatedHost.h"

int main(int argc, char** argv) {
    testsupport::SimulatedHost host;
    return app_main(argc, argv);
}
