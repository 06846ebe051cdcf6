/*
 * Plays the manager's side of XSMP for the clients of a test. The manager's thread polls a wake
 * pipe, the ICE listeners and the open connections; ICE then calls the static callbacks, which get
 * the manager back through `self`. A save round runs from sendSaveYourself() through the clients'
 * answers to finishIfAllDone(), which starts phase 2 or ends the round. Other threads hand work in
 * through post(), so client state needs no lock, while tasks, counts and transcript are shared
 * under the mutex.
 */
#include "session_manager.h"

#include <X11/SM/SM.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace xtest {

namespace {

// A client that dies makes ICE call its I/O error handler, and the default one ends the process;
// here IceProcessMessages reports it and the connection is closed.
void IgnoreIceIOError(IceConn) {}

// The library's default handler can end the process on a severe error; this one prints and
// returns, so the test run goes on.
void ReportIceError(IceConn, Bool, int offendingMinorOpcode, unsigned long, int errorClass, int severity, IcePointer) {
  std::fprintf(stderr, "session manager: ICE error class %d (minor opcode %d, severity %d)\n", errorClass,
               offendingMinorOpcode, severity);
}

void ReportSmError(SmsConn, Bool, int offendingMinorOpcode, unsigned long, int errorClass, int severity, SmPointer) {
  std::fprintf(stderr, "session manager: XSMP error class %d (minor opcode %d, severity %d)\n", errorClass,
               offendingMinorOpcode, severity);
}

// Only a client on this machine's local socket is let in, without a cookie to check.
Bool LocalOnly(char* host) { return host != nullptr && std::strncmp(host, "local/", 6) == 0; }

std::string ShortName(int saveType) {
  switch (saveType) {
    case SmSaveGlobal: return "global";
    case SmSaveLocal: return "local";
    case SmSaveBoth: return "both";
  }
  // A value outside the protocol's three still shows up in the transcript, as its number.
  return std::to_string(saveType);
}

std::string StyleName(int style) {
  switch (style) {
    case SmInteractStyleNone: return "none";
    case SmInteractStyleErrors: return "errors";
    case SmInteractStyleAny: return "any";
  }
  return std::to_string(style);
}

}  // namespace

// One for each client that set up XSMP: made in NewClient(), deleted in forget() or by the
// destructor.
struct SessionManager::Client {
  SmsConn conn = nullptr;
  // Kept because forget() is given only the ICE connection and must find the client by it.
  IceConn ice = nullptr;
  std::string id;  // empty until registered
  // Set with each SaveYourself sent and cleared by the client's SaveYourselfDone.
  bool saving = false;
  // The client asked for phase 2 and has not been sent it yet; `saving` stays true meanwhile.
  bool waitingPhase2 = false;
  // Owned here: each is released with SmFreeProperty when replaced, deleted or left behind by its
  // client.
  std::vector<SmProp*> props;
};

SessionManager::SessionManager(Options options) : options_(options) {
  IceSetIOErrorHandler(IgnoreIceIOError);
  IceSetErrorHandler(ReportIceError);
  SmsSetErrorHandler(ReportSmError);
  char error[256] = {};
  // The protocol's registration is once a process; a later manager finds it done and succeeds.
  if (!SmsInitialize("quillomby-tests", "1.0", NewClient, this, LocalOnly, sizeof error, error))
    throw std::runtime_error(std::string("SmsInitialize failed: ") + error);
  if (!IceListenForConnections(&listenCount_, &listeners_, sizeof error, error) || listenCount_ == 0)
    throw std::runtime_error(std::string("IceListenForConnections failed: ") + error);
  // Only the local listeners are offered to clients; the others stay closed to them.
  std::vector<IceListenObj> local;
  for (int i = 0; i < listenCount_; ++i) {
    IceSetHostBasedAuthProc(listeners_[i], LocalOnly);
    char* address = IceGetListenConnectionString(listeners_[i]);
    // A network id starts with its transport, so "local/host:path" is kept and "tcp/host:port" is
    // passed over.
    if (address != nullptr && std::strncmp(address, "local/", 6) == 0) local.push_back(listeners_[i]);
    std::free(address);
  }
  if (local.empty()) {
    IceFreeListenObjs(listenCount_, listeners_);
    throw std::runtime_error("ICE made no local listener");
  }
  char* ids = IceComposeNetworkIdList(static_cast<int>(local.size()), local.data());
  networkIds_ = ids != nullptr ? ids : "";
  std::free(ids);
  // Non-blocking, because run() reads until the pipe is empty and post() must not hang on a full
  // one; close-on-exec keeps it out of started programs.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    IceFreeListenObjs(listenCount_, listeners_);
    throw std::runtime_error("pipe2 failed");
  }
  note("listening on " + networkIds_);
  // Started last, since run() uses the listeners and the wake pipe from its first pass.
  thread_ = std::thread([this] { run(); });
}

