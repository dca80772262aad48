#include "panels/deck/WaveformDisplay.h"

#include "BinaryData.h"
#include "engine/dsp/ParameterWord.h"
#include "platform/audioformats/AudioFormats.h"
#include "platform/DelayedCall.h"

#include <cmath>
#include <utility>

const char* const WaveformDisplay::defaultStationPage = "https://alphaboysschoolradio.com";

namespace
{
    constexpr float flickThresholdPx = 12.0f;
    constexpr float clickWobblePx = 5.0f;
    constexpr int overviewZoneHeight = 32;
    constexpr float tickerStepPx = 1.2f;
    constexpr int blinkPhaseTicks = 5;
    constexpr float silentEnergy = 0.0001f;
}

//==================================================================================================
/** The display's one analysis worker. Each load replaces the pending request; an analysis whose
    generation is no longer the newest stops at its next block, so at most one file is read at a
    time and none outlives the display, which joins the worker when it goes. */
class WaveformDisplay::AnalysisThread : public juce::Thread
{
public:
    explicit AnalysisThread (WaveformDisplay& owner)
        : juce::Thread ("WaveformAnalysis"), display (&owner), latestGeneration (owner.analysisGeneration)
    {
    }

    ~AnalysisThread() override
    {
        // Blocks are short, so the worker notices the request to stop quickly; it is never killed.
        stopThread (-1);
    }

    void request (const juce::String& path, juce::AudioFormatManager* formatManager, int generation)
    {
        {
            const juce::ScopedLock sl (lock);
            pending = { path, formatManager, generation };
            hasPending = true;
        }

        if (! isThreadRunning())
            startThread (juce::Thread::Priority::low);

        notify();
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            Request job;

            {
                const juce::ScopedLock sl (lock);
                if (std::exchange (hasPending, false))
                    job = pending;
            }

            if (job.generation == 0)
            {
                wait (-1);
                continue;
            }

            const auto generation = job.generation;
            const auto shouldStop = [this, generation] {
                return threadShouldExit() || latestGeneration.load() != generation;
            };

            analyseBands (display, job.path, job.formatManager, generation, shouldStop);
        }
    }

private:
    struct Request
    {
        juce::String path;
        juce::AudioFormatManager* formatManager = nullptr;
        int generation = 0;
    };

    const juce::Component::SafePointer<WaveformDisplay> display;
    const std::atomic<int>& latestGeneration;
    juce::CriticalSection lock;
    Request pending;
    bool hasPending = false;
};

//==================================================================================================
WaveformDisplay::WaveformDisplay (juce::AudioThumbnail& thumbnailToUse, juce::AudioTransportSource* transportToUse)
    : FrameTimer (this), thumbnail (thumbnailToUse), transport (transportToUse)
{
    openUrl = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };

    thumbnail.addChangeListener (this);
    logoImage = juce::ImageFileFormat::loadFrom (BinaryData::zembrax_logo_png, (size_t) BinaryData::zembrax_logo_pngSize);
    startTimer (timerIntervalMs);
}

WaveformDisplay::~WaveformDisplay()
{
    stopTimer();
    analysisThread.reset();
    thumbnail.removeChangeListener (this);
}

//==================================================================================================
void WaveformDisplay::loadFile (const juce::String& path, juce::AudioFormatManager* formatManager)
{
    bandBlocks.clear();
    analysisReady = false;
    analysisComplete = false;
    invalidateImages();
    repaintAll();

    // Generation 0 means "no request", so the counter skips it when it wraps.
    auto generation = (int) ((unsigned int) analysisGeneration.load() + 1u);
    if (generation == 0)
        generation = 1;

    analysisGeneration = generation;

    if (formatManager == nullptr)
        return;

    if (analysisThread == nullptr)
        analysisThread = std::make_unique<AnalysisThread> (*this);

    analysisThread->request (path, formatManager, generation);
}

