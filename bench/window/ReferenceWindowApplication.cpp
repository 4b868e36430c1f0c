/*
 * Creates the one window at start and deletes it at shutdown.
 */
#include "ReferenceWindowApplication.h"

void ReferenceWindowApplication::initialise (const juce::String&)
{
    window = std::make_unique<ReferenceWindow>();
}

void ReferenceWindowApplication::shutdown()
{
    window.reset();
}
