// A small X session manager for one desktop test: it listens for XSMP clients on a local ICE
// socket, registers them and asks them to save themselves, as the desktop's session manager does
// at a checkpoint and at logout. Everything ICE and SM does happens on the manager's own thread;
// the test asks through the public calls and polls what the manager saw.
#pragma once

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xtest {

class SessionManager {
 public:
  struct Options {
    // At the end of a logout a manager sends Die once every client of the session has saved.
    // Holding it stands for a session in which some other client is still saving, so a client
    // ends on the save request alone or not at all.
    bool holdDie = false;
  };
  // Listens and starts the manager's thread; throws when no ICE listener can be made.
  explicit SessionManager(Options options);
  SessionManager() : SessionManager(Options{}) {}
  ~SessionManager();
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // The value for a client's SESSION_MANAGER variable.
  const std::string& networkIds() const { return networkIds_; }

  // Counts of what happened so far, for polling.
  struct Seen {
    int registered = 0;  // clients given a client id
    int saveDone = 0;    // SaveYourselfDone messages received
  };
  Seen seen() const;
  // Every message in both directions, one a line, for a failure's report.
  std::string transcript() const;

  // Asks every registered client to save itself; with shutdown this is the logout.
  void saveYourself(int saveType, bool shutdown, int interactStyle, bool fast);

 private:
  struct Client;
  void run();
  void post(std::function<void()> task);
  void note(const std::string& line);
  void accept(IceListenObj listener);
  void process(IceConn connection);
  void forget(IceConn connection);
  Client* find(SmsConn conn);
  void sendSaveYourself(Client& client, int saveType, bool shutdown, int interactStyle, bool fast);
  void finishIfAllDone();
  void grantNextInteraction();

  static Status NewClient(SmsConn conn, SmPointer self, unsigned long* mask, SmsCallbacks* callbacks, char** failure);
  static Status RegisterClient(SmsConn conn, SmPointer self, char* previousId);
  static void InteractRequest(SmsConn conn, SmPointer self, int dialogType);
  static void InteractDone(SmsConn conn, SmPointer self, Bool cancelShutdown);
  static void SaveYourselfRequest(SmsConn conn, SmPointer self, int saveType, Bool shutdown, int interactStyle,
                                  Bool fast, Bool global);
  static void SaveYourselfPhase2Request(SmsConn conn, SmPointer self);
  static void SaveYourselfDone(SmsConn conn, SmPointer self, Bool success);
  static void CloseConnection(SmsConn conn, SmPointer self, int count, char** reasons);
  static void SetProperties(SmsConn conn, SmPointer self, int count, SmProp** props);
  static void DeleteProperties(SmsConn conn, SmPointer self, int count, char** names);
  static void GetProperties(SmsConn conn, SmPointer self);

  Options options_;
  int listenCount_ = 0;
  IceListenObj* listeners_ = nullptr;
  std::string networkIds_;
  int wake_[2] = {-1, -1};
  bool stopping_ = false;  // manager thread only

  // Manager thread only: the ICE connections that are open, and the XSMP clients on them.
  std::vector<IceConn> connections_;
  std::vector<Client*> clients_;
  std::vector<std::string> issuedIds_;
  bool saving_ = false;                // a save-yourself round is under way
  bool shutdown_ = false;              // and it ends the session
  std::deque<SmsConn> interactQueue_;  // the first one interacts now

  mutable std::mutex mutex_;  // guards the fields below
  std::vector<std::function<void()>> tasks_;
  Seen seen_;
  std::string transcript_;

  std::thread thread_;
};

}  // namespace xtest
