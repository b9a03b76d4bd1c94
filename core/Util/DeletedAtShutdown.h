#pragma once

namespace Aldervine {

// Base of process-wide singletons. Each instance (always made with new)
// registers on construction; DeleteAllInstances deletes what is still
// registered, newest first, so an object goes before what it was built on.
class DeletedAtShutdown {
public:
  DeletedAtShutdown();
  virtual ~DeletedAtShutdown();

  DeletedAtShutdown(const DeletedAtShutdown&) = delete;
  DeletedAtShutdown& operator=(const DeletedAtShutdown&) = delete;

  static void DeleteAllInstances();
};

} // namespace Aldervine
