#include "library/mrpc/connection_manager.h"

#include "library/mrpc/check.h"
#include "library/mrpc/event_id.h"
#include "library/mrpc/frontend.h"
#include "library/mrpc/reactor.h"

#include "core/Util/Logger.h"

#include <atomic>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace mrpc {

using namespace internal;

namespace internal {

std::atomic<hop_trace_function> hop_trace_sink{nullptr};

std::uint64_t hop_clock_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

} // namespace internal

namespace {

std::atomic<std::uint64_t> gManagerCount{0};

// When a call's deadline falls due; 0 or another negative deadline falls due at once.
std::uint64_t due_time(const remote_response_wrapper& record) {
  return record.deadline <= 0 ? record.start_time : record.start_time + static_cast<std::uint64_t>(record.deadline);
}

char command_of(const zmq::message_t& frame) {
  return frame.size() > 0 ? *static_cast<const char*>(frame.data()) : 0;
}

// The state of the manager thread. Only that thread touches it, so nothing
// here is locked.
class connection_manager_thread {
public:
  connection_manager_thread(zmq::context_t& context, zmq::socket_t* frontend_socket, int worker_count,
                            std::atomic<int>* backlogs, std::int64_t max_message_size, sync_event* started)
      : context_(context), frontend_(frontend_socket), worker_count_(worker_count), backlogs_(backlogs),
        max_message_size_(max_message_size), started_(started) {}

  void run();

private:
  struct pending_call {
    remote_response_wrapper* record;
    std::uint64_t connection_id;
  };
  struct worker_ref {
    std::string identity;
    std::atomic<int>* backlog; // commands sent and not yet handled
  };

  void wait_for_workers_ready_reply();
  void handle_frontend_socket();
  void handle_frontend_message(message_iterator& iter);
  void handle_client_socket(std::uint64_t connection_id);
  void handle_response(zmq::socket_t& socket);
  void handle_timeout(std::uint64_t event_id);
  void send_request(message_iterator& iter);
  void handle_connect_command(const std::string& sender, message_iterator& iter);
  void handle_disconnect_command(const std::string& sender, message_iterator& iter);
  void handle_quit();
  void handle_worker_gone(const std::string& sender);

  // Starts a command to a worker: [identity][empty][command]; more frames follow.
  void begin_worker_command(multipart_sender& out, char command);
  // Hands a call's outcome to a worker (or runs it here once the workers are
  // gone); `rest` holds the response frames after the event id, if any.
  void complete(remote_response_wrapper* record, connection_manager::status outcome, message_iterator* rest);
  void complete_here(remote_response_wrapper* record, connection_manager::status outcome, message_iterator* rest);
  void run_closure(closure* c);
  void reply(const std::string& to, std::uint64_t value, std::uint64_t error);
  void finish();

  zmq::context_t& context_;
  zmq::socket_t* frontend_; // owned by the reactor once registered
  const int worker_count_;
  std::atomic<int>* backlogs_;
  const std::int64_t max_message_size_;
  sync_event* started_;

