/*
 * Records one client's requests by means of two connections to the server: enabling a context
 * keeps data_ busy for as long as it records, so control_ creates, disables and frees the context.
 * The constructor returns only once the server has sent its start mark. From then on OnData()
 * fills requests_ on the recording thread, and stop() joins that thread before handing the vector
 * over.
 */
#include "request_recorder.h"

#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <stdexcept>

#include "x_session.h"

namespace bench {

namespace {

struct Closure {
  std::vector<RecordedRequest>* requests;
  std::atomic<bool>* started;
  std::atomic<bool>* ended;
  int keepMajor;
};

// Called on the thread in run(), once per piece of data from the server. Each piece has to be
// freed here, whatever its category.
void OnData(XPointer pointer, XRecordInterceptData* data) {
  auto& closure = *reinterpret_cast<Closure*>(pointer);
  switch (data->category) {
    case XRecordStartOfData: closure.started->store(true); break;
    case XRecordEndOfData: closure.ended->store(true); break;
    case XRecordFromClient:
      if (data->data != nullptr && data->data_len > 0) {
        RecordedRequest r;
        r.at = Clock::now();
        r.major = data->data[0];
        r.minor = data->data[1];
        // A data_len of 4 gives 16 bytes.
        r.bytes = static_cast<std::uint32_t>(data->data_len * 4);  // data_len counts 4-byte units
        // A client with the other byte order would need its fields swapped to be read, so its
        // bodies are not kept.
        if (r.major == closure.keepMajor && !data->client_swapped) r.body.assign(data->data, data->data + r.bytes);
        closure.requests->push_back(std::move(r));
      }
      break;
    default: break;
  }
  XRecordFreeData(data);
}

}  // namespace

RequestRecorder::RequestRecorder(const std::string& displayName, XID resource, int keepMajor)
    : keepMajor_(keepMajor) {
  control_ = XOpenDisplay(displayName.c_str());
  data_ = XOpenDisplay(displayName.c_str());
  if (control_ == nullptr || data_ == nullptr) throw std::runtime_error("cannot open the display for recording");
  int major = 0, minor = 0;
  if (!XRecordQueryVersion(control_, &major, &minor)) throw std::runtime_error("the X server has no RECORD extension");

  XRecordRange* range = XRecordAllocRange();
  if (range == nullptr) throw std::runtime_error("XRecordAllocRange failed");
  // Every core request and every extension request.
  range->core_requests.first = X_CreateWindow;
  range->core_requests.last = X_NoOperation;
  range->ext_requests.ext_major.first = 128;
  range->ext_requests.ext_major.last = 255;
  range->ext_requests.ext_minor.first = 0;
  range->ext_requests.ext_minor.last = 0xFFFF;
  // A resource of the client stands for the client that owns it.
  XRecordClientSpec client = resource;
  context_ = XRecordCreateContext(control_, 0, &client, 1, &range, 1);
  XFree(range);
  XSync(control_, False);
  if (context_ == 0) throw std::runtime_error("XRecordCreateContext failed");

  thread_ = std::thread([this] { run(); });
  // ended_ also ends the wait, so a refused recording fails at once and not after five seconds.
  if (!xtest::WaitFor([&] { return started_.load() || ended_.load(); }, std::chrono::seconds(5)) || !started_) {
    stop();
    throw std::runtime_error("the X server did not start recording");
  }
}

void RequestRecorder::run() {
  Closure closure{&requests_, &started_, &ended_, keepMajor_};
  // Returns once the context is disabled from the control connection.
  if (!XRecordEnableContext(data_, context_, OnData, reinterpret_cast<XPointer>(&closure))) ended_ = true;
}

std::vector<RecordedRequest> RequestRecorder::stop() {
  if (thread_.joinable()) {
    // Disabling makes the blocking call in run() return; without it the join would wait forever.
    // The context is freed only after that.
    XRecordDisableContext(control_, context_);
    XSync(control_, False);
    thread_.join();
    XRecordFreeContext(control_, context_);
    XSync(control_, False);
  }
  return std::move(requests_);
}

RequestRecorder::~RequestRecorder() {
  stop();
  if (data_ != nullptr) XCloseDisplay(data_);
  if (control_ != nullptr) XCloseDisplay(control_);
}

}  // namespace bench
