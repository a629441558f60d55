#pragma once

// Qt's platform for this run, settled before the application object exists. With no platform
// asked for and no display to reach (neither DISPLAY nor WAYLAND_DISPLAY set), building the
// application would abort the process; the windowless platform stands in, so that the roads that
// need no window still run and the window's road can say why it cannot start.
class DisplayPlatform {
public:
    // Call before the application object is built.
    static DisplayPlatform settle();

    bool displayMissing() const { return m_displayMissing; }

private:
    explicit DisplayPlatform(bool displayMissing) : m_displayMissing(displayMissing) {}

    bool m_displayMissing;
};
