#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

// Points HOME at a fresh folder for the lifetime of the object, so settings and presets
// land there and never in the real user's folders.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvex-home-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary home folder");

        home = juce::File(pattern);
        if (const char* previous = std::getenv("HOME"))
            previousHome = previous;
        setenv("HOME", pattern.c_str(), 1);
    }

    ~TemporaryHome()
    {
        if (previousHome)
            setenv("HOME", previousHome->c_str(), 1);
        else
            unsetenv("HOME");
        home.deleteRecursively();
    }

    const juce::File& folder() const { return home; }
    juce::File configFolder() const { return home.getChildFile(".config"); }
    juce::File defaultPresetFolder() const
    {
        return configFolder().getChildFile("Solvarin/The Orvex/Presets");
    }
    juce::File settingsFile() const { return configFolder().getChildFile("Solvarin/The Orvex.settings"); }

    // Every file below the temporary home, as paths relative to it, sorted.
    juce::StringArray allFiles() const
    {
        juce::StringArray paths;
        for (const auto& file :
             home.findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            paths.add(file.getRelativePathFrom(home));
        paths.sort(false);
        return paths;
    }

    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

private:
    juce::File home;
    std::optional<std::string> previousHome;
};