  std::unordered_map<std::uint64_t, pending_call> pending_;
  event_id_generator ids_;
  reactor reactor_;
  std::vector<zmq::socket_t*> connections_; // by id; null once closed (owned by the reactor)
  std::vector<worker_ref> workers_; // in the order they reported ready
  int round_robin_ = 0;
  bool quitting_ = false;       // kQuit seen: nothing new is sent
  bool workers_leaving_ = false; // kWorkerQuit sent: outcomes complete here
};

void connection_manager_thread::run() {
  set_thread_name("mrpc connmgr");
  try {
    wait_for_workers_ready_reply();
  } catch (const zmq::error_t&) {
    // The context is ending under us.
    started_->signal();
    delete frontend_;
    return;
  }
  started_->signal();
  reactor_.add_socket(frontend_, new_permanent_callback(this, &connection_manager_thread::handle_frontend_socket));
  reactor_.loop();
  finish();
}

void connection_manager_thread::wait_for_workers_ready_reply() {
  for (int i = 0; i < worker_count_; ++i) {
    message_iterator iter(*frontend_);
    std::string identity = message_to_string(iter.next());
    MRPC_CHECK(iter.next().size() == 0, "CHECK failed: (0) == (iter.next().size()): ");
    const char command = command_of(iter.next());
    if (command != kReady)
      fatal_check_failed(__FILE__, __LINE__,
                         "CHECK failed: (kReady) == (command): Got unexpected command " +
                             std::to_string(static_cast<int>(command)));
    std::uint64_t index = 0;
    MRPC_CHECK(read_uint64(iter.next(), &index) && index < static_cast<std::uint64_t>(worker_count_),
               "CHECK failed: false: ");
    workers_.push_back(worker_ref{std::move(identity), &backlogs_[index]});
  }
}

void connection_manager_thread::handle_frontend_socket() {
  try {
    message_iterator iter(*frontend_);
    handle_frontend_message(iter);
  } catch (const zmq::error_t& e) {
    if (e.num() == ETERM) {
      reactor_.set_should_quit();
      return;
    }
    LF_LOG("mrpc: %s\n", e.what());
  }
}

void connection_manager_thread::handle_frontend_message(message_iterator& iter) {
  const std::string sender = message_to_string(iter.next());
  MRPC_CHECK(iter.next().size() == 0, "CHECK failed: (0) == (iter.next().size()): ");
  const char command = command_of(iter.next());
  switch (command) {
  case kSendRequest:
    send_request(iter);
    break;
  case kConnect:
    handle_connect_command(sender, iter);
    break;
  case kDisconnect:
    handle_disconnect_command(sender, iter);
    break;
  case kQuit:
    handle_quit();
    break;
  case kRunClosure: {
    closure* c = read_pointer<closure>(iter.next());
    annotate_acquire(c);
    if (c != nullptr)
      run_closure(c);
    break;
  }
  case kReady:
    fatal_check_failed(__FILE__, __LINE__, "CHECK failed: false: ");
  case kWorkerGone:
    handle_worker_gone(sender);
    break;
  default:
    break;
  }
  iter.drain();
}

void connection_manager_thread::begin_worker_command(multipart_sender& out, char command) {
  // The first idle worker, so that the same few stay warm; with every worker
  // busy, round robin (the command then waits in that worker's queue).
  worker_ref* chosen = nullptr;
  for (worker_ref& worker : workers_) {
    if (worker.backlog->load(std::memory_order_acquire) == 0) {
      chosen = &worker;
      break;
    }
  }
  if (chosen == nullptr) {
    if (round_robin_ >= static_cast<int>(workers_.size()))
      round_robin_ = 0;
    chosen = &workers_[round_robin_++];
  }
  chosen->backlog->fetch_add(1, std::memory_order_relaxed);
  out.send(chosen->identity.data(), chosen->identity.size(), true);
  out.send(nullptr, 0, true);
  out.send(&command, 1, true);
}

void connection_manager_thread::complete(remote_response_wrapper* record, connection_manager::status outcome,
                                         message_iterator* rest) {
  if (workers_leaving_ || workers_.empty()) {
    complete_here(record, outcome, rest);
    return;
  }
  const bool has_rest = rest != nullptr && rest->more();
  multipart_sender out(*frontend_, 0);
  begin_worker_command(out, kResponseCallback);
  annotate_release(record);
  out.send_uint64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record)), true);
  out.send_uint64(outcome, has_rest);
  if (has_rest)
    out.forward(*rest);
  reactor_.recheck(frontend_);
  if (!out.ok()) {
    // Only a worker that is gone refuses a command (the queues towards the
    // workers have no limit), and then nothing of it went.
    complete_here(record, outcome, rest);
  }
}

void connection_manager_thread::complete_here(remote_response_wrapper* record,
                                              connection_manager::status outcome, message_iterator* rest) {
  message_iterator none;
  record->callback(outcome, rest != nullptr ? *rest : none);
  delete record;
}

