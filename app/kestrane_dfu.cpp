/*
 * Program entry: passes the arguments unchanged to app_main and returns its exit code.
 */
#include "app/main.h"

int main(int argc, char** argv) {
    return app_main(argc, argv);
}
