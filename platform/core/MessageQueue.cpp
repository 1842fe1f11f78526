// The GUI thread's posted and sent queues, the pump and the loops.
//
// Posted messages are strictly first in, first out: a filtered removal takes
// one message out and leaves the others in their order. Posts arrive in a
// locked inbox; the GUI thread moves the whole inbox at once behind the
// messages it already holds, so that pumping a run of messages takes the
// lock once rather than once a message. Every message it holds is older than
// any in the inbox: the oldest message is the first it holds, if any.
//
// Sent messages from other threads wait in their own queue and are served
// whenever the GUI thread looks at its queues (PeekMessage of any filter, the
// back end's wake event, the loops, WaitForThreadWithPump); they bypass the
// pre-translate chain. No window procedure is ever called under the queue's
// lock.

#include "platform/core/Core.h"

#include "foundation/FTrace.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::core {
namespace {

struct Posted {
    MSG msg;
    void (*deleter)(LPARAM) = nullptr;
    std::optional<HeldModifiers> held; // input: the modifiers it came with
};

struct Sent {
    std::function<LRESULT()> call;
    LRESULT result = 0;
    bool done = false;
};

struct Queue {
    std::mutex mutex;
    std::condition_variable work;     // sends arrive, threads change state
    std::condition_variable sentDone; // a send was answered
    std::vector<Posted> posted;       // the inbox
    std::deque<std::shared_ptr<Sent>> sent;
    std::thread::id gui;
    bool running = false;
    bool quit = false;
    int exitCode = 0;
    std::uint64_t workSerial = 0;
    IHost* host = nullptr;
};

Queue& Q()
{
    static Queue* queue = new Queue; // lives until the process ends: workers may still post at exit
    return *queue;
}

std::atomic<bool> g_wakePending{false};
std::atomic<std::thread::id> g_guiId{};
// Sends waiting, so the GUI thread looks under the lock only when there are some.
std::atomic<int> g_sentWaiting{0};
// Counts of what reaches the GUI thread, for WaitMessage: posts (any
// thread), sends served and the window system's input (GUI thread only).
std::atomic<std::uint64_t> g_postSerial{0};
std::uint64_t g_sendsServed = 0;
std::atomic<std::uint64_t> g_inputSerial{0};
int g_drainHold = 0;         // GUI thread only
bool g_wakeDeferred = false; // GUI thread only
int g_paintDepth = 0;        // GUI thread only

// The posted messages the GUI thread moved off the inbox, oldest first. The
// inbox and these take turns with their buffers, so a steady flow of
// messages allocates nothing.
class HeldPosts {
public:
    bool Empty() const { return m_first == m_posts.size(); }
    std::size_t Size() const { return m_posts.size() - m_first; }
    Posted* begin() { return m_posts.data() + m_first; }
    Posted* end() { return m_posts.data() + m_posts.size(); }
    // Moves the inbox behind what is held.
    void Append(std::vector<Posted>& inbox)
    {
        if (Empty()) {
            m_posts.clear();
            m_first = 0;
            m_posts.swap(inbox);
            return;
        }
        m_posts.insert(m_posts.end(), inbox.begin(), inbox.end());
        inbox.clear();
    }
    // Removes a held message; the first is only stepped over.
    Posted* Erase(Posted* post)
    {
        if (post == begin()) {
            ++m_first;
            return begin();
        }
        return &*m_posts.erase(m_posts.begin() + (post - m_posts.data()));
    }
    std::vector<Posted> TakeAll()
    {
        std::vector<Posted> all(begin(), end());
        m_posts.clear();
        m_first = 0;
        return all;
    }

private:
    std::vector<Posted> m_posts;
    std::size_t m_first = 0;
};
HeldPosts g_held; // GUI thread only

// What the GUI thread had when it last looked at its queues (a peek or a
// wait): WaitMessage waits for anything newer.
struct Look {
    std::uint64_t posts = 0;
    std::uint64_t sends = 0;
    std::uint64_t input = 0;
    std::int64_t time = 0;
};
Look g_look; // GUI thread only

Look LookNow()
{
    return {g_postSerial.load(std::memory_order_acquire), g_sendsServed, g_inputSerial.load(std::memory_order_acquire),
            Now()};
}

// A message posted or sent, input from the window system or a timer fallen
// due after the look.
bool SomethingNewSince(const Look& look)
{
    const Look now = LookNow();
    if (now.posts != look.posts || now.sends != look.sends || now.input != look.input)
        return true;
    const std::int64_t due = NextTimerDueAfter(look.time);
    return due >= 0 && due <= now.time;
}

// How long a wait may block until a timer falls due that was not due at the
// look (-1: none). The virtual clock of tests moves only by their hand.
std::int64_t TimeToNextNewTimer(const Look& look)
{
    if (VirtualClock())
        return -1;
    const std::int64_t due = NextTimerDueAfter(look.time);
    return due < 0 ? -1 : std::max<std::int64_t>(0, due - Now());
}

void WakeGui()
{
    // The GUI thread never waits for its own posts.
    if (!IsGuiThread())
        NotifyWork();
    // Looked at before it is set: a posting thread finds it set nearly always,
    // and the write would pull the flag's cache line away from the GUI thread.
    if (!g_wakePending.load(std::memory_order_acquire) && !g_wakePending.exchange(true)) {
        if (IHost* host = Q().host)
            host->Wake();
    }
}

bool Matches(const MSG& msg, HWND hwnd, UINT lo, UINT hi)
{
    if (hwnd && msg.hwnd != hwnd)
        return false;
    if (lo == 0 && hi == 0)
        return true;
    return msg.message >= lo && msg.message <= hi;
}

// Moves the inbox behind the messages the GUI thread holds.
void MoveInbox()
{
    std::lock_guard lock(Q().mutex);
    if (!Q().posted.empty())
        g_held.Append(Q().posted);
}

// Takes the first posted message matching, in order (GUI thread only); drops
// the messages of windows that died before it (their records are deleted).
// An unfiltered removal looks at the inbox only when it holds nothing.
bool TakePosted(MSG& out, HWND hwnd, UINT lo, UINT hi, bool remove, void (**deleter)(LPARAM))
{
    const bool oldest = hwnd == nullptr && lo == 0 && hi == 0 && remove;
    if (!oldest || g_held.Empty())
        MoveInbox();
    std::vector<Posted> dead;
    bool found = false;
    for (Posted* it = g_held.begin(); it != g_held.end();) {
        if (it->msg.hwnd && !Record(it->msg.hwnd)) {
            dead.push_back(*it);
            it = g_held.Erase(it);
            if (oldest && it == g_held.end()) {
                MoveInbox();
                it = g_held.begin();
            }
            continue;
        }
        if (Matches(it->msg, hwnd, lo, hi)) {
            out = it->msg;
            if (deleter)
                *deleter = it->deleter;
            if (remove) {
                SetModifiersOfMessage(it->held);
                g_held.Erase(it);
            }
            found = true;
            break;
        }
        ++it;
    }
    for (const Posted& p : dead) {
        if (p.deleter)
            p.deleter(p.msg.lParam);
    }
    return found;
}

// What the GUI thread has to pump now.
std::size_t PostedCount()
{
    MoveInbox();
    return g_held.Size();
}

} // namespace