WaveformDisplay::AnalysisPlan WaveformDisplay::planAnalysis (juce::int64 lengthInSamples, double sampleRate, int numChannels)
{
    AnalysisPlan plan;

    // Below one sample a second a rate is as meaningless as none: its blocks would last for ages
    // and its block rate would round away to nothing.
    // The framework's WAV reader never gets through a frame wider than its read buffer (about
    // 1440 channels of floats), so a header naming that many channels is not read at all.
    if (lengthInSamples <= 0 || ! std::isfinite (sampleRate) || sampleRate < minSampleRate
        || numChannels <= 0 || numChannels > maxHeaderChannels)
        return plan;

    plan.valid = true;
    plan.samples = juce::jmin (lengthInSamples, maxAnalysedSamples);
    plan.blocks = (plan.samples + blockSize - 1) / blockSize;
    plan.channels = juce::jmin (2, numChannels);
    plan.blockRate = sampleRate / blockSize;
    return plan;
}

bool WaveformDisplay::analyseReader (juce::AudioFormatReader& reader, std::vector<BandBlock>& blocks,
                                     double& newBlockRate, const std::function<bool()>& shouldStop,
                                     const AnalysisProgress& onProgress)
{
    auto lengthFinal = AudioFormats::hasFinalLength (reader);
    auto plan = planAnalysis (AudioFormats::settleLength (reader), reader.sampleRate, (int) reader.numChannels);
    if (! plan.valid)
        return false;

    const auto sr = (float) reader.sampleRate;
    const float cLow = 1.0f - std::exp (-1570.7964f / sr);
    const float cHigh = 1.0f - std::exp (-25132.742f / sr);
    float lp250 = 0.0f, lp4k = 0.0f;

    // Grown as the blocks are read rather than sized from the header up front, so that a header
    // claiming hours costs nothing until the audio is really there.
    blocks.clear();
    blocks.reserve ((size_t) juce::jmin (plan.blocks, (juce::int64) 1 << 16));
    juce::AudioBuffer<float> buffer (plan.channels, blockSize);

    for (juce::int64 k = 0; k < plan.blocks; ++k)
    {
        if (shouldStop != nullptr && shouldStop())
            return false;

        const auto start = k * blockSize;
        const auto length = (int) juce::jmin ((juce::int64) blockSize, plan.samples - start);

        buffer.clear();
        reader.read (&buffer, 0, length, start, true, plan.channels > 1);

        const auto* left = buffer.getReadPointer (0);
        const auto* right = plan.channels > 1 ? buffer.getReadPointer (1) : nullptr;
        float lowEnergy = 0.0f, midEnergy = 0.0f, highEnergy = 0.0f;

        for (int i = 0; i < length; ++i)
        {
            const auto l = ParameterWord::finiteOrSilent (left[i]);
            const float x = right != nullptr ? (l + ParameterWord::finiteOrSilent (right[i])) * 0.5f : l;
            lp250 += (x - lp250) * cLow;
            lp4k += (x - lp4k) * cHigh;

            const float low = lp250, mid = lp4k - lp250, high = x - lp4k;
            lowEnergy += low * low;
            midEnergy += mid * mid;
            highEnergy += high * high;
        }

        const float total = lowEnergy + midEnergy + highEnergy;

        // A block of absurd values overflows its sums; it counts as silent like an empty one.
        if (total > silentEnergy && std::isfinite (total))
            blocks.push_back ({ lowEnergy / total, midEnergy / total, highEnergy / total });
        else
            blocks.push_back ({});

        // The file's true length may come in while it is analysed, and a read that meets the end
        // of the audio early shortens even a length already taken as final: the analysis ends there.
        if (! lengthFinal || reader.lengthInSamples < plan.samples)
        {
            lengthFinal = AudioFormats::hasFinalLength (reader);
            const auto measured = planAnalysis (AudioFormats::settleLength (reader), reader.sampleRate, (int) reader.numChannels);

            if (measured.valid)
                plan = measured;
            else if (reader.lengthInSamples <= 0)
                plan.blocks = 0;
        }

        if (onProgress != nullptr)
            onProgress (blocks, plan.blockRate);
    }

    if ((juce::int64) blocks.size() > plan.blocks)
        blocks.resize ((size_t) plan.blocks);

    newBlockRate = plan.blockRate;
    return true;
}