SessionManager::~SessionManager() {
  // Sent as a task so that the flag is changed on the manager's thread and a sleeping poll wakes
  // up to see it.
  post([this] { stopping_ = true; });
  thread_.join();
  // The thread has ended: what it left open goes now.
  for (Client* c : clients_) {
    for (SmProp* p : c->props) SmFreeProperty(p);
    // SmsCleanUp still uses the ICE connection, so it has to come before the connections are
    // closed below.
    SmsCleanUp(c->conn);
    delete c;
  }
  for (IceConn conn : connections_) {
    // Without this, closing would first negotiate with the peer instead of ending the connection
    // at once.
    IceSetShutdownNegotiation(conn, False);
    IceCloseConnection(conn);
  }
  IceFreeListenObjs(listenCount_, listeners_);
  close(wake_[0]);
  close(wake_[1]);
}

SessionManager::Seen SessionManager::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::string SessionManager::transcript() const {
  std::lock_guard lock(mutex_);
  return transcript_;
}

void SessionManager::note(const std::string& line) {
  std::lock_guard lock(mutex_);
  transcript_ += "  " + line + "\n";
}

void SessionManager::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  const char byte = 1;
  // A full pipe makes this write fail, but the bytes already in it wake the loop just as well.
  [[maybe_unused]] const ssize_t written = write(wake_[1], &byte, 1);
}

// Returns once the request is queued, not when the clients have saved; the caller polls seen() for
// that.
void SessionManager::saveYourself(int saveType, bool shutdown, int interactStyle, bool fast) {
  post([=, this] {
    saving_ = true;
    shutdown_ = shutdown;
    // A client that set up XSMP but has no id yet is passed over.
    for (Client* c : clients_)
      if (!c->id.empty()) sendSaveYourself(*c, saveType, shutdown, interactStyle, fast);
  });
}

void SessionManager::run() {
  while (!stopping_) {
    // The order is fixed: the wake pipe at 0, then the listeners, then the connections. With two
    // listeners, connection i is at 3 + i.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
    for (int i = 0; i < listenCount_; ++i) fds.push_back({IceGetListenConnectionNumber(listeners_[i]), POLLIN, 0});
    // A copy, because accept() and process() change connections_ during the pass while the
    // positions in `fds` must keep matching.
    const std::vector<IceConn> open = connections_;
    for (IceConn conn : open) fds.push_back({IceConnectionNumber(conn), POLLIN, 0});
    // After a failed poll, for instance one interrupted by a signal, `revents` says nothing, so
    // the pass starts over.
    if (poll(fds.data(), fds.size(), -1) < 0) continue;

    if (fds[0].revents != 0) {
      char buffer[64];
      // Emptied before the tasks are taken: post() queues first and writes second, so in the
      // reverse order a byte could be swallowed while its task stayed queued with nothing to wake
      // the loop.
      while (read(wake_[0], buffer, sizeof buffer) > 0) {
      }
      std::vector<std::function<void()>> tasks;
      {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but run without it, since tasks call note(), which locks the
        // same mutex.
        tasks.swap(tasks_);
      }
      for (auto& task : tasks) task();
    }
    for (int i = 0; i < listenCount_; ++i)
      if (fds[1 + i].revents != 0) accept(listeners_[i]);
    for (size_t i = 0; i < open.size(); ++i)
      if (fds[1 + listenCount_ + i].revents != 0) process(open[i]);
  }
}

void SessionManager::accept(IceListenObj listener) {
  IceAcceptStatus status;
  IceConn conn = IceAcceptConnection(listener, &status);
  if (conn == nullptr || status != IceAcceptSuccess) {
    note("a connection could not be accepted (status " + std::to_string(status) + ")");
    return;
  }
  // The handshake is not finished yet; later calls of process() carry it on, and the client
  // appears only in NewClient().
  connections_.push_back(conn);
}