void connection_manager_thread::run_closure(closure* c) {
  if (workers_leaving_ || workers_.empty()) {
    c->run();
    return;
  }
  multipart_sender out(*frontend_, 0);
  begin_worker_command(out, kRunClosure);
  annotate_release(c);
  out.send_uint64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(c)), false);
  reactor_.recheck(frontend_);
  if (!out.ok())
    c->run();
}

void connection_manager_thread::send_request(message_iterator& iter) {
  std::uint64_t connection_id = 0;
  const bool have_id = read_uint64(iter.next(), &connection_id);
  auto* record = read_pointer<remote_response_wrapper>(iter.next());
  annotate_acquire(record);
  if (!have_id || record == nullptr)
    return; // cannot come from our own callers
  if (record->hop_times[0] != 0)
    record->hop_times[1] = hop_clock_ns();

  zmq::socket_t* socket = connection_id < connections_.size() ? connections_[connection_id] : nullptr;
  if (quitting_ || socket == nullptr) {
    iter.drain();
    complete(record, connection_manager::TERMINATED, nullptr);
    return;
  }

  std::uint64_t event_id = ids_.next();
  // An id still waiting (only after the generator's huge period) or 0 would
  // confuse matching; draw again.
  while (event_id == 0 || pending_.count(event_id) != 0)
    event_id = ids_.next();

  // Never block the manager on a full queue: a connection that cannot take
  // the request fails the call at once.
  multipart_sender out(*socket, ZMQ_DONTWAIT);
  out.send(nullptr, 0, true);
  out.send_uint64(event_id, iter.more());
  out.forward(iter);
  reactor_.recheck(socket);
  if (!out.ok()) {
    complete(record, connection_manager::NOT_SENT, nullptr);
    return;
  }

  pending_.emplace(event_id, pending_call{record, connection_id});
  if (record->deadline != -1)
    reactor_.run_closure_at(due_time(*record),
                            new_callback(this, &connection_manager_thread::handle_timeout, event_id));
}

void connection_manager_thread::handle_client_socket(std::uint64_t connection_id) {
  zmq::socket_t* socket = connections_[connection_id];
  try {
    handle_response(*socket);
  } catch (const zmq::error_t& e) {
    if (e.num() == ETERM)
      reactor_.set_should_quit();
    else
      LF_LOG("mrpc: %s\n", e.what());
  }
}

void connection_manager_thread::handle_response(zmq::socket_t& socket) {
  message_iterator iter(socket);
  // Whatever the peer sends, the frames are only looked at, never trusted.
  if (iter.next().size() != 0 || !iter.more())
    return;
  std::uint64_t event_id = 0;
  if (!read_uint64(iter.next(), &event_id))
    return; // shorter than 8 bytes: matches nothing
  auto found = pending_.find(event_id);
  if (found == pending_.end())
    return; // never sent, answered already or past its deadline
  remote_response_wrapper* record = found->second.record;
  pending_.erase(found);
  if (record->hop_times[0] != 0)
    record->hop_times[2] = hop_clock_ns();
  // A reply read after its deadline fell due is late, even when the timer has
  // not run yet (both can be ready in one pass of a busy manager).
  if (record->deadline != -1 && monotonic_ms() >= due_time(*record)) {
    complete(record, connection_manager::EXPIRED, nullptr);
    return;
  }
  complete(record, connection_manager::DONE, &iter);
}

void connection_manager_thread::handle_timeout(std::uint64_t event_id) {
  auto found = pending_.find(event_id);
  if (found == pending_.end())
    return; // the response came first
  remote_response_wrapper* record = found->second.record;
  pending_.erase(found);
  complete(record, connection_manager::EXPIRED, nullptr);
}

void connection_manager_thread::reply(const std::string& to, std::uint64_t value, std::uint64_t error) {
  multipart_sender out(*frontend_, 0);
  out.send(to.data(), to.size(), true);
  out.send(nullptr, 0, true);
  out.send_uint64(value, true);
  out.send_uint64(error, false);
  reactor_.recheck(frontend_);
}

