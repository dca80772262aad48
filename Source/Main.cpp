#include "app/ZembraxApplication.h"

START_JUCE_APPLICATION (ZembraxApplication)
