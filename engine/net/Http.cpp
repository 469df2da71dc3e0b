/*
 * Carries HTTP requests from the script thread to libcurl and brings the replies back to their
 * handlers. A request gets an id and an entry with its handler and owner, then goes to the
 * backend; the default one queues it for a worker thread that drives a curl multi handle. Finished
 * replies wait in a queue until pump() takes them, finds their entries by id and calls the
 * handlers on its own thread. One mutex guards the queues both threads touch. A blocking get and a
 * plain TCP connection test stand beside this path.
 */
#include "engine/net/Http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "HttpBackend.h"
#include "engine/storage/Storage.h"

namespace engine {
namespace {

// curl_global_init must have run before other curl use, and call_once keeps it to one run however
// many backends are made.
void globalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A reply body that stops growing at its limit (the transfer then fails).
struct BodySink {
  std::string data;
  std::size_t limit = 0;
  bool overflowed = false;
};

// curl hands over the body in chunks, and any return other than the chunk's size aborts the
// transfer. With a limit of 10, 8 bytes held and 4 arriving, 12 > 10 sets overflowed and nothing
// of that chunk is kept.
size_t appendBody(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  if (sink->data.size() + size * n > sink->limit) {
    sink->overflowed = true;
    return 0;  // curl ends the transfer with a write error
  }
  sink->data.append(data, size * n);
  return size * n;
}

// One transfer as the worker thread sees it.
struct Transfer {
  int id = 0;
  HttpRequest req;
  std::filesystem::path target;  // downloads only
  bool isDownload = false;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  BodySink body;
  char error[CURL_ERROR_SIZE] = {};
};

// Options every transfer gets: verified TLS, http(s) only (URLs may come from server replies,
// so file:// and the like must not be reachable), no signals (we run on a thread).
void configure(CURL* easy, const HttpRequest& req, BodySink* body, curl_slist** headers,
               char* errorBuf) {
  curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!req.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, req.caFile.c_str());
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  // curl reads a time-out of 0 as "use the default", which for the whole transfer means no limit,
  // so the value is kept at 1 or more: 0.0004 s gives 0.4, cut to 0, raised to 1 ms.
  const long timeoutMs = std::max(1L, static_cast<long>(req.timeoutSeconds * 1000));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
  body->limit = req.maxReplyBytes;
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, body);
  // This refuses a reply whose announced length is already too large; the sink's own limit catches
  // those that announce none or grow when decompressed.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.maxReplyBytes));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuf);
  if (req.method == "POST") {
    // The size has to be set before COPYPOSTFIELDS, which copies that many bytes at once; without
    // it curl would stop at the first zero byte of a binary body.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, req.body.c_str());
  } else if (req.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (!req.body.empty()) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, req.body.c_str());
    }
  }
  // The list is not copied by curl, so it must live until the transfer is over; the caller
  // receives it through headers and frees it after the easy handle's cleanup.
  for (const auto& [name, value] : req.headers)
    *headers = curl_slist_append(*headers, (name + ": " + value).c_str());
  if (*headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, *headers);
}

// Overflow is tested before rc, because an aborted write would otherwise show up as a general
// write error. A 404 or 500 is no error at this level: it comes back with isError unset and its
// status and body filled in.
HttpReply finish(CURL* easy, CURLcode rc, BodySink sink, const char* errorBuf) {
  HttpReply reply;
  if (sink.overflowed || rc == CURLE_FILESIZE_EXCEEDED) {
    reply.isError = true;
    reply.errorText = "reply larger than " + std::to_string(sink.limit) + " bytes";
    return reply;
  }
  if (rc != CURLE_OK) {
    reply.isError = true;
    reply.errorText = *errorBuf ? errorBuf : curl_easy_strerror(rc);
    return reply;
  }
  std::string body = std::move(sink.data);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  reply.status = static_cast<int>(status);
  reply.body = std::move(body);
  return reply;
}

// The default backend: libcurl's multi interface on a worker thread.
class CurlBackend final : public HttpBackend {
 public:
  // The thread starts in the constructor's body, when the mutex and queues declared after worker
  // already exist, and after multi is set, since run() uses them all.
  CurlBackend() {
    globalInitOnce();
    multi = curl_multi_init();
    worker = std::thread([this] { run(); });
  }
  // The order matters: the flag is set under the lock, the wake-up ends a poll in progress, and
  // only after the join may multi be cleaned up, as the worker uses it until then.
  ~CurlBackend() override {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    worker.join();
    curl_multi_cleanup(multi);
  }
  CurlBackend(const CurlBackend&) = delete;
  CurlBackend& operator=(const CurlBackend&) = delete;

  void start(int id, HttpRequest req, std::optional<std::filesystem::path> saveTo) override {
    auto t = std::make_unique<Transfer>();
    t->id = id;
    t->req = std::move(req);
    if (saveTo) {
      t->target = std::move(*saveTo);
      t->isDownload = true;
    }
    {
      std::lock_guard lock(mutex);
      incoming.push_back(std::move(t));
    }
    // Ends the worker's poll early; a wake-up sent just before the poll begins is kept by curl and
    // makes that poll return at once, so a new request does not wait out the second.
    curl_multi_wakeup(multi);
  }