IHost* Host()
{
    return Q().host;
}

void Diagnostic(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::fputs("platform: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

void StartGuiThread(IHost* host)
{
    Queue& q = Q();
    std::lock_guard lock(q.mutex);
    q.gui = std::this_thread::get_id();
    q.host = host;
    q.running = true;
    q.quit = false;
    g_wakePending = false;
    g_guiId = std::this_thread::get_id();
    g_guiMark.starts.fetch_add(1, std::memory_order_release);
    g_guiMark.running = true;
}

void StopGuiThread()
{
    Queue& q = Q();
    std::vector<Posted> posted;
    {
        std::lock_guard lock(q.mutex);
        q.running = false;
        g_guiMark.running = false;
        q.host = nullptr;
        posted = g_held.TakeAll();
        posted.insert(posted.end(), q.posted.begin(), q.posted.end());
        q.posted.clear();
        for (auto& s : q.sent) {
            s->result = 0;
            s->done = true;
        }
        q.sent.clear();
        g_sentWaiting = 0;
    }
    q.sentDone.notify_all();
    for (const Posted& p : posted) {
        if (p.deleter)
            p.deleter(p.msg.lParam);
    }
    StopAllTimers();
}

GuiThreadMark g_guiMark;
__thread std::uint64_t t_guiStartSeen __attribute__((tls_model("initial-exec"))) = 0;
__thread bool t_isGui __attribute__((tls_model("initial-exec"))) = false;

bool CompareWithGuiThread(std::uint64_t starts)
{
    t_isGui = g_guiId.load(std::memory_order_relaxed) == std::this_thread::get_id();
    t_guiStartSeen = starts;
    return t_isGui;
}

bool GuiThreadRunning()
{
    std::lock_guard lock(Q().mutex);
    return Q().running;
}

void NotifyWork()
{
    {
        std::lock_guard lock(Q().mutex);
        ++Q().workSerial;
    }
    Q().work.notify_all();
}

void WaitForWork(std::int64_t timeoutMs, const std::function<bool()>& ready)
{
    Queue& q = Q();
    std::unique_lock lock(q.mutex);
    const std::uint64_t serial = q.workSerial;
    auto woken = [&] { return !q.sent.empty() || q.workSerial != serial || !q.running; };
    lock.unlock();
    if (ready && ready())
        return;
    lock.lock();
    if (timeoutMs < 0) {
        q.work.wait(lock, woken);
    } else {
        q.work.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
    }
}

LRESULT CallWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord* record = Record(hwnd);
    if (!record)
        return 0;
    if (!record->object)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    // The window may be destroyed (and its object deleted) inside; nothing
    // here touches either afterwards.
    return record->object->WindowProc(message, wParam, lParam);
}

void ServeSentMessages()
{
    Queue& q = Q();
    while (g_sentWaiting.load(std::memory_order_acquire) > 0) {
        std::shared_ptr<Sent> s;
        {
            std::lock_guard lock(q.mutex);
            if (q.sent.empty() || q.gui != std::this_thread::get_id())
                return;
            s = q.sent.front();
            q.sent.pop_front();
            --g_sentWaiting;
        }
        ++g_sendsServed;
        const LRESULT result = s->call();
        {
            std::lock_guard lock(q.mutex);
            s->result = result;
            s->done = true;
        }
        q.sentDone.notify_all();
    }
}

LRESULT CallOnGuiThread(const std::function<LRESULT()>& fn)
{
    Queue& q = Q();
    auto s = std::make_shared<Sent>();
    s->call = fn;
    {
        std::lock_guard lock(q.mutex);
        if (!q.running)
            return 0;
        if (q.gui == std::this_thread::get_id()) {
            // Same thread: a direct call (never queued behind itself).
            s.reset();
        } else {
            q.sent.push_back(s);
            ++g_sentWaiting;
        }
    }
    if (!s)
        return fn();
    WakeGui();
    std::unique_lock lock(q.mutex);
    q.sentDone.wait(lock, [&] { return s->done; });
    return s->result;
}

DrainHold::DrainHold()
{
    ++g_drainHold;
}
DrainHold::~DrainHold()
{
    if (--g_drainHold == 0 && g_wakeDeferred) {
        g_wakeDeferred = false;
        if (HasPendingWork())
            WakeGui();
    }
}

PaintScope::PaintScope()
{
    ++g_paintDepth;
}
PaintScope::~PaintScope()
{
    --g_paintDepth;
}
int PaintDepth()
{
    return g_paintDepth;
}

bool HasPendingWork()
{
    if (IsGuiThread() && !g_held.Empty())
        return true;
    {
        std::lock_guard lock(Q().mutex);
        if (!Q().posted.empty() || !Q().sent.empty())
            return true;
    }
    const std::int64_t due = NextTimerDue();
    return due >= 0 && due <= Now();
}

// The latency trace's first line of a user's action: a key or mouse message
// taken from the queue, before the accelerators see it.
void TraceInput(const MSG& msg)
{
    const bool key = msg.message >= WM_KEYDOWN && msg.message <= WM_SYSKEYUP;
    const bool mouse = msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST;
    if (key || mouse) {
        FTraceWrite("input", "message=0x%x wparam=0x%llx lparam=0x%llx hwnd=%p", msg.message,
                    static_cast<unsigned long long>(msg.wParam), static_cast<unsigned long long>(msg.lParam),
                    static_cast<void*>(msg.hwnd));
    }
}

void PumpMessage(MSG& msg)
{
    if (FTraceOn())
        TraceInput(msg);
    CWinApp* app = AfxGetApp();
    const BOOL eaten = app ? app->PreTranslateMessage(&msg) : CWnd::WalkPreTranslateTree(nullptr, &msg);
    if (!eaten) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void DrainQueues()
{
    g_wakePending = false;
    if (!IsGuiThread())
        return;
    ServeSentMessages();
    if (g_drainHold > 0 || g_paintDepth > 0) {
        g_wakeDeferred = true;
        return;
    }
    // Pump what is queued now, one message at a time; what handlers post
    // meanwhile waits for the next wake, so the back end's own events (paints)
    // interleave.
    std::size_t budget = PostedCount();
    for (; budget > 0; --budget) {
        ServeSentMessages();
        MSG msg;
        if (!TakePosted(msg, nullptr, 0, 0, true, nullptr))
            break;
        PumpMessage(msg);
    }
    MSG tick;
    if (TakeDueTimer(tick))
        PumpMessage(tick);
    if (HasPendingWork())
        WakeGui();
}

void NoteWindowSystemInput()
{
    g_inputSerial.fetch_add(1, std::memory_order_release);
}

bool QuitPending(int* exitCode)
{
    std::lock_guard lock(Q().mutex);
    if (exitCode)
        *exitCode = Q().exitCode;
    return Q().quit;
}

void ClearQuit()
{
    std::lock_guard lock(Q().mutex);
    Q().quit = false;
}

void RunLoop(const std::function<bool()>& done)
{
    while (!done() && !QuitPending()) {
        DrainQueues();
        if (done() || QuitPending())
            break;
        IHost* host = Host();
        if (!host)
            break;
        // What the window system already brought runs before the loop
        // sleeps: its wait would not end for input the back end has read.
        host->ProcessEvents();
        std::int64_t timeout = -1;
        const std::int64_t due = NextTimerDue();
        if (due >= 0 && !VirtualClock())
            timeout = std::max<std::int64_t>(0, due - Now());
        if (!HasPendingWork() && !done() && !QuitPending())
            host->WaitForEvents(timeout);
        // A handler that threw inside the back end's dispatch throws here.
        RethrowKeptException();
    }
}

} // namespace platform::core

using namespace platform::core;

namespace {

BOOL Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, void (*deleter)(LPARAM),
          const std::optional<HeldModifiers>& held)
{
    Queue& q = Q();
    bool accepted = false;
    // A stale handle is refused at once; a window that dies while its message
    // waits is checked again when the message comes up.
    if (!hwnd || IsLiveWindow(hwnd)) {
        std::lock_guard lock(q.mutex);
        if (q.running) {
            MSG msg;
            msg.hwnd = hwnd;
            msg.message = message;
            msg.wParam = wParam;
            msg.lParam = lParam;
            msg.time = static_cast<DWORD>(Now());
            q.posted.push_back({msg, deleter, held});
            g_postSerial.fetch_add(1, std::memory_order_release);
            accepted = true;
        }
    }
    if (!accepted) {
        if (deleter)
            deleter(lParam);
        return FALSE;
    }
    WakeGui();
    return TRUE;
}

} // namespace

