// The program as the tests start it in a child process: the shipped run, with the simulated host's
// devices installed first, so that a road that reaches the device library finds no host device, and
// the single-instance guard in the test's folders, so that it meets no copy outside the test.

#include "app/main.h"
#include "support/RunGuardFolders.h"
#include "support/SimulatedHost.h"

int main(int argc, char** argv) {
    testsupport::SimulatedHost host;
    testsupport::useTestRunGuardFolders();
    return app_main(argc, argv);
}
