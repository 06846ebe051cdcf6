#include "x_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

namespace xtest {

namespace {

std::string SocketPath(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }
std::string LockPath(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  return address;
}

constexpr int kMaxFds = 16;

// Reads what is there, with any file descriptors that came along. 0 at the end, -1 on error.
ssize_t Receive(int fd, std::vector<std::uint8_t>& buffer, std::vector<int>& fds) {
  iovec part{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do n = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  fds.clear();
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      const int* passed = reinterpret_cast<const int*>(CMSG_DATA(c));
      fds.insert(fds.end(), passed, passed + count);
    }
  return n;
}

// Writes all of it; the descriptors go with the first part, and are closed here after.
bool Send(int fd, const std::uint8_t* data, std::size_t size, std::vector<int>& fds) {
  bool ok = true;
  std::size_t sent = 0;
  while (ok && sent < size) {
    iovec part{const_cast<std::uint8_t*>(data + sent), size - sent};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (!fds.empty()) {
      message.msg_control = control;
      message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
      cmsghdr* c = CMSG_FIRSTHDR(&message);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else sent += static_cast<std::size_t>(n);
    for (const int passed : fds) close(passed);
    fds.clear();
  }
  return ok;
}

// The core protocol's QueryExtension request: its name's length at byte 4, the name from byte 8.
constexpr std::uint8_t kQueryExtension = 98;
constexpr std::size_t kQueryNameAt = 8;

// Takes a client's byte stream apart: first the connection set-up, then one request after the
// other (the length in 4-byte units; 0 for a big request, whose length follows as 32 bits).
// A query for the hidden extension has the last letter of the name changed as it passes.
class RequestParser {
 public:
  RequestParser(int keepMajor, const std::string& hidden) : keepMajor_(keepMajor), hidden_(hidden) {}

  void feed(std::uint8_t* data, std::size_t size, Clock::time_point at, std::vector<RecordedRequest>& out) {
    while (size > 0) {
      if (skip_ > 0) {  // the rest of the set-up or of a request
        const std::size_t n = std::min(skip_, size);
        if (pending_) pending_->body.insert(pending_->body.end(), data, data + n);
        if (querying_) hide(data, n);
        skip_ -= n;
        data += n;
        size -= n;
        if (skip_ == 0 && pending_) {
          out.push_back(std::move(*pending_));
          pending_.reset();
        }
        if (skip_ == 0) querying_ = false;
        continue;
      }
      header_.push_back(*data++);
      --size;
      complete(at, out);
    }
  }

 private:
  // Looks at the next bytes of a QueryExtension request (the 4-byte header is behind them) and
  // changes the name's last letter where it is the hidden name.
  void hide(std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      query_.push_back(data[i]);
      const std::size_t at = query_.size() + 3;  // this byte's place in the request
      if (at < kQueryNameAt) continue;
      if (NumberOf(query_, 0, 2) != hidden_.size()) {
        querying_ = false;
        return;
      }
      if (at + 1 < kQueryNameAt + hidden_.size()) continue;
      querying_ = false;
      if (std::equal(hidden_.begin(), hidden_.end(), query_.end() - static_cast<std::ptrdiff_t>(hidden_.size())))
        data[i] ^= 0x20;  // the same name with its last letter in the other case: no server knows it
      return;
    }
  }

  std::uint32_t NumberOf(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t count) const {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t k = littleEndian_ ? at + count - 1 - i : at + i;
      v = (v << 8) | bytes[k];
    }
    return v;
  }

  std::uint32_t Number(std::size_t at, std::size_t bytes) const { return NumberOf(header_, at, bytes); }

  void complete(Clock::time_point at, std::vector<RecordedRequest>& out) {
    if (!setUp_) {
      // Byte order, unused, major and minor version, lengths of the authorisation's name and
      // data, unused; then the name and data, each padded to four bytes.
      if (header_.size() < 12) return;
      littleEndian_ = header_[0] == 'l';
      const auto pad = [](std::uint32_t n) { return (n + 3) & ~3u; };
      skip_ = pad(Number(6, 2)) + pad(Number(8, 2));
      setUp_ = true;
      header_.clear();
      return;
    }
    if (header_.size() < 4) return;
    std::uint32_t units = Number(2, 2);
    std::size_t headerSize = 4;
    if (units == 0) {
      if (header_.size() < 8) return;
      units = Number(4, 4);
      headerSize = 8;
    }
    RecordedRequest r;
    r.at = at;
    r.major = header_[0];
    r.minor = header_[1];
    r.bytes = units * 4;
    skip_ = units * 4 > headerSize ? units * 4 - headerSize : 0;
    // The tracker reads SHAPE requests in this machine's byte order only.
    if (r.major == keepMajor_ && littleEndian_ == (std::endian::native == std::endian::little)) {
      r.body.assign(header_.begin(), header_.end());
      if (skip_ > 0) pending_ = std::move(r);
    }
    querying_ = !hidden_.empty() && r.major == kQueryExtension && skip_ > 0;
    query_.clear();
    if (!pending_) out.push_back(std::move(r));
    header_.clear();
  }

