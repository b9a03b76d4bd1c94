/*
 * Maps the short service names carried on the wire to full schema names, and resolves a method's
 * descriptor through the generated descriptor pool.
 */
#include "simulator/services/ServiceNames.h"

namespace Aldervine::Simulator {

const std::vector<std::pair<std::string, std::string>>& InstrumentServiceNames() {
  // A function-local static, built once on the first call and then shared by every caller.
  static const std::vector<std::pair<std::string, std::string>> names = {
      {"ClientService", "MirxProtocolMessage.ClientService"},
      {"EventService", "MirxProtocolMessage.EventService"},
      {"FileSystemService", "MirxProtocolMessage.FileSystemService"},
      {"UndoService", "MirxProtocolMessage.UndoService"},
      {"ObjectService", "MirxProtocolMessage.ObjectService"},
      {"ParameterDescriptorService", "MirxProtocolMessage.ParameterDescriptorService"},
      {"SoundLibraryService", "MirxProtocolMessage.SoundLibraryService"},
      {"ProductService", "MirxProtocolMessage.Orlune.ProductService"},
  };
  return names;
}

const google::protobuf::MethodDescriptor* FindInstrumentMethod(std::string_view service, std::string_view method) {
  // Linear scan in which the first matching short name decides; a service that is missing from the
  // pool, or that lacks the method, yields null.
  for (const auto& [shortName, fullName] : InstrumentServiceNames()) {
    if (shortName != service)
      continue;
    const auto* s = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(fullName);
    return s ? s->FindMethodByName(std::string(method)) : nullptr;
  }
  return nullptr;
}

} // namespace Aldervine::Simulator
