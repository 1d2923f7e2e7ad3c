#pragma once
// A barrier for the tests' threads, on a mutex and a condition variable.
// Not std::barrier: the atomic waits beneath it lose wake-ups in the C++
// library of the Windows cross compilers, and the threads then wait forever.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

namespace vux_test {

class ThreadBarrier {
 public:
  // `completion` runs on the last thread to arrive, before any is let go.
  explicit ThreadBarrier(int count, std::function<void()> completion = {})
      : count_(count), completion_(std::move(completion)) {}
  ThreadBarrier(const ThreadBarrier&) = delete;
  ThreadBarrier& operator=(const ThreadBarrier&) = delete;

  void arrive_and_wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    const unsigned long generation = generation_;
    if (++arrived_ == count_) {
      if (completion_) completion_();
      arrived_ = 0;
      ++generation_;
      allArrived_.notify_all();
      return;
    }
    allArrived_.wait(lock, [&] { return generation_ != generation; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable allArrived_;
  const int count_;
  int arrived_ = 0;
  unsigned long generation_ = 0;
  std::function<void()> completion_;
};

}  // namespace vux_test
