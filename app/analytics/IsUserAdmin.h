#pragma once

// True when the real user belongs to a group that administers the machine: "admin", "sudo" or
// "wheel".
bool IsUserAdmin();