BOOL PostMessageWithDeleter(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, void (*deleter)(LPARAM))
{
    return Post(hwnd, message, wParam, lParam, deleter, std::nullopt);
}

BOOL platform::core::PostInputMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, HeldModifiers held)
{
    return Post(hwnd, message, wParam, lParam, nullptr, held);
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessageWithDeleter(hwnd, message, wParam, lParam, nullptr);
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsLiveWindow(hwnd))
        return 0;
    // Same thread: a direct call. Another thread: queued and served by the
    // GUI thread; a window destroyed before its turn answers 0.
    return CallOnGuiThread([=] { return CallWindowProc(hwnd, message, wParam, lParam); });
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (!msg || !IsGuiThread())
        return FALSE;
    // What comes after this moment is new to a wait that follows.
    g_look = LookNow();
    ServeSentMessages();
    const bool unfiltered = hwnd == nullptr && filterMin == 0 && filterMax == 0;
    if (unfiltered && PaintDepth() == 0) {
        // Input, paints and the back end's timers run here; posted messages stay
        // for this call to take. (Never inside painting: no paint nests.)
        DrainHold hold;
        if (IHost* host = Host())
            host->ProcessEvents();
        ServeSentMessages();
    }
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    if (TakePosted(*msg, hwnd, filterMin, filterMax, remove, nullptr))
        return TRUE;
    // Ticks come only to an unfiltered look, at most one pending per timer.
    if (unfiltered && remove && TakeDueTimer(*msg))
        return TRUE;
    return FALSE;
}