void connection_manager_thread::handle_connect_command(const std::string& sender, message_iterator& iter) {
  const std::string endpoint = message_to_string(iter.next());
  iter.drain();
  if (quitting_) {
    reply(sender, 0, ETERM);
    return;
  }
  zmq::socket_t* socket = nullptr;
  try {
    socket = new zmq::socket_t(context_, ZMQ_DEALER);
    socket->set(zmq::sockopt::linger, 0);
    socket->set(zmq::sockopt::ipv6, 1);
    socket->set(zmq::sockopt::maxmsgsize, max_message_size_);
    socket->connect(endpoint);
  } catch (const zmq::error_t& e) {
    // Out of sockets, or an endpoint ZeroMQ refuses: the caller gets the error.
    delete socket;
    reply(sender, 0, static_cast<std::uint64_t>(e.num()));
    return;
  }
  const std::uint64_t id = connections_.size();
  connections_.push_back(socket);
  reactor_.add_socket(socket,
                      new_permanent_callback(this, &connection_manager_thread::handle_client_socket, id));
  reply(sender, id, 0);
}

void connection_manager_thread::handle_disconnect_command(const std::string& sender, message_iterator& iter) {
  std::uint64_t id = 0;
  if (read_uint64(iter.next(), &id) && id < connections_.size() && connections_[id] != nullptr) {
    reactor_.remove_socket(connections_[id]);
    connections_[id] = nullptr;
    // No response can reach these any more.
    std::vector<remote_response_wrapper*> orphans;
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.connection_id == id) {
        orphans.push_back(it->second.record);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    for (remote_response_wrapper* record : orphans)
      complete(record, connection_manager::TERMINATED, nullptr);
  }
  reply(sender, id, 0);
}

void connection_manager_thread::handle_quit() {
  if (quitting_)
    return;
  quitting_ = true;
  // Calls still waiting would otherwise never wake their callers.
  std::vector<remote_response_wrapper*> orphans;
  for (auto& entry : pending_)
    orphans.push_back(entry.second.record);
  pending_.clear();
  for (remote_response_wrapper* record : orphans)
    complete(record, connection_manager::TERMINATED, nullptr);
  for (worker_ref& worker : workers_) {
    worker.backlog->fetch_add(1, std::memory_order_relaxed);
    multipart_sender out(*frontend_, 0);
    out.send(worker.identity.data(), worker.identity.size(), true);
    out.send(nullptr, 0, true);
    out.send(&kWorkerQuit, 1, false);
  }
  reactor_.recheck(frontend_);
  workers_leaving_ = true;
  if (workers_.empty())
    reactor_.set_should_quit();
}

void connection_manager_thread::handle_worker_gone(const std::string& sender) {
  std::erase_if(workers_, [&](const worker_ref& worker) { return worker.identity == sender; });
  round_robin_ = 0;
  if (workers_.empty())
    reactor_.set_should_quit();
}

void connection_manager_thread::finish() {
  quitting_ = true;
  workers_leaving_ = true;
  for (auto& entry : pending_)
    complete_here(entry.second.record, connection_manager::TERMINATED, nullptr);
  pending_.clear();
  // Hand-overs queued before the runtime began to end still get an answer.
  try {
    while ((frontend_->get(zmq::sockopt::events) & ZMQ_POLLIN) != 0) {
      message_iterator iter(*frontend_);
      handle_frontend_message(iter);
    }
  } catch (const zmq::error_t&) {
    // The context is ending: nobody is left to answer.
  }
}

