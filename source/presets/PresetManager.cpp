#include "presets/PresetManager.h"

#include "compat/JuceCompat.h"
#include "presets/ReplaceFile.h"
#include "presets/StateTree.h"

#include <algorithm>

namespace
{
constexpr const char* presetPathKey = "presetPath";
constexpr const char* allowedNameCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_. ";

// The framework's settings options, which say where its settings file lies.
juce::PropertiesFile::Options settingsOptions(const juce::String& productName,
                                              const juce::String& companyName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = productName;
    options.filenameSuffix = "settings";
    options.folderName = companyName;
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

std::unique_ptr<SettingsFile> openSettings(const juce::PropertiesFile::Options& options)
{
    return SettingsFile::open(compat::settingsFileLocation(options), {presetPathKey});
}

// The last component of a typed name: a name never chooses a folder.
juce::String lastPathComponent(juce::String text)
{
    const auto isSeparator = [](juce::juce_wchar c) { return c == '/' || c == '\\'; };

    while (text.isNotEmpty() && isSeparator(text.getLastCharacter()))
        text = text.dropLastCharacters(1);

    return text.substring(text.lastIndexOfAnyOf("/\\") + 1);
}

// A preset's name is its file's name without the extension, taken from the bytes the file
// system holds: the framework's own string functions would cut a name that is not UTF-8 in
// the wrong place, and show it garbled.
juce::String presetNameOf(const juce::File& file)
{
    const std::string path = file.getFullPathName().toStdString();
    auto name = path.substr(path.rfind((char)juce::File::getSeparatorChar()) + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.resize(dot);
    return StateTree::storableText(name.data(), name.size());
}
} // namespace

PresetManager::PresetManager(juce::AudioProcessorValueTreeState& tree, const juce::String& product,
                             const juce::String& company, const juce::String& extension)
    : apvts(tree), productName(product), companyName(company), presetExtension(extension)
{
    // A damaged settings file is left as it is until a folder is chosen.
    settingsFile = openSettings(settingsOptions(productName, companyName));

    presetFolder = defaultPresetFolder();

    // A stored folder is taken when it exists or nothing is there yet; a path that names a
    // file, or one that is not absolute, leaves the default.
    const auto storedPath =
        settingsFile != nullptr ? settingsFile->getValue(presetPathKey, {}) : juce::String();
    if (storedPath.isNotEmpty() && juce::File::isAbsolutePath(storedPath))
    {
        const juce::File storedFolder(storedPath);
        if (storedFolder.isDirectory() || !storedFolder.exists())
            presetFolder = storedFolder;
    }

    rescanPresets(); // creates the folder when it is missing
}

PresetManager::~PresetManager() = default;

juce::File PresetManager::defaultPresetFolder() const
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile(companyName)
        .getChildFile(productName)
        .getChildFile("Presets");
}

void PresetManager::rescanPresets()
{
    if (!presetFolder.exists())
        presetFolder.createDirectory();

    presetFiles.clear();
    presetNames.clear();

    for (const auto& file : presetFolder.findChildFiles(juce::File::findFiles, false, "*" + presetExtension,
                                                        juce::File::FollowSymlinks::yes))
        if (file.existsAsFile())
            presetFiles.add(file);

    // Merge sorting stays within bounds whatever the comparison says about odd names.
    std::stable_sort(presetFiles.begin(), presetFiles.end(),
                     [](const juce::File& a, const juce::File& b)
                     { return a.getFileName().compareNatural(b.getFileName(), false) < 0; });

    for (const auto& file : presetFiles)
        presetNames.add(presetNameOf(file));

    currentPresetIndex =
        presetFiles.isEmpty() ? -1 : juce::jlimit(0, presetFiles.size() - 1, currentPresetIndex);
}

bool PresetManager::loadPreset(int index)
{
    rescanPresets();

    if (index < 0 || index >= presetFiles.size())
        return false;

    const auto file = presetFiles.getReference(index);
    if (!file.existsAsFile() || !file.hasReadAccess())
        return false;

    // The file's name is the preset's name, whatever the file says inside.
    const auto name = presetNameOf(file);
    const auto tree = StateTree::storedTree(StateTree::readXmlFile(file).get());
    if (!tree.isValid() || !StateTree::restore(apvts, tree, name))
        return false;

    currentPresetIndex = index;
    setCurrentPresetName(name);
    return true;
}

bool PresetManager::loadNextPreset()
{
    rescanPresets();

    const int n = presetNames.size();
    if (n == 0)
        return false;

    // The index moves even when the load fails, so the next press gets past a bad file.
    currentPresetIndex = (currentPresetIndex + 1) % n;
    return loadPreset(currentPresetIndex);
}

bool PresetManager::loadPreviousPreset()
{
    rescanPresets();

    const int n = presetNames.size();
    if (n == 0)
        return false;

    currentPresetIndex = (currentPresetIndex + n - 1) % n;
    return loadPreset(currentPresetIndex);
}

bool PresetManager::savePresetToFile(juce::File file)
{
    if (file == juce::File())
        return false;

    if (!file.getFileName().endsWithIgnoreCase(presetExtension))
        file = file.withFileExtension(presetExtension);

    const auto folder = file.getParentDirectory();
    if (folder != juce::File() && !folder.exists())
        folder.createDirectory();

    const auto name = file.getFileNameWithoutExtension();
    const auto xml = StateTree::capture(apvts, name).createXml();
    if (xml == nullptr)
        return false;

    juce::MemoryOutputStream text;
    xml->writeTo(text, juce::XmlElement::TextFormat());

    if (!replaceFileContent(file, text.getData(), text.getDataSize()))
        return false;

    setCurrentPresetName(name);
    return true;
}

juce::File PresetManager::presetFileFor(const juce::String& name) const
{
    const auto cleaned = lastPathComponent(name.trim()).retainCharacters(allowedNameCharacters);
    if (cleaned.isEmpty())
        return {};

    const auto fileName = cleaned.endsWithIgnoreCase(presetExtension) ? cleaned : cleaned + presetExtension;
    const auto target = presetFolder.getChildFile(fileName);

    // The cleaned name holds no separator; this only guards the rule that a save
    // never writes outside the preset folder.
    if (target.getParentDirectory() != presetFolder)
        return {};

    return target;
}

bool PresetManager::savePreset(const juce::String& name)
{
    const auto target = presetFileFor(name);
    if (target == juce::File())
        return false;

    if (!savePresetToFile(target) || !target.existsAsFile())
        return false;

    rescanPresets();

    for (int i = 0; i < presetFiles.size(); ++i)
    {
        if (presetFiles.getReference(i).getFileName() == target.getFileName())
        {
            currentPresetIndex = i;
            break;
        }
    }

    return true;
}

bool PresetManager::setPresetFolder(const juce::File& folderOrFile)
{
    if (folderOrFile == juce::File())
        return false;

    const auto folder = folderOrFile.existsAsFile() ? folderOrFile.getParentDirectory() : folderOrFile;

    // A folder whose path the settings file cannot hold (bytes that are no UTF-8, characters
    // XML cannot hold) would be lost at the next start, or found as another path.
    if (!SettingsFile::canStore(presetPathKey, folder.getFullPathName()))
        return false;

    if (!folder.isDirectory() && folder.createDirectory().failed())
        return false;

    presetFolder = folder;

    if (settingsFile == nullptr)
    {
        // The settings file was refused at start: a fresh one takes its place.
        const auto options = settingsOptions(productName, companyName);
        settingsFile = openSettings(options);
        if (settingsFile == nullptr && compat::settingsFileLocation(options).deleteFile())
            settingsFile = openSettings(options);
    }

    if (settingsFile != nullptr)
    {
        settingsFile->setValue(presetPathKey, folder.getFullPathName());
        settingsFile->saveIfNeeded();
    }

    rescanPresets();
    return true;
}

void PresetManager::setLoadedPresetName(const juce::String& name)
{
    setCurrentPresetName(name.isEmpty() ? juce::String("Init") : name);
}

juce::String PresetManager::getCurrentPresetName() const
{
    const juce::SpinLock::ScopedLockType lock(nameLock);
    return currentPresetName;
}

void PresetManager::setCurrentPresetName(const juce::String& name)
{
    const juce::SpinLock::ScopedLockType lock(nameLock);
    currentPresetName = name;
}