// Waits until something new reaches the GUI thread: a message posted or
// sent, input from the window system or a timer fallen due since the thread
// last looked at its queues. Meanwhile sends are served and the window
// system's events run (input is queued, windows paint); posted messages stay
// for the caller's loop, whether or not it takes them. A loop that polls the
// mouse thus costs nothing while the button is held still. On an input
// script (tests) it runs the events once and returns: the script moves on at
// the next query by itself.
BOOL WaitMessage()
{
    if (!IsGuiThread())
        return FALSE;
    IInputSource* input = InputSource();
    const Look since = g_look;
    {
        DrainHold hold;
        for (;;) {
            ServeSentMessages();
            if (SomethingNewSince(since))
                break;
            IHost* host = Host();
            if (!host || PaintDepth() > 0) // no event source, or inside painting: nothing may run
                break;
            // Input the back end has already read (and so will not wake a
            // wait for) comes in first; only with nothing new does it sleep.
            host->ProcessEvents();
            ServeSentMessages();
            if (!input->StateChangesWithEvents() || SomethingNewSince(since))
                break;
            host->WaitForEvents(TimeToNextNewTimer(since));
        }
    }
    input->Waited();
    g_look = LookNow();
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg || !msg->hwnd)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, static_cast<UINT_PTR>(msg->wParam), static_cast<DWORD>(Now()));
        return 0;
    }
    if (!IsGuiThread())
        return 0;
    return CallWindowProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Character messages are not made: no part of the program reads them.
BOOL TranslateMessage(const MSG*)
{
    return FALSE;
}

void PostQuitMessage(int exitCode)
{
    {
        std::lock_guard lock(Q().mutex);
        Q().quit = true;
        Q().exitCode = exitCode;
    }
    WakeGui();
}

UINT RegisterWindowMessageW(LPCWSTR name)
{
    if (!name || !*name)
        return 0;
    return RegisterMessageName(std::u16string_view(name));
}

namespace platform::core {

UINT RegisterMessageName(std::u16string_view name)
{
    // One table per process (the library is shared), compared without case.
    static auto* mutex = new std::mutex;
    static auto* table = new std::map<std::u16string, UINT>;
    std::u16string key(name);
    for (char16_t& c : key) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    }
    std::lock_guard lock(*mutex);
    auto [it, inserted] = table->emplace(key, 0);
    if (inserted) {
        if (table->size() > 0x3FFF) {
            table->erase(it);
            return 0;
        }
        it->second = WM_REGISTERED_FIRST + static_cast<UINT>(table->size() - 1);
    }
    return it->second;
}

} // namespace platform::core
