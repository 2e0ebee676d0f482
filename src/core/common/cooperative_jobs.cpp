/*
 * Runs each job as a ucontext coroutine on its own mapped stack, all on the calling thread.
 * RunCooperativeJobs installs a wait pump that, when called inside a job, swaps back to the
 * scheduler context saved in tScheduler::main. The scheduler loop starts new jobs, resumes every
 * unfinished job once per round, keeps the first error, drops finished jobs and then runs the
 * previously registered pump. The thread-local t_scheduler is the only link between the jobs and
 * the scheduler, and every swap is bracketed by AddressSanitizer start and finish calls.
 */
#include "cooperative_jobs.h"

#include "stop_request.h"
#include "wait_ms.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace kx7l {
namespace {

// Enough for the deepest operation (a data block frame and its reply on the stack, the dialog
// seam, stream output), with a guard page below it so an overflow stops at once.
constexpr std::size_t kStackBytes = 512 * 1024;

// AddressSanitizer must be told when the stack changes under it.
void StartSwitch([[maybe_unused]] void** fakeStack, [[maybe_unused]] const void* bottom,
                 [[maybe_unused]] std::size_t size)
{
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_start_switch_fiber(fakeStack, bottom, size);
#endif
}

void FinishSwitch([[maybe_unused]] void* fakeStack, [[maybe_unused]] const void** bottomOld,
                  [[maybe_unused]] std::size_t* sizeOld)
{
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(fakeStack, bottomOld, sizeOld);
#endif
}

class tJobStack
{
public:
    tJobStack()
    {
        m_page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        // One extra page is mapped, and the mprotect below makes its lowest page inaccessible, so
        // running past the usable range faults at once instead of writing over other memory.
        m_base = ::mmap(nullptr, kStackBytes + m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                        -1, 0);
        if (m_base == MAP_FAILED)
            throw std::runtime_error("no memory for a job's stack");
        ::mprotect(m_base, m_page, PROT_NONE);
    }
    ~tJobStack() { ::munmap(m_base, kStackBytes + m_page); }
    tJobStack(const tJobStack&) = delete;
    tJobStack& operator=(const tJobStack&) = delete;

    // The lowest usable address, just above the guard page; ucontext takes ss_sp as the start of
    // the region together with its size.
    void* Bottom() const { return static_cast<char*>(m_base) + m_page; }
    std::size_t Size() const { return kStackBytes; }

private:
    void* m_base = nullptr;
    std::size_t m_page = 0;
};

struct tJob
{
    std::size_t uiIndex = 0;
    tJobStack stack;
    ucontext_t context{};
    bool bDone = false;
    std::exception_ptr error;
};

struct tScheduler
{
    ucontext_t main{};
    tJob* current = nullptr;
    // Points to the caller's function and is valid only while RunCooperativeJobs is on the stack.
    const std::function<void(std::size_t)>* body = nullptr;
    // A job fills these through FinishSwitch with the scheduler stack's bounds, so that when it
    // switches back it can tell AddressSanitizer which stack it is returning to.
    const void* mainStackBottom = nullptr;
    std::size_t mainStackSize = 0;
};

// The scheduler of the jobs running on this thread; set while RunCooperativeJobs runs.
thread_local tScheduler* t_scheduler = nullptr;

void JobEntry()
{
    tScheduler& s = *t_scheduler;
    tJob& job = *s.current;
    // On a job's first entry this records the bounds of the scheduler's stack, which the job was
    // switched from.
    FinishSwitch(nullptr, &s.mainStackBottom, &s.mainStackSize);
    try
    {
        (*s.body)(job.uiIndex);
    }
    catch (...)
    {
        // An exception must not unwind across the context boundary, so it is kept here and
        // rethrown by the scheduler.
        job.error = std::current_exception();
    }
    // After this function returns, uc_link resumes s.main, so the swapcontext in Resume returns
    // and the scheduler sees bDone set.
    job.bDone = true;
    // Back to the scheduler through uc_link; this stack is never entered again.
    StartSwitch(nullptr, s.mainStackBottom, s.mainStackSize);
}

// A job's wait hands the thread back to the scheduler.
void YieldToScheduler()
{
    tScheduler& s = *t_scheduler;
    tJob& job = *s.current;
    void* fakeStack = nullptr;
    StartSwitch(&fakeStack, s.mainStackBottom, s.mainStackSize);
    ::swapcontext(&job.context, &s.main);
    FinishSwitch(fakeStack, &s.mainStackBottom, &s.mainStackSize);
}

void Resume(tScheduler& s, tJob& job)
{
    s.current = &job;
    void* fakeStack = nullptr;
    StartSwitch(&fakeStack, job.stack.Bottom(), job.stack.Size());
    ::swapcontext(&s.main, &job.context);
    // The scheduler does not record the job stack's bounds, so it passes null.
    FinishSwitch(fakeStack, nullptr, nullptr);
    s.current = nullptr;
}

std::unique_ptr<tJob> MakeJob(tScheduler& s, std::size_t index)
{
    auto job = std::make_unique<tJob>();
    job->uiIndex = index;
    ::getcontext(&job->context);
    job->context.uc_stack.ss_sp = job->stack.Bottom();
    job->context.uc_stack.ss_size = job->stack.Size();
    job->context.uc_link = &s.main;
    ::makecontext(&job->context, &JobEntry, 0);
    return job;
}

} // namespace

