/*
 * Builds the runtime: it uses the caller's ZeroMQ context or creates one it owns, and creates the
 * connection manager on it. Channel creation, run and terminate go to that manager, which is
 * destroyed before an owned context is deleted.
 */
#include "library/mrpc/application.h"

namespace mrpc {

namespace {

zmq::context_t* make_context(const application::options& opts) {
  if (opts.context != nullptr)
    return opts.context;
  auto* context = new zmq::context_t();
  zmq_ctx_set(context->handle(), ZMQ_IO_THREADS, opts.io_threads);
  zmq_ctx_set(context->handle(), ZMQ_MAX_SOCKETS, 1023);
  return context;
}

} // namespace

application::application(const options& opts)
    : owns_context_(opts.context == nullptr), context_(make_context(opts)) {
  try {
    manager_ = std::make_unique<connection_manager>(context_, opts.worker_threads, opts.max_message_size);
  } catch (...) {
    if (owns_context_)
      delete context_;
    throw;
  }
}

application::~application() {
  // The manager was built on context_, so it is released first.
  manager_.reset();
  if (owns_context_)
    delete context_;
}

rpc_channel* application::create_rpc_channel(const std::string& endpoint) {
  return rpc_channel::create(manager_->connect(endpoint));
}

void application::run() {
  manager_->run();
}

void application::terminate() {
  manager_->terminate();
}

} // namespace mrpc