void WaveformDisplay::analyseBands (juce::Component::SafePointer<WaveformDisplay> display, const juce::String& path,
                                    juce::AudioFormatManager* formatManager, int generation,
                                    const std::function<bool()>& shouldStop)
{
    auto reader = AudioFormats::openFile (*formatManager, juce::File (path)).reader;
    if (reader == nullptr)
        return;

    // The bands go to the display as they are found, so a long track shows its start at once;
    // each post carries only what is new.
    size_t posted = 0;
    auto lastPost = juce::Time::getMillisecondCounter();

    const auto post = [&] (const std::vector<BandBlock>& blocks, double rate, bool complete)
    {
        const auto from = juce::jmin (posted, blocks.size());
        std::vector<BandBlock> fresh (blocks.begin() + (std::ptrdiff_t) from, blocks.end());
        posted = blocks.size();
        lastPost = juce::Time::getMillisecondCounter();

        juce::MessageManager::callAsync ([display, generation, rate, from, complete, fresh = std::move (fresh)]() mutable {
            if (auto* d = display.getComponent())
                d->takeAnalysis (generation, rate, from, std::move (fresh), complete);
        });
    };

    const auto progress = [&] (const std::vector<BandBlock>& blocks, double rate)
    {
        const auto due = posted == 0 ? blocks.size() >= (size_t) firstAnalysisPostBlocks
                                     : juce::Time::getMillisecondCounter() - lastPost >= analysisPostIntervalMs;
        if (due)
            post (blocks, rate, false);
    };

    std::vector<BandBlock> blocks;
    double newBlockRate = 0.0;

    if (! analyseReader (*reader, blocks, newBlockRate, shouldStop, progress))
        return;

    reader.reset();
    post (blocks, newBlockRate, true);
}

void WaveformDisplay::takeAnalysis (int generation, double newBlockRate, size_t firstBlock, std::vector<BandBlock> blocks,
                                    bool complete)
{
    if (generation != analysisGeneration.load() || firstBlock > bandBlocks.size())
        return;

    // A final post may start before the end of what came earlier: the file ended sooner than
    // its header said.
    bandBlocks.resize (firstBlock);
    bandBlocks.insert (bandBlocks.end(), blocks.begin(), blocks.end());
    blockRate = newBlockRate;
    analysisReady = true;
    analysisComplete = complete;
    invalidateImages();
    repaintAll();
}

size_t WaveformDisplay::blockIndexOfTime (double seconds) const
{
    if (bandBlocks.empty())
        return 0;

    const auto last = (double) (bandBlocks.size() - 1);
    const auto index = std::floor (seconds * blockRate);

    // NaN and the far ends are caught before the conversion.
    if (! (index > 0.0))
        return 0;

    return (size_t) juce::jmin (index, last);
}

const WaveformDisplay::BandBlock* WaveformDisplay::bandBlockAt (double seconds) const
{
    if (bandBlocks.empty() || (! analysisComplete && seconds * blockRate >= (double) bandBlocks.size()))
        return nullptr;

    return &bandBlocks[blockIndexOfTime (seconds)];
}

void WaveformDisplay::invalidateImages()
{
    imageStart = imageEnd = -1.0;
    overviewValid = false;
}

//==================================================================================================
void WaveformDisplay::setRadioInfo (bool on, const juce::String& newTitleText, const juce::String& newWebPageUrl,
                                    const juce::String& newTickerText, const juce::String& newStationName)
{
    radioMode = on;
    followTransport();
    titleText = newTitleText;
    webPageUrl = newWebPageUrl;
    tickerText = newTickerText;

    if (newStationName.isNotEmpty())
        stationName = newStationName;

    repaintAll();
}

void WaveformDisplay::setRadioStatus (bool onAir, const juce::String& statusText)
{
    if (onAir == radioOnAir && statusText == radioStatusText)
        return;

    radioOnAir = onAir;
    radioStatusText = statusText;
    repaintAll();
}

