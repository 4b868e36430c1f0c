#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** Paints every window of the program whose display reports no vertical
    blank, so that what changes in it is seen there.

    JUCE 7.0.5 on Windows holds each repaint until the display's next vertical
    blank: HWNDComponentPeer::repaint only adds the area to the peer's
    deferredRepaints, and only the peer's onVBlank hands them to Windows
    (InvalidateRect), called for each IDXGIOutput::WaitForVBlank that returns
    S_OK on the framework's VSyncThread of the window's monitor (all in
    juce_gui_basics/native/juce_win32_Windowing.cpp). Where that call fails
    (Wine 8.0 answers E_NOTIMPL to every call), or no DXGI output stands for
    the monitor, nothing that changes reaches the screen until Windows itself
    asks for a paint, as a resize or an uncovering does: a typed value, a
    picked item, a moved tick stay unseen while they take effect.

    The framework's one public way to those held areas is the peer's
    performAnyPendingRepaintsNow(), which hands them to Windows and paints
    them at once. So this timer listens to each window's vertical blanks (the
    peer's own VBlankListener list, called just before the peer hands on its
    areas) and, for an opaque window that has seen none for 50 ms, calls it at
    each tick, every 20 ms: with nothing held it only finds no paint message.
    A window whose display does report vertical blanks is never touched.

    A transparent window (the shadows around the windows) is painted whole on
    every such call, so it is painted only when it has moved or changed its
    size, which is when its content changes.

    One on the message thread, for as long as the program has windows (the
    application owns it).
*/
class VBlankFallback : private juce::Timer
{
public:
    VBlankFallback();
    ~VBlankFallback() override;

    /** How long a window waits for a vertical blank before it is painted anyway. */
    static constexpr double vBlankBoundMs = 50.0;

    /** How often the windows are looked at. */
    static constexpr int tickMs = 20;

private:
    struct Watch;

    void timerCallback() override;
    Watch& watchOf (juce::ComponentPeer& peer, double now);

    std::vector<std::unique_ptr<Watch>> watches;

    JUCE_DECLARE_NON_COPYABLE (VBlankFallback)
};
