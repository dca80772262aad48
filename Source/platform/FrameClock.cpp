// The framework's X11 declarations come with its module header only on request, and the shared
// precompiled header is built without them: this source is compiled on its own.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/FrameClock.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <typeinfo>
#include <vector>

#include <sys/timerfd.h>
#include <unistd.h>

extern "C" void __real__ZN4juce5Timer12startTimerHzEi (juce::Timer*, int);
extern "C" void __real__ZN4juce5Timer9stopTimerEv (juce::Timer*);
extern "C" void __real__ZN4juce5Timer10startTimerEi (juce::Timer*, int);

namespace
{
    using Nanoseconds = std::int64_t;
    constexpr Nanoseconds nanosecondsPerMs = 1000000;

    /** The framework lets go of its picture of a window on the first frame 3 s after its last paint. */
    constexpr Nanoseconds pictureKeptFor = 3200 * nanosecondsPerMs;

    Nanoseconds monotonicNow() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_MONOTONIC, &t);
        return (Nanoseconds) t.tv_sec * 1000000000 + t.tv_nsec;
    }

    bool isWindowFrameTimer (juce::Timer& timer)
    {
        return std::strstr (typeid (timer).name(), "LinuxVBlankManager") != nullptr;
    }

    bool isOfType (juce::Timer& timer, const std::type_info& type)
    {
        return std::strcmp (typeid (timer).name(), type.name()) == 0;
    }

    /** The framework's timers that only serve what the windows show: the tooltip's and the
        text caret's, and the desktop's that sends mouse moves to its listeners. */
    bool onlyServesTheWindows (juce::Timer& timer)
    {
        return isOfType (timer, typeid (juce::TooltipWindow))
            || isOfType (timer, typeid (juce::CaretComponent))
            || isOfType (timer, typeid (juce::Desktop));
    }

    /** The component whose timer it is, for those that are components. The timer is a private
        base of each, which no dynamic_cast crosses; the old-style cast is the one the language lets
        past the access, once the type is known. */
    juce::Component* componentOf (juce::Timer& timer)
    {
        if (isOfType (timer, typeid (juce::TooltipWindow)))
            return (juce::TooltipWindow*) &timer;

        if (isOfType (timer, typeid (juce::CaretComponent)))
            return (juce::CaretComponent*) &timer;

        return nullptr;
    }
}

/** Learns of every ask to paint a window: set on the window's component, it hears each repaint of
    the component and of anything on it before the framework passes it on to the window. The
    framework paints a window's component itself, never through this. */
class FrameClock::RepaintWatch : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { FrameClock::paintWanted(); return true; }
    bool invalidate (const juce::Rectangle<int>&) override { FrameClock::paintWanted(); return true; }
    void releaseResources() override {}
};

class FrameClock::State
{
public:
    struct CountedWindow
    {
        juce::Timer* timer;
        int framesPerSecond;
    };

    // Timers are started and stopped on any thread; the windows' own only on the message thread.
    std::mutex lock;
    std::vector<CountedWindow> windows;
    std::atomic<int> numWindows { 0 };

    /** A timer of the framework's that ticks on the frames while the clock counts them, and on
        the timer thread otherwise (parked). A tooltip or a caret is let go of with its component,
        which does not tell its timer. */
    struct RiddenTimer
    {
        juce::Timer* timer;
        juce::Component::SafePointer<juce::Component> component;
        bool isComponent;
        int periodMs;
        juce::uint32 dueMs;

        bool isAlive() const { return ! isComponent || component != nullptr; }
    };

    std::vector<RiddenTimer> ridden, parked;

    std::vector<Client*> clients;
    std::function<void()> observer;
    std::uint64_t frames = 0;

    int fd = -1;
    Nanoseconds frameInterval = 10 * nanosecondsPerMs;
    Nanoseconds gridOrigin = 0;
    Nanoseconds lastFrame = 0;
    Nanoseconds armedFor = 0;   ///< 0 while asleep
    bool paintAsked = false;   ///< since the last frame began
    Nanoseconds lateFrame = 0;   ///< 0 when none is due
    bool inFrame = false;

