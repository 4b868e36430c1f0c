/*
 * The framework's macro creates ReferenceWindowApplication and runs its message loop.
 */
#include "ReferenceWindowApplication.h"

START_JUCE_APPLICATION (ReferenceWindowApplication)
