// A second process for the named-mutex tests: takes the lock named by argv[1], says "locked", then
// waits for one command line: "release" unlocks and ends, "exit" ends while still holding the lock.
#include <cstdlib>
#include <iostream>
#include <string>

#include "devio/Source/NamedMutex.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    NamedMutex mutex(argv[1], 0, false);
    mutex.lock();
    if (!mutex.held()) {
        return 1;
    }
    std::cout << "locked" << std::endl;
    std::string command;
    std::getline(std::cin, command);
    if (command == "release") {
        mutex.unlock();
        std::cout << "released" << std::endl;
        return 0;
    }
    std::cout.flush();
    _Exit(0); // ends without unlocking or destroying the mutex
}