  int keepMajor_;
  const std::string& hidden_;
  bool querying_ = false;             // in a QueryExtension request that may name the hidden one
  std::vector<std::uint8_t> query_;  // its bytes after the header so far
  bool setUp_ = false;
  bool littleEndian_ = true;
  std::vector<std::uint8_t> header_;
  std::size_t skip_ = 0;
  std::optional<RecordedRequest> pending_;  // a SHAPE request still coming in
};

}  // namespace

struct XRelay::Connection {
  int client = -1, server = -1;
  RequestParser parser;
  Connection(int keepMajor, const std::string& hidden) : parser(keepMajor, hidden) {}
  ~Connection() {
    if (client >= 0) close(client);
    if (server >= 0) close(server);
  }
};

XRelay::XRelay(int serverNumber, int keepMajor, std::string hidden)
    : keepMajor_(keepMajor), hidden_(std::move(hidden)), serverNumber_(serverNumber) {
  claim(serverNumber);
  if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  thread_ = std::thread([this] { run(); });
}

// Takes the first display number above the server's whose lock file this process can create,
// as X servers do, and listens on its socket.
void XRelay::claim(int serverNumber) {
  for (int n = serverNumber + 1; n < serverNumber + 64; ++n) {
    const int lock = open(LockPath(n).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (lock < 0) continue;
    const std::string pid = std::to_string(getpid()) + "\n";
    const bool written = write(lock, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
    close(lock);
    const std::string path = SocketPath(n);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address(path);
    if (written && s >= 0 && !std::filesystem::exists(path) &&
        bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(s, 16) == 0) {
      listener_ = s;
      number_ = n;
      name_ = ":" + std::to_string(n);
      return;
    }
    if (s >= 0) close(s);
    unlink(LockPath(n).c_str());
  }
  throw std::runtime_error("no free display number for the request relay");
}

XRelay::~XRelay() {
  if (thread_.joinable()) {
    const char stop = 0;
    if (write(wake_[1], &stop, 1) != 1) std::perror("request relay");
    thread_.join();
  }
  for (const int fd : wake_)
    if (fd >= 0) close(fd);
  if (listener_ >= 0) close(listener_);
  if (number_ >= 0) {
    unlink(SocketPath(number_).c_str());
    unlink(LockPath(number_).c_str());
  }
}

std::vector<RecordedRequest> XRelay::take() {
  std::lock_guard lock(mutex_);
  return std::move(requests_);
}

void XRelay::run() {
  std::vector<std::unique_ptr<Connection>> connections;
  std::vector<std::uint8_t> buffer(1 << 16);
  std::vector<int> fds;
  std::vector<RecordedRequest> parsed;
  for (;;) {
    std::vector<pollfd> watch{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const auto& c : connections) {
      watch.push_back({c->client, POLLIN, 0});
      watch.push_back({c->server, POLLIN, 0});
    }
    if (poll(watch.data(), watch.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watch[0].revents != 0) break;
    if (watch[1].revents & POLLIN) {
      auto c = std::make_unique<Connection>(keepMajor_, hidden_);
      c->client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      c->server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_un address = Address(SocketPath(serverNumber_));
      if (c->client >= 0 && c->server >= 0 &&
          connect(c->server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        connections.push_back(std::move(c));
    }
    std::vector<Connection*> ended;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      Connection& c = *connections[i];
      for (int side = 0; side < 2; ++side) {
        const pollfd& p = watch[2 + 2 * i + static_cast<std::size_t>(side)];
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const bool fromClient = side == 0;
        const ssize_t n = Receive(fromClient ? c.client : c.server, buffer, fds);
        if (n <= 0) {
          for (const int passed : fds) close(passed);
          ended.push_back(&c);
          break;
        }
        if (fromClient) {
          parsed.clear();
          c.parser.feed(buffer.data(), static_cast<std::size_t>(n), Clock::now(), parsed);
          if (!parsed.empty()) {
            std::lock_guard lock(mutex_);
            for (auto& r : parsed) requests_.push_back(std::move(r));
          }
        }
        if (!Send(fromClient ? c.server : c.client, buffer.data(), static_cast<std::size_t>(n), fds)) {
          ended.push_back(&c);
          break;
        }
      }
    }
    // A connection that ends on one side is closed on both, as the server would close it.
    std::erase_if(connections, [&](const auto& c) {
      return std::find(ended.begin(), ended.end(), c.get()) != ended.end();
    });
  }
}

}  // namespace xtest