void SessionManager::process(IceConn conn) {
  // No reply is being waited for, hence the two null arguments; the callbacks below run inside
  // this call.
  const IceProcessMessagesStatus status = IceProcessMessages(conn, nullptr, nullptr);
  if (status == IceProcessMessagesConnectionClosed) {
    // Closed from a callback (a client's CloseConnection); ICE has freed it already.
    connections_.erase(std::remove(connections_.begin(), connections_.end(), conn), connections_.end());
    return;
  }
  if (status == IceProcessMessagesIOError) {
    note("the connection broke");
    forget(conn);
    return;
  }
  if (IceConnectionStatus(conn) == IceConnectRejected) {
    note("the connection was rejected");
    forget(conn);
  }
}

// Drops a connection and, if XSMP was set up on it, its client. A connection that broke during the
// handshake has no client and skips the first block.
void SessionManager::forget(IceConn conn) {
  const auto it = std::find_if(clients_.begin(), clients_.end(), [&](Client* c) { return c->ice == conn; });
  if (it != clients_.end()) {
    Client* c = *it;
    clients_.erase(it);
    // Worked out before the queue is changed. Only when the leaver held the turn may the next be
    // granted; otherwise the client now interacting would be sent a second Interact.
    const bool wasInteracting = !interactQueue_.empty() && interactQueue_.front() == c->conn;
    interactQueue_.erase(std::remove(interactQueue_.begin(), interactQueue_.end(), c->conn), interactQueue_.end());
    for (SmProp* p : c->props) SmFreeProperty(p);
    SmsCleanUp(c->conn);
    delete c;
    if (wasInteracting) grantNextInteraction();
  }
  connections_.erase(std::remove(connections_.begin(), connections_.end(), conn), connections_.end());
  IceSetShutdownNegotiation(conn, False);
  IceCloseConnection(conn);
  // The leaver may have been the last one the round was waiting for.
  finishIfAllDone();
}

SessionManager::Client* SessionManager::find(SmsConn conn) {
  for (Client* c : clients_)
    if (c->conn == conn) return c;
  return nullptr;
}

// A local checkpoint without interaction is noted as "-> SaveYourself type local checkpoint,
// interact none".
void SessionManager::sendSaveYourself(Client& c, int saveType, bool shutdown, int interactStyle, bool fast) {
  c.saving = true;
  c.waitingPhase2 = false;
  note("-> SaveYourself type " + ShortName(saveType) + (shutdown ? " shutdown" : " checkpoint") + ", interact " +
       StyleName(interactStyle) + (fast ? ", fast" : ""));
  SmsSaveYourself(c.conn, saveType, shutdown ? True : False, interactStyle, fast ? True : False);
}

// Once every client has answered: phase 2 for those that asked for it, then Die at the end of a
// logout or SaveComplete after a checkpoint.
void SessionManager::finishIfAllDone() {
  // Called after each event that could end a round, so it must do nothing when none is open.
  if (!saving_) return;
  // A client waiting for phase 2 counts as having answered. If A is done and B waits, the loop
  // passes, B gets its phase 2, and the round stays open until B's SaveYourselfDone.
  for (Client* c : clients_)
    if (c->saving && !c->waitingPhase2) return;
  bool phase2 = false;
  for (Client* c : clients_)
    if (c->waitingPhase2) {
      // Cleared so that the next call sees this client as still saving.
      c->waitingPhase2 = false;
      phase2 = true;
      note("-> SaveYourselfPhase2");
      SmsSaveYourselfPhase2(c->conn);
    }
  if (phase2) return;
  saving_ = false;
  if (shutdown_) {
    if (options_.holdDie) {
      note("no client is still saving; Die is held");
      return;
    }
    for (Client* c : clients_) {
      note("-> Die");
      SmsDie(c->conn);
    }
  } else {
    for (Client* c : clients_) {
      note("-> SaveComplete");
      SmsSaveComplete(c->conn);
    }
  }
}

