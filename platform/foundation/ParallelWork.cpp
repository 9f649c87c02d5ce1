#include "foundation/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ParallelWork {

namespace {

thread_local int serialScopes = 0;
thread_local int heavySerialScopes = 0;

// The pool's threads are workers 1 and up, for their lifetime; any other
// thread is worker 0 in the calls it makes.
thread_local size_t currentWorker = 0;

// One `forEach` call: its indices are taken by whoever joins it.
struct Job {
    size_t count = 0;
    const std::function<void(size_t, size_t)>* body = nullptr;
    size_t maxWorkers = 0;
    // The caller's scopes holding heavy work, seen by the bodies too.
    int heavySerialScopes = 0;
    std::atomic<size_t> next{0};
    // Threads inside the job (the caller's included) and how many joined.
    size_t active = 0;
    size_t joined = 0;
    std::exception_ptr error;
    std::mutex errorMutex;
};

// Takes indices of `job` until none is left.
void work(Job& job, size_t worker)
{
    const int ownScopes = std::exchange(heavySerialScopes, job.heavySerialScopes);
    for (;;) {
        const size_t index = job.next.fetch_add(1, std::memory_order_relaxed);
        if (index >= job.count) break;
        try {
            (*job.body)(index, worker);
        } catch (...) {
            std::lock_guard lock(job.errorMutex);
            if (!job.error) job.error = std::current_exception();
            job.next.store(job.count, std::memory_order_relaxed);
        }
    }
    heavySerialScopes = ownScopes;
}

// The pool's threads, made once and kept for the process's life.
class Pool {
public:
    static Pool& shared()
    {
        // Never destroyed: threads may still be waiting when the process
        // ends, and nothing they hold needs releasing.
        static Pool* pool = new Pool;
        return *pool;
    }

    size_t workers() const { return m_threads.size() + 1; }

    void run(size_t count, const std::function<void(size_t, size_t)>& body, size_t maxWorkers)
    {
        Job job;
        job.count = count;
        job.body = &body;
        job.maxWorkers = maxWorkers ? std::min(maxWorkers, workers()) : workers();
        job.heavySerialScopes = heavySerialScopes;
        job.active = 1;
        job.joined = 1;
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(&job);
            m_posted.fetch_add(1, std::memory_order_release);
        }
        m_wake.notify_all();
        work(job, currentWorker);
        std::unique_lock lock(m_mutex);
        // No one joins once the caller is done taking indices.
        std::erase(m_jobs, &job);
        --job.active;
        m_finished.wait(lock, [&] { return job.active == 0; });
        lock.unlock();
        if (job.error) std::rethrow_exception(job.error);
    }

private:
    Pool()
    {
        const size_t cores = std::max(1u, std::thread::hardware_concurrency());
        const size_t helpers = std::min<size_t>(cores, 8) - 1;
        for (size_t i = 0; i < helpers; ++i) m_threads.emplace_back([this, i] { loop(i + 1); });
        for (auto& thread : m_threads) thread.detach();
    }

    void loop(size_t worker)
    {
        currentWorker = worker;
        std::unique_lock lock(m_mutex);
        for (;;) {
            // (Indices are taken without the lock: a job found may have none
            // left a moment later, which `work` copes with.)
            Job* job = findJob();
            if (!job) {
                // Work often comes in bursts (the levels of one tree): look
                // for a while before sleeping, as waking a thread takes
                // longer than a small piece of work.
                const size_t seen = m_posted.load(std::memory_order_acquire);
                lock.unlock();
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
                while (m_posted.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                lock.lock();
                m_wake.wait(lock, [&] { return (job = findJob()) != nullptr; });
            }
            ++job->active;
            ++job->joined;
            lock.unlock();
            work(*job, worker);
            lock.lock();
            if (--job->active == 0) m_finished.notify_all();
        }
    }

    // A job with indices left and room for one more thread.
    Job* findJob() const
    {
        for (Job* job : m_jobs)
            if (job->joined < job->maxWorkers && job->next.load(std::memory_order_relaxed) < job->count) return job;
        return nullptr;
    }

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_finished;
    std::deque<Job*> m_jobs;
    std::atomic<size_t> m_posted{0};
};

// One thread that lets go of what it is handed, in order.
class Releaser {
public:
    static Releaser& shared()
    {
        // Destroyed at exit before the objects made earlier: what is still
        // queued is released first.
        static Releaser releaser;
        return releaser;
    }

    ~Releaser()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    void post(std::shared_ptr<const void> object)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(object));
            ++m_posted;
            if (!m_thread.joinable()) m_thread = std::thread([this] { loop(); });
        }
        m_wake.notify_all();
    }

    void wait()
    {
        std::unique_lock lock(m_mutex);
        const size_t target = m_posted;
        m_done.wait(lock, [&] { return m_released >= target; });
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) return;
            std::shared_ptr<const void> object = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            object.reset();
            lock.lock();
            ++m_released;
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<std::shared_ptr<const void>> m_queue;
    size_t m_posted = 0, m_released = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace

size_t workerCount() { return Pool::shared().workers(); }

void forEach(size_t count, const std::function<void(size_t index, size_t worker)>& body, size_t maxWorkers)
{
    forEach(count, body, maxWorkers, Weight::heavy);
}

void forEach(size_t count, const std::function<void(size_t index, size_t worker)>& body, size_t maxWorkers,
             Weight weight)
{
    if (count == 0) return;
    if (count == 1 || maxWorkers == 1 || serialScopes > 0 || (weight == Weight::heavy && heavySerialScopes > 0) ||
        workerCount() == 1) {
        for (size_t index = 0; index < count; ++index) body(index, currentWorker);
        return;
    }
    Pool::shared().run(count, body, maxWorkers);
}

bool holdsEverything() { return serialScopes > 0 || workerCount() == 1; }
bool holdsHeavyWork() { return holdsEverything() || heavySerialScopes > 0; }

SerialScope::SerialScope(Holds holds) : m_holds(holds)
{
    ++(m_holds == Holds::everything ? serialScopes : heavySerialScopes);
}
SerialScope::~SerialScope() { --(m_holds == Holds::everything ? serialScopes : heavySerialScopes); }

void releaseInBackground(std::shared_ptr<const void> object)
{
    if (object) Releaser::shared().post(std::move(object));
}

void returnFreedMemoryInBackground()
{
#ifdef __GLIBC__
    struct Trim {
        ~Trim() { malloc_trim(0); }
    };
    Releaser::shared().post(std::make_shared<const Trim>());
#endif
}

void waitForBackgroundReleases() { Releaser::shared().wait(); }

}  // namespace ParallelWork
