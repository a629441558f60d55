#pragma once

// Ends, for the rest of the process, every thread the update core started or reached, before the
// program's main returns: a thread still running then would meet the process's exit while it
// destroys what that thread uses. The order, highest first:
//  1. the device provider: its event loop, with the older engine's enumeration and devices, and the
//     device library's facade with its buses, devices and internal jobs (Deinitialize), whether or
//     not the loop ever ran;
//  2. the older engine's worker and its status thread;
//  3. write threads of devices let go on their own threads, then the device library's shared pool;
//  4. the Bluetooth stand-ins: the stack's thread and the LE radio.
// Called once, on the GUI thread, after the window has gone.
void ShutdownUpdateCore();