Status SessionManager::NewClient(SmsConn conn, SmPointer self, unsigned long* mask, SmsCallbacks* callbacks, char**) {
  auto* m = static_cast<SessionManager*>(self);
  auto* c = new Client;
  c->conn = conn;
  // The id stays empty until RegisterClient(), which keeps the client out of save requests to all.
  c->ice = SmsGetIceConnection(conn);
  m->clients_.push_back(c);
  m->note("<- a client set up XSMP " + std::to_string(SmsProtocolVersion(conn)) + "." +
          std::to_string(SmsProtocolRevision(conn)));
  *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
          SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
          SmsGetPropertiesProcMask;
  // The callbacks are static, so each gets the manager as its client data.
  callbacks->register_client = {RegisterClient, self};
  callbacks->interact_request = {InteractRequest, self};
  callbacks->interact_done = {InteractDone, self};
  callbacks->save_yourself_request = {SaveYourselfRequest, self};
  callbacks->save_yourself_phase2_request = {SaveYourselfPhase2Request, self};
  callbacks->save_yourself_done = {SaveYourselfDone, self};
  callbacks->close_connection = {CloseConnection, self};
  callbacks->set_properties = {SetProperties, self};
  callbacks->delete_properties = {DeleteProperties, self};
  callbacks->get_properties = {GetProperties, self};
  return 1;
}

// Takes over `previousId` and frees it on each path. A null one means a new client, which gets a
// generated id and a first save request; a known one is kept, without that request.
Status SessionManager::RegisterClient(SmsConn conn, SmPointer self, char* previousId) {
  auto* m = static_cast<SessionManager*>(self);
  Client* c = m->find(conn);
  if (c == nullptr) {
    std::free(previousId);
    return 0;
  }
  const bool fresh = previousId == nullptr;
  if (!fresh) {
    const std::string previous = previousId;
    std::free(previousId);
    // An id this manager never gave is refused; the client then registers as a new one.
    if (std::find(m->issuedIds_.begin(), m->issuedIds_.end(), previous) == m->issuedIds_.end()) {
      m->note("<- RegisterClient with unknown id " + previous + ", refused");
      return 0;
    }
    c->id = previous;
  } else {
    char* id = SmsGenerateClientID(conn);
    if (id == nullptr) return 0;
    c->id = id;
    std::free(id);
    m->issuedIds_.push_back(c->id);
  }
  m->note("<- RegisterClient; -> id " + c->id);
  // The reply has to go out before the SaveYourself below, as the client must be registered first.
  SmsRegisterClientReply(conn, c->id.data());
  {
    // Held for the count alone: sendSaveYourself() calls note(), which takes the same mutex.
    std::lock_guard lock(m->mutex_);
    ++m->seen_.registered;
  }
  // A new client is asked at once for the properties that would restart it.
  if (fresh) {
    // A round already under way is joined and keeps its shutdown flag. Otherwise one is opened, as
    // finishIfAllDone() would ignore the client's answer without it.
    if (!m->saving_) {
      m->saving_ = true;
      m->shutdown_ = false;
    }
    m->sendSaveYourself(*c, SmSaveLocal, false, SmInteractStyleNone, false);
  }
  return 1;
}

// One client interacts with the user at a time; the others wait their turn.
void SessionManager::InteractRequest(SmsConn conn, SmPointer self, int dialogType) {
  auto* m = static_cast<SessionManager*>(self);
  m->note(std::string("<- InteractRequest for ") + (dialogType == SmDialogError ? "errors" : "any dialog"));
  m->interactQueue_.push_back(conn);
  // A size of 1 means nobody else holds the turn; a second request makes it 2 and waits.
  if (m->interactQueue_.size() == 1) m->grantNextInteraction();
}

void SessionManager::grantNextInteraction() {
  if (interactQueue_.empty()) return;
  note("-> Interact");
  // The client stays at the front while it interacts and leaves the queue in InteractDone() or
  // forget().
  SmsInteract(interactQueue_.front());
}

void SessionManager::InteractDone(SmsConn conn, SmPointer self, Bool cancelShutdown) {
  auto* m = static_cast<SessionManager*>(self);
  m->note(std::string("<- InteractDone") + (cancelShutdown ? ", cancel the shutdown" : ""));
  m->interactQueue_.erase(std::remove(m->interactQueue_.begin(), m->interactQueue_.end(), conn),
                          m->interactQueue_.end());
  if (cancelShutdown && m->shutdown_) {
    // Clearing the flag makes a second cancel do nothing more, and the round still open then ends
    // with SaveComplete instead of Die.
    m->shutdown_ = false;
    for (Client* c : m->clients_) {
      m->note("-> ShutdownCancelled");
      SmsShutdownCancelled(c->conn);
    }
  }
  m->grantNextInteraction();
}

