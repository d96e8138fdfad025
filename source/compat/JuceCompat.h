#pragma once

// The few places where the framework version we build on differs from the one the
// product is designed for are bridged here, and only here.

#include <juce_core/juce_core.h>

namespace compat
{
// A random generator of this thread's own, seeded once per thread, so the audio
// threads of several instances never share one generator.
inline juce::Random& threadRandom()
{
    thread_local juce::Random generator;
    return generator;
}
} // namespace compat

#include <juce_data_structures/juce_data_structures.h>

namespace compat
{
// Where a settings file lives. On Linux the framework puts a folder-named settings
// file directly in the home folder; users expect it under the configuration folder,
// beside the default preset folder.
inline juce::File settingsFileLocation(const juce::PropertiesFile::Options& options)
{
#if JUCE_LINUX || JUCE_BSD
    const auto folder = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                            .getChildFile(options.folderName.isNotEmpty() ? options.folderName
                                                                          : "." + options.applicationName);
    return options.filenameSuffix.startsWithChar('.')
               ? folder.getChildFile(options.applicationName).withFileExtension(options.filenameSuffix)
               : folder.getChildFile(options.applicationName + "." + options.filenameSuffix);
#else
    return options.getDefaultFile();
#endif
}
} // namespace compat
