#pragma once

// How the desktop names and shows the program: the title and icon of its window, and the desktop
// entry that self-installation gives the installed copy, so that the desktop's search finds it.
inline constexpr const char* kApplicationDisplayName = "Kestrane Quillmere";
// The name of the desktop entry and of the icon.
inline constexpr const char* kApplicationId = "kestrane-quillmere";
// The icon, drawn at build time with the page images and embedded with them.
inline constexpr const char* kApplicationIconFile = "kestrane-quillmere.png";
inline constexpr const char* kApplicationIconResource = ":/Images/kestrane-quillmere.png";
inline constexpr int kApplicationIconSize = 256;
