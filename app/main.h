#pragma once

// The updater's whole run: start-up, one of its roads, teardown. Returns the exit status.
int app_main(int argc, char** argv);