    bool add (juce::Timer& timer, int framesPerSecond)
    {
        {
            const std::lock_guard<std::mutex> held (lock);
            auto found = std::find_if (windows.begin(), windows.end(), [&] (auto& w) { return w.timer == &timer; });

            if (found != windows.end())
                found->framesPerSecond = framesPerSecond;
            else
                windows.push_back ({ &timer, framesPerSecond });

            numWindows = (int) windows.size();
        }

        startCounting();
        watchEveryWindow();
        paintWanted();
        return true;
    }

    static void dropTimer (std::vector<RiddenTimer>& from, juce::Timer& timer, bool& found)
    {
        const auto before = from.size();
        from.erase (std::remove_if (from.begin(), from.end(), [&] (auto& r) { return r.timer == &timer || ! r.isAlive(); }), from.end());
        found = found || from.size() < before;
    }

    /** Started on the message thread: true when it is to ride the frames, false when it is to be
        started on the timer thread. */
    bool startRiding (juce::Timer& timer, int periodMs)
    {
        bool known = false;
        dropTimer (ridden, timer, known);
        dropTimer (parked, timer, known);

        auto* component = componentOf (timer);
        RiddenTimer entry { &timer, component, component != nullptr, periodMs, juce::Time::getMillisecondCounter() + (juce::uint32) periodMs };

        if (fd < 0)
        {
            parked.push_back (entry);
            return false;
        }

        __real__ZN4juce5Timer9stopTimerEv (&timer);
        ridden.push_back (entry);
        schedule();
        return true;
    }

    bool stopRiding (juce::Timer& timer)
    {
        bool wasRidden = false, wasParked = false;
        dropTimer (ridden, timer, wasRidden);
        dropTimer (parked, timer, wasParked);
        return wasRidden;
    }

    void rideParkedTimers()
    {
        auto toRide = std::move (parked);
        parked.clear();

        for (auto& r : toRide)
            if (r.isAlive() && (r.isComponent || isTheDesktop (r.timer)))
                startRiding (*r.timer, r.periodMs);
    }

    /** A desktop parked while no window was open may since have been ended with the framework. */
    static bool isTheDesktop (juce::Timer* timer)
    {
        return timer == (juce::Timer*) &juce::Desktop::getInstance();   // a private base, as above
    }

    void parkRiddenTimers()
    {
        for (auto& r : ridden)
        {
            if (r.isAlive())
            {
                __real__ZN4juce5Timer10startTimerEi (r.timer, r.periodMs);
                parked.push_back (r);
            }
        }

        ridden.clear();
    }

    void callRiddenTimersDue()
    {
        const auto now = juce::Time::getMillisecondCounter();
        std::vector<juce::Timer*> due;

        for (auto& r : ridden)
        {
            if (! r.isAlive() || (std::int32_t) (now - r.dueMs) + (std::int32_t) halfFrameMs() < 0)
                continue;

            r.dueMs += (juce::uint32) r.periodMs;

            if ((std::int32_t) (now - r.dueMs) > 0)
                r.dueMs = now + (juce::uint32) r.periodMs;

            due.push_back (r.timer);
        }

        // A callback may start, stop or end any of them.
        for (auto* timer : due)
            if (isRidden (timer))
                timer->timerCallback();
    }

    bool isRidden (juce::Timer* timer) const
    {
        return std::any_of (ridden.begin(), ridden.end(), [&] (auto& r) { return r.timer == timer && r.isAlive(); });
    }

    bool remove (juce::Timer& timer)
    {
        if (numWindows.load() == 0)
            return false;

        {
            const std::lock_guard<std::mutex> held (lock);
            auto found = std::find_if (windows.begin(), windows.end(), [&] (auto& w) { return w.timer == &timer; });

            if (found == windows.end())
                return false;

            windows.erase (found);
            numWindows = (int) windows.size();
        }

        if (numWindows.load() == 0)
            stopCounting();
        else
            updateInterval();

        return true;
    }

    void startCounting()
    {
        updateInterval();

        if (fd >= 0)
            return;

        fd = timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);

        if (fd < 0)
            return;

