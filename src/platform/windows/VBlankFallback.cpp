#include "platform/windows/VBlankFallback.h"

#include <algorithm>

// What the fallback knows of one window: when its display last reported a
// vertical blank, and where a transparent one was last painted.
struct VBlankFallback::Watch : juce::ComponentPeer::VBlankListener
{
    Watch (juce::ComponentPeer& peerToWatch, double now)
        : peer (peerToWatch),
          peerId (peerToWatch.getUniqueID()),
          lastVBlankMs (now)
    {
        peer.addVBlankListener (this);
    }

    ~Watch() override
    {
        // A peer that has gone took its listener list with it; another one
        // may since stand at the same address, which the ID tells apart.
        if (isOfLivePeer())
            peer.removeVBlankListener (this);
    }

    // Called on the message thread, as the timer is.
    void onVBlank() override { lastVBlankMs = juce::Time::getMillisecondCounterHiRes(); }

    bool isOfLivePeer() const noexcept
    {
        return juce::ComponentPeer::isValidPeer (&peer) && peer.getUniqueID() == peerId;
    }

    juce::ComponentPeer& peer;
    const juce::uint32 peerId;
    double lastVBlankMs;
    bool seen = true;
    juce::Rectangle<int> paintedBounds;

    JUCE_DECLARE_NON_COPYABLE (Watch)
};

VBlankFallback::VBlankFallback()
{
    startTimer (tickMs);
}

VBlankFallback::~VBlankFallback()
{
    stopTimer();
}

VBlankFallback::Watch& VBlankFallback::watchOf (juce::ComponentPeer& peer, double now)
{
    const auto id = peer.getUniqueID();
    const auto found = std::find_if (watches.begin(), watches.end(), [id] (const auto& watch) { return watch->peerId == id; });

    if (found != watches.end())
        return **found;

    watches.push_back (std::make_unique<Watch> (peer, now));
    return *watches.back();
}

void VBlankFallback::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();

    for (auto& watch : watches)
        watch->seen = false;

    // A paint may run messages sent to its window, which can close a window:
    // the list of windows is read afresh at each step.
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto* peer = juce::ComponentPeer::getPeer (i);

        if (peer == nullptr)
            continue;

        auto& watch = watchOf (*peer, now);
        watch.seen = true;

        if (now - watch.lastVBlankMs < vBlankBoundMs)
            continue;

        if (! peer->getComponent().isOpaque())
        {
            const auto bounds = peer->getBounds();

            if (bounds == watch.paintedBounds)
                continue;

            watch.paintedBounds = bounds;
        }

        peer->performAnyPendingRepaintsNow();
    }

    watches.erase (std::remove_if (watches.begin(), watches.end(), [] (const auto& watch) { return ! watch->seen; }), watches.end());
}