void worker_thread(zmq::socket_t* socket_pointer, std::uint64_t index, std::atomic<int>* backlog) {
  set_thread_name("mrpc worker");
  std::unique_ptr<zmq::socket_t> socket(socket_pointer);
  try {
    send_empty_message(*socket, ZMQ_SNDMORE);
    send_char(*socket, kReady, ZMQ_SNDMORE);
    send_uint64(*socket, index, 0);
    bool finishing = false;
    while (!finishing) {
      message_iterator iter(*socket);
      MRPC_CHECK(iter.next().size() == 0, "CHECK failed: (0) == (iter.next().size()): ");
      switch (command_of(iter.next())) {
      case kRunClosure: {
        closure* c = read_pointer<closure>(iter.next());
        annotate_acquire(c);
        if (c != nullptr)
          c->run();
        break;
      }
      case kResponseCallback: {
        auto* record = read_pointer<remote_response_wrapper>(iter.next());
        annotate_acquire(record);
        std::uint64_t outcome = 0;
        read_uint64(iter.next(), &outcome);
        if (record != nullptr) {
          const bool traced = record->hop_times[0] != 0;
          if (traced)
            record->hop_times[3] = hop_clock_ns();
          record->callback(static_cast<connection_manager::status>(outcome), iter);
          if (traced) {
            record->hop_times[4] = hop_clock_ns();
            if (hop_trace_function sink = hop_trace_sink.load(std::memory_order_relaxed))
              sink(record->hop_times);
          }
          delete record;
        }
        break;
      }
      case kWorkerQuit:
        finishing = true;
        break;
      default:
        break;
      }
      iter.drain();
      // Free again: the manager reads this instead of a message from us, which
      // would cost it a wake-up per call.
      backlog->fetch_sub(1, std::memory_order_release);
    }
    send_empty_message(*socket, ZMQ_SNDMORE);
    send_char(*socket, kWorkerGone, 0);
  } catch (const zmq::error_t&) {
    // ETERM: the context is ending under the runtime; nobody is left to tell.
  }
}

} // namespace

connection_manager::connection_manager(zmq::context_t* context, int worker_threads, std::int64_t max_message_size)
    : context_(context) {
  if (context == nullptr)
    throw std::invalid_argument("mrpc::connection_manager needs a context");
  if (worker_threads < 1)
    throw std::invalid_argument("mrpc::connection_manager needs at least one worker thread");

  // Unique per manager in the process; the count keeps a new manager at the
  // address of an old one off the old name.
  std::ostringstream endpoint;
  endpoint << "inproc://" << static_cast<const void*>(this) << "." << gManagerCount.fetch_add(1) << ".cm.frontend";
  frontend_ = std::make_shared<frontend>(*context, endpoint.str());

  auto router = std::make_unique<zmq::socket_t>(*context, ZMQ_ROUTER);
  router->set(zmq::sockopt::linger, 0);
  // Commands to workers and replies to callers must never be dropped or
  // refused: no limit on those queues, and an unknown peer is an error.
  router->set(zmq::sockopt::sndhwm, 0);
  router->set(zmq::sockopt::router_mandatory, 1);
  router->bind(frontend_->endpoint());

  // Every socket is made here, so that running out of them throws to the
  // caller instead of stalling a thread.
  control_ = std::make_unique<zmq::socket_t>(*context, ZMQ_DEALER);
  control_->set(zmq::sockopt::linger, 0);
  control_->connect(frontend_->endpoint());
  std::vector<std::unique_ptr<zmq::socket_t>> worker_sockets;
  for (int i = 0; i < worker_threads; ++i) {
    auto socket = std::make_unique<zmq::socket_t>(*context, ZMQ_DEALER);
    socket->set(zmq::sockopt::linger, 0);
    socket->connect(frontend_->endpoint());
    worker_sockets.push_back(std::move(socket));
  }

  backlogs_ = std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(worker_threads));
  worker_threads_.reserve(worker_sockets.size());
  try {
    for (std::size_t i = 0; i < worker_sockets.size(); ++i) {
      worker_threads_.emplace_back(worker_thread, worker_sockets[i].get(), static_cast<std::uint64_t>(i),
                                   &backlogs_[i]);
      worker_sockets[i].release();
    }
  } catch (...) {
    stop_started_workers(*router);
    throw;
  }

  sync_event started;
  zmq::socket_t* router_pointer = router.get();
  std::atomic<int>* backlogs = backlogs_.get();
  try {
    manager_thread_ = std::thread([context, router_pointer, worker_threads, backlogs, max_message_size, &started] {
      connection_manager_thread state(*context, router_pointer, worker_threads, backlogs, max_message_size,
                                      &started);
      state.run();
    });
  } catch (...) {
    stop_started_workers(*router);
    throw;
  }
  router.release();
  started.wait();
}

