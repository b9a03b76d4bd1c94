#pragma once

#include <boost/intrusive_ptr.hpp>

#include <string>

namespace Aldervine {

class Object;

// Finds objects by their full path ("|" is the root).
class ObjectDirectory {
public:
  virtual ~ObjectDirectory() = default;
  // Null when there is no such object.
  virtual boost::intrusive_ptr<Object> GetObjectFromDirectory(const std::string& fullPath) = 0;
};

} // namespace Aldervine