void WaveformDisplay::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The thumbnail is still filling in: what is drawn from it must be drawn again.
    invalidateImages();
    repaintAll();
}

//==================================================================================================
double WaveformDisplay::totalSeconds() const
{
    return thumbnail.getTotalLength();
}

double WaveformDisplay::positionSeconds() const
{
    return transport != nullptr ? transport->getCurrentPosition() : 0.0;
}

bool WaveformDisplay::isTransportPlaying() const
{
    if (transport == nullptr)
        return false;

    return isDeckPlaying != nullptr ? isDeckPlaying() : transport->isPlaying();
}

bool WaveformDisplay::isEndWarning (double pos, double total) const
{
    const auto remaining = total - pos;
    return isTransportPlaying() && remaining > 0.0 && remaining <= endWarningSeconds;
}

WaveformDisplay::ZoomWindow WaveformDisplay::zoomWindow (double pos, double total) const
{
    ZoomWindow window;
    window.start = pos - zoomSeconds / 2.0;
    window.end = window.start + zoomSeconds;

    if (window.start < 0.0)
    {
        window.end -= window.start;
        window.start = 0.0;
    }

    if (window.end > total)
    {
        window.start -= window.end - total;
        window.end = total;
    }

    window.start = juce::jmax (0.0, window.start);
    return window;
}

double WaveformDisplay::timeForPoint (float x, float y) const
{
    const auto total = totalSeconds();
    if (total <= 0.0)
        return 0.0;

    const auto w = (double) getWidth();
    const bool ready = analysisReady && ! bandBlocks.empty();

    if (ready && y >= (float) (getHeight() - overviewZoneHeight))
    {
        const auto f = w > 8.0 ? juce::jlimit (0.0, 1.0, (x - 4.0) / (w - 8.0)) : 0.0;
        return f * total;
    }

    const auto fraction = w > 0.0 ? x / w : 0.0;
    double t;

    if (ready)
    {
        const auto window = zoomWindow (positionSeconds(), total);
        t = window.start + fraction * (window.end - window.start);
    }
    else
    {
        t = fraction * total;
    }

    return juce::jlimit (0.0, total, t);
}

//==================================================================================================
bool WaveformDisplay::Frame::sameLayout (const Frame& o) const
{
    return valid && o.valid && width == o.width && height == o.height && total == o.total && zoomed == o.zoomed
           && redFrame == o.redFrame;
}

bool WaveformDisplay::Frame::samePlayhead (const Frame& o) const
{
    // What the renderer is given: the whole pixel of the line and the played split, the exact
    // place of the arrows and the dot.
    return (int) playheadX == (int) o.playheadX && (float) playheadX == (float) o.playheadX
           && (int) (playheadX - 4.0) == (int) (o.playheadX - 4.0);
}

juce::int64 WaveformDisplay::firstImageColumn (const ZoomWindow& window, int aw)
{
    const auto span = juce::jmax (0.1, window.end - window.start);
    return (juce::int64) std::llround (window.start / (span / aw));
}

WaveformDisplay::OverviewMarks WaveformDisplay::overviewMarks (double pos, double total, const ZoomWindow& window) const
{
    const auto stripTop = (float) (getHeight() - 30);
    const auto stripW = juce::jmax (1, getWidth() - 8);
    const auto span = juce::jmax (0.1, window.end - window.start);

    OverviewMarks marks;
    marks.playedX = (float) (4 + pos / total * stripW);
    marks.box = { (float) (4 + window.start / total * stripW), stripTop,
                  (float) juce::jmax (2.0, span / total * stripW), 28.0f };
    return marks;
}