        gridOrigin = monotonicNow();
        lastFrame = 0;
        armedFor = 0;
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { takeFrame(); });
        rideParkedTimers();
    }

    void stopCounting()
    {
        if (fd < 0)
            return;

        juce::LinuxEventLoop::unregisterFdCallback (fd);
        close (fd);
        fd = -1;
        armedFor = 0;
        parkRiddenTimers();
    }

    void updateInterval()
    {
        const std::lock_guard<std::mutex> held (lock);
        int fastest = 0;

        for (auto& w : windows)
            fastest = std::max (fastest, w.framesPerSecond);

        if (fastest > 0)
            frameInterval = 1000000000 / fastest;
    }

    /** Every window's component gets a watch, those of menus, tooltips and alerts too: a new
        window's frame timer is handed over while the window is being made, already listed. */
    static void watchEveryWindow() { everyWindowIsWatched(); }

    Nanoseconds frameAtOrAfter (Nanoseconds time) const noexcept
    {
        time = std::max (time, lastFrame + 1);
        const auto framesIn = (time - gridOrigin + frameInterval - 1) / frameInterval;
        return gridOrigin + std::max<Nanoseconds> (framesIn, 0) * frameInterval;
    }

    void paintWanted()
    {
        if (fd < 0)
            return;

        const auto now = monotonicNow();
        paintAsked = true;
        lateFrame = now + pictureKeptFor;

        if (! inFrame)
            wakeNoLaterThan (frameAtOrAfter (now));
    }

    std::optional<Nanoseconds> nextFrameWanted() const
    {
        const auto now = monotonicNow();
        std::optional<Nanoseconds> next;
        const auto want = [&] (Nanoseconds time)
        {
            const auto frame = frameAtOrAfter (time);
            next = next.has_value() ? std::min (*next, frame) : frame;
        };

        if (paintAsked || ! everyWindowIsWatched() || aPaintIsOnItsWay())
            want (now);

        if (lateFrame != 0)
            want (lateFrame);

        const auto nowMs = juce::Time::getMillisecondCounter();

        for (auto& r : ridden)
            if (r.isAlive())
                want (now + ((Nanoseconds) (std::int32_t) (r.dueMs - nowMs) - halfFrameMs()) * nanosecondsPerMs);

        for (auto* client : clients)
            if (auto dueMs = client->nextFrameWantedMs())
                want (now + ((Nanoseconds) (std::int32_t) (*dueMs - nowMs) - halfFrameMs()) * nanosecondsPerMs);

        return next;
    }

    /** As a FrameTimer counts it: it takes the frame nearest its due time, up to half a frame early. */
    Nanoseconds halfFrameMs() const noexcept { return frameInterval / nanosecondsPerMs / 2; }

    /** A window made while the clock was not told, or whose component came to hold a picture of
        its own, could be asked to paint unheard: every frame is wanted while there is one. */
    static bool everyWindowIsWatched()
    {
        bool watched = true;

        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        {
            auto& component = juce::ComponentPeer::getPeer (i)->getComponent();
            auto* image = component.getCachedComponentImage();

            if (image == nullptr)
            {
                component.setCachedComponentImage (new RepaintWatch());
                watched = false;   // it may have been asked to paint already
            }
            else if (dynamic_cast<RepaintWatch*> (image) == nullptr)
            {
                watched = false;
            }
        }

        return watched;
    }

    /** The framework paints a window only once the server has shown its last picture, and tries
        again on the next frame. */
    static bool aPaintIsOnItsWay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

        if (windowSystem == nullptr)
            return false;

        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (windowSystem->getNumPaintsPendingForWindow ((::Window) (juce::pointer_sized_uint) juce::ComponentPeer::getPeer (i)->getNativeHandle()) > 0)
                return true;

        return false;
    }

    void wakeNoLaterThan (Nanoseconds time)
    {
        if (armedFor != 0 && armedFor <= time)
            return;

        arm (time);
    }

    void arm (Nanoseconds time)
    {
        armedFor = time;
        itimerspec spec {};
        spec.it_value.tv_sec = (time_t) (time / 1000000000);
        spec.it_value.tv_nsec = (long) (time % 1000000000);
        timerfd_settime (fd, TFD_TIMER_ABSTIME, &spec, nullptr);
    }

    void sleep()
    {
        armedFor = 0;
        itimerspec none {};
        timerfd_settime (fd, TFD_TIMER_ABSTIME, &none, nullptr);
    }

    void schedule()
    {
        if (fd < 0 || inFrame)
            return;

        if (auto next = nextFrameWanted())
            arm (*next);
        else
            sleep();
    }

    void takeFrame()
    {
        std::uint64_t expirations = 0;

        if (read (fd, &expirations, sizeof (expirations)) != (ssize_t) sizeof (expirations))
            return;

        // The frame this one stands for: the last on the grid, however late it came.
        lastFrame = gridOrigin + std::max<Nanoseconds> (0, (monotonicNow() - gridOrigin) / frameInterval) * frameInterval;
        armedFor = 0;

        if (lateFrame != 0 && lastFrame >= lateFrame)
            lateFrame = 0;

        ++frames;
        inFrame = true;
        paintAsked = false;   // what is asked during the frame is painted on the next

        // A frame may close a window, and so take its timer off the list.
        std::vector<juce::Timer*> toCall;
        {
            const std::lock_guard<std::mutex> held (lock);

            for (auto& w : windows)
                toCall.push_back (w.timer);
        }

        for (auto* timer : toCall)
            if (isCounted (timer))
                timer->timerCallback();

        callRiddenTimersDue();

        inFrame = false;
        schedule();

        if (observer)
            observer();
    }

    bool isCounted (juce::Timer* timer)
    {
        const std::lock_guard<std::mutex> held (lock);
        return std::any_of (windows.begin(), windows.end(), [&] (auto& w) { return w.timer == timer; });
    }
};