void connection_manager::stop_started_workers(zmq::socket_t& router) {
  // The manager thread never ran: tell the started workers to go directly.
  try {
    for (std::size_t i = 0; i < worker_threads_.size(); ++i) {
      message_iterator ready(router);
      const std::string identity = message_to_string(ready.next());
      ready.drain();
      multipart_sender out(router, 0);
      out.send(identity.data(), identity.size(), true);
      out.send(nullptr, 0, true);
      out.send(&kWorkerQuit, 1, false);
    }
  } catch (const zmq::error_t&) {
  }
  for (std::thread& worker : worker_threads_)
    worker.join();
  worker_threads_.clear();
}

connection_manager::~connection_manager() {
  frontend_->begin_termination();
  try {
    send_empty_message(*control_, ZMQ_SNDMORE);
    send_char(*control_, kQuit, 0);
  } catch (const zmq::error_t&) {
    // The context is ending: the threads stop on their own.
  }
  manager_thread_.join();
  for (std::thread& worker : worker_threads_)
    worker.join();
  control_->close();
  frontend_->close_all();
}

connection connection_manager::connect(const std::string& endpoint) {
  std::uint64_t id = 0;
  std::uint64_t error = 0;
  frontend_->with_socket([&](zmq::socket_t& socket) {
    multipart_sender out(socket, 0);
    out.send(nullptr, 0, true);
    out.send(&kConnect, 1, true);
    out.send(endpoint.data(), endpoint.size(), false);
    if (!out.ok())
      throw zmq::error_t(out.error());
    message_iterator answer(socket);
    answer.next();
    read_uint64(answer.next(), &id);
    read_uint64(answer.next(), &error);
  });
  if (error != 0)
    throw zmq::error_t(static_cast<int>(error));
  return connection(frontend_, id);
}

void connection_manager::add(closure* c) {
  frontend_->with_socket([&](zmq::socket_t& socket) {
    multipart_sender out(socket, 0);
    out.send(nullptr, 0, true);
    out.send(&kRunClosure, 1, true);
    annotate_release(c);
    out.send_uint64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(c)), false);
    if (!out.ok())
      throw zmq::error_t(out.error());
  });
}

void connection_manager::run() {
  termination_.wait();
}

void connection_manager::terminate() {
  termination_.signal();
}

const std::string& connection_manager::frontend_endpoint() const {
  return frontend_->endpoint();
}

void connection::send_request(message_vector& frames, std::int64_t deadline,
                              connection_manager::response_callback callback) const {
  if (!frontend_)
    throw zmq::error_t(ENOTSOCK);
  auto* record = new remote_response_wrapper{deadline, monotonic_ms(), std::move(callback)};
  if (hop_trace_sink.load(std::memory_order_relaxed) != nullptr)
    record->hop_times[0] = hop_clock_ns();
  try {
    frontend_->with_socket([&](zmq::socket_t& socket) {
      multipart_sender out(socket, 0);
      out.send(nullptr, 0, true);
      out.send(&kSendRequest, 1, true);
      out.send_uint64(id_, true);
      annotate_release(record);
      out.send_uint64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record)), !frames.empty());
      for (std::size_t i = 0; i < frames.size(); ++i)
        out.send(frames[i], i + 1 < frames.size());
      if (!out.ok())
        throw zmq::error_t(out.error()); // nothing of it reached the manager
    });
  } catch (...) {
    delete record;
    throw;
  }
}

void connection::close() const {
  if (!frontend_)
    return;
  try {
    frontend_->with_socket([&](zmq::socket_t& socket) {
      multipart_sender out(socket, 0);
      out.send(nullptr, 0, true);
      out.send(&kDisconnect, 1, true);
      out.send_uint64(id_, false);
      if (!out.ok())
        return;
      message_iterator answer(socket);
      answer.drain();
    });
  } catch (const zmq::error_t&) {
    // The runtime has ended; it closed every connection socket itself.
  }
}

} // namespace mrpc