WaveformDisplay::Frame WaveformDisplay::frameNow() const
{
    Frame f;
    f.valid = true;
    f.width = getWidth();
    f.height = getHeight();
    f.total = totalSeconds();
    f.pos = positionSeconds();

    if (f.total <= 0.0)
        return f;

    const auto aw = juce::jmax (0, f.width - 8);
    f.endWarning = isEndWarning (f.pos, f.total);
    f.redFrame = f.endWarning && endBlink;
    f.countdownSeconds = f.endWarning ? (int) std::ceil (f.total - f.pos) : 0;
    f.zoomed = analysisReady && ! bandBlocks.empty();

    if (! f.zoomed)
    {
        f.playheadX = juce::jlimit (0.0, (double) f.width, f.pos / f.total * f.width);
        return f;
    }

    f.window = zoomWindow (f.pos, f.total);
    const auto span = juce::jmax (0.1, f.window.end - f.window.start);
    f.playheadX = 4 + (f.pos - f.window.start) / span * aw;
    f.imageColumn = aw > 0 ? firstImageColumn (f.window, aw) : 0;
    f.marks = overviewMarks (f.pos, f.total, f.window);
    return f;
}

juce::Rectangle<int> WaveformDisplay::mainArea() const
{
    const auto hInner = juce::jmax (0, getHeight() - 12);
    return { 4, 6, juce::jmax (0, getWidth() - 8), hInner - juce::jmin (32, hInner) };
}

juce::Rectangle<int> WaveformDisplay::playheadStrip (double playheadX) const
{
    // The arrows reach 7 pixels either side of the line, its shadow one to the right.
    const auto x = (int) std::floor (playheadX);
    return { x - 9, 0, 20, getHeight() };
}

juce::Rectangle<int> WaveformDisplay::overviewMarksArea (const OverviewMarks& marks) const
{
    const auto left = (int) std::floor (juce::jmin (marks.box.getX(), marks.playedX)) - 2;
    const auto right = (int) std::ceil (juce::jmax (marks.box.getRight(), marks.playedX)) + 2;
    return { left, (int) marks.box.getY() - 1, right - left, (int) marks.box.getHeight() + 2 };
}

juce::Rectangle<int> WaveformDisplay::countdownArea() const
{
    const auto box = juce::jmin (44, getWidth());
    return { getWidth() - box, 0, box, getHeight() };
}

juce::RectangleList<int> WaveformDisplay::advanceFrame()
{
    const auto next = frameNow();
    const auto previous = std::exchange (shown, next);

    if (! next.sameLayout (previous))
        return { getLocalBounds() };

    juce::RectangleList<int> moved;

    if (next.total <= 0.0)
        return moved;

    if (next.zoomed)
    {
        const auto span = next.window.end - next.window.start, shownSpan = previous.window.end - previous.window.start;

        if (next.imageColumn != previous.imageColumn || span != shownSpan || ! next.samePlayhead (previous))
            moved.add (mainArea());

        // The played part of the strip ends at the position: everything between the two
        // positions changes with the marks.
        if (! (next.marks == previous.marks))
            moved.add (overviewMarksArea (previous.marks).getUnion (overviewMarksArea (next.marks)));
    }

    if (! next.samePlayhead (previous))
    {
        // In the plain view everything between the two places changes colour.
        const auto from = playheadStrip (juce::jmin (next.playheadX, previous.playheadX));
        const auto to = playheadStrip (juce::jmax (next.playheadX, previous.playheadX));
        moved.add (next.zoomed ? from : from.getUnion (to));
        moved.add (to);
    }

    if (next.endWarning != previous.endWarning || next.countdownSeconds != previous.countdownSeconds)
        moved.add (countdownArea());

    moved.clipTo (getLocalBounds());

    // The renderer stops a shape at the right edge of what it paints a fraction of a pixel
    // short of that edge, so a part painted alone would differ there from the whole display in
    // any shape that runs past it; painted with one pixel of the right-hand column, every part
    // ends where the whole display ends.
    if (! moved.isEmpty())
        moved.add ({ getWidth() - 1, moved.getBounds().getY(), 1, 1 });

    return moved;
}

void WaveformDisplay::repaintWhatMoved()
{
    lastRepaintedAreas = advanceFrame();

    for (const auto& area : lastRepaintedAreas)
        repaint (area);
}

void WaveformDisplay::repaintAll()
{
    shown.valid = false;
    lastRepaintedAreas.clear();
    repaint();
}

