#pragma once

namespace legacy {

// The value that follows `key` in `commandLine` (a quoted value loses its quotes) into `value`, a
// field of 80 characters: 1, or 0 when the key is absent or the value does not fit. The line is
// searched in lower case and the key is not, so only a lower-case key matches.
int GetCommandLineParam(const char* commandLine, const char* key, char* value);

} // namespace legacy
