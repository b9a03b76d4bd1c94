/*
 * Logs the file, line and text of a failed check to the system logger, then throws protobuf's
 * FatalException with the same details.
 */
#include "library/mrpc/check.h"

#include "core/Util/Logger.h"

#include <google/protobuf/stubs/common.h>

namespace mrpc::internal {

void fatal_check_failed(const char* file, int line, const std::string& text) {
  Aldervine::Logger::WriteFormattedToSystemLogger("[libprotobuf FATAL %s:%d] %s", file, line, text.c_str());
  throw google::protobuf::FatalException(file, line, text);
}

} // namespace mrpc::internal