void WaveformDisplay::timerCallback()
{
    if (radioMode)
    {
        tickerOffset += tickerStepPx;

        // Kept within one loop of the text: a float that only grows would stop moving in a long
        // session once the step falls below its precision.
        if (tickerWidth > 0.0f)
            tickerOffset = std::fmod (tickerOffset, tickerWidth);

        repaint();
        return;
    }

    if (transport == nullptr)
        return;

    const auto pos = positionSeconds();

    if (isEndWarning (pos, totalSeconds()))
    {
        if (++blinkTicks >= blinkPhaseTicks)
        {
            blinkTicks = 0;
            endBlink = ! endBlink;
        }
    }
    else
    {
        endBlink = false;
        blinkTicks = 0;
    }

    if (isTransportPlaying() || endBlink)
    {
        repaintWhatMoved();
    }
    else if (pos != lastPaintedPosition)
    {
        lastPaintedPosition = pos;
        repaintWhatMoved();
    }
    else if (! isEndWarning (pos, totalSeconds()))
    {
        // Stopped where it was painted: nothing moves until followTransport sees the deck move.
        stopTimer();
    }
}

void WaveformDisplay::followTransport()
{
    if (isTimerRunning())
        return;

    const auto moving = transport != nullptr && (isTransportPlaying() || positionSeconds() != lastPaintedPosition
                                                 || isEndWarning (positionSeconds(), totalSeconds()));

    if (radioMode || moving)
        startTimer (timerIntervalMs);
}

//==================================================================================================
void WaveformDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (radioMode && linkButtonArea.contains (e.getPosition()))
    {
        if (openUrl != nullptr)
            openUrl (juce::URL (webPageUrl.isNotEmpty() ? webPageUrl : juce::String (defaultStationPage)));

        return;
    }

    if (totalSeconds() <= 0.0)
        return;

    pressX = e.position.x;
    pressY = e.position.y;
    backspinTriggered = false;
    dragMoved = false;
}

int WaveformDisplay::backspinHoldMs (float dx)
{
    return juce::jlimit (400, 2000, (int) (std::abs (dx) * 8.0f));
}

void WaveformDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (totalSeconds() <= 0.0)
        return;

    dragMoved = true;
    const auto dx = e.position.x - pressX;
    const bool inOverview = e.position.y >= (float) (getHeight() - overviewZoneHeight);

    if (backspinTriggered)
        return;

    if (dx < -flickThresholdPx && ! inOverview)
    {
        backspinTriggered = true;

        if (onBackspinStart != nullptr)
            onBackspinStart();

        // Only the newest gesture's release may act: an older one still pending would cut a later
        // flick or REWIND hold short.
        const auto token = ++backspinToken;
        DelayedCall::after (backspinHoldMs (dx), [safe = juce::Component::SafePointer<WaveformDisplay> (this), token] {
            if (safe != nullptr && safe->backspinToken == token && safe->onBackspinEnd != nullptr)
                safe->onBackspinEnd();
        });
        return;
    }

    if (inOverview)
    {
        if (onSeek != nullptr)
            onSeek (timeForPoint (e.position.x, e.position.y));

        repaintAll();
    }
}

void WaveformDisplay::cancelPendingBackspinRelease()
{
    ++backspinToken;
}

void WaveformDisplay::mouseUp (const juce::MouseEvent& e)
{
    if (totalSeconds() <= 0.0)
        return;

    if (backspinTriggered)
    {
        backspinTriggered = false;
        dragMoved = false;
        return;
    }

    if (! dragMoved || std::abs (e.position.x - pressX) < clickWobblePx)
    {
        if (onSeek != nullptr)
            onSeek (timeForPoint (e.position.x, e.position.y));

        repaintAll();
    }

    dragMoved = false;
}

void WaveformDisplay::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    zoomSeconds = juce::jlimit (minZoomSeconds, maxZoomSeconds, zoomSeconds * (wheel.deltaY > 0.0f ? 0.8 : 1.25));
    imageStart = -1.0;
    repaintAll();
}