  void cancel(int id) override {
    {
      std::lock_guard lock(mutex);
      cancelled.insert(id);
    }
    curl_multi_wakeup(multi);
  }

  std::vector<std::pair<int, HttpReply>> takeFinished() override {
    std::vector<std::pair<int, HttpReply>> done;
    std::lock_guard lock(mutex);
    done.reserve(finished.size());
    for (auto& f : finished) done.push_back(std::move(f));
    finished.clear();
    return done;
  }

  void waitForAny(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex);
    finishedCv.wait_for(lock, timeout, [this] { return !finished.empty(); });
  }

  // Runs on the calling thread with an easy handle of its own, so it touches neither the multi
  // handle nor the queues and needs no lock.
  HttpReply getBlocking(const HttpRequest& req) override {
    CURL* easy = curl_easy_init();
    if (!easy) {
      HttpReply r;
      r.isError = true;
      r.errorText = "could not create a transfer";
      return r;
    }
    BodySink body;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    configure(easy, req, &body, &headers, error);
    CURLcode rc = curl_easy_perform(easy);
    HttpReply reply = finish(easy, rc, std::move(body), error);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    return reply;
  }

 private:
  CURLM* multi = nullptr;
  std::thread worker;

  // Shared between the script thread and the worker.
  std::mutex mutex;
  std::condition_variable finishedCv;
  std::deque<std::unique_ptr<Transfer>> incoming;
  std::set<int> cancelled;
  std::deque<std::pair<int, HttpReply>> finished;
  bool stopping = false;

  // Worker only.
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;

  void startOnWorker(std::unique_ptr<Transfer> t) {
    t->easy = curl_easy_init();
    if (!t->easy) {
      HttpReply r;
      r.isError = true;
      r.errorText = "could not create a transfer";
      complete(t->id, std::move(r));
      return;
    }
    // curl keeps raw pointers to the body sink and the error buffer. They stay valid because the
    // Transfer lives on the heap: moving its unique_ptr into running does not move the object.
    configure(t->easy, t->req, &t->body, &t->headers, t->error);
    curl_multi_add_handle(multi, t->easy);
    running.emplace(t->easy, std::move(t));
  }

  // The easy handle leaves the multi handle before it is cleaned up, and the header list goes last
  // because the handle still refers to it.
  void release(Transfer& t) {
    curl_multi_remove_handle(multi, t.easy);
    curl_easy_cleanup(t.easy);
    curl_slist_free_all(t.headers);
  }

  void complete(int id, HttpReply reply) {
    {
      std::lock_guard lock(mutex);
      finished.emplace_back(id, std::move(reply));
    }
    finishedCv.notify_all();
  }

  // Each turn takes over the queued work, applies cancellations, lets curl move data, hands over
  // what has ended and then sleeps in poll. Curl calls and file writes happen outside the lock, so
  // the script thread is never held up by them.
  void run() {
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> toStart;
      std::set<int> toCancel;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        // Both queues are swapped under one lock, so a request started and cancelled before this
        // turn is dropped without ever reaching curl. Ids of transfers that have already finished
        // match nothing and vanish with the local set.
        toStart.swap(incoming);
        toCancel.swap(cancelled);
      }
      for (auto& t : toStart) {
        if (toCancel.count(t->id)) continue;
        startOnWorker(std::move(t));
      }
      for (auto it = running.begin(); it != running.end();) {
        if (toCancel.count(it->second->id)) {
          release(*it->second);
          it = running.erase(it);
        } else {
          ++it;
        }
      }
      int stillRunning = 0;
      curl_multi_perform(multi, &stillRunning);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = running.find(msg->easy_handle);
        if (it == running.end()) continue;
        Transfer& t = *it->second;
        // The result is read before release(), because a curl message does not survive the removal
        // of its handle.
        HttpReply reply = finish(t.easy, msg->data.result, std::move(t.body), t.error);
        // The file is written here, off the script thread.
        if (t.isDownload) reply = settleDownload(std::move(reply), t.target);
        // Copied out because erasing the entry destroys the Transfer that t refers to.
        const int id = t.id;
        release(t);
        running.erase(it);
        complete(id, std::move(reply));
      }
      // Sleeps until a socket is ready, a wake-up arrives or one second has passed.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // On shutdown, transfers still running are freed without a reply; queued ones have no curl
    // handle yet and go with the deque.
    for (auto& [easy, t] : running) release(*t);
    running.clear();
  }
};

}  // namespace

// A 404 page keeps its body and is not saved. If a 200 cannot be written, the reply has isError
// set but still shows status 200.
HttpReply settleDownload(HttpReply reply, const std::filesystem::path& target) {
  if (reply.isError || reply.status < 200 || reply.status >= 300) return reply;
  // Only a successful answer replaces the cached file; the reply then carries no body.
  if (Storage::writeFileAtomic(target, reply.body)) {
    reply.file = target;
  } else {
    reply.isError = true;
    reply.errorText = "could not write " + target.string();
  }
  reply.body.clear();
  return reply;
}