void SessionManager::SaveYourselfRequest(SmsConn conn, SmPointer self, int saveType, Bool shutdown, int interactStyle,
                                         Bool fast, Bool global) {
  auto* m = static_cast<SessionManager*>(self);
  m->note("<- SaveYourselfRequest" + std::string(global ? " global" : " for itself"));
  if (global) {
    m->saving_ = true;
    m->shutdown_ = shutdown;
    for (Client* c : m->clients_)
      if (!c->id.empty()) m->sendSaveYourself(*c, saveType, shutdown, interactStyle, fast);
  } else if (Client* c = m->find(conn)) {
    m->saving_ = true;
    // A request for the client alone goes out as a checkpoint, whatever its shutdown flag says.
    m->sendSaveYourself(*c, saveType, false, interactStyle, fast);
  }
}

void SessionManager::SaveYourselfPhase2Request(SmsConn conn, SmPointer self) {
  auto* m = static_cast<SessionManager*>(self);
  m->note("<- SaveYourselfPhase2Request");
  // `saving` is left set, because the client still owes a SaveYourselfDone after phase 2.
  if (Client* c = m->find(conn)) c->waitingPhase2 = true;
  m->finishIfAllDone();
}

void SessionManager::SaveYourselfDone(SmsConn conn, SmPointer self, Bool success) {
  auto* m = static_cast<SessionManager*>(self);
  m->note(std::string("<- SaveYourselfDone, ") + (success ? "success" : "failure"));
  if (Client* c = m->find(conn)) c->saving = false;
  {
    std::lock_guard lock(m->mutex_);
    // A failed save counts too, since the client has answered either way.
    ++m->seen_.saveDone;
  }
  m->finishIfAllDone();
}

void SessionManager::CloseConnection(SmsConn conn, SmPointer self, int count, char** reasons) {
  auto* m = static_cast<SessionManager*>(self);
  std::string line = "<- CloseConnection";
  // Two reasons a and b give "<- CloseConnection: a; b".
  for (int i = 0; i < count; ++i) line += std::string(i == 0 ? ": " : "; ") + reasons[i];
  m->note(line);
  SmFreeReasons(count, reasons);
  // This deletes the client and closes its connection, so `conn` must not be used afterwards.
  m->forget(SmsGetIceConnection(conn));
}

// The array and the properties in it now belong to this function: each property moves into the
// client's list or is freed.
void SessionManager::SetProperties(SmsConn conn, SmPointer self, int count, SmProp** props) {
  auto* m = static_cast<SessionManager*>(self);
  Client* c = m->find(conn);
  std::string line = "<- SetProperties";
  for (int i = 0; i < count; ++i) {
    // The name is copied first, as the property may be freed just below.
    line += std::string(i == 0 ? " " : ", ") + props[i]->name;
    if (c == nullptr) {
      SmFreeProperty(props[i]);
      continue;
    }
    // A property set again replaces the one of the same name.
    auto same = std::find_if(c->props.begin(), c->props.end(),
                             [&](SmProp* p) { return std::strcmp(p->name, props[i]->name) == 0; });
    if (same != c->props.end()) {
      SmFreeProperty(*same);
      *same = props[i];
    } else {
      c->props.push_back(props[i]);
    }
  }
  // Frees the array alone; the stored properties live on in the client's list.
  std::free(props);
  m->note(line);
}

void SessionManager::DeleteProperties(SmsConn conn, SmPointer self, int count, char** names) {
  auto* m = static_cast<SessionManager*>(self);
  Client* c = m->find(conn);
  std::string line = "<- DeleteProperties";
  for (int i = 0; i < count; ++i) {
    line += std::string(i == 0 ? " " : ", ") + names[i];
    if (c != nullptr) {
      auto same = std::find_if(c->props.begin(), c->props.end(),
                               [&](SmProp* p) { return std::strcmp(p->name, names[i]) == 0; });
      // A name the client never set is ignored, though it is still noted and freed.
      if (same != c->props.end()) {
        SmFreeProperty(*same);
        c->props.erase(same);
      }
    }
    std::free(names[i]);
  }
  std::free(names);
  m->note(line);
}

void SessionManager::GetProperties(SmsConn conn, SmPointer self) {
  auto* m = static_cast<SessionManager*>(self);
  Client* c = m->find(conn);
  m->note("<- GetProperties");
  if (c == nullptr) {
    // An empty answer, so that the asking client is not left waiting for one.
    SmsReturnProperties(conn, 0, nullptr);
    return;
  }
  // The properties are only sent; the client's list keeps owning them.
  SmsReturnProperties(conn, static_cast<int>(c->props.size()), c->props.data());
}

}  // namespace xtest
