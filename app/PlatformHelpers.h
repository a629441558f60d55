#pragma once

#include <string>

class QWidget;

// Gives the window's title bar its look, once per window: true when done now or before. The
// window manager keeps its own frame on this system, titled with the program's name and icon.
bool setToolbarButtons(QWidget* window);

// Fixed answers of this system; nothing calls the last four.
bool IsTransparentToolBarSupported();
bool IsProcessElevated();
bool CreateElevatedProcess(const std::string& command, bool wait);
void PauseWindowsDriverUpdate();
void RestoreWindowsDriverUpdate();