FrameClock::State& FrameClock::state()
{
    static State s;
    return s;
}

bool FrameClock::takeOver (juce::Timer& timer, int framesPerSecond)
{
    if (framesPerSecond <= 0 || ! isWindowFrameTimer (timer))
        return false;

    // The framework makes and ends its windows on the message thread only; a frame timer started
    // anywhere else is left to the framework.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return false;

    return state().add (timer, framesPerSecond);
}

bool FrameClock::letGo (juce::Timer& timer)
{
    return state().remove (timer) || (onlyServesTheWindows (timer) && juce::MessageManager::existsAndIsCurrentThread() && state().stopRiding (timer));
}

bool FrameClock::ride (juce::Timer& timer, int periodMs)
{
    if (periodMs <= 0 || ! onlyServesTheWindows (timer) || ! juce::MessageManager::existsAndIsCurrentThread())
        return false;

    return state().startRiding (timer, periodMs);
}

int FrameClock::timersRidden()
{
    auto& ridden = state().ridden;
    return (int) std::count_if (ridden.begin(), ridden.end(), [] (auto& r) { return r.isAlive(); });
}

int FrameClock::frameIntervalMs()
{
    auto& s = state();
    return s.fd >= 0 ? (int) (s.frameInterval / nanosecondsPerMs) : 0;
}

int FrameClock::windowsCounted() { return state().numWindows.load(); }
std::uint64_t FrameClock::framesTaken() { return state().frames; }
bool FrameClock::isAtRest() { return state().fd >= 0 && state().armedFor == 0; }
void FrameClock::setFrameObserver (std::function<void()> observer) { state().observer = std::move (observer); }

void FrameClock::paintWanted()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        state().paintWanted();
    else
        juce::MessageManager::callAsync ([] { state().paintWanted(); });
}

FrameClock::Client::~Client()
{
    stopWantingFrames();
}

void FrameClock::Client::startWantingFrames()
{
    if (! listed)
    {
        state().clients.push_back (this);
        listed = true;
    }

    frameWantedTimeChanged();
}

void FrameClock::Client::stopWantingFrames()
{
    if (! listed)
        return;

    auto& clients = state().clients;
    clients.erase (std::remove (clients.begin(), clients.end(), this), clients.end());
    listed = false;
    state().schedule();
}

void FrameClock::Client::frameWantedTimeChanged()
{
    if (listed)
        state().schedule();
}

// The framework's Timer::startTimerHz, Timer::startTimer and Timer::stopTimer, as the program is linked.
extern "C" void __wrap__ZN4juce5Timer12startTimerHzEi (juce::Timer* timer, int framesPerSecond)
{
    if (! FrameClock::takeOver (*timer, framesPerSecond))
        __real__ZN4juce5Timer12startTimerHzEi (timer, framesPerSecond);
}

extern "C" void __wrap__ZN4juce5Timer10startTimerEi (juce::Timer* timer, int periodMs)
{
    if (! FrameClock::ride (*timer, periodMs))
        __real__ZN4juce5Timer10startTimerEi (timer, periodMs);
}

extern "C" void __wrap__ZN4juce5Timer9stopTimerEv (juce::Timer* timer)
{
    if (! FrameClock::letGo (*timer))
        __real__ZN4juce5Timer9stopTimerEv (timer);
}
