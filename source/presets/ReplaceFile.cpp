#include "presets/ReplaceFile.h"

bool replaceFileContent(const juce::File& target, const void* data, size_t numBytes)
{
    // The temporary name never matches the preset pattern, so a scan cannot list it.
    const auto temporary = target.getParentDirectory().getNonexistentChildFile(
        ".save-" + juce::String::toHexString(juce::Random().nextInt64()), ".tmp", false);

    bool written = false;
    {
        juce::FileOutputStream out(temporary);
        if (out.openedOk() && out.write(data, numBytes))
        {
            out.flush();
            written = out.getStatus().wasOk();
        }
    }

    // A short write does not always show in the stream's status; the size does.
    written = written && temporary.getSize() == (juce::int64)numBytes;

    if (written && temporary.replaceFileIn(target))
        return true;

    temporary.deleteFile();
    return false;
}
