/*
 * Finds the parameter id a control carries itself, and reads the number that follows a known
 * prefix.
 */
#include "mapping/ControlIds.h"

#include "persistence/XmlValues.h"

namespace ControlIds
{
    juce::String ownId (const juce::Component& control)
    {
        if (const auto property = control.getProperties()[propertyName].toString(); property.isNotEmpty())
            return property;

        const auto componentId = control.getComponentID();

        for (const auto* prefix : unitIdPrefixes)
            if (componentId.startsWith (prefix))
                return componentId;

        return {};
    }
}

int parseIndexedSuffix (const juce::String& suffix, const juce::String& prefix)
{
    if (! suffix.startsWith (prefix))
        return -1;

    // Reading stops at the first other character: "gain_12x" after the prefix "gain_" gives 12.
    const auto digits = suffix.substring (prefix.length()).initialSectionContainingOnly ("0123456789");
    return XmlValues::leadingInteger (digits);
}