// Pairs each outstanding id with its handler and owner. Entries are used by the calling thread
// alone and need no lock; the worker sees just the id and the request.
struct Http::Impl {
  struct Entry {
    HttpHandler handler;
    Owner owner;
  };

  std::unique_ptr<HttpBackend> backend = std::make_unique<CurlBackend>();
  std::unordered_map<int, Entry> entries;
  std::string caFile;
  int nextId = 1;

  int submit(HttpRequest req, std::optional<std::filesystem::path> saveTo, HttpHandler onReply,
             Owner owner) {
    const int id = nextId++;
    entries.emplace(id, Entry{std::move(onReply), std::move(owner)});
    backend->start(id, std::move(req), std::move(saveTo));
    return id;
  }
};

Http::Http() : impl_(std::make_unique<Impl>()) {}

Http::~Http() = default;

namespace {
// Request numbers are never reused, so the number itself is the id's generation.
HttpRequestId idOf(int n) { return {0, static_cast<std::uint32_t>(n)}; }
}  // namespace

// Without a valid owner nothing is sent, the handler is dropped and an empty id comes back. The
// shared CA file fills in only where the request names none.
HttpRequestId Http::request(HttpRequest req, HttpHandler onReply, Owner owner) {
  if (!expectsOwner(owner, "HTTP request")) return {};
  if (req.caFile.empty()) req.caFile = impl_->caFile;
  return idOf(impl_->submit(std::move(req), std::nullopt, std::move(onReply), std::move(owner)));
}

HttpRequestId Http::download(const std::string& url, const std::filesystem::path& target,
                             HttpHandler onDone, Owner owner) {
  if (!expectsOwner(owner, "HTTP download")) return {};
  HttpRequest req;
  req.url = url;
  req.timeoutSeconds = 60;
  req.caFile = impl_->caFile;
  return idOf(impl_->submit(std::move(req), target, std::move(onDone), std::move(owner)));
}

void Http::setCaFile(const std::string& pemFile) { impl_->caFile = pemFile; }

// Refused while requests are outstanding: their replies would come from the old backend, so their
// handlers would never be called.
bool Http::setBackend(std::unique_ptr<HttpBackend> backend) {
  if (!backend || !impl_->entries.empty()) return false;
  impl_->backend = std::move(backend);
  return true;
}

// Erasing the entry is what silences the handler, even if the reply is already waiting in the
// finished queue; telling the backend merely saves the work. An empty, unknown or completed id
// does nothing.
void Http::cancel(HttpRequestId requestId) {
  const int id = static_cast<int>(requestId.generation());
  if (!requestId || impl_->entries.erase(id) == 0) return;
  impl_->backend->cancel(id);
}

HttpReply Http::getBlocking(const std::string& url, double timeoutSeconds) {
  HttpRequest req;
  req.url = url;
  req.timeoutSeconds = timeoutSeconds;
  req.caFile = impl_->caFile;
  return impl_->backend->getBlocking(req);
}

void Http::pump() {
  for (auto& [id, reply] : impl_->backend->takeFinished()) {
    auto it = impl_->entries.find(id);
    if (it == impl_->entries.end()) continue;  // cancelled
    // The entry is taken out before the handler runs, so inside it pending() no longer counts this
    // request and cancelling its own id has no effect.
    Impl::Entry entry = std::move(it->second);
    impl_->entries.erase(it);
    if (!alive(entry.owner)) continue;
    // A handler may start or cancel requests; entries is not being iterated here.
    if (entry.handler) entry.handler(reply);
  }
}

int Http::pending() const { return static_cast<int>(impl_->entries.size()); }

void Http::waitForAny(std::chrono::milliseconds timeout) {
  // With nothing outstanding no reply could come, and the wait would last the full time-out.
  if (impl_->entries.empty()) return;
  impl_->backend->waitForAny(timeout);
}

// Tries the host's addresses in turn, IPv4 or IPv6, until one accepts. They share one deadline:
// with 1000 ms, if the first is refused after 200, the next has at most 800 left.
bool tcpProbe(const std::string& host, int port, std::chrono::milliseconds timeout) {
  using SteadyClock = std::chrono::steady_clock;
  const auto deadline = SteadyClock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (port <= 0 || port > 65535 || ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0)
    return false;
  bool connected = false;
  for (addrinfo* ai = list; ai && !connected; ai = ai->ai_next) {
    int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      for (;;) {
        // Worked out afresh on each pass, so a poll interrupted by a signal resumes with the time
        // that remains.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLOUT, 0};
        int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n == 1) {
          // A writable socket means only that the connection attempt has ended; SO_ERROR tells
          // whether it succeeded (0) or was refused.
          int err = 0;
          socklen_t len = sizeof err;
          connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        break;
      }
    }
    ::close(fd);
    if (SteadyClock::now() >= deadline) break;
  }
  ::freeaddrinfo(list);
  return connected;
}

}  // namespace engine
