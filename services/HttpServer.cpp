#include "services/HttpServer.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace services {

void GrowingPool::enqueue(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  tasks_.push_back(std::move(fn));
  // A woken worker counts as idle until it takes its task, so idle workers are compared with all
  // waiting tasks: with one idle and two queued, a thread is added. At the cap the task waits in
  // the queue.
  if (idle_ < tasks_.size() && threads_.size() < max_) {
    threads_.emplace_back([this] { work(); });
  } else {
    wake_.notify_one();
  }
}

size_t GrowingPool::threads() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void GrowingPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) return;  // stopping, and nothing left to do
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // The lock is released while the task runs, or the pool would serve one connection at a time.
    lock.unlock();
    task();
    lock.lock();
  }
}

void GrowingPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Taking the threads out lets a second call, such as the destructor's, find none to join. The
    // joins need the mutex free, since workers lock it to finish the queue.
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& t : threads) t.join();
}

ListenSocket applyConnectionLimits(httplib::Server& server, const ConnectionLimits& limits) {
  ListenSocket socket;
  server.new_task_queue = [max = limits.maxThreads] { return new GrowingPool(max); };
  server.set_keep_alive_timeout(limits.keepAliveSeconds);
  server.set_keep_alive_max_count(limits.requestsPerConnection);
  server.set_read_timeout(limits.readTimeoutSeconds, 0);
  server.set_write_timeout(limits.writeTimeoutSeconds, 0);
  // Replies are small and written in one go; do not hold them back for the peer's ACK.
  server.set_tcp_nodelay(true);
  server.set_socket_options([fd = socket.fd_](socket_t sock) {
    // Setting a callback replaces the library's own, so its defaults are applied here.
    httplib::default_socket_options(sock);
    fd->store(sock);
  });
  return socket;
}

void ListenSocket::widenBacklog() const {
  // Calling listen again on a listening socket only changes its queue's length.
  if (int fd = fd_->load(); fd >= 0) ::listen(fd, SOMAXCONN);
}

}  // namespace services
