#pragma once

#include "lookandfeel/FrameTimer.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** The wide display of a deck strip: a zoomed, scrolling waveform coloured by a three-band
    analysis of the file, centred on the play position, with an overview of the whole file, the
    playhead and the end-of-track count-down. Without a file it shows the logo and a drop hint; in
    radio mode it becomes the station display. The mouse seeks, zooms and flicks the spin-back.

    The band analysis runs on one worker thread per display; everything else is message thread. */
class WaveformDisplay : public juce::Component,
                        public juce::ChangeListener,
                        public FrameTimer
{
public:
    /** The energy shares of one 1024-sample block; they sum to 1 (0.33 each for silence). */
    struct BandBlock
    {
        float lowShare = 0.33f;
        float midShare = 0.33f;
        float highShare = 0.33f;
    };

    /** One pixel column of the waveform image. */
    struct WaveColumn
    {
        float amplitude = 0.0f;
        float lowShare = 0.33f;
        float midShare = 0.33f;
        float highShare = 0.33f;
        bool analysed = true;  ///< false where the bands are still being found: drawn plain
    };

    /** The waveform's colour where there are no bands to colour it: the plain view's. */
    static constexpr juce::uint32 plainWaveArgb = 0xff8a7e70;

    /** What an analysis of a file with these header values reads. A header may claim anything,
        so the length is capped and at most two channels are read. */
    struct AnalysisPlan
    {
        bool valid = false;
        juce::int64 samples = 0;   ///< samples analysed, at most maxAnalysedSamples
        juce::int64 blocks = 0;    ///< ceil (samples / blockSize)
        int channels = 0;          ///< channels read, 1 or 2
        double blockRate = 0.0;    ///< blocks per second
    };

    static constexpr int blockSize = 1024;
    static constexpr juce::int64 maxAnalysedSamples = juce::int64 (1) << 32;
    static constexpr double minSampleRate = 1.0;
    static constexpr int maxHeaderChannels = 1024;
    static constexpr double defaultZoomSeconds = 7.0;
    static constexpr double minZoomSeconds = 2.0;
    static constexpr double maxZoomSeconds = 60.0;
    static constexpr int timerIntervalMs = 16;
    static constexpr double endWarningSeconds = 25.0;

    /** Opened by the web-page button when the station gave no page of its own. */
    static const char* const defaultStationPage;

    WaveformDisplay (juce::AudioThumbnail& thumbnail, juce::AudioTransportSource* transport);
    ~WaveformDisplay() override;

    //==============================================================================================
    /** Shows a newly loaded file: the plain view at once, the coloured one when its analysis is
        done. A newer load cancels an analysis still running. */
    void loadFile (const juce::String& path, juce::AudioFormatManager* formatManager);

    /** Starts the resting display's timer again when there is something to move: the radio, a
        playing deck, or a position it has not painted. Its strip calls this on every tick. */
    void followTransport();

    void setRadioInfo (bool on, const juce::String& newTitleText, const juce::String& newWebPageUrl,
                       const juce::String& newTickerText, const juce::String& newStationName);

    /** Whether the station's audio reaches the deck. Only then does the radio view show the LIVE
        badge and the station's ticker; otherwise its ticker strip says what the radio is doing. */
    void setRadioStatus (bool onAir, const juce::String& statusText);

    /** Takes the frame the transport gives now as the one on screen and returns where its pixels
        differ from the frame shown so far: the whole display when the picture changes as a whole. */
    juce::RectangleList<int> advanceFrame();

    /** The seek target of a mouse position, in seconds. */
    double timeForPoint (float x, float y) const;

    /** A spin-back started elsewhere (the REWIND button) takes over: the release a flick has
        scheduled must not end it. */
    void cancelPendingBackspinRelease();

    //==============================================================================================
    void paint (juce::Graphics&) override;
    /** True when paint covers the whole display but its rounded corners with an opaque fill. */
    bool fillsItsBounds() const;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    //==============================================================================================
    /** Rebuilds the whole waveform image for imageStart .. imageEnd at imageWidth x imageHeight. */
    void renderImage();

    static juce::Colour bandColour (float lowShare, float midShare, float highShare, float alpha);
    static juce::Colour applyMonoTint (juce::Colour colour);

    static AnalysisPlan planAnalysis (juce::int64 lengthInSamples, double sampleRate, int numChannels);

    /** Called after each block with the blocks so far and their rate. */
    using AnalysisProgress = std::function<void (const std::vector<BandBlock>&, double blockRate)>;

    /** Analyses a whole reader into blocks; false when the header gives nothing to analyse or
        shouldStop turned true on the way. A length still being measured is followed to the
        file's true end. */
    static bool analyseReader (juce::AudioFormatReader& reader, std::vector<BandBlock>& blocks,
                               double& blockRate, const std::function<bool()>& shouldStop,
                               const AnalysisProgress& onProgress = {});

    /** The end-of-track count-down label, "-12s" with 11.3 s to go. */
    static juce::String countdownText (double remainingSeconds);

    /** The radio view's title font: as large as its box allows, small enough for two lines when
        the title is too wide for one. */
    static float radioTitleFontHeight (const juce::String& title, juce::Rectangle<int> box);

    /** How long a flick of dx pixels holds the spin-back. */
    static int backspinHoldMs (float dx);

    /** The analysed block that holds a time, within the blocks there are. */
    size_t blockIndexOfTime (double seconds) const;

    /** The bands at a time; nullptr where the analysis has not got to yet. */
    const BandBlock* bandBlockAt (double seconds) const;

    /** Blocks analysed before the display first hears of them, and the longest it waits after
        that to hear of more: the start of a long track shows its colours at once. */
    static constexpr int firstAnalysisPostBlocks = 256;
    static constexpr juce::uint32 analysisPostIntervalMs = 250;

    //==============================================================================================
    std::function<void (double)> onSeek;
    std::function<void()> onBackspinStart;
    std::function<void()> onBackspinEnd;

    /** Whether the deck plays. The deck player keeps its transport running while it is paused, so
        the strip says here what a paused deck is; without it the transport's own state counts. */
    std::function<bool()> isDeckPlaying;

    /** Opens the web-page button's address; tests replace it to record the address. */
    std::function<void (const juce::URL&)> openUrl;

    juce::AudioThumbnail& thumbnail;
    juce::AudioTransportSource* transport = nullptr;

    std::vector<BandBlock> bandBlocks;
    double blockRate = 0.0;
    /** Bands of the current file have arrived: its start at least, the rest as it is analysed. */
    bool analysisReady = false;
    /** The whole file's bands are in. */
    bool analysisComplete = false;
    std::atomic<int> analysisGeneration { 0 };

    juce::Image waveformImage;
    bool builtMono = false;
    juce::Colour builtMonoColour;
    double imageStart = -1.0, imageEnd = -1.0;
    int imageWidth = 0, imageHeight = 0;
    std::vector<WaveColumn> rawColumns, smoothedColumns;

    double zoomSeconds = defaultZoomSeconds;
    bool endBlink = false;
    int blinkTicks = 0;
    float pressX = 0.0f, pressY = 0.0f;
    bool backspinTriggered = false;
    bool dragMoved = false;

    bool radioMode = false;
    juce::String titleText, stationName, webPageUrl, tickerText;
    /** What the web page's button says: always the station's own name, never a status. */
    juce::String supportLinkText() const;
    bool radioOnAir = false;
    juce::String radioStatusText;

    /** The radio's level and its most recent samples, fed by the console while radio mode is on. */
    static constexpr int scopeSize = 512;
    float displayLevel = 0.0f;
    std::array<float, scopeSize> scope {};
    int scopeWriteIndex = 0;   ///< 0 .. scopeSize - 1
    juce::Rectangle<int> linkButtonArea;
    float tickerOffset = 0.0f;
    double lastPaintedPosition = -1.0;
    juce::Image logoImage;

    /** Counts full image rebuilds and columns rendered, so that tests can see the image scroll. */
    int imageRebuilds = 0;
    int columnsRendered = 0;
    /** Whether the main area is painted from its kept picture where the screen allows; tests
        turn it off to compare with the area drawn in full. */
    bool keepsAreaPicture = true;
    /** Counts the columns of that picture drawn, so that tests can see it kept. */
    int areaPictureColumnsDrawn = 0;
    /** What the last tick repainted (empty after a whole repaint was asked for): a paint that
        follows it draws the frame the tick compared, and tests paint just that. */
    juce::RectangleList<int> lastRepaintedAreas;

private:
    class AnalysisThread;

    struct ZoomWindow
    {
        double start = 0.0, end = 0.0;
    };

    /** The overview's marks as they are handed to the renderer: the played split and position
        line follow playedX, the window box is box. */
    struct OverviewMarks
    {
        float playedX = 0.0f;
        juce::Rectangle<float> box;

        bool operator== (const OverviewMarks& o) const { return playedX == o.playedX && box == o.box; }
    };

    /** What one frame shows of a moving deck, taken from the transport once. The timer compares
        the frame it is about to show with the one on screen and repaints only the parts whose
        pixels differ; paint draws the frame on screen, so that a part left alone still matches. */
    struct Frame
    {
        bool valid = false;
        int width = 0, height = 0;
        double pos = 0.0, total = 0.0;
        bool zoomed = false;
        bool endWarning = false, redFrame = false;
        int countdownSeconds = 0;
        ZoomWindow window;
        double playheadX = 0.0;
        juce::int64 imageColumn = 0;
        OverviewMarks marks;

        /** Everything in the picture depends on these; a change of any is a whole repaint. */
        bool sameLayout (const Frame& o) const;
        bool samePlayhead (const Frame& o) const;
    };

    double totalSeconds() const;
    double positionSeconds() const;
    bool isTransportPlaying() const;
    bool isEndWarning (double pos, double total) const;
    ZoomWindow zoomWindow (double pos, double total) const;
    Frame frameNow() const;
    OverviewMarks overviewMarks (double pos, double total, const ZoomWindow& window) const;
    static juce::int64 firstImageColumn (const ZoomWindow& window, int aw);

    void repaintWhatMoved();
    /** A change that may touch any pixel: the next paint takes a new frame from the transport. */
    void repaintAll();
    juce::Rectangle<int> mainArea() const;
    juce::Rectangle<int> playheadStrip (double playheadX) const;
    juce::Rectangle<int> overviewMarksArea (const OverviewMarks& marks) const;
    juce::Rectangle<int> countdownArea() const;
    juce::String defaultTickerText() const;

    static void analyseBands (juce::Component::SafePointer<WaveformDisplay> display, const juce::String& path,
                              juce::AudioFormatManager* formatManager, int generation,
                              const std::function<bool()>& shouldStop);
    void takeAnalysis (int generation, double newBlockRate, size_t firstBlock, std::vector<BandBlock> blocks,
                       bool complete);
    void invalidateImages();

    // Painting, by view.
    void paintRadioView (juce::Graphics&, int w, int h, int aw, int ah);
    void paintRadioTicker (juce::Graphics&);
    void paintRadioStatus (juce::Graphics&, juce::Rectangle<int> strip);
    void paintBackground (juce::Graphics&, int w, int h, int aw, int ah);
    void paintNoFileView (juce::Graphics&, int w, int h);
    void paintFrame (juce::Graphics&, int w, int h, bool redFrame);
    void strokeFrameOutline (juce::Graphics&, int w, int h, float thickness);
    void paintZoomedView (juce::Graphics&, int w, int h, int aw, int ah, const Frame&);
    void paintPlainView (juce::Graphics&, int aw, int ah, const Frame&);
    void paintOverview (juce::Graphics&, int w, int h, const Frame&);
    void paintPlayhead (juce::Graphics&, int h, int ah, double playheadX);
    void paintEndCountdown (juce::Graphics&, int w, int h, const Frame&);

    // The image is kept on a fixed grid of columns, each columnSeconds long, so that a moving
    // window only shifts it and renders the columns that came into view.
    void updateImage (const ZoomWindow& window, int aw, int ah);
    void scrollImage (juce::int64 columns);
    WaveColumn rawColumnAt (juce::int64 column, double total) const;
    void smoothColumns();
    float gainOfColumns() const;
    void renderColumns (int from, int to);
    void renderColumn (juce::Image::BitmapData& pixels, int x, const WaveColumn& column);

    // The main area as painted below the playhead, kept at one picture pixel to a screen pixel:
    // a ring that turns with the waveform image, where only the columns that came into view,
    // crossed the playhead or carry the fixed grid are drawn again, so that a frame copies the
    // area instead of filling, blending and shading all of it.
    struct AreaPicture
    {
        juce::Image image;          ///< RGB: the area's background is opaque, and a copy of it is a plain one
        int split = 0;              ///< the area's columns left of this hold the played look
        int origin = 0;             ///< the image column that holds the area's first column
        juce::SparseSet<int> stale; ///< columns to draw again before it is shown
        juce::Colour background;
    };
    AreaPicture areaPicture;

    bool usesAreaPicture (juce::Graphics&, const Frame&, int aw, int ah) const;
    static juce::RectangleList<int> picturedArea (int aw, int ah);
    void paintAreaPicture (juce::Graphics&, const juce::RectangleList<int>& pictured, const Frame&, int aw, int ah);
    void refreshAreaPicture (int split, int aw, int ah);
    void drawAreaColumns (juce::Range<int> columns, int split, int ah);
    static int gridColumn (int line, int aw);
    void noteAreaColumnsChanged (int from, int to);
    void scrollAreaPicture (juce::int64 shift);

    // The overview's columns are drawn once into two strips (played and still to play).
    void updateOverview (int stripWidth, double total);

    juce::int64 imageFirstColumn = 0;
    double columnSeconds = 0.0;
    float builtGain = 1.0f;

    juce::Image overviewPlayed, overviewAhead;
    bool overviewValid = false;
    double overviewTotal = -1.0;
    bool overviewMono = false;
    juce::Colour overviewMonoColour;

    float tickerWidth = 0.0f;
    int backspinToken = 0;

    /** The frame the screen shows. */
    Frame shown;
    /** The frame's stroked outline, and what it was made for. */
    struct OutlineStroke
    {
        juce::Path path;
        int width = 0, height = 0;
        float thickness = 0.0f, scale = 0.0f;
    };
    OutlineStroke outlineStroke;

    std::unique_ptr<AnalysisThread> analysisThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDisplay)
};
