/*
 * Runs the instrument. Preparing sizes a 4x oversampler and takes its up-sampled storage. Each
 * host block then pushes the parameter values and MIDI notes into the synth engine. The engine
 * renders stereo, or a mono sum, at the oversampled rate straight into that storage; the result is
 * high-passed with a smoothed cutoff and down-sampled into the host buffer. Host blocks longer
 * than the prepared size are rendered in pieces, and master gain and the scope history are then
 * applied once to the whole block. Until prepareToPlay has run, processBlock outputs silence.
 */
#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"

namespace
{
// 2^2 = 4. The literal 4 in prepareToPlay's filter spec and scratch size assumes this factor.
constexpr int oversamplingFactorExponent = 2; // two half-band stages: 4x
// At a 48 kHz host rate, floor(192000 * 0.02) = 3840 oversampled steps per cutoff change.
constexpr double hpCutoffRampSeconds = 0.02;
constexpr float minimumHpCutoff = 20.0f;
constexpr float maximumHpCutoff = 2000.0f;

// Hosts list the single program; an empty name shows as a blank entry.
const char* const defaultProgramName = "Default";

// A host can hand over any float; the output filters and the master gain take only
// values in their parameter ranges, and a NaN never reaches the output.
float safeHpCutoff(float value, float previous)
{
    // A NaN keeps the previous cutoff; other values are clamped, so 5000 becomes 2000 and -inf
    // becomes 20.
    return std::isnan(value) ? previous : juce::jlimit(minimumHpCutoff, maximumHpCutoff, value);
}

float safeGain(float value)
{
    // A NaN gives silence; 1.5 becomes 1.
    return std::isnan(value) ? 0.0f : juce::jlimit(0.0f, 1.0f, value);
}
} // namespace

OrvexAudioProcessor::OrvexAudioProcessor()
    : AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "PARAMETERS", createParameterLayout()),
      presetManager(apvts, "The Orvex", "Solvarin", ".orvex")
{
    // Two channels, polyphase IIR half-band stages, maximum quality, and no rounding of the
    // latency to whole samples.
    oversampler = std::make_unique<juce::dsp::Oversampling<float>>(
        2, oversamplingFactorExponent, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true,
        false);

    // This table must follow the order of ParameterIDs::all, because the loop pairs entries by
    // index. The static_assert checks only the length, so a swapped entry would wire a member to
    // the wrong parameter.
    std::atomic<float>** handles[] = {
        &depthParam,        &girthParam,          &harmonyParam,        &gainParam,          &cutoffParam,
        &resParam,          &attackParam,         &decayParam,          &sustainParam,       &releaseParam,
        &filterAttackParam, &filterDecayParam,    &filterSustainParam,  &filterReleaseParam, &egrAmountParam,
        &envWarpParam,      &glideTimeParam,      &tiltParam,           &inversionParam,     &hpCutoffParam,
        &kbTrackParam,      &filterOverloadParam, &harmonyQuantizeParam};
    static_assert(std::size(handles) == ParameterIDs::count);

    for (int i = 0; i < ParameterIDs::count; ++i)
        *handles[i] = apvts.getRawParameterValue(ParameterIDs::all[i]);
}

OrvexAudioProcessor::~OrvexAudioProcessor() = default;

const juce::String OrvexAudioProcessor::getName() const
{
    return "Orvex";
}

double OrvexAudioProcessor::getTailLengthSeconds() const
{
    // Ten seconds is the longest Release the layout allows.
    return 10.0;
}
bool OrvexAudioProcessor::acceptsMidi() const
{
    return true;
}
bool OrvexAudioProcessor::producesMidi() const
{
    return false;
}
bool OrvexAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* OrvexAudioProcessor::createEditor()
{
    return new OrvexAudioProcessorEditor(*this);
}
bool OrvexAudioProcessor::hasEditor() const
{
    return true;
}

// One fixed program; setting or renaming a program ignores its arguments.
int OrvexAudioProcessor::getNumPrograms()
{
    return 1;
}
int OrvexAudioProcessor::getCurrentProgram()
{
    return 0;
}
void OrvexAudioProcessor::setCurrentProgram(int) {}
const juce::String OrvexAudioProcessor::getProgramName(int)
{
    return defaultProgramName;
}
void OrvexAudioProcessor::changeProgramName(int, const juce::String&) {}

bool OrvexAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // Only a stereo main output is accepted, although renderOversampled still handles a buffer
    // with one channel.
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

int OrvexAudioProcessor::getInversionIndex(juce::AudioProcessorValueTreeState& tree)
{
    // The typed integer parameter is preferred. The fallback rounds the raw value and clamps it,
    // so 2.6 gives 3, and a missing handle gives 0.
    if (auto* intParam = dynamic_cast<juce::AudioParameterInt*>(tree.getParameter(ParameterIDs::inversion)))
        return intParam->get();

    const auto* raw = tree.getRawParameterValue(ParameterIDs::inversion);
    return juce::jlimit(0, 5, juce::roundToInt(raw != nullptr ? raw->load() : 0.0f));
}

void OrvexAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    // A block size of zero or less becomes 1, so the oversampler always gets storage.
    const int hostBlockSize = juce::jmax(1, samplesPerBlock);

    oversampler->initProcessing((size_t)hostBlockSize);
    // A non-zero value marks the processor as prepared for processBlock.
    preparedBlockSize = hostBlockSize;

    // The up-sampler hands back its storage; from here on the engine fills it without the
    // up-sampling pass, whose input (a cleared buffer) was never heard.
    juce::AudioBuffer<float> silence(2, hostBlockSize);
    silence.clear();
    oversampledStorage = oversampler->processSamplesUp(juce::dsp::AudioBlock<float>(silence));
    // Clears the filter state left by the silent up-sampling pass.
    oversampler->reset();

    oversampledRate = (double)oversampler->getOversamplingFactor() * sampleRate;
    engine.prepare(oversampledRate);

    // One channel per filter. The maximum block is one oversampled piece: four times the host
    // block.
    const juce::dsp::ProcessSpec spec{oversampledRate, (juce::uint32)(4 * hostBlockSize), 1};
    for (auto* filter : {&hpFilterLeft, &hpFilterRight})
    {
        filter->prepare(spec);
        filter->setType(juce::dsp::StateVariableTPTFilterType::highpass);
        filter->reset();
    }
    hpFiltersAtRest = true;

    // The ramp length is counted in oversampled samples, because getNextValue runs once per
    // oversampled sample.
    hpCutoffSmoothed.reset((int)std::floor(oversampledRate * hpCutoffRampSeconds));
    // Starts at the parameter value with no ramp; a NaN falls back to 20 Hz.
    hpCutoffSmoothed.setCurrentAndTargetValue(safeHpCutoff(hpCutoffParam->load(), minimumHpCutoff));

    engine.setTilt(tiltParam->load());
    engine.setInversion(getInversionIndex(apvts));

    // Holds the engine's second channel when the output is mono, sized for one oversampled piece.
    monoScratch.assign((size_t)(4 * hostBlockSize), 0.0f);
}

void OrvexAudioProcessor::releaseResources()
{
    // renderOversampled grows this again if a piece needs more room.
    monoScratch.clear(); // keeps its storage for the next prepare
    oversampler->reset();
}

// Runs once per host block, so all the pieces of a long block share one set of values.
void OrvexAudioProcessor::pushParametersToEngine()
{
    engine.setDepth(depthParam->load());
    engine.setGirth(girthParam->load());
    engine.setHarmony(harmonyParam->load());
    engine.setHarmonyQuantize(harmonyQuantizeParam->load() > 0.5f);
    engine.setCutoff(cutoffParam->load());
    engine.setAmpEnvelope(attackParam->load(), decayParam->load(), sustainParam->load(),
                          releaseParam->load());
    engine.setFilterEnvelope(filterAttackParam->load(), filterDecayParam->load(), filterSustainParam->load(),
                             filterReleaseParam->load());
    engine.setEgrAmount(egrAmountParam->load());
    engine.setEnvWarp(envWarpParam->load());
    engine.setGlideTime(glideTimeParam->load());
    engine.setKbTrack(kbTrackParam->load());
    engine.setTilt(tiltParam->load());
    engine.setInversion(getInversionIndex(apvts));
    engine.setFilterOverload(filterOverloadParam->load());
}

void OrvexAudioProcessor::applyNoteEvents(const juce::MidiBuffer& midiMessages)
{
    for (const auto metadata : midiMessages)
    {
        const auto message = metadata.getMessage();
        // A note-on with velocity 0 fails isNoteOn and passes isNoteOff, so it releases the note.
        // Events are applied before any rendering, so each note acts from the block's first
        // sample.
        if (message.isNoteOn())
            engine.noteOn(message.getNoteNumber(), message.getFloatVelocity());
        else if (message.isNoteOff())
            engine.noteOff(message.getNoteNumber());
    }
}

void OrvexAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // A host may hand over fewer channels than the bus has: never clear past the buffer.
    const int channelsToClear = juce::jmin(getTotalNumOutputChannels(), numChannels);
    for (int channel = getTotalNumInputChannels(); channel < channelsToClear; ++channel)
        buffer.clear(channel, 0, numSamples);
    // Channels past the second are never rendered, so this leaves them silent.
    buffer.clear();

    // Without a prepare the oversampler has no storage to give: stay silent.
    if (preparedBlockSize == 0)
        return;

    // Runs before the early returns, so the engine also tracks parameters during blocks with no
    // samples.
    pushParametersToEngine();
    // Moves only the ramp target; a NaN keeps the old target.
    hpCutoffSmoothed.setTargetValue(safeHpCutoff(hpCutoffParam->load(), hpCutoffSmoothed.getTargetValue()));

    // Hosts flush events with blocks of no samples: their notes must still count.
    // The keyboard spreads its notes over at least one sample position.
    keyboardState.processNextMidiBuffer(midiMessages, 0, juce::jmax(1, numSamples), true);
    // The keyboard state has already merged the on-screen keyboard's notes into midiMessages, so
    // these reach the engine too.
    applyNoteEvents(midiMessages);

    engine.setResonance(resParam->load());

    if (numChannels == 0 || numSamples == 0)
        return;

    // The oversampler holds storage for the prepared block size only; a longer host
    // block is rendered in consecutive pieces, which the streaming filters join seamlessly.
    for (int start = 0; start < numSamples; start += preparedBlockSize)
        renderOversampled(buffer, start, juce::jmin(preparedBlockSize, numSamples - start));

    // Applied at the host rate after down-sampling, to every channel of the buffer.
    const float gain = safeGain(gainParam->load());
    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::multiply(buffer.getWritePointer(channel), gain, numSamples);

    const float* left = buffer.getReadPointer(0);
    // A one-channel buffer feeds the same samples to both sides of the scope.
    const float* right = buffer.getReadPointer(numChannels > 1 ? 1 : 0);
    for (int j = 0; j < numSamples; ++j)
        scopeHistory.push(left[j], right[j]);
}

void OrvexAudioProcessor::renderOversampled(juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    // At most two channels, limited to this piece's sample range.
    auto hostBlock = juce::dsp::AudioBlock<float>(buffer)
                         .getSubsetChannelBlock(0, (size_t)juce::jmin(2, buffer.getNumChannels()))
                         .getSubBlock((size_t)startSample, (size_t)numSamples);

    // The storage always has both channels, so the host buffer, not the oversampled
    // block, says whether the output is mono.
    auto upBlock =
        oversampledStorage.getSubBlock(0, (size_t)numSamples * oversampler->getOversamplingFactor());
    const int m = (int)upBlock.getNumSamples();

    if (buffer.getNumChannels() >= 2)
    {
        float* left = upBlock.getChannelPointer(0);
        float* right = upBlock.getChannelPointer(1);
        engine.render(left, right, m);

        // Filtering silence from the reset state would only produce zeros, so the filters are
        // skipped and just the ramp advances.
        if (engine.renderedSilence() && hpFiltersAtRest)
            advanceHighPassAtRest(m);
        else
            for (int i = 0; i < m; ++i)
            {
                // Same cutoff, same coefficients: recompute them only when the ramp moves.
                const float c = hpCutoffSmoothed.getNextValue();
                if (c != hpFilterLeft.getCutoffFrequency() || c != hpFilterRight.getCutoffFrequency())
                {
                    hpFilterLeft.setCutoffFrequency(c);
                    hpFilterRight.setCutoffFrequency(c);
                }
                left[i] = hpFilterLeft.processSample(0, left[i]);
                right[i] = hpFilterRight.processSample(0, right[i]);
            }
    }
    else
    {
        if (monoScratch.size() < (size_t)m)
            monoScratch.resize((size_t)m);

        float* mono = upBlock.getChannelPointer(0);
        // The right channel goes to scratch, and the two are averaged into the mono output before
        // filtering.
        engine.render(mono, monoScratch.data(), m);

        if (engine.renderedSilence() && hpFiltersAtRest)
            advanceHighPassAtRest(m);
        else
            for (int i = 0; i < m; ++i)
            {
                if (const float c = hpCutoffSmoothed.getNextValue(); c != hpFilterLeft.getCutoffFrequency())
                    hpFilterLeft.setCutoffFrequency(c);
                mono[i] = hpFilterLeft.processSample(0, (mono[i] + monoScratch[(size_t)i]) * 0.5f);
            }
    }

    // Once the engine's amplitude is exactly zero, the filters are reset so the next silent piece
    // can skip them.
    hpFiltersAtRest = engine.ampLevel == 0.0f;
    if (hpFiltersAtRest)
    {
        hpFilterLeft.reset();
        hpFilterRight.reset();
    }

    // Reads the oversampled storage and writes this piece of the host buffer.
    oversampler->processSamplesDown(hostBlock);
}

void OrvexAudioProcessor::advanceHighPassAtRest(int m)
{
    // Steps the ramp at most m times and stops when it arrives, so with 100 steps left and m = 704
    // it takes 100.
    for (int i = 0; i < m && hpCutoffSmoothed.isSmoothing(); ++i)
        hpCutoffSmoothed.getNextValue();
    const float c = hpCutoffSmoothed.getCurrentValue();
    // The filters take the cutoff they would have reached, so their coefficients are already right
    // when sound resumes.
    if (c != hpFilterLeft.getCutoffFrequency() || c != hpFilterRight.getCutoffFrequency())
    {
        hpFilterLeft.setCutoffFrequency(c);
        hpFilterRight.setCutoffFrequency(c);
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The entry point a plug-in wrapper calls to create the processor.
    return new OrvexAudioProcessor();
}
