#pragma once

// The program lists a VST3 host reads from the plug-in's component (its unit
// information), which is what a host shows in its program or preset menu.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

struct HostedProgramList
{
    juce::String name;
    juce::StringArray programs;
};

struct HostedProgramLists
{
    bool readable = false; // the component answers for its unit information
    std::vector<HostedProgramList> lists;
};

inline juce::String fromString128(const Steinberg::Vst::String128 text)
{
    return juce::String(
        juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(text)));
}

inline HostedProgramLists readHostedProgramLists(juce::AudioPluginInstance& instance)
{
    struct ComponentOf : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    instance.getExtensions(visitor);

    HostedProgramLists result;
    Steinberg::Vst::IUnitInfo* units = nullptr;
    if (visitor.component == nullptr ||
        visitor.component->queryInterface(Steinberg::Vst::IUnitInfo::iid, (void**)&units) !=
            Steinberg::kResultOk ||
        units == nullptr)
        return result;

    result.readable = true;
    for (Steinberg::int32 i = 0; i < units->getProgramListCount(); ++i)
    {
        Steinberg::Vst::ProgramListInfo info{};
        if (units->getProgramListInfo(i, info) != Steinberg::kResultOk)
            continue;
        HostedProgramList list;
        list.name = fromString128(info.name);
        for (Steinberg::int32 k = 0; k < info.programCount; ++k)
        {
            Steinberg::Vst::String128 name{};
            units->getProgramName(info.id, k, name);
            list.programs.add(fromString128(name));
        }
        result.lists.push_back(list);
    }
    units->release();
    return result;
}

// The plug-in's single program, as a host's program menu and the validator's scan see it.
inline void expectOneProgramNamedDefault(juce::AudioPluginInstance& instance)
{
    const auto hosted = readHostedProgramLists(instance);
    ASSERT_TRUE(hosted.readable);
    ASSERT_EQ(hosted.lists.size(), 1u);
    EXPECT_EQ(hosted.lists[0].name.toStdString(), "Factory Presets");
    EXPECT_EQ(hosted.lists[0].programs.joinIntoString("|").toStdString(), "Default");
}