void RunCooperativeJobs(const std::vector<std::string>& keys, int maxJobs, const std::function<void(std::size_t)>& job)
{
    // Only one scheduler pointer exists per thread, so a second run inside a job would overwrite
    // it.
    if (t_scheduler != nullptr)
        throw std::logic_error("cooperative jobs do not nest");
    // For example, maxJobs 0 gives 1 and maxJobs 1000 gives 256.
    const std::size_t limit = static_cast<std::size_t>(std::clamp(maxJobs, 1, kMaxJobs));
    tScheduler scheduler;
    scheduler.body = &job;
    // Captured before it is replaced, so that the new pump and the destructor below can both reach
    // it.
    const tWaitPump outer = CurrentWaitPump();
    t_scheduler = &scheduler;
    // Whatever happens, the thread is left as it was found.
    struct tRestore
    {
        const tWaitPump& outer;
        // This also runs when MakeJob throws or a job's error is rethrown.
        ~tRestore()
        {
            SetWaitPump(outer);
            t_scheduler = nullptr;
        }
    } restore{outer};
    // Called from inside a job, the pump yields. Called from the scheduler, or from code outside
    // any job, it falls through to the outer pump.
    SetWaitPump([&outer] {
        if (t_scheduler != nullptr && t_scheduler->current != nullptr)
            YieldToScheduler();
        else if (outer)
            outer();
    });

    std::vector<std::unique_ptr<tJob>> running;
    std::exception_ptr firstError;
    std::size_t next = 0;
    // A key is busy while any job in `running` has it, including a job that has finished but has
    // not been erased yet.
    auto busy = [&](const std::string& key) {
        return std::ranges::any_of(running, [&](const auto& j) { return keys[j->uiIndex] == key; });
    };
    for (;;)
    {
        // New jobs run at once up to their first wait.
        while (running.size() < limit && next < keys.size() && !StopRequested() && !busy(keys[next]))
        {
            running.push_back(MakeJob(scheduler, next++));
            Resume(scheduler, *running.back());
        }
        // A stop blocks only new starts. Jobs already running are resumed until they end.
        if (running.empty() && (next >= keys.size() || StopRequested()))
            break;
        // Each unfinished job runs until its next wait or its end. New jobs started this round
        // were already run once above.
        for (std::size_t i = 0; i < running.size(); ++i)
            if (!running[i]->bDone)
                Resume(scheduler, *running[i]);
        // Errors are kept in `running` order, and only the first one is rethrown.
        for (const auto& j : running)
            if (j->bDone && j->error && !firstError)
                firstError = j->error;
        std::erase_if(running, [](const auto& j) { return j->bDone; });
        // The outer pump runs between rounds, for example to handle GUI events or a CLI signal
        // check.
        if (outer)
            outer();
    }

    if (firstError)
        std::rethrow_exception(firstError);
}

} // namespace kx7l
